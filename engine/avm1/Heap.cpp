/*
 * Frees what a collection left unmarked: sweep() keeps the marked cells, clears their marks for
 * the next round and resets the counters that wants_collect() reads.
 */
#include "engine/avm1/Heap.h"

#include <algorithm>

namespace engine::avm1 {

Heap::~Heap()
{
    for (GcCell* c : m_cells)
        delete c;
}

void Heap::sweep()
{
    std::size_t keep = 0;
    for (GcCell* c : m_cells) {
        if (c->marked) {
            c->marked = false;
            m_cells[keep++] = c;
        } else {
            delete c;
        }
    }
    m_cells.resize(keep);
    m_since_collect = 0;
    m_bytes_since_collect = 0;
    m_threshold = std::max<std::size_t>(100000, keep * 2);
}

} // namespace engine::avm1
