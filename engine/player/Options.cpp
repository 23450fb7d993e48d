/*
 * Converts scale, quality and alignment settings between text and their typed forms. Scale and
 * quality must match a whole word once lowercased, while alignment is read letter by letter and
 * can't fail. The naming functions return one fixed spelling, so text that is parsed and named
 * again comes out normalised.
 */
#include "engine/player/Options.h"

#include <cctype>

namespace engine::player {

namespace {

std::string lower(std::string_view text)
{
    std::string s(text);
    // The cast matters: std::tolower is undefined for a negative char other than EOF.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::optional<ScaleMode> parse_scale_mode(std::string_view text)
{
    const std::string s = lower(text);
    if (s == "showall") return ScaleMode::ShowAll;
    if (s == "noborder") return ScaleMode::NoBorder;
    if (s == "exactfit") return ScaleMode::ExactFit;
    if (s == "noscale") return ScaleMode::NoScale;
    return std::nullopt;
}

std::optional<Quality> parse_quality(std::string_view text)
{
    const std::string s = lower(text);
    if (s == "low") return Quality::Low;
    if (s == "medium") return Quality::Medium;
    // The auto forms collapse to fixed levels, so "autohigh" reads back as "HIGH".
    if (s == "high" || s == "autohigh") return Quality::High;
    if (s == "autolow") return Quality::Low;
    if (s == "best") return Quality::Best;
    return std::nullopt;
}

Align parse_align(std::string_view text)
{
    Align a;
    for (char c : text) {
        switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'L': a.left = true; break;
        case 'R': a.right = true; break;
        case 'T': a.top = true; break;
        case 'B': a.bottom = true; break;
        default: break;
        }
    }
    // Both of a pair cancel out, as in the runtime: L wins over R, T over B.
    if (a.left && a.right) a.right = false;
    // At most one flag per axis is left after this: "LRTB" ends as left and top, which align_name
    // spells "LT".
    if (a.top && a.bottom) a.bottom = false;
    return a;
}

const char* scale_mode_name(ScaleMode mode)
{
    switch (mode) {
    case ScaleMode::ShowAll: return "showAll";
    case ScaleMode::NoBorder: return "noBorder";
    case ScaleMode::ExactFit: return "exactFit";
    case ScaleMode::NoScale: return "noScale";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about an unhandled one.
    return "showAll";
}

std::string align_name(Align align)
{
    // The order of these appends fixes the spelling: "br" parses to right and bottom and comes
    // back as "RB".
    std::string s;
    if (align.left) s += 'L';
    if (align.top) s += 'T';
    if (align.right) s += 'R';
    if (align.bottom) s += 'B';
    // The runtime spells the corners LT, TR, LB, RB.
    if (s == "TR" || s == "RT") return "TR";
    if (s == "LB") return "LB";
    if (s == "RB") return "RB";
    return s;
}

const char* quality_name(Quality quality)
{
    switch (quality) {
    case Quality::Low: return "LOW";
    case Quality::Medium: return "MEDIUM";
    case Quality::High: return "HIGH";
    case Quality::Best: return "BEST";
    }
    return "HIGH";
}

}  // namespace engine::player
