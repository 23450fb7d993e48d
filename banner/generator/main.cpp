// Writes the banner movie: its bytes as a C++ source file for the program,
// and the movie itself beside it to look at.
//   zorvane-banner-gen OUT.cpp OUT.swf
#include "banner/generator/BannerContent.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.cpp OUT.swf\n", argv[0]);
        return 2;
    }
    auto movie = banner::generator::banner_movie();
    if (!movie.ok() || movie.value().empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0],
            movie.ok() ? "the writer produced no movie" : movie.error().to_string().c_str());
        return 1;
    }
    const engine::format::Bytes& bytes = movie.value();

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
