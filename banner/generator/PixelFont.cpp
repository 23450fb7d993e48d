#include "banner/generator/PixelFont.h"

#include "engine/format/Writer.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace banner::generator {

namespace {

namespace ef = engine::format;

// Rows 0..8 of a glyph: row 6 sits on the baseline, rows 0..6 are the 7 px
// above it, rows 7 and 8 the 2 px below. '#' is an inked pixel; a row shorter
// than the glyph is blank to its right. The glyph is one pixel narrower than
// its advance: the last column is the spacing.
constexpr int kRows = 9;
constexpr int kBaselineRow = 7; // the first row below the baseline

struct PixelGlyph {
    char code;
    int advance; // pixels
    std::array<const char*, kRows> rows;
};

// clang-format off
constexpr PixelGlyph kGlyphs[] = {
    { ' ', 3, {} },
    { ',', 3, { "", "", "", "", "", "", ".#", ".#", "#." } },
    { '.', 2, { "", "", "", "", "", "", "#" } },
    { '0', 6, { ".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###." } },
    { '1', 3, { "##", ".#", ".#", ".#", ".#", ".#", ".#" } },
    { '2', 6, { ".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####" } },
    { '3', 6, { "####.", "....#", "....#", ".###.", "....#", "....#", "####." } },
    { '4', 6, { "...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#." } },
    { '5', 6, { "#####", "#....", "####.", "....#", "....#", "#...#", ".###." } },
    { '6', 6, { ".###.", "#....", "#....", "####.", "#...#", "#...#", ".###." } },
    { '7', 6, { "#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..." } },
    { '8', 6, { ".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###." } },
    { '9', 6, { ".###.", "#...#", "#...#", ".####", "....#", "....#", ".###." } },
    { 'I', 2, { "#", "#", "#", "#", "#", "#", "#" } },
    { 'N', 6, { "#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#" } },
    { 'W', 8, { "#.....#", "#.....#", "#..#..#", "#..#..#", "#..#..#", "#.#.#.#", ".#...#." } },
    { 'a', 5, { "", "", ".##.", "...#", ".###", "#..#", ".###" } },
    { 'b', 5, { "#", "#", "###.", "#..#", "#..#", "#..#", "###." } },
    { 'c', 5, { "", "", ".###", "#...", "#...", "#...", ".###" } },
    { 'd', 5, { "...#", "...#", ".###", "#..#", "#..#", "#..#", ".###" } },
    { 'e', 5, { "", "", ".##.", "#..#", "####", "#...", ".###" } },
    { 'g', 5, { "", "", ".###", "#..#", "#..#", "#..#", ".###", "...#", "###." } },
    { 'h', 5, { "#", "#", "###.", "#..#", "#..#", "#..#", "#..#" } },
    { 'i', 2, { "#", "", "#", "#", "#", "#", "#" } },
    { 'l', 2, { "#", "#", "#", "#", "#", "#", "#" } },
    { 'm', 8, { "", "", "###.##.", "#..#..#", "#..#..#", "#..#..#", "#..#..#" } },
    { 'n', 5, { "", "", "###.", "#..#", "#..#", "#..#", "#..#" } },
    { 'o', 5, { "", "", ".##.", "#..#", "#..#", "#..#", ".##." } },
    { 'r', 4, { "", "", "#.#", "##.", "#..", "#..", "#.." } },
    { 's', 4, { "", "", ".##", "#..", ".#.", "..#", "##." } },
    { 'y', 5, { "", "", "#..#", "#..#", "#..#", "#..#", ".###", "...#", "###." } },
    { 'z', 5, { "", "", "####", "...#", ".##.", "#...", "####" } },
};
// clang-format on

bool inked(const PixelGlyph& g, int col, int row)
{
    if (row < 0 || row >= kRows || col < 0 || col >= g.advance - 1) return false;
    const char* r = g.rows[std::size_t(row)];
    if (!r) return false;
    for (int i = 0; i < col; ++i)
        if (!r[i]) return false;
    return r[col] == '#';
}

using Point = std::pair<int32_t, int32_t>;

// The outline of a glyph's inked pixels: each pixel side between ink and
// blank becomes an edge, walked clockwise on screen (ink on the edge's fill0
// side), so that neighbouring pixels share no edge and holes come out as
// contours of their own. Runs of edges along one line are merged.
ef::Shape trace(const PixelGlyph& g)
{
    std::multimap<Point, Point> edges; // start -> end
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < g.advance - 1; ++col) {
            if (!inked(g, col, row)) continue;
            const int32_t x0 = col * kPixelUnits, x1 = x0 + kPixelUnits;
            const int32_t y0 = (row - kBaselineRow) * kPixelUnits, y1 = y0 + kPixelUnits;
            if (!inked(g, col, row - 1)) edges.emplace(Point { x0, y0 }, Point { x1, y0 });
            if (!inked(g, col + 1, row)) edges.emplace(Point { x1, y0 }, Point { x1, y1 });
            if (!inked(g, col, row + 1)) edges.emplace(Point { x1, y1 }, Point { x0, y1 });
            if (!inked(g, col - 1, row)) edges.emplace(Point { x0, y1 }, Point { x0, y0 });
        }

    ef::ShapeBuilder b;
    bool first = true;
    while (!edges.empty()) {
        // A contour starts at the leftmost, then topmost corner left.
        auto it = edges.begin();
        std::vector<Point> loop { it->first };
        Point at = it->second;
        edges.erase(it);
        while (at != loop.front()) {
            loop.push_back(at);
            auto next = edges.find(at);
            if (next == edges.end()) break; // cannot happen: every corner has as many ins as outs
            at = next->second;
            edges.erase(next);
        }
        // Drop the corners that lie on a straight run.
        std::vector<Point> corners;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Point& p = loop[(i + loop.size() - 1) % loop.size()];
            const Point& c = loop[i];
            const Point& n = loop[(i + 1) % loop.size()];
            const bool straight = (p.first == c.first && c.first == n.first)
                || (p.second == c.second && c.second == n.second);
            if (!straight) corners.push_back(c);
        }
        if (first) b.fill0(1);
        first = false;
        b.move_to(corners.front().first, corners.front().second);
        for (std::size_t i = 1; i < corners.size(); ++i)
            b.line_to(corners[i].first, corners[i].second);
        b.line_to(corners.front().first, corners.front().second);
    }
    return b.build();
}

ef::Rect ink_bounds(const PixelGlyph& g)
{
    ef::Rect r;
    bool any = false;
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < g.advance - 1; ++col) {
            if (!inked(g, col, row)) continue;
            const ef::Rect px { col * kPixelUnits, (col + 1) * kPixelUnits,
                (row - kBaselineRow) * kPixelUnits, (row - kBaselineRow + 1) * kPixelUnits };
            if (!any) {
                r = px;
                any = true;
                continue;
            }
            r.x_min = std::min(r.x_min, px.x_min);
            r.x_max = std::max(r.x_max, px.x_max);
            r.y_min = std::min(r.y_min, px.y_min);
            r.y_max = std::max(r.y_max, px.y_max);
        }
    return r;
}

} // namespace

std::string_view pixel_font_characters()
{
    static const std::string chars = [] {
        std::string s;
        for (const PixelGlyph& g : kGlyphs)
            s += g.code;
        return s;
    }();
    return chars;
}

int pixel_advance(char c)
{
    for (const PixelGlyph& g : kGlyphs)
        if (g.code == c) return g.advance;
    return 0;
}

ef::DefineFont2 pixel_font(std::uint16_t id)
{
    ef::DefineFont2 font;
    font.version = 2;
    font.id = id;
    font.wide_codes = true;
    font.language = 1; // Latin
    font.name = std::string(kPixelFontName);
    ef::FontLayout layout;
    layout.ascent = 1280;
    layout.descent = 256;
    layout.leading = 512;
    for (const PixelGlyph& g : kGlyphs) {
        font.glyphs.push_back(trace(g));
        font.codes.push_back(uint8_t(g.code));
        layout.advances.push_back(int16_t(g.advance * kPixelUnits));
        layout.bounds.push_back(ink_bounds(g));
    }
    font.layout = std::move(layout);
    return font;
}

} // namespace banner::generator
