/*
 * Turns a file into a Movie and maps parsed records back to tag codes. parse_movie opens the
 * container, reads the header to find the first tag, then walks the tags in file order, parsing
 * each body or keeping it raw. The container, the header and the walk build on one another, so the
 * first two can fail the whole parse, while a bad tag body only adds an entry to the error list.
 * One budget is shared by the tags of a parse, so what an early tag uses is gone for later ones.
 * The lookups at the end work on the record type held in a TagBody.
 */
#include "engine/format/Movie.h"

#include "engine/format/Primitives.h"
#include "engine/format/TagWalker.h"

namespace engine::format {

// Reads all the fields first and checks the reader once afterwards, so the values in h count only
// when r.ok() holds. rest_offset is written only on success.
Result<Header> parse_header(const Container& c, std::size_t& rest_offset)
{
    Header h;
    h.compression = c.compression;
    h.version = c.version;
    h.declared_length = c.declared_length;
    Reader r(c.data);
    // These eight bytes were already decoded by open_container, which supplied the version and
    // length copied above.
    r.skip(8);
    h.frame_size = read_rect(r);
    h.frame_rate = r.u16();
    h.frame_count = r.u16();
    if (!r.ok()) {
        // A container that is known to be short is the real cause, so its error is passed on with
        // its own kind and offset and only the message is extended.
        if (c.truncation) {
            Error e = *c.truncation;
            e.message = "the movie header is cut short: " + e.message;
            return e;
        }
        return Error::at(ErrorKind::Truncated, "the movie header is cut short", r.offset());
    }
    // The frame rectangle is bit-packed and varies in length, so the start of the tags has to be
    // taken from the reader.
    rest_offset = r.position();
    return h;
}

Result<Movie> parse_movie(std::span<const uint8_t> file, const ParseOptions& options)
{
    Container c = TRY(open_container(file));
    std::size_t first_tag = 0;
    Movie m;
    m.header = TRY(parse_header(c, first_tag));
    m.size = c.data.size();
    // Recorded before the walk, so the container's error comes ahead of those from tags.
    if (c.truncation) {
        m.truncated = true;
        m.errors.push_back(*c.truncation);
    }
    std::span<const uint8_t> data(c.data);
    // A copy, because options is const and parse_tag_body lowers the budget through the pointer it
    // is given.
    ParseBudget budget = options.budget;
    TagWalker walker(data.subspan(first_tag), first_tag);
    TagHeader h;
    while (walker.next(h)) {
        // Whatever follows the End tag is not read.
        if (h.code == uint16_t(TagCode::End)) break;
        Tag tag;
        tag.code = h.code;
        tag.offset = h.offset;
        auto body = walker.body(h);
        if (!options.parse_bodies) {
            // The bytes are copied because body refers to the container's data, which is destroyed
            // when this function returns.
            tag.body = RawTag { h.code, Bytes(body.begin(), body.end()) };
        } else {
            auto parsed
                = parse_tag_body(h.code, body, m.header.version, h.body_offset, 0, &m.errors, &budget);
            if (parsed.ok()) {
                tag.body = std::move(parsed.value());
            } else {
                tag.body = RawTag { h.code, Bytes(body.begin(), body.end()) };
                Error e = parsed.release_error();
                // Makes the error point at the tag itself, matching tag.offset, whatever position
                // the body parser reported.
                e.offset = h.offset;
                m.errors.push_back(std::move(e));
            }
        }
        m.tags.push_back(std::move(tag));
    }
    // The loop also stops at the end of the data or at End, so the walker's error tells a broken
    // tag header or length from a normal finish.
    if (walker.error()) {
        m.truncated = true;
        // When the container already said the data is short, that is the cause.
        if (!c.truncation) m.errors.push_back(*walker.error());
    }
    return m;
}

// Either sign is enough. The flag can only be seen on a parsed FileAttributes record, so when
// bodies are kept raw the tag codes alone decide.
bool Movie::needs_actionscript3() const
{
    for (const Tag& t : tags) {
        if (is_as3_tag(t.code)) return true;
        if (auto* fa = t.get<FileAttributes>(); fa && fa->actionscript3()) return true;
    }
    return false;
}

namespace {

// Version 1 selects the first code: a PlaceObject of version 3 gives index 2, PlaceObject3. A
// version outside the list, such as 0 or 4 there, falls back to the first code, which keeps the
// index in range.
template <typename T> constexpr TagCode versioned(const T& r, std::initializer_list<TagCode> codes)
{
    int i = int(r.version) - 1;
    if (i < 0 || i >= int(codes.size())) i = 0;
    return codes.begin()[i];
}

// std::visit needs a result for each alternative of TagBody, so a record type added there without
// an overload here will not compile.
struct CodeOf {
    TagCode operator()(const RawTag&) const { return TagCode::End; } // replaced below
    TagCode operator()(const End&) const { return TagCode::End; }
    TagCode operator()(const ShowFrame&) const { return TagCode::ShowFrame; }
    TagCode operator()(const DefineShape& r) const
    {
        return versioned(
            r, { TagCode::DefineShape, TagCode::DefineShape2, TagCode::DefineShape3, TagCode::DefineShape4 });
    }
    TagCode operator()(const DefineMorphShape& r) const
    {
        return versioned(r, { TagCode::DefineMorphShape, TagCode::DefineMorphShape2 });
    }
    TagCode operator()(const DefineScalingGrid&) const { return TagCode::DefineScalingGrid; }
    TagCode operator()(const DefineFont&) const { return TagCode::DefineFont; }
    TagCode operator()(const DefineFont2& r) const
    {
        // This record's versions are 2 and 3, so versioned, which counts from 1, does not fit.
        // Anything but 3 gives DefineFont2.
        return r.version == 3 ? TagCode::DefineFont3 : TagCode::DefineFont2;
    }
    TagCode operator()(const DefineFontInfo& r) const
    {
        return versioned(r, { TagCode::DefineFontInfo, TagCode::DefineFontInfo2 });
    }
    TagCode operator()(const DefineFontAlignZones&) const { return TagCode::DefineFontAlignZones; }
    TagCode operator()(const CsmTextSettings&) const { return TagCode::CSMTextSettings; }
    TagCode operator()(const DefineText& r) const
    {
        return versioned(r, { TagCode::DefineText, TagCode::DefineText2 });
    }
    TagCode operator()(const DefineEditText&) const { return TagCode::DefineEditText; }
    TagCode operator()(const DefineBits&) const { return TagCode::DefineBits; }
    TagCode operator()(const JpegTables&) const { return TagCode::JPEGTables; }
    TagCode operator()(const DefineBitsJpeg2&) const { return TagCode::DefineBitsJPEG2; }
    TagCode operator()(const DefineBitsJpeg3&) const { return TagCode::DefineBitsJPEG3; }
    TagCode operator()(const DefineBitsLossless& r) const
    {
        return versioned(r, { TagCode::DefineBitsLossless, TagCode::DefineBitsLossless2 });
    }
    TagCode operator()(const DefineButton&) const { return TagCode::DefineButton; }
    TagCode operator()(const DefineButton2&) const { return TagCode::DefineButton2; }
    TagCode operator()(const DefineButtonCxform&) const { return TagCode::DefineButtonCxform; }
    TagCode operator()(const DefineButtonSound&) const { return TagCode::DefineButtonSound; }
    TagCode operator()(const PlaceObject& r) const
    {
        return versioned(r, { TagCode::PlaceObject, TagCode::PlaceObject2, TagCode::PlaceObject3 });
    }
    TagCode operator()(const RemoveObject& r) const
    {
        return versioned(r, { TagCode::RemoveObject, TagCode::RemoveObject2 });
    }
    TagCode operator()(const FrameLabel&) const { return TagCode::FrameLabel; }
    TagCode operator()(const DoAction&) const { return TagCode::DoAction; }
    TagCode operator()(const DoInitAction&) const { return TagCode::DoInitAction; }
    TagCode operator()(const ExportAssets&) const { return TagCode::Export; }
    TagCode operator()(const ImportAssets& r) const
    {
        return versioned(r, { TagCode::Import, TagCode::ImportAssets2 });
    }
    TagCode operator()(const SetBackgroundColor&) const { return TagCode::SetBackgroundColor; }
    TagCode operator()(const Protect&) const { return TagCode::Protect; }
    TagCode operator()(const EnableDebugger& r) const
    {
        return versioned(r, { TagCode::EnableDebugger, TagCode::EnableDebugger2 });
    }
    TagCode operator()(const ScriptLimits&) const { return TagCode::ScriptLimits; }
    TagCode operator()(const SetTabIndex&) const { return TagCode::SetTabIndex; }
    TagCode operator()(const FileAttributes&) const { return TagCode::FileAttributes; }
    TagCode operator()(const Metadata&) const { return TagCode::Metadata; }
    TagCode operator()(const DefineSound&) const { return TagCode::DefineSound; }
    TagCode operator()(const StartSound&) const { return TagCode::StartSound; }
    TagCode operator()(const SoundStreamHead& r) const
    {
        return versioned(r, { TagCode::SoundStreamHead, TagCode::SoundStreamHead2 });
    }
    TagCode operator()(const SoundStreamBlock&) const { return TagCode::SoundStreamBlock; }
    TagCode operator()(const DefineVideoStream&) const { return TagCode::DefineVideoStream; }
    TagCode operator()(const VideoFrame&) const { return TagCode::VideoFrame; }
    TagCode operator()(const DefineSprite&) const { return TagCode::DefineSprite; }
};

} // namespace

uint16_t tag_code_of(const TagBody& body)
{
    // A raw tag carries its own code and must be handled before the visit, whose RawTag overload
    // would answer End.
    if (auto* raw = std::get_if<RawTag>(&body)) return raw->code;
    return uint16_t(std::visit(CodeOf {}, body));
}

int32_t defined_character_id(const TagBody& body)
{
    return std::visit(
        [](const auto& r) -> int32_t {
            // Chosen at compile time by whether the record has a member called id. DefineButton
            // has one; DefineButtonSound, which refers to a button through button_id, gives -1.
            // Ids such as DefineButton's are 16-bit, so they cannot collide with -1.
            if constexpr (requires { r.id; }) return r.id;
            return -1;
        },
        body);
}

} // namespace engine::format
