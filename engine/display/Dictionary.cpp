/*
 * Indexes a movie's definition tags by character id and builds what is needed to draw them on
 * demand. The constructor makes three passes: it registers characters, then gathers video frames,
 * then attaches records that modify a character. Afterwards the set of characters is fixed, and
 * the const methods change only caches. Bitmaps and geometry share one byte budget that account
 * enforces by dropping them all at once, while video players have their own limits and are evicted
 * by least recent use. Characters point into the movie's tags, so the movie must outlive the
 * dictionary and its tag lists must not change.
 */
#include "engine/display/Dictionary.h"

#include "engine/Limits.h"
#include "engine/display/Bitmap.h"
#include "engine/display/Video.h"

#include <cmath>

namespace engine::display {

namespace {

// Returns null for a duplicate id, so callers fill in only a character they have just created. T
// and kind must agree, because the rest of the code checks kind and then uses static_cast without
// a further test.
template <typename T>
T* add(std::map<std::uint16_t, std::unique_ptr<Character>>& chars, std::uint16_t id, CharacterKind kind)
{
    // The first definition of an id wins, as the runtime keeps it.
    if (chars.count(id)) return nullptr;
    auto c = std::make_unique<T>();
    c->kind = kind;
    c->id = id;
    T* raw = c.get();
    chars[id] = std::move(c);
    return raw;
}

} // namespace

// An estimate for the cache budget: it counts elements in use, not vector capacity, and leaves out
// memory that the styles may own themselves.
std::size_t geometry_bytes(const Geometry& g)
{
    std::size_t n = sizeof(Geometry);
    for (const auto& s : g.layers)
        n += s.edges.size() * sizeof(render::Edge) + s.fills.size() * sizeof(render::FillStyle)
            + s.lines.size() * sizeof(render::LineStyle);
    return n;
}

Dictionary::Dictionary(const format::Movie& movie)
{
    using namespace format;
    for (const Tag& t : movie.tags) {
        if (const auto* s = t.get<DefineShape>()) {
            if (auto* c = add<ShapeCharacter>(m_characters, s->id, CharacterKind::Shape)) c->record = s;
        } else if (const auto* m = t.get<DefineMorphShape>()) {
            if (auto* c = add<MorphCharacter>(m_characters, m->id, CharacterKind::Morph)) c->record = m;
        } else if (const auto* b = t.get<DefineBits>()) {
            // Several tag types share BitmapCharacter, so the tag itself is kept and bitmap()
            // works out its type again when it decodes.
            if (auto* c = add<BitmapCharacter>(m_characters, b->id, CharacterKind::Bitmap)) c->tag = &t;
        } else if (const auto* b2 = t.get<DefineBitsJpeg2>()) {
            if (auto* c = add<BitmapCharacter>(m_characters, b2->id, CharacterKind::Bitmap)) c->tag = &t;
        } else if (const auto* b3 = t.get<DefineBitsJpeg3>()) {
            if (auto* c = add<BitmapCharacter>(m_characters, b3->id, CharacterKind::Bitmap)) c->tag = &t;
        } else if (const auto* bl = t.get<DefineBitsLossless>()) {
            if (auto* c = add<BitmapCharacter>(m_characters, bl->id, CharacterKind::Bitmap)) c->tag = &t;
        } else if (const auto* jt = t.get<JpegTables>()) {
            // The first tables tag is kept and applies to every DefineBits, even one that comes
            // earlier in the file, since decoding waits until first use.
            if (!m_jpeg_tables) m_jpeg_tables = jt;
        } else if (const auto* csm = t.get<CsmTextSettings>()) {
            // emplace leaves an existing entry alone, so the first settings for a text id win.
            m_text_settings.emplace(csm->text_id, csm);
        } else if (const auto* f1 = t.get<DefineFont>()) {
            if (auto* c = add<FontCharacter>(m_characters, f1->id, CharacterKind::Font))
                for (const auto& g : f1->glyphs)
                    c->glyphs.push_back(&g);
        } else if (const auto* f2 = t.get<DefineFont2>()) {
            if (auto* c = add<FontCharacter>(m_characters, f2->id, CharacterKind::Font)) {
                for (const auto& g : f2->glyphs)
                    c->glyphs.push_back(&g);
                // Version 3 glyphs are drawn on a grid 20 times finer. text_geometry divides by
                // this value, so both kinds come out at the same size for a given text height.
                c->em_units = f2->version >= 3 ? 20480 : 1024;
                c->font2 = f2;
            }
        } else if (const auto* tx = t.get<DefineText>()) {
            if (auto* c = add<TextCharacter>(m_characters, tx->id, CharacterKind::Text)) c->record = tx;
        } else if (const auto* et = t.get<DefineEditText>()) {
            if (auto* c = add<EditTextCharacter>(m_characters, et->id, CharacterKind::EditText))
                c->record = et;
        } else if (const auto* sp = t.get<DefineSprite>()) {
            if (auto* c = add<SpriteCharacter>(m_characters, sp->id, CharacterKind::Sprite))
                c->timeline = Timeline(sp->tags, sp->has_end);
        } else if (const auto* bt = t.get<DefineButton>()) {
            if (auto* c = add<ButtonCharacter>(m_characters, bt->id, CharacterKind::Button))
                for (const auto& r : bt->records)
                    c->records.push_back(&r);
        } else if (const auto* bt2 = t.get<DefineButton2>()) {
            if (auto* c = add<ButtonCharacter>(m_characters, bt2->id, CharacterKind::Button))
                for (const auto& r : bt2->records)
                    c->records.push_back(&r);
        } else if (const auto* vs = t.get<DefineVideoStream>()) {
            if (auto* c = add<VideoCharacter>(m_characters, vs->id, CharacterKind::Video)) c->record = vs;
        }
    }
    // VideoFrame data goes with its stream, from the main timeline and from
    // the sprites' (a stream is often played inside a clip).
    auto take_video_frame = [this](const Tag& t) {
        // Frames without data are skipped before they can claim a number, so a later tag with the
        // same number and real data still gets in. Frames that name an unknown id or a character
        // of another kind are dropped.
        const auto* vf = t.get<VideoFrame>();
        if (!vf || vf->data.empty()) return;
        auto it = m_characters.find(vf->stream_id);
        if (it == m_characters.end() || it->second->kind != CharacterKind::Video) return;
        static_cast<VideoCharacter&>(*it->second).frames.emplace(vf->frame, vf);
    };
    // Runs after all characters are registered, so a frame may precede its stream in the file. A
    // sprite's frames are taken where the sprite stands among the main tags, and that order
    // decides which duplicate comes first.
    for (const Tag& t : movie.tags) {
        take_video_frame(t);
        if (const auto* sp = t.get<DefineSprite>())
            for (const Tag& inner : sp->tags)
                take_video_frame(inner);
    }
    // Attachments that name a character defined before them.
    for (const Tag& t : movie.tags) {
        // Unlike definitions, a later attachment for the same character replaces an earlier one.
        // Unknown ids are ignored, and the font and button cases also check the kind before
        // casting.
        if (const auto* g = t.get<DefineScalingGrid>()) {
            auto it = m_characters.find(g->character_id);
            if (it != m_characters.end()) it->second->scaling_grid = std::make_shared<DefineScalingGrid>(*g);
        } else if (const auto* fi = t.get<DefineFontInfo>()) {
            auto it = m_characters.find(fi->font_id);
            if (it != m_characters.end() && it->second->kind == CharacterKind::Font)
                static_cast<FontCharacter&>(*it->second).info = fi;
        } else if (const auto* cx = t.get<DefineButtonCxform>()) {
            auto it = m_characters.find(cx->button_id);
            if (it != m_characters.end() && it->second->kind == CharacterKind::Button)
                static_cast<ButtonCharacter*>(it->second.get())->cxform = cx->cxform;
        }
    }
}

const Character* Dictionary::get(std::uint16_t id) const
{
    auto it = m_characters.find(id);
    return it == m_characters.end() ? nullptr : it->second.get();
}

const format::CsmTextSettings* Dictionary::text_settings(std::uint16_t id) const
{
    auto it = m_text_settings.find(id);
    return it == m_text_settings.end() ? nullptr : it->second;
}

// Drops only the dictionary's own references, so geometry or bitmaps that a caller still holds
// remain valid. The failed flag of a bitmap survives, so broken data is not decoded again after a
// clear.
void Dictionary::clear_caches() const
{
    for (const auto& [id, c] : m_characters) {
        switch (c->kind) {
        case CharacterKind::Shape:
            static_cast<const ShapeCharacter&>(*c).cache.reset();
            break;
        case CharacterKind::Morph:
            static_cast<const MorphCharacter&>(*c).cache.clear();
            break;
        case CharacterKind::Text:
            static_cast<const TextCharacter&>(*c).cache.reset();
            break;
        case CharacterKind::EditText:
            static_cast<const EditTextCharacter&>(*c).cache.reset();
            break;
        case CharacterKind::Bitmap:
            static_cast<const BitmapCharacter&>(*c).cache.reset();
            break;
        default:
            break;
        }
    }
    m_cache_bytes = 0;
}

// Must be called before the new object is stored in its cache. Otherwise a clear made here would
// throw it out again while its bytes were still counted. One object larger than the whole bound is
// still accepted, after everything else has been dropped.
void Dictionary::account(std::size_t bytes) const
{
    // Past the bound, start over: what the current frame holds stays alive
    // through its shared pointers, the rest is rebuilt when next needed.
    if (m_cache_bytes + bytes > limits::kMaxDisplayCacheBytes) clear_caches();
    m_cache_bytes += bytes;
}

// The callback captures this, so it must not be used after the dictionary is gone.
BitmapLookup Dictionary::bitmap_lookup() const
{
    return [this](std::uint16_t id) { return bitmap(id); };
}

// Decodes on first request and returns the shared result from then on. Null stands for an unknown
// id, a character that is not a bitmap, or data that failed to decode.
std::shared_ptr<const render::Bitmap> Dictionary::bitmap(std::uint16_t id) const
{
    const Character* base = get(id);
    if (!base || base->kind != CharacterKind::Bitmap) return nullptr;
    const auto& c = static_cast<const BitmapCharacter&>(*base);
    if (c.cache) return c.cache;
    if (c.failed) return nullptr;
    // Starts as an error, so a tag that matches none of the branches ends up in the failure path
    // below.
    Result<Bitmap> decoded = Error::plain(ErrorKind::Unsupported, "no bitmap");
    const format::Tag& t = *c.tag;
    if (const auto* b = t.get<format::DefineBits>()) {
        static const format::Bytes kNoTables;
        decoded = decode_image(b->jpeg,
            m_jpeg_tables ? std::span<const std::uint8_t>(m_jpeg_tables->data)
                          : std::span<const std::uint8_t>(kNoTables));
    } else if (const auto* b2 = t.get<format::DefineBitsJpeg2>()) {
        decoded = decode_image(b2->image);
    } else if (const auto* b3 = t.get<format::DefineBitsJpeg3>()) {
        decoded = decode_image_with_alpha(b3->image, b3->alpha);
    } else if (const auto* bl = t.get<format::DefineBitsLossless>()) {
        decoded = decode_lossless(*bl);
    }
    if (!decoded) {
        c.failed = true;
        return nullptr;
    }
    auto bitmap = std::make_shared<const render::Bitmap>(std::move(decoded).value());
    account(bitmap->pixels.size());
    c.cache = bitmap;
    return bitmap;
}

// Each pair of stream id and serial has its own player, so two placements of one video with
// different serials keep separate decoding positions. The player is created on first request and
// reused for later frames.
VideoPicture Dictionary::video_picture(const VideoCharacter& c, std::uint64_t serial, std::uint16_t frame) const
{
    const auto key = std::make_pair(c.id, serial);
    auto it = m_videos.find(key);
    if (it == m_videos.end()) {
        // Makes room before inserting, so the new player cannot be the one evicted. The scan is
        // linear over a map whose size is capped.
        if (m_videos.size() >= limits::kMaxVideoPlayers) {
            auto oldest = m_videos.begin();
            for (auto i = m_videos.begin(); i != m_videos.end(); ++i)
                if (i->second.used < oldest->second.used) oldest = i;
            m_videos.erase(oldest);
        }
        it = m_videos.emplace(key, VideoSlot { std::make_unique<VideoPlayback>(c), 0 }).first;
    }
    // The clock rises with every request, so the smallest stamp marks the player that has gone
    // unused the longest.
    it->second.used = ++m_video_clock;
    VideoPicture pic = it->second.playback->picture(frame);
    // Big streams: keep the decoded pictures within their bound.
    for (;;) {
        // The total is recomputed on each round, as every eviction changes it. The player just
        // used is never a candidate, so the loop also ends when it alone is left, even if it
        // exceeds the bound. Erasing from a std::map leaves the iterator to it valid.
        std::size_t bytes = 0;
        auto oldest = m_videos.end();
        for (auto i = m_videos.begin(); i != m_videos.end(); ++i) {
            bytes += i->second.playback->picture_bytes();
            if (i != it && (oldest == m_videos.end() || i->second.used < oldest->second.used)) oldest = i;
        }
        if (bytes <= limits::kMaxVideoPictureBytes || oldest == m_videos.end()) break;
        m_videos.erase(oldest);
    }
    return pic;
}

// True as soon as one player reports that it is behind.
bool Dictionary::videos_behind() const
{
    for (const auto& [key, slot] : m_videos)
        if (slot.playback->behind()) return true;
    return false;
}

std::shared_ptr<const Geometry> Dictionary::shape_geometry(const ShapeCharacter& cc) const
{
    const ShapeCharacter& c = cc;
    if (c.cache) return c.cache;
    // Building may decode bitmaps through the lookup, which can itself clear every cache. That
    // does no harm here, because the result is held locally and stored last.
    auto g = std::make_shared<const Geometry>(build_geometry(c.record->shape, bitmap_lookup()));
    account(geometry_bytes(*g));
    c.cache = g;
    return g;
}

std::shared_ptr<const Geometry> Dictionary::morph_geometry(
    const MorphCharacter& cc, std::uint16_t ratio) const
{
    const MorphCharacter& c = cc;
    auto it = c.cache.find(ratio);
    if (it != c.cache.end()) return it->second;
    // Tweens step through many ratios once each; keep the recent ones only.
    if (c.cache.size() >= limits::kMaxMorphRatiosCached) c.cache.clear();
    auto g = std::make_shared<const Geometry>(build_morph_geometry(*c.record, ratio, bitmap_lookup()));
    account(geometry_bytes(*g));
    c.cache[ratio] = g;
    return g;
}

// Lays out the records into one Geometry, one glyph after another, with every edge already in the
// text's outer coordinates. The result depends only on the record and its fonts, so one cached
// copy is enough.
std::shared_ptr<const Geometry> Dictionary::text_geometry(const TextCharacter& cc) const
{
    const TextCharacter& c = cc;
    if (c.cache) return c.cache;
    auto g = std::make_shared<Geometry>();
    const format::DefineText& text = *c.record;
    const render::Matrix text_matrix = to_render_matrix(text.matrix);
    // This state carries over between records: one that sets only a colour goes on with the
    // previous font, height and pen position.
    const FontCharacter* font = nullptr;
    double height = 0, x = 0, y = 0;
    render::Rgba color { 0, 0, 0, 255 };
    for (const format::TextRecord& rec : text.records) {
        if (rec.font_id) {
            const Character* f = get(*rec.font_id);
            // An id that is missing or not a font clears the current font, so its glyphs are not
            // drawn with the previous one.
            font = f && f->kind == CharacterKind::Font ? static_cast<const FontCharacter*>(f) : nullptr;
            height = rec.text_height;
        }
        if (rec.color) color = to_render_color(*rec.color);
        if (rec.x_offset) x = *rec.x_offset;
        if (rec.y_offset) y = *rec.y_offset;
        render::FillStyle fill = render::FillStyle::solid(color);
        for (const format::GlyphEntry& ge : rec.glyphs) {
            if (font && ge.index < font->glyphs.size()) {
                Geometry glyph = build_geometry(*font->glyphs[ge.index], {}, &fill);
                // Scales from em units to the text height: a height of 240 gives 240 / 1024, about
                // 0.234, or 240 / 20480, about 0.0117, on the finer grid. The glyph is scaled and
                // moved to the pen position first, and then the text's own matrix is applied.
                const double s = height / font->em_units;
                const render::Matrix m = text_matrix * render::Matrix { s, 0, 0, s, x, y };
                for (render::Shape& layer : glyph.layers) {
                    for (render::Edge& e : layer.edges) {
                        auto map = [&](float& px, float& py) {
                            const render::Point p = m.apply({ px, py });
                            px = float(p.x);
                            py = float(p.y);
                        };
                        map(e.x0, e.y0);
                        // The control point goes through the same matrix as the end points. An
                        // affine map of a quadratic curve is the curve of its mapped points, so
                        // the shape is exact.
                        map(e.cx, e.cy);
                        map(e.x1, e.y1);
                    }
                    g->layers.push_back(std::move(layer));
                }
            }
            // The pen moves on even when the glyph could not be drawn, so a bad index or font
            // leaves a gap and the following glyphs keep their places.
            x += ge.advance;
        }
    }
    // Runs once, after all layers are collected and their edges are in final coordinates.
    finish_geometry(*g);
    account(geometry_bytes(*g));
    c.cache = g;
    return g;
}

} // namespace engine::display
