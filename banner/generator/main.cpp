// Writes the banner movie: its bytes as a C++ source file for the program,
// and the movie itself beside it for inspection.
//   zorvane-banner-gen OUT.cpp OUT.swf
#include "engine/format/Writer.h"

#include <cstdio>
#include <fstream>

namespace {

// The strip's movie: 600 x 20 px at 25 frames per second, one frame, on
// its amber background. The links, the icon and the version field come
// with the full banner.
engine::format::Bytes banner_movie()
{
    engine::format::SwfBuilder movie(8, 600, 20, 25.0);
    movie.background({ 0xFF, 0xCC, 0x00, 0xFF });
    movie.show_frame();
    return movie.build();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.cpp OUT.swf\n", argv[0]);
        return 2;
    }
    const engine::format::Bytes bytes = banner_movie();

    std::ofstream swf(argv[2], std::ios::binary | std::ios::trunc);
    swf.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    std::ofstream cpp(argv[1], std::ios::trunc);
    cpp << "// Written by zorvane-banner-gen; do not edit.\n#include <cstddef>\n\n"
        << "extern const unsigned char kBannerMovieData[];\nextern const std::size_t kBannerMovieSize;\n\n"
        << "const unsigned char kBannerMovieData[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        cpp << (i % 16 == 0 ? "\n    " : " ") << unsigned(bytes[i]) << ',';
    cpp << "\n};\nconst std::size_t kBannerMovieSize = " << bytes.size() << ";\n";
    return swf && cpp ? 0 : 1;
}
