#include "engine/text/TextFormat.h"

#include <algorithm>

namespace engine::text {

bool TextFormat::same_characters(const TextFormat& o) const
{
    return font == o.font && size_twips == o.size_twips && color == o.color && bold == o.bold &&
           italic == o.italic && underline == o.underline && url == o.url && target == o.target &&
           letter_spacing == o.letter_spacing && kerning == o.kerning;
}

bool TextFormat::same_paragraph(const TextFormat& o) const
{
    return align == o.align && left_margin == o.left_margin && right_margin == o.right_margin &&
           indent == o.indent && block_indent == o.block_indent && leading == o.leading &&
           bullet == o.bullet && tab_stops == o.tab_stops;
}

StyledText StyledText::plain(std::u32string_view text, const TextFormat& format)
{
    StyledText out(format);
    std::u32string normalised;
    normalised.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') continue;
        normalised.push_back(text[i] == U'\n' ? kParagraphBreak : text[i]);
    }
    out.append(normalised, format);
    return out;
}

void StyledText::append(std::u32string_view text, const TextFormat& format)
{
    if (text.empty()) return;
    const std::size_t begin = m_text.size();
    m_text.append(text);
    if (!m_runs.empty() && m_runs.back().format == format)
        m_runs.back().end = m_text.size();
    else
        m_runs.push_back({begin, m_text.size(), format});
    m_empty_format = format;
}

const TextFormat& StyledText::format_at(std::size_t index) const
{
    if (m_runs.empty()) return m_empty_format;
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), index,
                               [](std::size_t i, const TextRun& r) { return i < r.end; });
    return it == m_runs.end() ? m_runs.back().format : it->format;
}

std::pair<std::size_t, std::size_t> StyledText::paragraph_at(std::size_t index) const
{
    index = std::min(index, m_text.size());
    std::size_t begin = index;
    while (begin > 0 && m_text[begin - 1] != kParagraphBreak) --begin;
    std::size_t end = index;
    while (end < m_text.size() && m_text[end] != kParagraphBreak) ++end;
    return {begin, end};
}

void StyledText::split_at(std::size_t index)
{
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        TextRun& run = m_runs[i];
        if (index > run.begin && index < run.end) {
            TextRun tail{index, run.end, run.format};
            run.end = index;
            m_runs.insert(m_runs.begin() + std::ptrdiff_t(i) + 1, std::move(tail));
            return;
        }
    }
}

void StyledText::merge_neighbours()
{
    std::vector<TextRun> merged;
    for (TextRun& run : m_runs) {
        if (!merged.empty() && merged.back().format == run.format)
            merged.back().end = run.end;
        else
            merged.push_back(std::move(run));
    }
    m_runs = std::move(merged);
}

}  // namespace engine::text
