// Shared by the banner tests: the movie the program carries, parsed once, and
// small readers of its records.
#pragma once

#include "engine/format/Movie.h"

#include <cstdint>
#include <string>
#include <vector>

namespace banner_test {

// The embedded movie, parsed (a failure to parse fails the test that asks).
const engine::format::Movie& banner_movie();

// The main timeline's definition of a character, or null.
const engine::format::Tag* definition(std::uint16_t id);

// One edge of a shape in absolute twips, with the styles it carries.
struct Segment {
    std::int32_t x0, y0, x1, y1;
    std::uint32_t fill0, fill1, line;
    bool curved;
    auto operator<=>(const Segment&) const = default;
};
std::vector<Segment> segments(const engine::format::Shape& shape);

// The area inside the contours made of `segments` that carry a fill (the
// shoelace sum; clockwise contours on screen count positive).
double filled_area(const std::vector<Segment>& segments);

} // namespace banner_test
