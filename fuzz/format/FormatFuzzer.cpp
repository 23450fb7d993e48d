// Feeds arbitrary bytes to the format layer three ways: as a whole file
// (container + every tag, and the action decoder at every offset of each
// script), as one tag body of a code chosen by the first bytes (reaching
// parsers a file rarely gets to), and through the writer and back.
#include "engine/format/ActionDecoder.h"
#include "engine/format/Movie.h"
#include "engine/format/Writer.h"

#include <cstddef>
#include <cstdint>

using namespace engine::format;

namespace {

// Scripts are run by offset, so decode from every byte, as a jump could land there.
void decode_everywhere(const Bytes& actions)
{
    ActionRecord rec;
    for (std::size_t at = 0; at < actions.size(); ++at)
        (void)decode_action(actions.data(), actions.size(), at, rec);
}

void decode_scripts(const std::vector<Tag>& tags)
{
    for (const Tag& t : tags) {
        if (auto* a = t.get<DoAction>()) decode_everywhere(a->actions);
        if (auto* a = t.get<DoInitAction>()) decode_everywhere(a->actions);
        if (auto* s = t.get<DefineSprite>()) decode_scripts(s->tags);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::span<const uint8_t> input(data, size);
    if (size >= 3 && (data[1] == 'W' && data[2] == 'S')) {
        auto movie = parse_movie(input);
        if (movie.ok()) {
            decode_scripts(movie->tags);
            // What parsed must write and parse again without trouble.
            auto again = write_movie(movie->header, movie->tags, Compression::None);
            if (again.ok()) (void)parse_movie(*again);
        }
        return 0;
    }
    if (size < 3) return 0;
    uint16_t code = uint16_t(data[0] % 96);
    uint8_t version = uint8_t(1 + data[1] % 10);
    auto body = parse_tag_body(code, input.subspan(2), version, 2);
    if (body.ok()) {
        Bytes written = write_tag_body(body.value(), version);
        auto reread = parse_tag_body(code, written, version);
        // The writer's output of a parsed record must always parse.
        if (!reread.ok()) __builtin_trap();
    }
    return 0;
}
