// The dictionary of one movie: every character by id, and the caches of what
// they draw with (decoded bitmaps, shape and text geometry, morph geometry per
// ratio). The caches are bounded: past the limit they are dropped and rebuilt
// on demand, so a movie with huge or countless shapes degrades instead of
// exhausting memory.
#pragma once

#include "engine/display/Character.h"
#include "engine/format/Movie.h"
#include "engine/text/TextFormat.h"

#include <cstdint>
#include <map>
#include <memory>

namespace engine::display {

class Dictionary {
public:
    // Collects the definition tags of the main timeline (the records stay in
    // `movie`, which must outlive the dictionary).
    explicit Dictionary(const format::Movie& movie);

    const Character* get(std::uint16_t id) const;
    std::size_t size() const { return m_characters.size(); }

    // Built on first use; null when there is nothing to draw.
    std::shared_ptr<const Geometry> shape_geometry(const ShapeCharacter& c) const;
    std::shared_ptr<const Geometry> morph_geometry(const MorphCharacter& c, std::uint16_t ratio) const;
    std::shared_ptr<const Geometry> text_geometry(const TextCharacter& c) const;
    std::shared_ptr<const render::Bitmap> bitmap(std::uint16_t id) const;
    std::shared_ptr<const EditTextDrawing> edit_text_drawing(const EditTextCharacter& c) const;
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
    mutable std::size_t m_cache_bytes = 0;
};

std::size_t geometry_bytes(const Geometry& g);

} // namespace engine::display
