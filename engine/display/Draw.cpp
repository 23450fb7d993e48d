#include "engine/display/Draw.h"

#include "engine/Limits.h"

#include <vector>

namespace engine::display {

namespace {

struct Drawer {
    render::Renderer& r;
    const Dictionary& dict;

    void draw_geometry(const Geometry* g, const render::Matrix& m, const render::ColorTransform& cx)
    {
        if (!g) return;
        for (const render::Shape& layer : g->layers)
            r.draw_shape(layer, m, cx);
    }

    void draw_object(const DisplayObject& o, const render::Matrix& parent_m,
        const render::ColorTransform& parent_cx, int nesting)
    {
        if (!o.visible || !o.character) return;
        const render::Matrix m = parent_m * o.matrix;
        const render::ColorTransform cx = parent_cx * o.cxform;
        const bool layered = o.blend_mode != format::BlendMode::Normal
            && o.blend_mode != format::BlendMode::Normal0 && r.mask_depth() >= 0;
        if (layered) {
            render::LayerOptions lo;
            lo.blend = render::blend_mode_from_swf(int(o.blend_mode));
            r.push_layer(lo);
        }
        switch (o.character->kind) {
        case CharacterKind::Shape:
            draw_geometry(dict.shape_geometry(static_cast<const ShapeCharacter&>(*o.character)).get(), m, cx);
            break;
        case CharacterKind::Morph:
            draw_geometry(
                dict.morph_geometry(static_cast<const MorphCharacter&>(*o.character), o.ratio).get(), m, cx);
            break;
        case CharacterKind::Text:
            draw_geometry(dict.text_geometry(static_cast<const TextCharacter&>(*o.character)).get(), m, cx);
            break;
        case CharacterKind::Bitmap:
            if (auto b = dict.bitmap(o.character_id))
                r.draw_bitmap(b, m * render::Matrix::scale(20, 20), cx, false);
            break;
        case CharacterKind::Sprite:
        case CharacterKind::Button:
            if (o.clip && nesting < limits::kMaxSpriteNesting)
                draw_list(o.clip->children, m, cx, nesting + 1);
            break;
        default:
            break;
        }
        if (layered) r.pop_layer();
    }

    void draw_list(
        const DisplayList& list, const render::Matrix& m, const render::ColorTransform& cx, int nesting)
    {
        std::vector<int> masks; // clip depths of the open masks, innermost last
        for (const auto& [depth, object] : list) {
            while (!masks.empty() && depth > masks.back()) {
                r.pop_mask();
                masks.pop_back();
            }
            if (object->clip_depth > 0) {
                r.begin_mask();
                draw_object(*object, m, {}, nesting);
                r.end_mask();
                masks.push_back(object->clip_depth);
                continue;
            }
            draw_object(*object, m, cx, nesting);
        }
        while (!masks.empty()) {
            r.pop_mask();
            masks.pop_back();
        }
    }
};

} // namespace

void draw_clip(render::Renderer& renderer, const Dictionary& dictionary, const ClipState& clip,
    const render::Matrix& matrix, const render::ColorTransform& cxform)
{
    Drawer d { renderer, dictionary };
    d.draw_list(clip.children, matrix, cxform, 0);
}

} // namespace engine::display
