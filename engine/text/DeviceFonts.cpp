/*
 * Finds installed fonts through fontconfig, opens them with FreeType and supplies their glyphs as
 * quadratic outlines in font units. A lookup turns the requested names into a key, tries a cache
 * by request, asks fontconfig for a file, then tries a cache by file; only when both miss is a
 * face opened. That face passes to a FaceSource held by the returned font, which loads glyphs
 * later on demand. Failed lookups return null and are not remembered, so they are tried again.
 */
#include "engine/text/DeviceFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace engine::text {

// FreeType's library handle and fontconfig's configuration, shared by every
// face that was loaded through them so that a font outliving the cache still
// has its library.
struct FtContext {
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    std::mutex mutex; // FT_New_Face/FT_Done_Face and fontconfig queries

    ~FtContext()
    {
        // Either handle can be null when the DeviceFonts constructor gave up halfway.
        if (library) FT_Done_FreeType(library);
        if (config) FcConfigDestroy(config);
    }
};

// Trims the name and maps the three logical names to fontconfig's generic families, so " _sans "
// gives "sans-serif". The comparison is case-sensitive, and other names pass through with their
// case kept. The casts matter because isspace is undefined for negative char values.
std::string device_family_for(std::string_view name)
{
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
        name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.remove_suffix(1);
    if (name.empty() || name == "_serif") return "serif";
    if (name == "_sans") return "sans-serif";
    if (name == "_typewriter") return "monospace";
    return std::string(name);
}

// Splits a comma-separated list in order of preference, dropping blank parts and stopping at 16
// names: "Foo,, _sans" gives "Foo" and "sans-serif".
std::vector<std::string> device_families_for(std::string_view names)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= names.size() && out.size() < 16) {
        // Without a further comma this is the end of the string, so pos then becomes size + 1 and
        // ends the loop.
        const std::size_t comma = std::min(names.find(',', pos), names.size());
        std::string_view one = names.substr(pos, comma - pos);
        const bool blank = one.find_first_not_of(" \t") == std::string_view::npos;
        if (!blank) out.push_back(device_family_for(one));
        pos = comma + 1;
    }
    // The result is never empty; find() relies on that when it takes the first family.
    if (out.empty()) out.push_back(device_family_for(""));
    return out;
}

// Halves the cubic until each piece is close enough to one quadratic. Each halving cuts the error
// to an eighth, and the depth limit of 6 caps the output at 64 pieces.
void append_cubic_as_quads(GlyphOutline& out, float x0, float y0, float x1, float y1, float x2, float y2,
    float x3, float y3, float tolerance)
{
    struct Cubic {
        float x0, y0, x1, y1, x2, y2, x3, y3;
        int depth;
    };
    // Depth-first with an explicit stack: the halves come out in order.
    Cubic stack[16];
    int top = 0;
    stack[top++] = { x0, y0, x1, y1, x2, y2, x3, y3, 0 };
    while (top > 0) {
        const Cubic c = stack[--top];
        // Distance between the cubic and its best single quadratic is bounded
        // by sqrt(3)/36 * |p3 - 3 p2 + 3 p1 - p0|.
        const float dx = c.x3 - 3 * c.x2 + 3 * c.x1 - c.x0;
        const float dy = c.y3 - 3 * c.y2 + 3 * c.y1 - c.y0;
        const float err = std::sqrt(dx * dx + dy * dy) * 0.0481125f;
        // A non-finite error is accepted at once, since splitting further could not bring it under
        // the tolerance.
        if (err <= tolerance || c.depth >= 6 || !std::isfinite(err)) {
            // This control point restores a quadratic that was stored as a cubic: x values 0, 2,
            // 4, 6 give (3 * 6 - 0 - 6) / 4 = 3.
            out.quad_to(
                (3 * (c.x1 + c.x2) - c.x0 - c.x3) / 4, (3 * (c.y1 + c.y2) - c.y0 - c.y3) / 4, c.x3, c.y3);
            continue;
        }
        // Midpoints of midpoints: (mx, my) lies on the curve and is both the end of one half and
        // the start of the other, so the pieces meet exactly.
        const float ax = (c.x0 + c.x1) / 2, ay = (c.y0 + c.y1) / 2;
        const float bx = (c.x1 + c.x2) / 2, by = (c.y1 + c.y2) / 2;
        const float cx = (c.x2 + c.x3) / 2, cy = (c.y2 + c.y3) / 2;
        const float abx = (ax + bx) / 2, aby = (ay + by) / 2;
        const float bcx = (bx + cx) / 2, bcy = (by + cy) / 2;
        const float mx = (abx + bcx) / 2, my = (aby + bcy) / 2;
        // Second half first so the first half is drawn first.
        stack[top++] = { mx, my, bcx, bcy, cx, cy, c.x3, c.y3, c.depth + 1 };
        stack[top++] = { c.x0, c.y0, ax, ay, abx, aby, mx, my, c.depth + 1 };
    }
}

namespace {

// State passed through FreeType's user pointer. The callbacks receive no start point, yet a cubic
// needs one to be split, so each of them must record where it ended.
struct Decomposer {
    GlyphOutline* out;
    float tolerance;
    float last_x = 0, last_y = 0;
};

// FreeType's y grows upwards; the engine's glyph space grows downwards.
int ft_move_to(const FT_Vector* to, void* user)
{
    auto* d = static_cast<Decomposer*>(user);
    d->last_x = float(to->x), d->last_y = -float(to->y);
    d->out->move_to(d->last_x, d->last_y);
    // FreeType stops the decomposition on a non-zero return.
    return 0;
}

int ft_line_to(const FT_Vector* to, void* user)
{
    auto* d = static_cast<Decomposer*>(user);
    d->last_x = float(to->x), d->last_y = -float(to->y);
    d->out->line_to(d->last_x, d->last_y);
    return 0;
}

int ft_conic_to(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* d = static_cast<Decomposer*>(user);
    d->last_x = float(to->x), d->last_y = -float(to->y);
    d->out->quad_to(float(control->x), -float(control->y), d->last_x, d->last_y);
    return 0;
}

int ft_cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* d = static_cast<Decomposer*>(user);
    // last_x and last_y are still the start of this curve here, so they may be updated only after
    // the call.
    append_cubic_as_quads(*d->out, d->last_x, d->last_y, float(c1->x), -float(c1->y), float(c2->x),
        -float(c2->y), float(to->x), -float(to->y), d->tolerance);
    d->last_x = float(to->x), d->last_y = -float(to->y);
    return 0;
}

// Owns one open face and loads its glyphs on demand, faking bold or italic where the constructor
// flags ask for it.
class FaceSource final : public GlyphSource {
public:
    FaceSource(std::shared_ptr<FtContext> ctx, FT_Face face, bool embolden, bool slant)
        : m_ctx(std::move(ctx))
        , m_face(face)
        , m_embolden(embolden)
        , m_slant(slant)
    {
    }
    ~FaceSource() override
    {
        // Closing a face changes the library's own list of faces, so it needs the shared lock.
        // m_ctx is released only after this body, so the library still exists here.
        std::lock_guard lock(m_ctx->mutex);
        FT_Done_Face(m_face);
    }

    // Called under the owning Font's lock, so the face is never used by two
    // threads at once.
    std::optional<Glyph> load(char32_t code) override
    {
        const FT_UInt index = FT_Get_Char_Index(m_face, FT_ULong(code));
        // Index 0 is the font's missing-glyph entry; returning nothing lets the caller tell that
        // the character is absent.
        if (index == 0) return std::nullopt;
        // Without scaling or hinting, coordinates and advance stay in font units, so one outline
        // serves all text sizes.
        const FT_Int32 flags
            = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
        if (FT_Load_Glyph(m_face, index, flags) != 0) return std::nullopt;
        FT_GlyphSlot slot = m_face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
        Glyph glyph;
        glyph.code = code;
        glyph.advance = double(slot->advance.x);
        const FT_Pos em = m_face->units_per_EM;
        if (m_embolden) {
            // Thickens horizontally only, by 85 units for an em of 2048. The advance grows by the
            // same amount so that the bolder letters do not crowd each other.
            const FT_Pos strength = em / 24;
            FT_Outline_EmboldenXY(&slot->outline, strength, 0);
            glyph.advance += double(strength);
        }
        if (m_slant) {
            // A 12-degree slant, the usual obliquing of a missing italic.
            FT_Matrix shear { 0x10000, 0x0366A, 0, 0x10000 };
            FT_Outline_Transform(&slot->outline, &shear);
        }
        FT_Outline_Funcs funcs {};
        funcs.move_to = ft_move_to;
        funcs.line_to = ft_line_to;
        funcs.conic_to = ft_conic_to;
        funcs.cubic_to = ft_cubic_to;
        // The curve tolerance follows the em: one unit at 2048, about half a unit at 1000.
        Decomposer d { &glyph.outline, float(em) / 2048.0f };
        // On failure the glyph is still returned with its advance but no shape, so the text keeps
        // its spacing.
        if (FT_Outline_Decompose(&slot->outline, &funcs, &d) != 0) glyph.outline.segments.clear();
        glyph.bounds = glyph.outline.bounds();
        return glyph;
    }

    // Returns the pair adjustment in unscaled font units, like the advance; a missing table, glyph
    // or pair lookup gives 0.
    double kerning(char32_t left, char32_t right) override
    {
        if (!FT_HAS_KERNING(m_face)) return 0;
        const FT_UInt l = FT_Get_Char_Index(m_face, FT_ULong(left));
        const FT_UInt r = FT_Get_Char_Index(m_face, FT_ULong(right));
        if (l == 0 || r == 0) return 0;
        FT_Vector v {};
        if (FT_Get_Kerning(m_face, l, r, FT_KERNING_UNSCALED, &v) != 0) return 0;
        return double(v.x);
    }

private:
    std::shared_ptr<FtContext> m_ctx;
    FT_Face m_face;
    bool m_embolden;
    bool m_slant;
};

// Used for cache keys, so names differing only in ASCII case share an entry; fontconfig still gets
// the original spelling.
std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// m_ctx is set only once both libraries are ready. After a failure it stays null, and find() then
// returns null for every request.
DeviceFonts::DeviceFonts()
{
    auto ctx = std::make_shared<FtContext>();
    if (FT_Init_FreeType(&ctx->library) != 0) {
        // Cleared so that the context's destructor does not release a library that never started.
        ctx->library = nullptr;
        return;
    }
    ctx->config = FcInitLoadConfigAndFonts();
    if (!ctx->config) return;
    m_ctx = std::move(ctx);
}

DeviceFonts::~DeviceFonts() = default;

DeviceFonts& DeviceFonts::shared()
{
    static DeviceFonts fonts;
    return fonts;
}

FontResolver DeviceFonts::resolver()
{
    // Goes through shared() and captures nothing, so the resolver does not depend on the object it
    // was requested from.
    return [](const TextFormat& f) { return shared().find(f.font, f.bold, f.italic); };
}

FontPtr DeviceFonts::find(std::string_view name, bool bold, bool italic)
{
    if (!m_ctx) return nullptr;
    const std::vector<std::string> families = device_families_for(name);
    // Together with the names this gives keys such as "foo,bar,|b" for a bold request for "Foo,
    // Bar".
    const std::string style = std::string(bold ? "|b" : "|") + (italic ? "i" : "");
    std::string request_key;
    for (const std::string& f : families)
        request_key += lowered(f) + ",";
    request_key += style;
    const std::string& family = families.front();

    // Held to the end, so two threads asking for the same font cannot both open it. The context's
    // mutex is taken inside this one; keep that order to avoid a deadlock.
    std::lock_guard lock(m_mutex);
    if (auto it = m_by_request.find(request_key); it != m_by_request.end()) return it->second;

    std::string file;
    int face_index = 0;
    {
        std::lock_guard ft_lock(m_ctx->mutex);
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return nullptr;
        // Families are added in order, and fontconfig prefers the earlier ones.
        for (const std::string& f : families)
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(f.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Both substitutions must run before matching: they apply the configured aliases and fill
        // in the properties left unset.
        FcConfigSubstitute(m_ctx->config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // This is a nearest match, so an unknown family normally still yields some font.
        FcPattern* match = FcFontMatch(m_ctx->config, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) return nullptr;
        FcChar8* path = nullptr;
        // The path belongs to the match pattern and must be copied before that is destroyed below.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &face_index) != FcResultMatch) face_index = 0;
        FcPatternDestroy(match);
    }
    if (file.empty()) return nullptr;

    // Different names can lead to the same file, which then shares one font. The style is part of
    // the key because a faked bold or italic gives different glyphs from the same face.
    const std::string file_key = file + "#" + std::to_string(face_index) + style;
    if (auto it = m_by_file.find(file_key); it != m_by_file.end()) {
        m_by_request.emplace(request_key, it->second);
        return it->second;
    }

    FT_Face face = nullptr;
    {
        std::lock_guard ft_lock(m_ctx->mutex);
        if (FT_New_Face(m_ctx->library, file.c_str(), face_index, &face) != 0) return nullptr;
    }
    // No FaceSource owns the face yet, so this exit has to close it by hand.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        std::lock_guard ft_lock(m_ctx->mutex);
        FT_Done_Face(face);
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);

    // What the face really offers; only a requested style it lacks is faked below.
    const bool face_bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    const bool face_italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    auto font
        = std::make_shared<Font>(face->family_name ? face->family_name : family, double(face->units_per_EM));
    font->set_style(bold, italic);

    // Windows draws text against the OS/2 "win" metrics, so prefer them.
    double ascent = face->ascender, descent = -double(face->descender);
    // Version 0xFFFF is FreeType's mark for a missing table, and a table with both values zero
    // would collapse the line, so either case keeps the face's own metrics.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
        ascent = os2->usWinAscent, descent = os2->usWinDescent;
    }
    // The part of the line height beyond ascent and descent: 2400 - (1800 + 400) = 200. It is held
    // at zero for fonts whose height is smaller than that sum.
    const double line_gap = std::max(0.0, double(face->height) - (face->ascender - face->descender));
    font->set_metrics(ascent, descent, line_gap);
    // From here the source owns the face and closes it when it is destroyed.
    font->set_source(std::make_unique<FaceSource>(m_ctx, face, bold && !face_bold, italic && !face_italic));

    m_by_file.emplace(file_key, font);
    m_by_request.emplace(request_key, font);
    return font;
}

} // namespace engine::text
