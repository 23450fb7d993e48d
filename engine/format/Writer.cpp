/*
 * Serialises tags and whole movies into SWF bytes. write_movie lays down the file header and sends
 * each tag through write_tag, which first writes the body into a buffer of its own, because the
 * tag header in front of it holds the body's length. BodyWriter picks the layout for the record
 * held in the variant, and calls write_tag again for the tags nested in a sprite. SwfBuilder
 * gathers tags in call order, hands out character ids from one counter and passes the result to
 * write_movie when build() is called.
 */
#include "engine/format/Writer.h"

#include "engine/format/Primitives.h"
#include "engine/format/WriteRecords.h"

#include <algorithm>
#include <cmath>

namespace engine::format {

namespace detail {
namespace {

void write_assets(TagOutput& out, const std::vector<AssetName>& assets)
{
    out.w.u16(uint16_t(std::min<std::size_t>(assets.size(), 0xFFFF)));
    for (const auto& a : assets) {
        out.w.u16(a.id);
        out.w.string(a.name, out.version);
    }
}

// Visitor for std::visit over TagBody. Overload resolution prefers the plain overloads to the
// template at the end, so a record type listed here is laid out in place and the rest go to
// write_record.
struct BodyWriter {
    TagOutput& out;

    void operator()(const RawTag& r) { out.w.bytes(r.data); }
    void operator()(const End&) { }
    void operator()(const ShowFrame&) { }
    void operator()(const SetBackgroundColor& r) { write_rgb(out.w, r.color); }
    void operator()(const FrameLabel& r)
    {
        out.w.string(r.name, out.version);
        // The anchor byte exists only when the flag is set; otherwise the body ends with the name.
        if (r.anchor) out.w.u8(1);
    }
    void operator()(const DoAction& r) { out.w.bytes(r.actions); }
    void operator()(const DoInitAction& r)
    {
        out.w.u16(r.sprite_id);
        out.w.bytes(r.actions);
    }
    void operator()(const ExportAssets& r) { write_assets(out, r.assets); }
    void operator()(const ImportAssets& r)
    {
        out.w.string(r.url, out.version);
        // Version 2 carries two extra bytes, 1 and 0, between the URL and the asset list.
        if (r.version == 2) {
            out.w.u8(1);
            out.w.u8(0);
        }
        write_assets(out, r.assets);
    }
    void operator()(const Protect& r) { out.w.bytes(r.data); }
    void operator()(const EnableDebugger& r)
    {
        // Version 2 puts a 16-bit zero ahead of the hash.
        if (r.version == 2) out.w.u16(0);
        out.w.string(r.password_hash, out.version);
    }
    void operator()(const ScriptLimits& r)
    {
        out.w.u16(r.max_recursion_depth);
        out.w.u16(r.script_timeout_seconds);
    }
    void operator()(const SetTabIndex& r)
    {
        out.w.u16(r.depth);
        out.w.u16(r.tab_index);
    }
    void operator()(const FileAttributes& r) { out.w.u32(r.flags); }
    // Passes 8 instead of out.version, so the XML is encoded the same way whatever the movie's
    // version is.
    void operator()(const Metadata& r) { out.w.string(r.xml, 8); }
    void operator()(const DefineSprite& r)
    {
        out.w.u16(r.id);
        out.w.u16(r.frame_count);
        for (const Tag& t : r.tags)
            write_tag(out.w, t.body, out.version);
        // End comes from has_end and is not expected among r.tags, so a sprite read without its
        // End can be written back without one.
        if (r.has_end) write_tag(out.w, End {}, out.version);
    }
    template <typename T> void operator()(const T& r) { write_record(out, r); }
};

} // namespace
} // namespace detail

Bytes write_tag_body(const TagBody& body, uint8_t swf_version)
{
    detail::TagOutput out { ByteWriter {}, swf_version };
    std::visit(detail::BodyWriter { out }, body);
    return out.w.take();
}

void write_tag_raw(ByteWriter& out, uint16_t code, std::span<const uint8_t> body)
{
    // The low six bits of the header word hold the length, and 0x3F there means that a 32-bit
    // length follows. The longest short body is therefore 62 bytes. Code 9 with 3 bytes gives (9
    // << 6) | 3 = 0x243. That leaves ten bits for the code, so it must stay below 1024.
    if (body.size() < 0x3F) {
        out.u16(uint16_t((code << 6) | body.size()));
    } else {
        out.u16(uint16_t((code << 6) | 0x3F));
        out.u32(uint32_t(body.size()));
    }
    out.bytes(body);
}

void write_tag(ByteWriter& out, const TagBody& body, uint8_t swf_version)
{
    Bytes b = write_tag_body(body, swf_version);
    write_tag_raw(out, tag_code_of(body), b);
}

Result<Bytes> write_movie(const Header& header, const std::vector<Tag>& tags, Compression compression)
{
    ByteWriter w;
    // The buffer is built in the uncompressed layout whatever `compression` says; write_container
    // turns it into the requested form, and its failure is what this function returns.
    w.bytes(std::string_view("FWS", 3));
    w.u8(header.version);
    w.u32(0); // length, set by write_container
    write_rect(w, header.frame_size);
    w.u16(header.frame_rate);
    w.u16(header.frame_count);
    for (const Tag& t : tags)
        write_tag(w, t.body, header.version);
    // Only the last top-level tag is looked at. The empty() test has to come first, since back()
    // on an empty vector is undefined.
    if (tags.empty() || !std::holds_alternative<End>(tags.back().body)) write_tag(w, End {}, header.version);
    return write_container(w.data(), compression);
}

// ---- SwfBuilder ----

SwfBuilder::SwfBuilder(uint8_t version, int width_px, int height_px, double fps)
    : m_version(version)
{
    // Going through the setters keeps the conversion to file units in one place.
    stage_size(width_px, height_px);
    frame_rate(fps);
}

SwfBuilder& SwfBuilder::version(uint8_t v)
{
    m_version = v;
    return *this;
}

SwfBuilder& SwfBuilder::stage_size(int width_px, int height_px)
{
    // Rect is in twips, 20 to a pixel: 550 by 400 pixels become 11000 by 8000.
    m_stage = Rect { 0, width_px * 20, 0, height_px * 20 };
    return *this;
}

SwfBuilder& SwfBuilder::frame_rate(double fps)
{
    // The rate is 8.8 fixed point: 24 fps is stored as 6144 and 29.97 as 7672. Clamping before the
    // cast turns a negative rate into 0 and holds a large one just under 256 fps, where the cast
    // alone would wrap.
    m_rate = uint16_t(std::clamp(std::lround(fps * 256.0), 0L, 65535L));
    return *this;
}

SwfBuilder& SwfBuilder::frame_count(uint16_t count)
{
    m_frame_count = count;
    return *this;
}

SwfBuilder& SwfBuilder::add(TagBody body)
{
    Tag t;
    // The code must be read before the body is moved from on the next line.
    t.code = tag_code_of(body);
    t.body = std::move(body);
    m_tags.push_back(std::move(t));
    return *this;
}

SwfBuilder& SwfBuilder::raw(uint16_t code, Bytes body)
{
    return add(RawTag { code, std::move(body) });
}
SwfBuilder& SwfBuilder::background(Rgba color)
{
    return add(SetBackgroundColor { color });
}
SwfBuilder& SwfBuilder::file_attributes(uint32_t flags)
{
    return add(FileAttributes { flags });
}
SwfBuilder& SwfBuilder::show_frame()
{
    return add(ShowFrame {});
}
SwfBuilder& SwfBuilder::frame_label(std::string name, bool anchor)
{
    return add(FrameLabel { std::move(name), anchor });
}
SwfBuilder& SwfBuilder::do_action(Bytes actions)
{
    return add(DoAction { std::move(actions) });
}
SwfBuilder& SwfBuilder::do_init_action(uint16_t sprite_id, Bytes actions)
{
    return add(DoInitAction { sprite_id, std::move(actions) });
}

// The returned id is m_next_id - 1 because next_id() has already stepped the counter and nothing
// after it takes another id. On a new builder the first shape gets 1 and leaves the counter at 2.
uint16_t SwfBuilder::define_shape(const Shape& shape, const Rect& bounds, uint8_t version)
{
    DefineShape s;
    s.version = version;
    s.id = next_id();
    s.bounds = bounds;
    s.edge_bounds = bounds;
    s.shape = shape;
    add(std::move(s));
    return m_next_id - 1;
}

uint16_t SwfBuilder::define_rect(const Rect& rect, Rgba color)
{
    ShapeBuilder b;
    b.fill0(b.add_fill(FillStyle::solid(color)));
    b.rect(rect);
    // Version 3 is used because it is the first DefineShape whose colours keep their alpha.
    return define_shape(b.build(), rect, 3);
}

// Tags are copied with their character ids unchanged. Sprites share the movie's one dictionary, so
// ids used inside `timeline` must be ones defined in this movie, not numbers from the timeline's
// own counter.
uint16_t SwfBuilder::define_sprite(const SwfBuilder& timeline, bool with_end)
{
    DefineSprite s;
    s.id = next_id();
    s.has_end = with_end;
    s.frame_count = timeline.frames();
    // Any End in the timeline is dropped here, so has_end alone decides whether one is written and
    // it can't appear twice.
    for (const Tag& t : timeline.tags())
        if (!std::holds_alternative<End>(t.body)) s.tags.push_back(t);
    add(std::move(s));
    return m_next_id - 1;
}

SwfBuilder& SwfBuilder::place(uint16_t depth, uint16_t character_id, const Matrix& matrix)
{
    PlaceObject p;
    p.version = 2;
    p.depth = depth;
    p.character_id = character_id;
    p.matrix = matrix;
    return add(std::move(p));
}

SwfBuilder& SwfBuilder::place(PlaceObject place)
{
    return add(std::move(place));
}

// With `move` set and no character given, the tag changes what already stands at that depth
// instead of placing something new.
SwfBuilder& SwfBuilder::move(uint16_t depth, const Matrix& matrix)
{
    PlaceObject p;
    p.version = 2;
    p.depth = depth;
    p.move = true;
    p.matrix = matrix;
    return add(std::move(p));
}

SwfBuilder& SwfBuilder::remove(uint16_t depth)
{
    // Version 2 names only a depth, so the middle field stays 0.
    return add(RemoveObject { 2, 0, depth });
}

uint16_t SwfBuilder::frames() const
{
    // This tests whether a count was set, not its value, so an explicit 0 is kept. Otherwise only
    // this builder's own ShowFrames count, not those inside its sprites.
    if (m_frame_count) return *m_frame_count;
    uint16_t n = 0;
    for (const Tag& t : m_tags)
        if (std::holds_alternative<ShowFrame>(t.body)) ++n;
    return n;
}

Header SwfBuilder::header() const
{
    Header h;
    h.version = m_version;
    h.frame_size = m_stage;
    h.frame_rate = m_rate;
    h.frame_count = frames();
    return h;
}

Bytes SwfBuilder::build(Compression compression) const
{
    auto r = write_movie(header(), m_tags, compression);
    // A failed write yields empty Bytes and the error itself is dropped; callers must check for
    // emptiness.
    return r.ok() ? std::move(r.value()) : Bytes {};
}

} // namespace engine::format
