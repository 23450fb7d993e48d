// Writes the demo movie: four seconds of vector animation at 24 fps on a
// 480 x 320 stage. A gradient sky, a sun with a focal radial gradient, a
// square that morphs into a diamond and back, a sprite inside a sprite (a
// spinning bar carried around an orbit), a wave drawn with a round-capped
// line, and a frame script that traces one line.
#include "engine/format/ActionAssembler.h"
#include "engine/format/Writer.h"

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace engine::format;

namespace {

constexpr int kW = 480, kH = 320; // stage in pixels
constexpr int kFrames = 96; // 4 s at 24 fps
// Shape coordinates, line widths and matrix translations below are all in twips, so pixel figures
// are multiplied by this; 480 px becomes 9600.
constexpr int kTw = 20; // twips per pixel

// The gradient square spans -16384..16384 twips; this maps it onto `r`.
Matrix gradient_box(const Rect& r, double angle = 0)
{
    // Scale from the 32768-twip gradient square to the size of `r`. For the sun, 2000 twips wide,
    // it is 2000 / 32768, so the square's edge at 16384 lands at 1000, the sun's radius.
    double sx = r.width() / 32768.0, sy = r.height() / 32768.0;
    double c = std::cos(angle), s = std::sin(angle);
    Matrix m;
    m.scale_x = double_to_fixed16(sx * c);
    m.rotate_skew0 = double_to_fixed16(sx * s);
    m.rotate_skew1 = double_to_fixed16(-sy * s);
    m.scale_y = double_to_fixed16(sy * c);
    // The gradient square is centred on the origin, so moving it to the centre of `r` is enough.
    m.translate_x = (r.x_min + r.x_max) / 2;
    m.translate_y = (r.y_min + r.y_max) / 2;
    return m;
}

// A circle of eight quadratic segments.
void circle(ShapeBuilder& b, int cx, int cy, int r)
{
    // Each segment covers 45 degrees, and its control point is where the tangents at both ends
    // meet: at the middle angle, r / cos(22.5°) from the centre. For r = 1000 that is about 1082.
    const double step = std::numbers::pi / 4, ctrl = r / std::cos(step / 2);
    b.move_to(cx + r, cy);
    // `a` is the angle where the segment ends. At i = 8 it is a full turn, so the outline closes
    // on its starting point. Points are rounded from absolute positions, so rounding errors do not
    // add up.
    for (int i = 1; i <= 8; ++i) {
        double a = i * step, m = a - step / 2;
        b.curve_to(cx + int(std::lround(ctrl * std::cos(m))), cy + int(std::lround(ctrl * std::sin(m))),
            cx + int(std::lround(r * std::cos(a))), cy + int(std::lround(r * std::sin(a))));
    }
}

uint16_t sky(SwfBuilder& movie)
{
    Rect r { 0, kW * kTw, 0, kH * kTw };
    FillStyle f;
    f.type = FillType::LinearGradient;
    // The quarter turn points the gradient's x axis down the stage, so ratio 0 (dark blue) lies
    // towards the top and 255 (orange) towards the bottom.
    f.matrix = gradient_box(r, std::numbers::pi / 2);
    f.gradient.records = { { 0, { 0x1B, 0x26, 0x5C, 255 } }, { 150, { 0x5A, 0x7F, 0xC7, 255 } },
        { 255, { 0xF2, 0xB8, 0x7A, 255 } } };
    ShapeBuilder b;
    b.fill0(b.add_fill(f)).rect(r);
    return movie.define_shape(b.build(), r, 3);
}

uint16_t sun(SwfBuilder& movie)
{
    // The sun is drawn around the origin; the matrix that places it in main() decides where it
    // stands.
    const int radius = 50 * kTw;
    Rect r { -radius, radius, -radius, radius };
    FillStyle f;
    f.type = FillType::FocalRadialGradient;
    f.matrix = gradient_box(r);
    f.gradient.spread = SpreadMode::Pad;
    f.gradient.interpolation = InterpolationMode::Linear;
    // Shifts the bright centre left by 0.4 of the radius, here 20 px. Focal gradients need the
    // fourth shape version, hence the 4 passed below.
    f.gradient.focal_point = double_to_fixed8(-0.4);
    // The last colour has alpha 0, so the rim fades into the sky instead of ending in a hard edge.
    f.gradient.records = { { 0, { 0xFF, 0xFF, 0xE0, 255 } }, { 180, { 0xFF, 0xC8, 0x30, 255 } },
        { 255, { 0xFF, 0x80, 0x10, 0 } } };
    ShapeBuilder b;
    b.fill0(b.add_fill(f));
    circle(b, 0, 0, radius);
    return movie.define_shape(b.build(), r, 4);
}

uint16_t morph(SwfBuilder& movie)
{
    const int s = 40 * kTw;
    DefineMorphShape m;
    m.version = 1;
    m.id = movie.next_id();
    m.start_bounds = { -s, s, -s, s };
    m.end_bounds = { -s * 3 / 2, s * 3 / 2, -s * 3 / 2, s * 3 / 2 };
    MorphFillStyle fill;
    fill.type = FillType::Solid;
    fill.start_color = { 0xE8, 0x3A, 0x5C, 255 };
    fill.end_color = { 0x3A, 0xE8, 0xB0, 200 };
    m.fills = { fill };
    MorphLineStyle line;
    line.start_width = 2 * kTw;
    line.end_width = 6 * kTw;
    line.start_color = { 255, 255, 255, 255 };
    line.end_color = { 20, 20, 40, 255 };
    m.lines = { line };
    // The same four edges in both shapes: a square, then a diamond.
    StyleChange start;
    // Style indexes count from 1, with 0 meaning none: these select the first entry of `fills` and
    // of `lines`.
    start.move_x = -s;
    start.move_y = -s;
    start.fill0 = 1;
    start.line = 1;
    // Edges are relative steps. They go 1600 twips right, down, left and up, which returns to the
    // start and closes the square.
    m.start_edges = { start, StraightEdge { 2 * s, 0 }, StraightEdge { 0, 2 * s }, StraightEdge { -2 * s, 0 },
        StraightEdge { 0, -2 * s } };
    // The diamond starts at its top corner, (0, -1200), and also runs clockwise, so the square's
    // top left corner travels to the top. Both lists need matching edges because the player blends
    // them pair by pair.
    const int d = s * 3 / 2;
    StyleChange end;
    end.move_x = 0;
    end.move_y = -d;
    m.end_edges = { end, StraightEdge { d, d }, StraightEdge { -d, d }, StraightEdge { -d, -d },
        StraightEdge { d, -d } };
    movie.add(m);
    return m.id;
}

// A sprite (the orbit) holding a sprite (the spinning bar).
uint16_t orbit(SwfBuilder& movie)
{
    const int len = 30 * kTw, half = 4 * kTw;
    FillStyle f;
    f.type = FillType::RadialGradient;
    Rect bar { -len, len, -half, half };
    f.matrix = gradient_box(bar);
    f.gradient.records = { { 0, { 255, 255, 255, 255 } }, { 255, { 0x30, 0x90, 0xFF, 255 } } };
    ShapeBuilder b;
    b.fill0(b.add_fill(f)).rect(bar);
    uint16_t bar_id = movie.define_shape(b.build(), bar, 3);

    SwfBuilder spinner;
    for (int i = 0; i < 24; ++i) {
        // 15 degrees a frame: 24 frames make one full turn, and the step from the last frame back
        // to the first is no larger than the others.
        double a = i * std::numbers::pi / 12;
        Matrix m;
        m.scale_x = m.scale_y = double_to_fixed16(std::cos(a));
        m.rotate_skew0 = double_to_fixed16(std::sin(a));
        m.rotate_skew1 = double_to_fixed16(-std::sin(a));
        if (i == 0)
            spinner.place(1, bar_id, m);
        else
            spinner.move(1, m);
        spinner.show_frame();
    }
    uint16_t spinner_id = movie.define_sprite(spinner);

    SwfBuilder path;
    for (int i = 0; i < 48; ++i) {
        // 7.5 degrees a frame along an ellipse of 60 by 30 px. One lap takes 48 frames, so the
        // orbit runs twice in the 96-frame movie while the bar turns twice per lap.
        double a = i * std::numbers::pi / 24;
        Matrix m = Matrix::translate(
            int(std::lround(std::cos(a) * 60 * kTw)), int(std::lround(std::sin(a) * 30 * kTw)));
        if (i == 0) {
            // Spelled out as a PlaceObject because the sprite instance also gets a name.
            PlaceObject p;
            p.depth = 1;
            p.character_id = spinner_id;
            p.matrix = m;
            p.name = "spinner";
            path.place(p);
        } else {
            path.move(1, m);
        }
        path.show_frame();
    }
    return movie.define_sprite(path);
}

uint16_t wave(SwfBuilder& movie)
{
    LineStyle ls;
    ls.width = 10 * kTw;
    ls.color = { 0xFF, 0xF4, 0xD0, 255 };
    ls.start_cap = ls.end_cap = CapStyle::Round;
    ls.join = JoinStyle::Round;
    ShapeBuilder b;
    b.line(b.add_line(ls));
    const int y = 270 * kTw, amp = 18 * kTw, step = 40 * kTw;
    b.move_to(40 * kTw, y);
    for (int i = 0; i < 10; ++i) {
        int x0 = 40 * kTw + i * step;
        // A quadratic curve reaches only half as far as its control point, so the doubled offset
        // gives a crest of exactly `amp`. Even humps go up, since y grows downwards.
        b.curve_to(x0 + step / 2, y + (i % 2 ? amp : -amp) * 2, x0 + step, y);
    }
    // The builder's bounds cover the edges alone. The stroke and its round caps reach half the
    // line width further, 100 twips, so the shape bounds grow by that while `edge_bounds` keeps
    // the bare edges.
    Rect bounds = b.bounds();
    bounds.x_min -= ls.width / 2;
    bounds.x_max += ls.width / 2;
    bounds.y_min -= ls.width / 2;
    bounds.y_max += ls.width / 2;
    DefineShape s;
    s.version = 4;
    s.id = movie.next_id();
    s.bounds = bounds;
    s.edge_bounds = b.bounds();
    s.shape = b.build();
    movie.add(s);
    return s.id;
}

Bytes trace_script(const std::string& text)
{
    ActionAssembler a;
    a.push({ text }).op(ActionCode::Trace);
    auto bytes = a.finish();
    return bytes.ok() ? bytes.value() : Bytes {};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorvane-demo-movie OUT.swf\n");
        return 2;
    }
    SwfBuilder movie(8, kW, kH, 24);
    movie.file_attributes(0).background({ 0x10, 0x14, 0x2A, 255 });
    uint16_t sky_id = sky(movie);
    uint16_t sun_id = sun(movie);
    uint16_t morph_id = morph(movie);
    uint16_t orbit_id = orbit(movie);
    uint16_t wave_id = wave(movie);

    for (int f = 0; f < kFrames; ++f) {
        // `t` stops at 95/96, so the last frame does not repeat the first when the movie loops.
        double t = double(f) / kFrames; // 0..1 over the movie
        if (f == 0) {
            movie.place(1, sky_id);
            movie.place(2, sun_id, Matrix::translate(380 * kTw, 80 * kTw));
            PlaceObject m;
            m.depth = 3;
            m.character_id = morph_id;
            m.matrix = Matrix::translate(120 * kTw, 150 * kTw);
            m.ratio = 0;
            movie.place(m);
            PlaceObject o;
            o.depth = 4;
            o.character_id = orbit_id;
            o.matrix = Matrix::translate(300 * kTw, 170 * kTw);
            o.name = "orbit";
            movie.place(o);
            movie.place(5, wave_id);
            movie.do_action(trace_script("Zorvane 8 demo: frame 1"));
        } else {
            // The sun rises and sets; the morph goes there and back.
            movie.move(2,
                Matrix::translate(
                    380 * kTw, int(std::lround((80 + 30 * std::sin(t * 2 * std::numbers::pi)) * kTw))));
            // With `move` set and no character or matrix given, the shape at depth 3 stays where
            // it is and only its ratio changes.
            PlaceObject m;
            m.depth = 3;
            m.move = true;
            // A cosine eases the ratio from 0 up to 65535 at frame 48 and back down, slowest at
            // both ends.
            m.ratio = uint16_t(std::lround(65535 * (0.5 - 0.5 * std::cos(t * 2 * std::numbers::pi))));
            movie.place(m);
        }
        movie.show_frame();
    }

    // Built before the output is opened, because opening with "wb" empties an existing file; a
    // failed build leaves that file alone.
    Bytes bytes = movie.build(Compression::Zlib);
    if (bytes.empty()) {
        std::fprintf(stderr, "zorvane-demo-movie: could not write the movie\n");
        return 1;
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "zorvane-demo-movie: cannot write %s\n", argv[1]);
        return 1;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first in the expression so that it runs even after a short write. Its result
    // counts too, as buffered data may fail only when flushed.
    ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}
