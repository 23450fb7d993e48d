// The formatting of a stretch of text, as a text field keeps it: character
// properties (face, size, colour, style, link) and paragraph properties
// (alignment, margins, indent, leading, bullet, tab stops). StyledText is a
// field's content: code points plus runs that each carry one TextFormat.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::text {

enum class Align : std::uint8_t { Left, Right, Center, Justify };

// Paragraphs are separated by this character, as the runtime's text property
// shows them; "\n" and "\r\n" in plain text become it.
inline constexpr char32_t kParagraphBreak = U'\r';

// The properties of a TextFormat, in two lists (character and paragraph), so
// that code visiting every property is written once.
#define ZV_TEXT_CHARACTER_PROPERTIES(X)                                                                      \
    X(font)                                                                                                  \
    X(size_twips) X(color) X(bold) X(italic) X(underline) X(url) X(target) X(letter_spacing) X(kerning)
#define ZV_TEXT_PARAGRAPH_PROPERTIES(X)                                                                      \
    X(align) X(left_margin) X(right_margin) X(indent) X(block_indent) X(leading) X(bullet) X(tab_stops)

struct TextFormat {
    // Character properties.
    std::string font = "Times New Roman";
    int size_twips = 240; // 12 px
    std::uint32_t color = 0x000000; // 0xRRGGBB
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::string url; // empty: not a link
    std::string target; // the link's window name
    double letter_spacing = 0; // px added after every character
    bool kerning = false;

    // Paragraph properties: the first character of a paragraph decides them.
    // Lengths are twips (DefineEditText gives them so; HTML and scripts
    // speak in pixels, 20 twips each).
    Align align = Align::Left;
    int left_margin = 0;
    int right_margin = 0;
    int indent = 0; // first line only; may be negative
    int block_indent = 0; // every line
    int leading = 0; // between lines; may be negative
    bool bullet = false;
    std::vector<int> tab_stops; // from the line's start

    // Takes over o's paragraph properties, keeping the character ones.
    void set_paragraph_from(const TextFormat& o);
    bool same_characters(const TextFormat& o) const;
    bool same_paragraph(const TextFormat& o) const;
    bool operator==(const TextFormat&) const = default;
};

class StyledText;

// Some of a TextFormat's properties, as scripts set and read them. An unset
// property is left alone by apply_to(); from common(), it is one that differs
// across the range.
struct TextFormatPatch {
#define ZV_PATCH_FIELD(name) std::optional<decltype(TextFormat::name)> name;
    ZV_TEXT_CHARACTER_PROPERTIES(ZV_PATCH_FIELD)
    ZV_TEXT_PARAGRAPH_PROPERTIES(ZV_PATCH_FIELD)
#undef ZV_PATCH_FIELD

    static TextFormatPatch of(const TextFormat& format); // every property set
    // The properties all characters of [begin, end) share (paragraph ones
    // included, as each character holds them). An empty range gives the
    // format at begin.
    static TextFormatPatch common(const StyledText& text, std::size_t begin, std::size_t end);
    void apply_to(TextFormat& format) const;
    bool has_paragraph_properties() const;
    bool operator==(const TextFormatPatch&) const = default;
};

struct TextRun {
    std::size_t begin = 0, end = 0; // code point range [begin, end)
    TextFormat format;
};

// Content with formatting. Invariant kept by every mutator: runs are sorted,
// contiguous, non-empty, cover [0, text.size()) exactly and neighbours differ
// in format. An empty text keeps no run but still has a format for what
// gets typed or set next (`empty_format`).
class StyledText {
public:
    StyledText() = default;
    explicit StyledText(TextFormat format)
        : m_empty_format(std::move(format))
    {
    }

    // Plain text in one format; "\r\n" and "\n" become paragraph breaks.
    static StyledText plain(std::u32string_view text, const TextFormat& format);

    const std::u32string& text() const { return m_text; }
    const std::vector<TextRun>& runs() const { return m_runs; }
    std::size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }

    // Appends text in a format, merging with the last run when equal.
    void append(std::u32string_view text, const TextFormat& format);
    // The format at a code point index (the last run's for the end, the empty
    // format for an empty text).
    const TextFormat& format_at(std::size_t index) const;
    const TextFormat& empty_format() const { return m_empty_format; }
    void set_empty_format(const TextFormat& format) { m_empty_format = format; }
    // Gives [begin, end) a new format: `change` is applied to each run's copy.
    template <typename F> void change_format(std::size_t begin, std::size_t end, F&& change);
    // Replaces [begin, end) (clamped to the text) with text in a format;
    // "\n" and "\r\n" become paragraph breaks.
    void replace(std::size_t begin, std::size_t end, std::u32string_view text, const TextFormat& format);
    // Applies a patch to [begin, end): character properties to those
    // characters, paragraph properties to every paragraph the range touches
    // (as setTextFormat does).
    void apply(std::size_t begin, std::size_t end, const TextFormatPatch& patch);
    // Range of the paragraph holding `index`: [begin, end) without its break.
    std::pair<std::size_t, std::size_t> paragraph_at(std::size_t index) const;

private:
    void split_at(std::size_t index);
    void merge_neighbours();

    std::u32string m_text;
    std::vector<TextRun> m_runs;
    TextFormat m_empty_format;
};

template <typename F> void StyledText::change_format(std::size_t begin, std::size_t end, F&& change)
{
    end = std::min(end, m_text.size());
    if (begin >= end) return;
    split_at(begin);
    split_at(end);
    for (TextRun& run : m_runs)
        if (run.begin >= begin && run.end <= end) change(run.format);
    merge_neighbours();
}

} // namespace engine::text
