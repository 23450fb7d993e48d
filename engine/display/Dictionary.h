// The dictionary of one movie: every character by id, and the caches of what
// they draw with (decoded bitmaps, shape and text geometry, morph geometry per
// ratio). The caches are bounded: past the limit they are dropped and rebuilt
// on demand, so a movie with huge or countless shapes degrades instead of
// exhausting memory.
#pragma once

#include "engine/display/Character.h"
#include "engine/display/Video.h"
#include "engine/format/Movie.h"
#include "engine/text/Layout.h"
#include "engine/text/TextFormat.h"

#include <cstdint>
#include <map>
#include <memory>

namespace engine::display {

struct TextFieldState;

class Dictionary {
public:
    // Collects the definition tags of the main timeline (the records stay in
    // `movie`, which must outlive the dictionary).
    explicit Dictionary(const format::Movie& movie);

    const Character* get(std::uint16_t id) const;
    std::size_t size() const { return m_characters.size(); }
    // The CSMTextSettings tag given for text `id` (the first one), or null.
    const format::CsmTextSettings* text_settings(std::uint16_t id) const;

    // Built on first use; null when there is nothing to draw.
    std::shared_ptr<const Geometry> shape_geometry(const ShapeCharacter& c) const;
    std::shared_ptr<const Geometry> morph_geometry(const MorphCharacter& c, std::uint16_t ratio) const;
    std::shared_ptr<const Geometry> text_geometry(const TextCharacter& c) const;
    std::shared_ptr<const render::Bitmap> bitmap(std::uint16_t id) const;
    std::shared_ptr<const EditTextDrawing> edit_text_drawing(const EditTextCharacter& c) const;
    // Text fields as instances (TextField.h): the state a DefineEditText
    // starts one with; new text (plain or HTML) in the field's new-text
    // format; the layout and drawing of a state, built on demand and kept
    // in it until it changes.
    std::shared_ptr<TextFieldState> new_text_field(const EditTextCharacter& c) const;
    void set_field_text(TextFieldState& s, std::string_view text, bool as_html) const;
    std::shared_ptr<const text::TextLayout> text_field_layout(const TextFieldState& s) const;
    // The fonts a field draws with: the movie's (by name, else the field's
    // own font) for embedded fonts, else the system's.
    text::FontResolver field_font_resolver(bool embedded, const FontCharacter* field_font) const;
    std::shared_ptr<const EditTextDrawing> text_field_drawing(const TextFieldState& s) const;
    // The picture a placed video shows at stream frame `frame`; each display
    // object (by serial) has its own decoder, and only the most recently
    // drawn limits::kMaxVideoPlayers are kept.
    VideoPicture video_picture(const VideoCharacter& c, std::uint64_t serial, std::uint16_t frame) const;
    // Some video drawn last is still catching up with its frame after a far
    // jump: the picture should be drawn again even if nothing else changes.
    bool videos_behind() const;
    // A movie font as text layout uses it (null when it has no glyphs).
    std::shared_ptr<const text::Font> text_font(const FontCharacter& c) const;
    // The movie font a text format names (name, bold, italic), for fields
    // that use embedded outlines; `fallback` when none matches.
    std::shared_ptr<const text::Font> find_text_font(
        const text::TextFormat& format, const FontCharacter* fallback) const;

    // Bytes the caches hold now (an estimate), for the limits and the benchmark.
    std::size_t cache_bytes() const { return m_cache_bytes; }
    void clear_caches() const;

private:
    void account(std::size_t bytes) const;
    BitmapLookup bitmap_lookup() const;

    std::map<std::uint16_t, std::unique_ptr<Character>> m_characters;
    const format::JpegTables* m_jpeg_tables = nullptr;
    std::map<std::uint16_t, const format::CsmTextSettings*> m_text_settings;
    mutable std::size_t m_cache_bytes = 0;
    struct VideoSlot {
        std::unique_ptr<VideoPlayback> playback;
        std::uint64_t used = 0; // m_video_clock when last drawn
    };
    mutable std::map<std::pair<std::uint16_t, std::uint64_t>, VideoSlot> m_videos;
    mutable std::uint64_t m_video_clock = 0;
};

std::size_t geometry_bytes(const Geometry& g);

} // namespace engine::display
