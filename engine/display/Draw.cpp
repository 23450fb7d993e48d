#include "engine/display/Draw.h"

#include "engine/Limits.h"
#include "engine/display/FilterMap.h"
#include "engine/display/TextField.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace engine::display {

namespace {

// What the filters of an object start from: the area it drew and one pixel
// more to the right and below, as the runtime sizes a filtered object's
// picture (a filter that fills, such as a colour matrix adding alpha, shows
// that pixel).
render::IntRect filter_source(const render::IntRect& drawn)
{
    if (drawn.empty()) return drawn;
    return render::IntRect { drawn.x0, drawn.y0, drawn.x1 + 1, drawn.y1 + 1 };
}

struct Drawer {
    render::Renderer& r;
    const Dictionary& dict;
    std::vector<DrawItem>* items;
    bool draw;
    render::FilterScale filter_scale {};
    int open_layers = 0; // ancestors drawn into their own layer
    // Filters of the open layers, outermost first: what an object inside
    // draws spreads as far as they reach.
    std::vector<std::shared_ptr<const std::vector<render::Filter>>> open_filters {};
    // The main timeline and its matrix, where masks set by scripts are found.
    const ClipState* root = nullptr;
    render::Matrix root_matrix {};

    // The object with this serial under `clip`, and the matrix of its parent
    // to the surface.
    static const DisplayObject* find_with_parent(const ClipState& clip, const render::Matrix& m,
        std::uint64_t serial, render::Matrix& parent_m, int nesting)
    {
        if (nesting > limits::kMaxSpriteNesting) return nullptr;
        for (const auto& [depth, child] : clip.children) {
            if (child->serial == serial) {
                parent_m = m;
                return child.get();
            }
            if (child->clip)
                if (const DisplayObject* o
                    = find_with_parent(*child->clip, m * child->matrix, serial, parent_m, nesting + 1))
                    return o;
        }
        return nullptr;
    }

    // Opens the mask a script set on `o` (setMask); false when it has none
    // or the mask is gone.
    bool begin_script_mask(const DisplayObject& o)
    {
        if (o.script_mask == 0 || !root) return false;
        render::Matrix parent_m;
        const DisplayObject* mask = find_with_parent(*root, root_matrix, o.script_mask, parent_m, 0);
        if (!mask || mask->script_mask_of != o.serial) return false;
        if (draw) r.begin_mask();
        draw_object(*mask, parent_m, {}, true, 0);
        if (draw) r.end_mask();
        return true;
    }

    void note(const DisplayObject& o, const void* source, const render::Matrix& m,
        const render::ColorTransform& cx, std::uint8_t role, render::IntRect bounds, std::uint64_t effect = 0)
    {
        if (!items) return;
        if (!bounds.empty())
            for (auto it = open_filters.rbegin(); it != open_filters.rend(); ++it)
                bounds = render::filter_bounds(**it, filter_source(bounds), filter_scale)
                             .intersected(r.surface().bounds());
        items->push_back({ o.serial, source, m, cx, role, bounds, effect });
    }

    // What tells one layer's drawing from another's: blend mode, bitmap
    // caching and every filter field.
    static std::uint64_t effect_key(const DisplayObject& o)
    {
        std::uint64_t h = 1469598103934665603ull;
        auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        mix(std::uint64_t(o.blend_mode));
        mix(o.cache_as_bitmap);
        for (const format::Filter& f : o.filters) {
            mix(std::uint64_t(f.type));
            for (const format::Rgba c : { f.color, f.highlight_color })
                mix((std::uint64_t(c.r) << 24) | (c.g << 16) | (c.b << 8) | c.a);
            mix(std::uint32_t(f.blur_x)), mix(std::uint32_t(f.blur_y)), mix(std::uint32_t(f.angle));
            mix(std::uint32_t(f.distance)), mix(std::uint16_t(f.strength)), mix(f.passes);
            mix((f.inner << 0) | (f.knockout << 1) | (f.composite_source << 2) | (f.on_top << 3)
                | (f.clamp << 4) | (f.preserve_alpha << 5));
            for (const format::Rgba c : f.gradient_colors)
                mix((std::uint64_t(c.r) << 24) | (c.g << 16) | (c.b << 8) | c.a);
            for (const std::uint8_t v : f.gradient_ratios)
                mix(v);
            mix(f.matrix_x), mix(f.matrix_y);
            auto bits = [](float v) {
                std::uint32_t u;
                std::memcpy(&u, &v, sizeof u);
                return u;
            };
            mix(bits(f.divisor)), mix(bits(f.bias));
            for (const float v : f.matrix)
                mix(bits(v));
            for (const float v : f.color_matrix)
                mix(bits(v));
        }
        return h;
    }

    render::IntRect geometry_bounds(const Geometry& g, const render::Matrix& m) const
    {
        render::IntRect b;
        if (!g.bounds_proxy.edges.empty()) b = r.shape_bounds(g.bounds_proxy, m);
        // A margin for anti-aliasing and stroke joins that reach past the
        // computed bounds.
        if (b.empty()) return b;
        return render::IntRect { b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2 }.intersected(r.surface().bounds());
    }

    render::IntRect bitmap_bounds(const render::Bitmap& bmp, const render::Matrix& m) const
    {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const render::Point p : { render::Point { 0, 0 }, render::Point { double(bmp.width), 0 },
                 render::Point { 0, double(bmp.height) },
                 render::Point { double(bmp.width), double(bmp.height) } }) {
            const render::Point q = m.apply(p);
            x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
        }
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return {};
        const render::IntRect all = r.surface().bounds();
        auto clampi = [](double v) { return int(std::clamp(v, -1e6, 1e6)); };
        return render::IntRect { clampi(std::floor(x0)) - 1, clampi(std::floor(y0)) - 1,
            clampi(std::ceil(x1)) + 1, clampi(std::ceil(y1)) + 1 }
            .intersected(all);
    }

    void draw_geometry(const DisplayObject& o, std::shared_ptr<const Geometry> g, const render::Matrix& m,
        const render::ColorTransform& cx, std::uint8_t role)
    {
        if (!g) return;
        if (items) note(o, g.get(), m, cx, role, geometry_bounds(*g, m));
        if (!draw) return;
        for (const render::Shape& layer : g->layers)
            r.draw_shape(layer, m, cx);
    }

    void draw_edit_text(
        const DisplayObject& o, const render::Matrix& m, const render::ColorTransform& cx, std::uint8_t role)
    {
        // As a mask a field counts by its glyphs alone, and only those of an
        // embedded font: device text masks nothing.
        if (role == 1) {
            const auto* record = static_cast<const EditTextCharacter&>(*o.character).record;
            const bool embedded = o.text_field ? o.text_field->embed_fonts : record && record->use_outlines;
            if (!embedded) return;
        }
        // A field that scripts know draws from its own state.
        auto d = o.text_field ? dict.text_field_drawing(*o.text_field)
                              : dict.edit_text_drawing(static_cast<const EditTextCharacter&>(*o.character));
        if (!d) return;
        if (items) {
            render::IntRect b = r.shape_bounds(d->bounds_proxy, m);
            if (!b.empty())
                b = render::IntRect { b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2 }.intersected(
                    r.surface().bounds());
            note(o, d.get(), m, cx, role, b, o.text_field ? o.text_field->drawing_generation : 0);
        }
        if (!draw) return;
        if (!d->box.edges.empty() && role != 1) r.draw_shape(d->box, m, cx);
        if (!d->frame.edges.empty() && role != 1) r.draw_shape(d->frame, m, cx);
        // Text stays inside the field's box (not when the field is part of a
        // mask: masks do not nest while one is being built).
        const bool clip = role == 0 && !d->glyphs.empty();
        if (clip) {
            render::Shape box = d->bounds_proxy;
            box.lines.clear();
            box.fills.push_back(render::FillStyle::solid({ 0, 0, 0, 255 }));
            for (render::Edge& e : box.edges)
                e.fill1 = 1, e.line = 0;
            r.begin_mask();
            r.draw_shape(box, m);
            r.end_mask();
        }
        for (const text::TextDrawItem& item : d->glyphs)
            if (item.shape) r.draw_shape(*item.shape, m * item.matrix, cx);
        if (clip) r.pop_mask();
    }

    // The stream's picture fills the box DefineVideoStream gives (its width
    // and height in pixels), whatever size the frames are coded at. The
    // ratio names the stream frame shown.
    void draw_video(
        const DisplayObject& o, const render::Matrix& m, const render::ColorTransform& cx, std::uint8_t role)
    {
        const auto& video = static_cast<const VideoCharacter&>(*o.character);
        const VideoPicture pic = dict.video_picture(video, o.serial, o.ratio);
        if (!pic.bitmap || !pic.bitmap->valid()) return;
        const format::DefineVideoStream& s = *video.record;
        const double w = s.width ? s.width : pic.bitmap->width;
        const double h = s.height ? s.height : pic.bitmap->height;
        const render::Matrix bm
            = m * render::Matrix::scale(20.0 * w / pic.bitmap->width, 20.0 * h / pic.bitmap->height);
        if (items) note(o, pic.bitmap.get(), bm, cx, role, bitmap_bounds(*pic.bitmap, bm), pic.generation);
        if (draw) r.draw_bitmap(pic.bitmap, bm, cx, s.smoothing);
    }

    void draw_object(const DisplayObject& o, const render::Matrix& parent_m,
        const render::ColorTransform& parent_cx, bool as_mask, int nesting)
    {
        // A clip that scripts created empty has no character but a timeline.
        if (!o.visible || (!o.character && !o.clip)) return;
        // A mask set by a script shows only through what it masks.
        if (o.script_mask_of != 0 && !as_mask) return;
        if (!as_mask && begin_script_mask(o)) {
            draw_unmasked(o, parent_m, parent_cx, nesting);
            if (draw) r.pop_mask();
            return;
        }
        draw_unmasked(o, parent_m, parent_cx, nesting, as_mask);
    }

    void draw_unmasked(const DisplayObject& o, const render::Matrix& parent_m,
        const render::ColorTransform& parent_cx, int nesting, bool as_mask = false)
    {
        const CharacterKind kind = o.character ? o.character->kind : CharacterKind::Sprite;
        const render::Matrix m = parent_m * o.matrix;
        render::ColorTransform cx = as_mask ? render::ColorTransform {} : parent_cx * o.cxform;
        const std::uint8_t role = as_mask ? 1 : 0;
        // Alpha and Erase work on the layer of an ancestor; with none there
        // is nothing for them to act on and they leave the picture alone
        // (the runtime never lets them punch through the stage).
        const bool needs_ancestor
            = o.blend_mode == format::BlendMode::Alpha || o.blend_mode == format::BlendMode::Erase;
        if (needs_ancestor && open_layers == 0 && !as_mask) return;
        const bool blended
            = o.blend_mode != format::BlendMode::Normal && o.blend_mode != format::BlendMode::Normal0;
        // Filters and bitmap caching draw the object into a layer of its
        // own first; masks take only the shape.
        const bool layered = !as_mask && (blended || !o.filters.empty() || o.cache_as_bitmap);
        std::size_t layer_item = 0;
        std::shared_ptr<const std::vector<render::Filter>> filters;
        if (layered) {
            ++open_layers;
            if (!o.filters.empty())
                filters = std::make_shared<const std::vector<render::Filter>>(to_render_filters(o.filters));
            // The blend mode changes what lies below within the layer's area,
            // filters spread it; the items drawn inside it say where that is.
            layer_item = items ? items->size() : 0;
            note(o, nullptr, m, cx, 2, {}, effect_key(o));
            if (draw) {
                render::LayerOptions lo;
                lo.blend = render::blend_mode_from_swf(int(o.blend_mode));
                // The colour transform acts on the finished layer, filters
                // and all, as one picture: overlapping children of a
                // translucent clip do not show through each other.
                lo.cxform = cx;
                if (filters) {
                    lo.effect
                        = [filters, scale = filter_scale](render::Surface& pixels, render::IntRect& area) {
                              area = filter_source(area);
                              render::apply_filters(*filters, pixels, area, scale);
                          };
                }
                r.push_layer(std::move(lo));
            }
            if (filters) open_filters.push_back(filters);
            cx = {};
        }
        switch (kind) {
        case CharacterKind::Shape:
            draw_geometry(
                o, dict.shape_geometry(static_cast<const ShapeCharacter&>(*o.character)), m, cx, role);
            break;
        case CharacterKind::Morph:
            draw_geometry(o, dict.morph_geometry(static_cast<const MorphCharacter&>(*o.character), o.ratio),
                m, cx, role);
            break;
        case CharacterKind::Text:
            draw_geometry(
                o, dict.text_geometry(static_cast<const TextCharacter&>(*o.character)), m, cx, role);
            break;
        case CharacterKind::EditText:
            draw_edit_text(o, m, cx, role);
            break;
        case CharacterKind::Bitmap:
            if (auto b = dict.bitmap(o.character_id)) {
                const render::Matrix bm = m * render::Matrix::scale(20, 20);
                if (items) note(o, b.get(), bm, cx, role, bitmap_bounds(*b, bm));
                if (draw) r.draw_bitmap(b, bm, cx, false);
            }
            break;
        case CharacterKind::Video:
            draw_video(o, m, cx, role);
            break;
        case CharacterKind::Sprite:
        case CharacterKind::Button:
            if (!o.clip || nesting >= limits::kMaxSpriteNesting) break;
            if (o.character && o.character->scaling_grid && draw_scaled_grid(o, parent_m, cx, as_mask, nesting)) break;
            if (o.clip->drawing) draw_geometry(o, o.clip->drawing->geometry(), m, cx, role);
            draw_list(o.clip->children, m, cx, as_mask, nesting + 1);
            break;
        default:
            break;
        }
        if (layered) {
            if (filters) open_filters.pop_back();
            if (items) {
                render::IntRect area;
                for (std::size_t i = layer_item + 1; i < items->size(); ++i)
                    area = area.united((*items)[i].bounds);
                (*items)[layer_item].bounds = area;
            }
            if (draw) r.pop_layer();
            --open_layers;
        }
    }

    // DefineScalingGrid: the sprite's own scale stretches only the middle
    // of its nine slices; the corners keep their size, the edges stretch
    // along one axis. Applies to the shapes directly inside the sprite,
    // when it is neither rotated nor skewed nor mirrored; false otherwise.
    bool draw_scaled_grid(const DisplayObject& o, const render::Matrix& parent_m,
        const render::ColorTransform& cx, bool as_mask, int nesting)
    {
        const render::Matrix& om = o.matrix;
        if (om.b != 0 || om.c != 0 || !(om.a > 0) || !(om.d > 0)) return false;
        // The content's bounds in the sprite's space.
        double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
        for (const auto& [depth, child] : o.clip->children) {
            if (!child->character || child->character->kind != CharacterKind::Shape) continue;
            const format::Rect& r = static_cast<const ShapeCharacter&>(*child->character).record->bounds;
            for (const render::Point p : { render::Point { double(r.x_min), double(r.y_min) },
                     render::Point { double(r.x_max), double(r.y_min) },
                     render::Point { double(r.x_min), double(r.y_max) },
                     render::Point { double(r.x_max), double(r.y_max) } }) {
                const render::Point q = child->matrix.apply(p);
                bx0 = std::min(bx0, q.x), by0 = std::min(by0, q.y), bx1 = std::max(bx1, q.x),
                by1 = std::max(by1, q.y);
            }
        }
        const format::Rect& g = o.character->scaling_grid->splitter;
        if (!(bx0 < g.x_min && g.x_min < g.x_max && g.x_max < bx1 && by0 < g.y_min && g.y_min < g.y_max
                && g.y_max < by1))
            return false;
        struct Axis {
            double b0, g0, g1, b1, offset, left, centre, right;
            Axis(double b0_, double g0_, double g1_, double b1_, double scale, double translate)
                : b0(b0_)
                , g0(g0_)
                , g1(g1_)
                , b1(b1_)
            {
                const double total = (b1 - b0) * scale;
                left = g0 - b0;
                right = b1 - g1;
                if (left + right > total) {
                    const double k = total / (left + right);
                    left *= k, right *= k;
                    centre = 0;
                } else {
                    centre = total - left - right;
                }
                offset = translate + b0 * scale;
            }
            double map(double v) const
            {
                if (v < g0) return offset + (v - b0) * left / (g0 - b0);
                if (v <= g1) return offset + left + (v - g0) * centre / (g1 - g0);
                return offset + left + centre + (v - g1) * right / (b1 - g1);
            }
        };
        const Axis ax(bx0, g.x_min, g.x_max, bx1, om.a, om.tx), ay(by0, g.y_min, g.y_max, by1, om.d, om.ty);
        const render::ColorTransform own_cx = as_mask ? render::ColorTransform {} : cx;
        for (const auto& [depth, child] : o.clip->children) {
            if (!child->visible || !child->character) continue;
            if (child->character->kind != CharacterKind::Shape) {
                // Anything but a shape scales as usual.
                draw_object(*child, parent_m * om, own_cx, as_mask, nesting + 1);
                continue;
            }
            auto src = dict.shape_geometry(static_cast<const ShapeCharacter&>(*child->character));
            if (!src) continue;
            auto mapped = std::make_shared<Geometry>(*src);
            for (render::Shape& layer : mapped->layers)
                for (render::Edge& e : layer.edges) {
                    auto map = [&](float& x, float& y) {
                        const render::Point p = child->matrix.apply({ x, y });
                        x = float(ax.map(p.x));
                        y = float(ay.map(p.y));
                    };
                    map(e.x0, e.y0);
                    map(e.cx, e.cy);
                    map(e.x1, e.y1);
                }
            finish_geometry(*mapped);
            const render::ColorTransform ccx = as_mask ? render::ColorTransform {} : own_cx * child->cxform;
            if (items)
                note(*child, src.get(), parent_m * om, ccx, as_mask ? 1 : 0,
                    geometry_bounds(*mapped, parent_m));
            if (draw)
                for (const render::Shape& layer : mapped->layers)
                    r.draw_shape(layer, parent_m, ccx);
        }
        return true;
    }

    void draw_list(const DisplayList& list, const render::Matrix& m, const render::ColorTransform& cx,
        bool as_mask, int nesting)
    {
        std::vector<int> masks; // clip depths of the open masks, innermost last
        auto close_mask = [&] {
            if (draw) r.pop_mask();
            masks.pop_back();
        };
        for (const auto& [depth, object] : list) {
            while (!masks.empty() && depth > masks.back())
                close_mask();
            if (object->clip_depth > 0 && !as_mask) {
                if (draw) r.begin_mask();
                draw_object(*object, m, {}, true, nesting);
                if (draw) r.end_mask();
                masks.push_back(object->clip_depth);
                continue;
            }
            // Inside a mask, a nested mask only adds to the outer shape.
            draw_object(*object, m, cx, as_mask, nesting);
        }
        while (!masks.empty())
            close_mask();
    }
};

} // namespace

void draw_clip(render::Renderer& renderer, const Dictionary& dictionary, const ClipState& clip,
    const render::Matrix& matrix, const render::ColorTransform& cxform, std::vector<DrawItem>* items,
    bool draw)
{
    Drawer d { renderer, dictionary, items, draw, {}, 0, {}, &clip, matrix };
    // Filter sizes are in stage pixels: they follow the player's zoom, not
    // the object's own scale.
    d.filter_scale
        = render::FilterScale(std::hypot(matrix.a, matrix.b) * 20.0, std::hypot(matrix.c, matrix.d) * 20.0);
    // The timeline's own transform (scripts move, turn and fade _root).
    if (!clip.visible) return;
    const render::Matrix m = matrix * clip.matrix;
    const render::ColorTransform cx = cxform * clip.cxform;
    d.root_matrix = m;
    if (clip.drawing) {
        // The main timeline's drawing API content, below its children.
        DisplayObject stage_clip;
        d.draw_geometry(stage_clip, clip.drawing->geometry(), m, cx, 0);
    }
    d.draw_list(clip.children, m, cx, false, 0);
}

render::IntRect changed_area(const std::vector<DrawItem>& before, const std::vector<DrawItem>& after,
    const render::IntRect& everything)
{
    // Items are matched by object and source; an item that draws the same
    // in the same order costs nothing.
    auto key = [](const DrawItem& i) { return (i.serial * 1000003u) ^ std::uintptr_t(i.source) ^ i.role; };
    std::unordered_multimap<std::uint64_t, std::size_t> index;
    for (std::size_t i = 0; i < before.size(); ++i)
        index.emplace(key(before[i]), i);
    std::vector<bool> matched(before.size(), false);
    render::IntRect area;
    std::size_t last_matched = 0;
    bool order_kept = true;
    for (const DrawItem& item : after) {
        bool found = false;
        auto range = index.equal_range(key(item));
        for (auto it = range.first; it != range.second; ++it) {
            const std::size_t i = it->second;
            if (!matched[i] && before[i].same_drawing(item)) {
                matched[i] = true;
                found = true;
                if (i < last_matched) order_kept = false;
                last_matched = i;
                break;
            }
        }
        if (!found) area = area.united(item.bounds);
    }
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!matched[i]) area = area.united(before[i].bounds);
    // A layer that comes, goes or changes its effect redraws the area of
    // everything inside it (its bounds), grown by its filters.
    if (!order_kept) return everything;
    return area.intersected(everything);
}

} // namespace engine::display
