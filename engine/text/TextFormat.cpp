/*
 * Edits a field's text together with the runs that carry its formats, and compares, collects and
 * applies those formats. Edits inside the text share one pattern: split_at() cuts the runs at the
 * range's ends so that none straddles an end, whole runs are then dropped, shifted or reformatted,
 * and merge_neighbours() joins equal ones again. A patch holds optional properties, and the macro
 * lists expand to one statement for each. m_empty_format stands in while there are no runs.
 */
#include "engine/text/TextFormat.h"

#include <algorithm>

namespace engine::text {

// The members are listed by hand here and in the two functions below, so a property added to the
// macro lists must be added there too; the patch functions pick it up by themselves.
bool TextFormat::same_characters(const TextFormat& o) const
{
    return font == o.font && size_twips == o.size_twips && color == o.color && bold == o.bold
        && italic == o.italic && underline == o.underline && url == o.url && target == o.target
        && letter_spacing == o.letter_spacing && kerning == o.kerning;
}

void TextFormat::set_paragraph_from(const TextFormat& o)
{
    align = o.align, left_margin = o.left_margin, right_margin = o.right_margin, indent = o.indent;
    block_indent = o.block_indent, leading = o.leading, bullet = o.bullet, tab_stops = o.tab_stops;
}

bool TextFormat::same_paragraph(const TextFormat& o) const
{
    return align == o.align && left_margin == o.left_margin && right_margin == o.right_margin
        && indent == o.indent && block_indent == o.block_indent && leading == o.leading && bullet == o.bullet
        && tab_stops == o.tab_stops;
}

TextFormatPatch TextFormatPatch::of(const TextFormat& f)
{
    TextFormatPatch p;
#define ZV_SET(name) p.name = f.name;
    ZV_TEXT_CHARACTER_PROPERTIES(ZV_SET)
    ZV_TEXT_PARAGRAPH_PROPERTIES(ZV_SET)
#undef ZV_SET
    return p;
}

void TextFormatPatch::apply_to(TextFormat& f) const
{
// Tests whether a value is set, not whether it is true: bold set to false turns bold off, and an
// empty list of tab stops clears the stops.
#define ZV_APPLY(name)                                                                                       \
    if (name) f.name = *name;
    ZV_TEXT_CHARACTER_PROPERTIES(ZV_APPLY)
    ZV_TEXT_PARAGRAPH_PROPERTIES(ZV_APPLY)
#undef ZV_APPLY
}

bool TextFormatPatch::has_paragraph_properties() const
{
    bool any = false;
#define ZV_ANY(name) any |= name.has_value();
    ZV_TEXT_PARAGRAPH_PROPERTIES(ZV_ANY)
#undef ZV_ANY
    return any;
}

TextFormatPatch TextFormatPatch::common(const StyledText& text, std::size_t begin, std::size_t end)
{
    end = std::min(end, text.size());
    TextFormatPatch p = of(text.format_at(begin));
    if (begin >= end) return p;
        // Every character has its own copy of the paragraph properties too; the
        // runtime reports them per character, so they are compared the same way.
#define ZV_KEEP_IF_SAME(name)                                                                                \
    if (p.name && !(*p.name == f.name)) p.name.reset();
    // Properties are only ever removed: once a run disagrees with the first character's format,
    // that property stays unset whatever later runs hold.
    for (const TextRun& run : text.runs()) {
        if (run.end <= begin || run.begin >= end) continue;
        const TextFormat& f = run.format;
        ZV_TEXT_CHARACTER_PROPERTIES(ZV_KEEP_IF_SAME)
        ZV_TEXT_PARAGRAPH_PROPERTIES(ZV_KEEP_IF_SAME)
    }
#undef ZV_KEEP_IF_SAME
    return p;
}

void StyledText::replace(
    std::size_t begin, std::size_t end, std::u32string_view text, const TextFormat& format)
{
    begin = std::min(begin, m_text.size());
    end = std::clamp(end, begin, m_text.size());
    const StyledText insert = plain(text, format);
    split_at(begin);
    split_at(end);
    std::vector<TextRun> runs;
    runs.reserve(m_runs.size() + 1);
    // How far the runs behind the range move. Replacing [2, 4) of six characters by three gives 3
    // - 2 = 1: the new run is [2, 5) and a run [4, 6) becomes [5, 7). Signed, since a deletion
    // moves them back.
    const std::ptrdiff_t delta = std::ptrdiff_t(insert.size()) - std::ptrdiff_t(end - begin);
    bool inserted = false;
    auto put_insert = [&]() {
        if (!inserted && !insert.empty()) runs.push_back({ begin, begin + insert.size(), format });
        inserted = true;
    };
    // After the two splits each run lies wholly before, inside or behind the range; those inside
    // match neither branch and are dropped.
    for (TextRun& run : m_runs) {
        if (run.end <= begin) {
            runs.push_back(std::move(run));
        } else if (run.begin >= end) {
            put_insert();
            run.begin = std::size_t(std::ptrdiff_t(run.begin) + delta);
            run.end = std::size_t(std::ptrdiff_t(run.end) + delta);
            runs.push_back(std::move(run));
        }
    }
    put_insert();
    m_text.replace(begin, end - begin, insert.text());
    m_runs = std::move(runs);
    merge_neighbours();
    if (!insert.empty()) m_empty_format = format;
}

void StyledText::apply(std::size_t begin, std::size_t end, const TextFormatPatch& patch)
{
    TextFormatPatch characters = patch;
#define ZV_CLEAR(name) characters.name.reset();
    ZV_TEXT_PARAGRAPH_PROPERTIES(ZV_CLEAR)
#undef ZV_CLEAR
    change_format(begin, end, [&](TextFormat& f) { characters.apply_to(f); });
    if (!patch.has_paragraph_properties()) return;
    TextFormatPatch paragraphs;
#define ZV_COPY(name) paragraphs.name = patch.name;
    ZV_TEXT_PARAGRAPH_PROPERTIES(ZV_COPY)
#undef ZV_COPY
    const std::size_t from = paragraph_at(std::min(begin, m_text.size())).first;
    // The last character touched picks the last paragraph, not the end. For "ab\rcd" and [0, 3)
    // that is index 2, the break, so the second paragraph keeps its format; index 3 would pull it
    // in.
    const std::size_t last = end > begin ? end - 1 : begin;
    std::size_t to = paragraph_at(std::min(last, m_text.size())).second;
    if (to < m_text.size()) ++to; // the break belongs to its paragraph
    change_format(from, to, [&](TextFormat& f) { paragraphs.apply_to(f); });
    if (m_text.empty() || to >= m_text.size()) paragraphs.apply_to(m_empty_format);
}

StyledText StyledText::plain(std::u32string_view text, const TextFormat& format)
{
    StyledText out(format);
    std::u32string normalised;
    normalised.reserve(text.size());
    // Each line end is a break of its own: "\r\n" makes an empty line, as
    // the runtime shows it.
    for (const char32_t c : text)
        normalised.push_back(c == U'\n' ? kParagraphBreak : c);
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
        m_runs.push_back({ begin, m_text.size(), format });
    m_empty_format = format;
}

const TextFormat& StyledText::format_at(std::size_t index) const
{
    if (m_runs.empty()) return m_empty_format;
    // Finds the first run that ends after index: with runs [0, 3) and [3, 5), index 3 gives the
    // second, while 5 finds none and falls back to the last.
    auto it = std::upper_bound(
        m_runs.begin(), m_runs.end(), index, [](std::size_t i, const TextRun& r) { return i < r.end; });
    return it == m_runs.end() ? m_runs.back().format : it->format;
}

std::pair<std::size_t, std::size_t> StyledText::paragraph_at(std::size_t index) const
{
    // An index on a break belongs to the paragraph which that break ends: in "ab\rcd", 2 gives {0,
    // 2} and 3 gives {3, 5}.
    index = std::min(index, m_text.size());
    std::size_t begin = index;
    while (begin > 0 && m_text[begin - 1] != kParagraphBreak)
        --begin;
    std::size_t end = index;
    while (end < m_text.size() && m_text[end] != kParagraphBreak)
        ++end;
    return { begin, end };
}

// Leaves two neighbours of equal format, so the caller must finish with merge_neighbours() to
// restore the invariant. An index on a run boundary or past the text changes nothing.
void StyledText::split_at(std::size_t index)
{
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        TextRun& run = m_runs[i];
        if (index > run.begin && index < run.end) {
            TextRun tail { index, run.end, run.format };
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

} // namespace engine::text
