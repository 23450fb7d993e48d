/*
 * Gives the banner tests one shared parsed movie and turns its shapes into plain geometry.
 * Character lookups search that movie's top-level tags, so the pointers they return stay valid
 * until the program exits. Shape records, which are relative, become absolute edges, from which
 * the signed area is summed.
 */
#include "BannerTestSupport.h"

#include "banner/BannerMovie.h"

#include <gtest/gtest.h>

#include <variant>

namespace banner_test {

namespace ef = engine::format;

const ef::Movie& banner_movie()
{
    // The bytes are static as well, so they live as long as the movie made from them. After a
    // failed parse the empty movie is kept, and definition() returns null.
    static const ef::Movie movie = [] {
        static const std::vector<std::uint8_t> bytes = banner::movie_bytes();
        auto parsed = ef::parse_movie(bytes);
        if (!parsed.ok()) {
            ADD_FAILURE() << "the banner movie does not parse: " << parsed.error().to_string();
            return ef::Movie {};
        }
        return std::move(parsed.value());
    }();
    return movie;
}

const ef::Tag* definition(std::uint16_t id)
{
    for (const ef::Tag& t : banner_movie().tags)
        if (ef::defined_character_id(t.body) == id) return &t;
    return nullptr;
}

std::vector<Segment> segments(const ef::Shape& shape)
{
    std::vector<Segment> out;
    std::int32_t x = 0, y = 0;
    std::uint32_t fill0 = 0, fill1 = 0, line = 0;
    for (const ef::ShapeRecord& r : shape.records) {
        if (auto* sc = std::get_if<ef::StyleChange>(&r)) {
            // Indices into the replaced style tables mean nothing now; this precedes the
            // selections the same record may make.
            if (sc->new_styles) fill0 = fill1 = line = 0;
            if (sc->move_x) x = *sc->move_x, y = *sc->move_y;
            if (sc->fill0) fill0 = *sc->fill0;
            if (sc->fill1) fill1 = *sc->fill1;
            if (sc->line) line = *sc->line;
        } else if (auto* e = std::get_if<ef::StraightEdge>(&r)) {
            out.push_back({ x, y, x + e->dx, y + e->dy, fill0, fill1, line, false });
            x += e->dx, y += e->dy;
        } else if (auto* c = std::get_if<ef::CurvedEdge>(&r)) {
            const std::int32_t nx = x + c->control_dx + c->anchor_dx, ny = y + c->control_dy + c->anchor_dy;
            out.push_back({ x, y, nx, ny, fill0, fill1, line, true });
            x = nx, y = ny;
        }
    }
    return out;
}

double filled_area(const std::vector<Segment>& segments)
{
    double twice = 0;
    // Curves count as their chords. A clockwise 10 by 10 square from the origin sums to 200, so
    // its area is 100.
    for (const Segment& s : segments)
        if (s.fill0 || s.fill1) twice += double(s.x0) * s.y1 - double(s.x1) * s.y0;
    return twice / 2;
}

} // namespace banner_test
