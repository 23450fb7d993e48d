/*
 * Turns styled text and a field's options into placed glyphs, underlines, link areas and the
 * position of every line and character. The work runs in a fixed order: fonts are resolved per
 * run, paragraphs are broken into lines, the box is sized from those lines, and only then is
 * anything placed, because alignment needs the final box. Breaking and placing both take their
 * widths from the same advance function, so they agree on where text falls. Lengths are in twips
 * and character indexes count code points. The queries at the end read only the finished
 * TextLayout.
 */
#include "engine/text/Layout.h"

#include "engine/Limits.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace engine::text {

namespace {

constexpr char32_t kBullet = 0x2022;

// Break opportunities follow blanks; a no-break space is not one.
bool is_blank(char32_t c)
{
    return c == U' ' || c == U'\t';
}

// A text run with its font looked up once. The format pointer refers into the StyledText, which
// therefore has to stay alive and unchanged during layout. A null font means the resolver gave
// none: such text takes no room, except for tabs, and draws nothing.
struct RunInfo {
    const TextFormat* format = nullptr;
    const Font* font = nullptr;
    std::uint32_t font_slot = 0;
    double scale = 0; // EM to twips
};

// A range of the text found by break_paragraph, before it has a position. An empty paragraph gives
// a line with begin equal to end.
struct Line {
    std::size_t begin = 0, end = 0; // code points, no break
    bool first_of_paragraph = false;
    bool last_of_paragraph = false;
    double width = 0; // up to the last non-blank character
    double full_width = 0; // with the blanks that end the line
};

// Holds the state of one layout. It keeps references to the text and options, and run() moves the
// result out, so an instance serves for one call.
class Layouter {
public:
    Layouter(const StyledText& text, const LayoutOptions& options)
        : m_styled(text)
        , m_opt(options)
    {
    }

    TextLayout run()
    {
        const std::u32string& text = m_styled.text();
        m_out.chars.resize(text.size());
        m_out.gutter = m_opt.gutter;
        prepare_runs();

        // Pass 1: break every paragraph into lines (widths only matter when wrapping).
        std::vector<Line> lines;
        std::size_t begin = 0;
        // The break characters belong to no line. "a\r" gives the ranges [0,1) and [2,2), so a
        // final break adds an empty line, and an empty text still gives one. The later uses of
        // lines.back() rely on there being at least one line.
        while (true) {
            std::size_t end = text.find(kParagraphBreak, begin);
            if (end == std::u32string::npos) end = text.size();
            break_paragraph(begin, end, lines);
            if (end >= text.size()) break;
            begin = end + 1;
        }

        // Pass 2: the box, once the lines are known.
        const TwipsRect box = sized_box(lines);
        // place_line reads the box from m_out.bounds, so it must be stored before the third pass.
        m_out.bounds = box;

        // Pass 3: place lines and glyphs.
        double top = box.ymin + m_opt.gutter;
        double first_top = top;
        for (std::size_t li = 0; li < lines.size(); ++li) {
            place_line(lines[li], std::uint32_t(li), top);
            // This reference holds only until the next place_line, which may reallocate the
            // vector; it is used up before that.
            const LineMetrics& m = m_out.lines.back();
            top = m.bottom() + m.leading;
        }
        const LineMetrics& last = m_out.lines.back();
        m_out.text_height = last.bottom() - first_top;
        // A left-aligned line measures with the blanks that end it.
        for (const Line& l : lines)
            m_out.text_width = std::max(
                m_out.text_width, paragraph_format(l.begin).align == Align::Left ? l.full_width : l.width);
        return std::move(m_out);
    }

private:
    void prepare_runs()
    {
        // Runs that resolve to the same font object share one slot, so m_out.fonts has no
        // duplicates and a glyph can name its font by a small number.
        std::unordered_map<const Font*, std::uint32_t> slots;
        auto info_for = [&](const TextFormat& f) {
            RunInfo info;
            info.format = &f;
            FontPtr font = m_opt.resolve ? m_opt.resolve(f) : nullptr;
            if (font) {
                auto [it, added] = slots.emplace(font.get(), std::uint32_t(m_out.fonts.size()));
                if (added) m_out.fonts.push_back(font);
                info.font = font.get();
                info.font_slot = it->second;
                // Sizes set by scripts are not checked on the way in.
                const double size = std::clamp(double(f.size_twips), 0.0, limits::kMaxFontSizePixels * 20.0);
                info.scale = font->scale_for(size);
            }
            return info;
        };
        for (const TextRun& run : m_styled.runs())
            m_runs.push_back(info_for(run.format));
        m_empty = info_for(m_styled.empty_format());
        // One entry per character gives run_at a direct lookup, where searching the runs for every
        // character would be slow.
        m_run_of.resize(m_styled.size());
        for (std::size_t r = 0; r < m_styled.runs().size(); ++r)
            for (std::size_t i = m_styled.runs()[r].begin; i < m_styled.runs()[r].end && i < m_run_of.size();
                 ++i)
                m_run_of[i] = std::uint32_t(r);
    }

    // Accepts indexes past the text: an empty text answers with the empty format, and the empty
    // line after a final break, whose begin equals the text size, with the last run.
    const RunInfo& run_at(std::size_t index) const
    {
        if (m_runs.empty()) return m_empty;
        if (index >= m_run_of.size()) return m_runs.back();
        return m_runs[m_run_of[index]];
    }

    const TextFormat& paragraph_format(std::size_t begin) const { return *run_at(begin).format; }

    // Distance from the inner left edge to the line's start. With left margin 200, block indent
    // 100, indent -50 and a bullet at size 240, the first line starts at 490 and later ones at
    // 540, so wrapped text stays clear of the bullet.
    double left_offset(const TextFormat& p, bool first_line) const
    {
        double x = double(p.left_margin + p.block_indent);
        if (first_line) x += p.indent;
        if (p.bullet) x += bullet_room(p);
        return x;
    }

    // Bulleted paragraphs keep one em of room for the bullet.
    double bullet_room(const TextFormat& p) const { return p.size_twips; }

    // The result can be negative in a narrow field; break_paragraph still puts at least one
    // character on each line.
    double available_width(const TextFormat& p, bool first_line) const
    {
        const double inner = m_opt.bounds.width() - 2 * m_opt.gutter;
        return inner - left_offset(p, first_line) - double(p.right_margin);
    }

    // Advance of the character at i when it starts at x (line-relative; tabs
    // depend on where they stand). Kerning against the next character of the
    // same font is part of it.
    double advance_at(std::size_t i, double x, const TextFormat& para) const
    {
        const std::u32string& text = m_styled.text();
        const char32_t c = shown(i);
        const RunInfo& r = run_at(i);
        if (c == U'\t') {
            const double from_margin = x;
            // The first stop beyond the pen wins, so the list is expected in ascending order. At x
            // 500 with stops 400 and 1000 the advance is 500. The half twip keeps a pen already
            // standing on a stop from matching it again through rounding.
            for (int stop : para.tab_stops)
                if (stop > from_margin + 0.5) return stop - from_margin;
            if (!para.tab_stops.empty()) return 0;
            const double next = (std::floor(from_margin / kDefaultTabTwips) + 1) * kDefaultTabTwips;
            return next - from_margin;
        }
        if (!r.font) return 0;
        const Glyph* g = r.font->find(c);
        if (!g) return 0; // a character the font cannot draw takes no room
        // A movie font's glyphs advance by whole twips, cut.
        const double glyph = g->advance * r.scale;
        double adv = (r.font->is_device() ? glyph : std::floor(glyph)) + r.format->letter_spacing * 20.0;
        // Pairs are looked up by the characters shown, so a password field kerns asterisks and its
        // spacing does not depend on the hidden text.
        if (r.format->kerning && i + 1 < text.size() && run_at(i + 1).font == r.font)
            adv += r.font->kerning(c, shown(i + 1)) * r.scale;
        return std::isfinite(adv) ? adv : 0; // formats set by scripts may hold anything
    }

    // The character drawn for the one at i (a password field hides them all).
    char32_t shown(std::size_t i) const
    {
        const char32_t c = m_styled.text()[i];
        return m_opt.password && c != kParagraphBreak ? U'*' : c;
    }

    void break_paragraph(std::size_t begin, std::size_t end, std::vector<Line>& lines)
    {
        const TextFormat& para = paragraph_format(begin);
        const bool wrap = m_opt.word_wrap;
        std::size_t start = begin;
        bool first = true;
        // The body runs once even when begin equals end, which gives an empty paragraph its line.
        do {
            const double avail = available_width(para, first);
            double x = 0;
            double width = 0; // to the last non-blank character
            std::size_t i = start;
            std::size_t break_at = std::u32string::npos; // first character after the last blank run
            double width_at_break = 0, x_at_break = 0;
            std::size_t line_end = end;
            double full_width = 0;
            for (; i < end; ++i) {
                const char32_t c = shown(i);
                const double adv = advance_at(i, x, para);
                const bool blank = is_blank(c);
                // Blanks never force a wrap; they may hang past the edge. The test i > start keeps
                // a character wider than the field on its own line, without which the loop would
                // never advance. The small tolerance absorbs rounding when text fits exactly.
                if (wrap && !blank && i > start && x + adv > avail + 0.01) {
                    if (break_at != std::u32string::npos && break_at > start) {
                        line_end = break_at;
                        width = width_at_break;
                        full_width = x_at_break;
                    } else {
                        // No blank to break after, so the word is split before the character that
                        // does not fit.
                        line_end = i;
                        full_width = x;
                    }
                    break;
                }
                x += adv;
                if (blank) {
                    // Only the end of a blank run followed by more text is a place to break. In
                    // "ab cd" the break falls at index 3: the blank stays on the first line,
                    // width_at_break covers "ab" and x_at_break covers "ab" and the blank.
                    if (i + 1 < end && !is_blank(shown(i + 1))) {
                        break_at = i + 1;
                        width_at_break = width;
                        x_at_break = x;
                    }
                } else {
                    width = x;
                }
            }
            if (i >= end) {
                line_end = end;
                full_width = x;
            }
            Line line { start, line_end, first, line_end >= end, width, full_width };
            lines.push_back(line);
            first = false;
            start = line_end;
        } while (start < end);
    }

    // Uses the width without the blanks that end the line, so they do not widen an auto-sized box.
    double line_extent(const Line& l) const
    {
        const TextFormat& para = paragraph_format(l.begin);
        return left_offset(para, l.first_of_paragraph) + l.width + double(para.right_margin);
    }

    TwipsRect sized_box(const std::vector<Line>& lines) const
    {
        TwipsRect box = m_opt.bounds;
        if (m_opt.auto_size == AutoSize::None) return box;
        // With wrapping the box keeps its width, since the lines were already broken against it,
        // and only the height follows the text.
        if (!m_opt.word_wrap) {
            double widest = 0;
            for (const Line& l : lines)
                widest = std::max(widest, line_extent(l));
            const double w = widest + 2 * m_opt.gutter;
            switch (m_opt.auto_size) {
            case AutoSize::Left:
                box.xmax = box.xmin + w;
                break;
            case AutoSize::Right:
                box.xmin = box.xmax - w;
                break;
            // The middle stays put: a box from 0 to 2000 with a needed width of 600 becomes 700 to
            // 1300.
            case AutoSize::Center: {
                const double c = (box.xmin + box.xmax) / 2;
                box.xmin = c - w / 2, box.xmax = c + w / 2;
                break;
            }
            case AutoSize::None:
                break;
            }
        }
        // The text's height as scripts read it: the leading between lines,
        // and a single line's own.
        double height = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            double a = 0, d = 0, lead = 0;
            metrics_of(lines[k], a, d, lead);
            // Two lines of 300 with leading 40 give 640; one line alone gives 340.
            height += a + d + (k + 1 < lines.size() || lines.size() == 1 ? lead : 0);
        }
        box.ymax = box.ymin + height + 2 * m_opt.gutter;
        return box;
    }

    // Ascent and descent are each the largest among the line's runs and may come from different
    // ones. An empty line is measured by the format at its position, so it keeps its height.
    void metrics_of(const Line& l, double& ascent, double& descent, double& leading) const
    {
        auto add = [&](const RunInfo& r) {
            const double size
                = std::clamp(double(r.format->size_twips), 0.0, limits::kMaxFontSizePixels * 20.0);
            // A device font's ascent and descent are whole pixels, as the
            // system's rasterizer reports them; a movie font's whole twips.
            const bool device = r.font && r.font->is_device();
            // A device ascent of 250 twips is 12.5 pixels and becomes 260; a movie font's 250.7
            // becomes 250.
            auto fit = [device](double twips) {
                return device ? std::round(twips / 20.0) * 20.0 : std::trunc(twips);
            };
            const double a = fit(r.font ? r.font->ascent() * r.scale : size * 0.8);
            const double d = fit(r.font ? r.font->descent() * r.scale : size * 0.2);
            ascent = std::max(ascent, a), descent = std::max(descent, d);
        };
        ascent = descent = 0;
        if (l.begin == l.end)
            add(run_at(l.begin));
        else
            for (std::size_t i = l.begin; i < l.end; ++i)
                if (i == l.begin || m_run_of[i] != m_run_of[i - 1]) add(run_at(i));
        leading = paragraph_format(l.begin).leading;
    }

    void place_line(const Line& l, std::uint32_t index, double top)
    {
        const TextFormat& para = paragraph_format(l.begin);
        LineMetrics m;
        m.begin = l.begin, m.end = l.end, m.top = top, m.width = l.width;
        metrics_of(l, m.ascent, m.descent, m.leading);

        const TwipsRect& box = m_out.bounds;
        const double inner_left = box.xmin + m_opt.gutter;
        const double avail = box.width() - 2 * m_opt.gutter - left_offset(para, l.first_of_paragraph)
            - double(para.right_margin);
        // Kept at zero or more, so a line too wide for the box starts at its left offset instead
        // of being pushed out to the left.
        const double free = std::max(0.0, avail - l.width);
        double x0 = inner_left + left_offset(para, l.first_of_paragraph);
        double extra_per_blank = 0;
        if (para.align == Align::Right) x0 += free;
        if (para.align == Align::Center) x0 += free / 2;
        // The last line of a paragraph stays unstretched. Free room of 90 over three inner blanks
        // adds 30 to each; tabs and the blanks that end the line get none.
        if (para.align == Align::Justify && !l.last_of_paragraph && m_opt.word_wrap) {
            int blanks = 0;
            std::size_t last = l.end;
            while (last > l.begin && is_blank(shown(last - 1)))
                --last;
            for (std::size_t i = l.begin; i < last; ++i)
                blanks += shown(i) == U' ';
            if (blanks > 0) extra_per_blank = free / blanks;
        }
        m.x = x0;
        const double baseline = m.baseline();

        // Placed relative to x0, so the bullet moves with the line's alignment.
        if (para.bullet && l.first_of_paragraph) place_bullet(l, x0 - bullet_room(para), baseline);

        double x = 0;
        double underline_start = 0;
        bool in_underline = false;
        double link_start = 0;
        std::size_t link_begin = 0;
        const std::string* link_url = nullptr;
        std::size_t visible_end = l.end; // blanks at the line's end get no underline or link
        while (visible_end > l.begin && is_blank(shown(visible_end - 1)))
            --visible_end;

        // Takes the run of the character before the current one, whose size and colour the stroke
        // has. At size 240 a sixteenth is 15, so the minimum of 20 applies; size 640 gives 40.
        auto close_underline = [&](const RunInfo& r) {
            if (!in_underline) return;
            in_underline = false;
            if (x - underline_start <= 0) return;
            const double thickness = std::max(20.0, std::round(r.format->size_twips / 16.0));
            m_out.underlines.push_back(
                { x0 + underline_start, x0 + x, baseline + thickness, thickness, colour_of(*r.format) });
        };
        auto close_link = [&](std::size_t i) {
            if (!link_url) return;
            const RunInfo& r = run_at(link_begin);
            if (x > link_start)
                m_out.links.push_back({ { x0 + link_start, m.top, x0 + x, m.bottom() }, *link_url,
                    r.format->target, link_begin, i });
            link_url = nullptr;
        };

        for (std::size_t i = l.begin; i < l.end; ++i) {
            const RunInfo& r = run_at(i);
            const char32_t c = shown(i);
            const bool visible = i < visible_end;
            const bool wants_underline = visible && r.format->underline;
            // A change of run ends the stroke even if the next run is underlined too, since colour
            // or size may differ.
            if (in_underline && (!wants_underline || (i > l.begin && m_run_of[i] != m_run_of[i - 1])))
                close_underline(run_at(i - 1));
            if (wants_underline && !in_underline) in_underline = true, underline_start = x;
            const std::string* url = visible && !r.format->url.empty() ? &r.format->url : nullptr;
            // Targets are compared by content, so neighbouring runs with the same URL and target
            // form one region, for instance when only their colour differs.
            if (link_url
                && (!url || *url != *link_url || run_at(link_begin).format->target != r.format->target))
                close_link(i);
            if (url && !link_url) link_url = url, link_start = x, link_begin = i;

            double adv = advance_at(i, x, para);
            // The stretch goes into the stored advance, so hit tests cover the widened blank.
            if (c == U' ' && extra_per_blank > 0 && i < visible_end) adv += extra_per_blank;
            m_out.chars[i] = { x0 + x, adv, index };
            if (r.font && c != U'\t') {
                if (auto gi = r.font->index_of(c)) {
                    const Glyph* g = r.font->glyph(*gi);
                    if (g && !g->outline.empty())
                        m_out.glyphs.push_back(
                            { r.font_slot, *gi, x0 + x, baseline, r.scale, colour_of(*r.format), i });
                }
            }
            x += adv;
        }
        // Strokes and link regions end with the line; a link that wraps gets one region per line.
        // An empty line has opened neither, and l.end - 1 would wrap around at index 0.
        if (l.end > l.begin) {
            close_underline(run_at(l.end - 1));
            close_link(l.end);
        }
        // A paragraph's break sits at the end of its last line (where a caret after it goes).
        if (l.last_of_paragraph && l.end < m_out.chars.size()) m_out.chars[l.end] = { x0 + x, 0, index };
        m_out.lines.push_back(m);
    }

    // Uses the font and colour at the line's start and draws nothing if that font lacks the
    // character. The glyph is recorded under l.begin, which in an empty paragraph is not a visible
    // character.
    void place_bullet(const Line& l, double x, double baseline)
    {
        const RunInfo& r = run_at(l.begin);
        if (!r.font) return;
        if (auto gi = r.font->index_of(kBullet)) {
            const Glyph* g = r.font->glyph(*gi);
            if (g && !g->outline.empty())
                m_out.glyphs.push_back(
                    { r.font_slot, *gi, x, baseline, r.scale, colour_of(*r.format), l.begin });
        }
    }

    render::Rgba colour_of(const TextFormat& f) const
    {
        return { std::uint8_t(f.color >> 16), std::uint8_t(f.color >> 8), std::uint8_t(f.color),
            m_opt.alpha };
    }

    const StyledText& m_styled;
    const LayoutOptions& m_opt;
    TextLayout m_out;
    std::vector<RunInfo> m_runs;
    RunInfo m_empty;
    std::vector<std::uint32_t> m_run_of;
};

} // namespace

const LinkRegion* TextLayout::link_at(double x, double y) const
{
    for (const LinkRegion& link : links)
        if (link.rect.contains(x, y)) return &link;
    return nullptr;
}

// The leading below a line counts as part of it. A point above the text gives the first line and
// one below gives the last.
std::size_t TextLayout::line_at(double y) const
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (y < lines[i].bottom() + lines[i].leading) return i;
    return lines.empty() ? 0 : lines.size() - 1;
}

// Stricter than caret_at: a point in the leading, beside the text or on a character without width
// finds nothing.
std::optional<std::size_t> TextLayout::char_at(double x, double y) const
{
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const LineMetrics& l = lines[li];
        if (y < l.top || y >= l.bottom()) continue;
        for (std::size_t i = l.begin; i < l.end && i < chars.size(); ++i)
            if (chars[i].advance > 0 && x >= chars[i].x && x < chars[i].x + chars[i].advance) return i;
    }
    return std::nullopt;
}

// The caret goes to the nearer side of a character. For one at 100 with advance 40, x 119 gives
// the index before it and 120 the one after. Past the last character the result is the line's end,
// which on a wrapped line is also where the next line begins.
std::size_t TextLayout::caret_at(double x, double y) const
{
    if (lines.empty()) return 0;
    const LineMetrics& l = lines[line_at(y)];
    for (std::size_t i = l.begin; i < l.end && i < chars.size(); ++i)
        if (x < chars[i].x + chars[i].advance / 2) return i;
    return l.end;
}

// Gives the index of the topmost line from which the rest still fits. With three lines of 300, no
// leading and an inner height of 700, the last two fit and the result is 1. The last line counts
// even if it is taller than the field.
std::size_t TextLayout::max_scroll() const
{
    if (lines.empty()) return 0;
    // From the last line upwards, take lines while they fit the inner height.
    const double inner = bounds.height() - 2 * gutter;
    const double bottom = lines.back().bottom();
    std::size_t first = lines.size() - 1;
    while (first > 0 && bottom - lines[first - 1].top <= inner + 0.5)
        --first;
    return first;
}

// How far the widest line passes the inner right edge: a line ending at 2500 in a box ending at
// 2000 with gutter 40 gives 540. Text that fits gives 0.
double TextLayout::max_hscroll() const
{
    double widest = 0;
    for (const LineMetrics& l : lines)
        widest = std::max(widest, l.x + l.width);
    return std::max(0.0, widest - (bounds.xmax - gutter));
}

TextLayout layout_text(const StyledText& text, const LayoutOptions& options)
{
    return Layouter(text, options).run();
}

} // namespace engine::text
