// One tag body into its record: the control tags, the dispatch by code, and
// DefineSprite with its nested timeline.
#include "engine/Limits.h"
#include "engine/format/Movie.h"
#include "engine/format/ParseTags.h"
#include "engine/format/Primitives.h"
#include "engine/format/TagWalker.h"

namespace engine::format {

namespace detail {
namespace {

// Copies the unread part of the body, so the record does not depend on the caller's buffer.
Bytes rest_bytes(TagInput& in)
{
    auto rest = in.r.rest();
    return Bytes(rest.begin(), rest.end());
}

// A 16-bit count, then an id and a name per asset; exports and both import versions use the same
// list.
std::vector<AssetName> read_assets(TagInput& in)
{
    std::vector<AssetName> assets;
    uint16_t n = in.r.u16();
    for (uint16_t i = 0; i < n && in.ok(); ++i) {
        AssetName a;
        a.id = in.r.u16();
        a.name = in.r.string(in.version);
        assets.push_back(std::move(a));
    }
    return assets;
}

// Handles the tags whose records are built right here. For other codes it sets handled to false
// and returns an empty RawTag, which parse_record must ignore and not store.
TagBody parse_control(TagInput& in, bool& handled)
{
    Reader& r = in.r;
    handled = true;
    switch (TagCode(in.code)) {
    case TagCode::End:
        return End {};
    case TagCode::ShowFrame:
        return ShowFrame {};
    case TagCode::SetBackgroundColor:
        return SetBackgroundColor { read_rgb(r) };
    case TagCode::FrameLabel: {
        FrameLabel f;
        f.name = r.string(in.version);
        // The anchor byte is optional and is read if anything follows the name. A value of 1 sets
        // the flag; other values leave it false.
        if (r.ok() && !r.at_end()) f.anchor = r.u8() == 1;
        return f;
    }
    case TagCode::DoAction:
        return DoAction { rest_bytes(in) };
    case TagCode::DoInitAction: {
        DoInitAction d;
        d.sprite_id = r.u16();
        d.actions = rest_bytes(in);
        return d;
    }
    case TagCode::Export:
        return ExportAssets { read_assets(in) };
    case TagCode::Import:
    case TagCode::ImportAssets2: {
        ImportAssets a;
        a.version = in.code == uint16_t(TagCode::Import) ? 1 : 2;
        a.url = r.string(in.version);
        // These two bytes sit between the URL and the asset count. Left unread, they would be
        // taken for the count.
        if (a.version == 2) r.u16(); // two reserved bytes
        a.assets = read_assets(in);
        return a;
    }
    case TagCode::Protect:
        return Protect { rest_bytes(in) };
    case TagCode::EnableDebugger:
    case TagCode::EnableDebugger2: {
        EnableDebugger d;
        d.version = in.code == uint16_t(TagCode::EnableDebugger) ? 1 : 2;
        if (d.version == 2) r.u16();
        // The password hash may be missing, and that is not an error.
        if (r.ok() && !r.at_end()) d.password_hash = r.string(in.version);
        return d;
    }
    case TagCode::ScriptLimits: {
        ScriptLimits s;
        s.max_recursion_depth = r.u16();
        s.script_timeout_seconds = r.u16();
        return s;
    }
    case TagCode::SetTabIndex: {
        SetTabIndex s;
        s.depth = r.u16();
        s.tab_index = r.u16();
        return s;
    }
    case TagCode::FileAttributes: {
        // Some writers store only the byte that holds the flags.
        FileAttributes f;
        auto b = r.rest();
        // Builds the flags from up to four bytes, lowest first, so a tag of one byte 08 gives 8
        // and the bytes 09 01 give 0x0109. Bytes past the fourth are ignored, and an empty body
        // counts as truncated.
        for (std::size_t i = 0; i < b.size() && i < 4; ++i)
            f.flags |= uint32_t(b[i]) << (8 * i);
        if (b.empty()) r.fail();
        return f;
    }
    case TagCode::Metadata: {
        auto b = r.rest();
        std::size_t n = 0;
        // The text ends at the first zero byte or at the end of the tag, so a missing terminator
        // is accepted.
        while (n < b.size() && b[n] != 0)
            ++n;
        return Metadata { std::string(b.begin(), b.begin() + n) };
    }
    default:
        handled = false;
        return RawTag {};
    }
}

} // namespace

// Walks the sprite's own tags and sends each body through parse_tag_body, which leads back here
// for a sprite within the sprite. A bad nested tag does not fail the sprite: it is kept as raw
// bytes and its error goes to the list.
DefineSprite parse_define_sprite(TagInput& in)
{
    const int sprite_depth = in.sprite_depth;
    std::vector<Error>* errors = in.sprite_errors;
    DefineSprite s;
    s.id = in.r.u16();
    s.frame_count = in.r.u16();
    if (!in.ok()) return s;
    // The nesting recurses through parse_tag_body and parse_record, so this check bounds the
    // stack. It comes before the walk, and the enclosing sprite then keeps the refused one as a
    // raw tag.
    if (sprite_depth >= limits::kMaxSpriteNesting) {
        in.bad("sprites nested deeper than the limit", ErrorKind::TooLarge);
        return s;
    }
    // The 4 stands for the id and frame count already read, two bytes each. It makes the offsets
    // of the nested tags count from the same origin as the sprite's own.
    TagWalker walker(in.r.rest(), in.r.base_offset() + 4);
    TagHeader h;
    // Stays false when the tags run out without an End tag. The End tag itself is not added to the
    // list.
    s.has_end = false;
    while (walker.next(h)) {
        if (h.code == uint16_t(TagCode::End)) {
            s.has_end = true;
            break;
        }
        Tag tag;
        tag.code = h.code;
        tag.offset = h.offset;
        // The depth goes up by one, while the error list and the budget are passed on unchanged.
        // Nested bitmaps and edges thus use up the same allowance as those outside the sprite.
        auto body = parse_tag_body(
            h.code, walker.body(h), in.version, h.body_offset, sprite_depth + 1, errors, in.budget);
        if (body.ok()) {
            tag.body = std::move(body.value());
        } else {
            auto b = walker.body(h);
            tag.body = RawTag { h.code, Bytes(b.begin(), b.end()) };
            Error e = body.release_error();
            // parse_tag_body reports the start of the body; this replaces it with the offset that
            // is also stored in the tag.
            e.offset = h.offset;
            if (errors) errors->push_back(std::move(e));
        }
        s.tags.push_back(std::move(tag));
    }
    // A sprite whose tags run past its end keeps what it had; the error is noted.
    if (walker.error() && errors) errors->push_back(*walker.error());
    return s;
}

// Control tags are tried first, then the code picks a parser. Tags that differ by version share a
// parser and pass the version as a number, so a new case must give the right one or the layout is
// misread.
TagBody parse_record(TagInput& in)
{
    bool handled = false;
    TagBody control = parse_control(in, handled);
    if (handled) return control;
    switch (TagCode(in.code)) {
    case TagCode::DefineShape:
        return parse_define_shape(in, 1);
    case TagCode::DefineShape2:
        return parse_define_shape(in, 2);
    case TagCode::DefineShape3:
        return parse_define_shape(in, 3);
    case TagCode::DefineShape4:
        return parse_define_shape(in, 4);
    case TagCode::DefineMorphShape:
        return parse_define_morph_shape(in, 1);
    case TagCode::DefineMorphShape2:
        return parse_define_morph_shape(in, 2);
    case TagCode::DefineScalingGrid:
        return parse_scaling_grid(in);
    case TagCode::DefineFont:
        return parse_define_font(in);
    case TagCode::DefineFont2:
        return parse_define_font2(in, 2);
    case TagCode::DefineFont3:
        return parse_define_font2(in, 3);
    case TagCode::DefineFontInfo:
        return parse_define_font_info(in, 1);
    case TagCode::DefineFontInfo2:
        return parse_define_font_info(in, 2);
    case TagCode::DefineFontAlignZones:
        return parse_font_align_zones(in);
    case TagCode::CSMTextSettings:
        return parse_csm_text_settings(in);
    case TagCode::DefineText:
        return parse_define_text(in, 1);
    case TagCode::DefineText2:
        return parse_define_text(in, 2);
    case TagCode::DefineEditText:
        return parse_define_edit_text(in);
    case TagCode::DefineBits:
        return parse_define_bits(in);
    case TagCode::JPEGTables:
        return parse_jpeg_tables(in);
    case TagCode::DefineBitsJPEG2:
        return parse_define_bits_jpeg2(in);
    case TagCode::DefineBitsJPEG3:
        return parse_define_bits_jpeg3(in);
    case TagCode::DefineBitsLossless:
        return parse_define_bits_lossless(in, 1);
    case TagCode::DefineBitsLossless2:
        return parse_define_bits_lossless(in, 2);
    case TagCode::DefineButton:
        return parse_define_button(in);
    case TagCode::DefineButton2:
        return parse_define_button2(in);
    case TagCode::DefineButtonCxform:
        return parse_button_cxform(in);
    case TagCode::DefineButtonSound:
        return parse_button_sound(in);
    case TagCode::PlaceObject:
        return parse_place_object(in, 1);
    case TagCode::PlaceObject2:
        return parse_place_object(in, 2);
    case TagCode::PlaceObject3:
        return parse_place_object(in, 3);
    case TagCode::RemoveObject:
        return parse_remove_object(in, 1);
    case TagCode::RemoveObject2:
        return parse_remove_object(in, 2);
    case TagCode::DefineSound:
        return parse_define_sound(in);
    case TagCode::StartSound:
        return parse_start_sound(in);
    case TagCode::SoundStreamHead:
        return parse_sound_stream_head(in, 1);
    case TagCode::SoundStreamHead2:
        return parse_sound_stream_head(in, 2);
    case TagCode::SoundStreamBlock:
        return parse_sound_stream_block(in);
    case TagCode::DefineVideoStream:
        return parse_define_video_stream(in);
    case TagCode::VideoFrame:
        return parse_video_frame(in);
    case TagCode::DefineSprite:
        return parse_define_sprite(in);
    default:
        // An unknown code is not an error; its bytes are kept together with the code.
        return RawTag { in.code, rest_bytes(in) };
    }
}

} // namespace detail

// The entry point for one tag body, used for the nested tags of a sprite as well. The parsers do
// not return errors themselves: they mark the input as failed, and that state is turned into a
// Result here.
Result<TagBody> parse_tag_body(uint16_t code, std::span<const uint8_t> body, uint8_t swf_version,
    std::size_t body_offset, int sprite_depth, std::vector<Error>* sprite_errors, ParseBudget* budget)
{
    ParseBudget own;
    detail::TagInput in { Reader(body, body_offset), swf_version, code };
    // Without a budget from the caller, a fresh one serves for this call and whatever is nested in
    // it. Limits meant to span several tags need the caller to pass the same budget each time.
    in.budget = budget ? budget : &own;
    in.sprite_depth = sprite_depth;
    in.sprite_errors = sprite_errors;
    TagBody record = detail::parse_record(in);
    // The state must be checked after parsing, because a failed parser still returns a partly
    // filled record. That record is dropped. A problem text means that a parser rejected the
    // content; without one, the data simply ran out.
    if (!in.ok()) {
        if (in.problem)
            return Error::at(in.problem_kind, tag_name(code) + ": " + in.problem, body_offset, code);
        return Error::at(
            ErrorKind::Truncated, tag_name(code) + " ends before its record does", body_offset, code);
    }
    return record;
}

} // namespace engine::format
