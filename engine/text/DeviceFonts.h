// Device fonts: faces installed on the system, found through fontconfig by
// name (or by the runtime's generic names _sans, _serif, _typewriter) and read
// with FreeType into the engine's font model, glyph by glyph as text asks.
#pragma once

#include "engine/text/Font.h"
#include "engine/text/Layout.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::text {

struct FtContext;

// The fontconfig family a requested face name stands for: the generic names
// map to sans-serif, serif and monospace, an empty name to serif (the
// runtime's default face for text fields is a serif one), any other name to
// itself with surrounding blanks removed.
std::string device_family_for(std::string_view name);
// A face list as HTML's font face gives it ("Verdana, _sans"): each name's
// family in order of preference; never empty.
std::vector<std::string> device_families_for(std::string_view names);

// Converts one cubic Bezier into quadratic segments appended to `out`, each
// within `tolerance` (in the outline's units) of the cubic.
void append_cubic_as_quads(GlyphOutline& out, float x0, float y0, float x1, float y1, float x2, float y2,
    float x3, float y3, float tolerance);

class DeviceFonts {
public:
    DeviceFonts();
    ~DeviceFonts();
    DeviceFonts(const DeviceFonts&) = delete;
    DeviceFonts& operator=(const DeviceFonts&) = delete;

    // The best system face for a name and style, or null when fontconfig finds
    // no scalable face at all. A name the system does not have falls back to
    // fontconfig's choice for it (the runtime, too, draws an unknown device
    // face with a default one). A style the face lacks is synthesised: bold
    // by emboldening the outlines, italic by slanting them. Results are
    // cached; the same face under several names is loaded once.
    FontPtr find(std::string_view name, bool bold = false, bool italic = false);

    // Whether fontconfig and FreeType could be set up at all.
    bool available() const { return m_ctx != nullptr; }

    // One cache for the whole process.
    static DeviceFonts& shared();
    // A layout font resolver that draws every format with a device font.
    static FontResolver resolver();

private:
    std::shared_ptr<FtContext> m_ctx;
    std::mutex m_mutex;
    std::unordered_map<std::string, FontPtr> m_by_request; // "family|b|i"
    std::unordered_map<std::string, FontPtr> m_by_file; // "path#index|b|i"
};

} // namespace engine::text
