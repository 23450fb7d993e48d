// Writes the movies the --info tool test reads: a small CWS movie with a
// sprite, the same cut short, and a file that is not a SWF.
#include "engine/format/Writer.h"

#include <cstdio>
#include <string>

using namespace engine::format;

static bool save(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    std::string dir = argv[1];
    SwfBuilder inner;
    inner.show_frame().show_frame();
    SwfBuilder b(7, 320, 240, 12.5);
    b.background({ 0, 0, 0, 255 });
    uint16_t id = b.define_rect({ 0, 100, 0, 100 }, { 255, 0, 0, 255 });
    uint16_t sprite = b.define_sprite(inner);
    b.place(1, id).place(2, sprite).show_frame().show_frame().show_frame();
    Bytes movie = b.build(Compression::Zlib);
    Bytes cut(movie.begin(), movie.begin() + std::ptrdiff_t(movie.size() / 2));
    Bytes not_swf = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0 };
    return save(dir + "/movie.swf", movie) && save(dir + "/cut.swf", cut) && save(dir + "/not.swf", not_swf)
        ? 0
        : 1;
}
