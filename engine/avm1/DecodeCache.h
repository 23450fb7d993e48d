// Decoded actions kept per code buffer and offset, so a loop decodes each of
// its actions once. Push literals and constant pool strings are made into
// values at the same time; the collector marks them through the cache.
#pragma once

#include "engine/avm1/Heap.h"
#include "engine/format/ActionDecoder.h"

#include <memory>
#include <vector>

namespace engine::avm1 {

struct PushSlot {
    enum class Kind : uint8_t { Value, Register, Constant };
    Kind kind = Kind::Value;
    uint32_t index = 0;
    Value value;
};

struct CachedAction {
    format::ActionRecord rec;
    std::vector<PushSlot> push; // Push
    std::vector<Value> pool; // ConstantPool
};

struct DecodedCode {
    std::weak_ptr<const std::vector<uint8_t>> owner;
    std::vector<std::unique_ptr<CachedAction>> at; // by byte offset
    void trace(Tracer& t)
    {
        for (auto& a : at) {
            if (!a) continue;
            for (auto& p : a->push)
                t.mark(p.value);
            for (auto& v : a->pool)
                t.mark(v);
        }
    }
};

} // namespace engine::avm1
