/*
 * Stores display objects in a depth-keyed map, passing ownership in on insert and back out on
 * replacement or removal, and converts parsed colour transforms to the renderer's channel arrays.
 */
#include "engine/display/DisplayList.h"

namespace engine::display {

DisplayObject* DisplayList::at(int depth) const
{
    auto it = m_objects.find(depth);
    return it == m_objects.end() ? nullptr : it->second.get();
}

std::unique_ptr<DisplayObject> DisplayList::insert(std::unique_ptr<DisplayObject> object)
{
    const int depth = object->depth;
    // Indexing creates a null slot at an unused depth, so a first insert returns null.
    std::unique_ptr<DisplayObject>& slot = m_objects[depth];
    std::unique_ptr<DisplayObject> old = std::move(slot);
    slot = std::move(object);
    return old;
}

std::unique_ptr<DisplayObject> DisplayList::remove(int depth)
{
    auto it = m_objects.find(depth);
    if (it == m_objects.end()) return nullptr;
    // Ownership must leave the map before the erase, which would otherwise destroy the object.
    std::unique_ptr<DisplayObject> old = std::move(it->second);
    m_objects.erase(it);
    return old;
}

render::ColorTransform to_render_cxform(const format::CxForm& c)
{
    render::ColorTransform t;
    t.mul[0] = c.red_mult;
    t.mul[1] = c.green_mult;
    t.mul[2] = c.blue_mult;
    t.mul[3] = c.alpha_mult;
    t.add[0] = c.red_add;
    t.add[1] = c.green_add;
    t.add[2] = c.blue_add;
    t.add[3] = c.alpha_add;
    return t;
}

} // namespace engine::display
