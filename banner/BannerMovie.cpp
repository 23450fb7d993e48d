#include "banner/BannerMovie.h"

#include <cstddef>

// Written by the generator at build time (BannerMovieData.cpp).
extern const unsigned char kBannerMovieData[];
extern const std::size_t kBannerMovieSize;

namespace banner {

std::vector<std::uint8_t> movie_bytes()
{
    return { kBannerMovieData, kBannerMovieData + kBannerMovieSize };
}

} // namespace banner
