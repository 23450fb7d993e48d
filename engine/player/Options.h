// The player's settings as a host sets them: the control's design-time
// settings (Play, Loop, Quality, SAlign, Scale, BGColor, FlashVars, …) map
// onto these one to one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine::player {

enum class ScaleMode { ShowAll, NoBorder, ExactFit, NoScale };
enum class Quality { Low, Medium, High, Best };

// Stage alignment inside the viewport: any of L/R and T/B, or centre.
struct Align {
    bool left = false, right = false, top = false, bottom = false;
    bool operator==(const Align&) const = default;
};

// Parses the control's text forms, case-insensitive ("showall", "noScale",
// "LT", "high"). Unknown text gives nullopt so the caller keeps its default.
std::optional<ScaleMode> parse_scale_mode(std::string_view text);
std::optional<Quality> parse_quality(std::string_view text);
Align parse_align(std::string_view text);  // "" and unknown letters: centre
const char* scale_mode_name(ScaleMode mode);  // "showAll", "noBorder", "exactFit", "noScale"
std::string align_name(Align align);          // "", "L", "T", "R", "B", "LT", "TR", "LB", "RB"
const char* quality_name(Quality quality);    // "LOW", "MEDIUM", "HIGH", "BEST"

struct Options {
    bool play = true;                      // start playing at once
    bool loop = true;                      // at the last frame go back to frame 1
    Quality quality = Quality::High;
    Align align;                           // centre
    ScaleMode scale = ScaleMode::ShowAll;
    std::optional<std::uint32_t> bgcolor;  // 0xRRGGBB; overrides SetBackgroundColor
    std::string flashvars;                 // name=value&… into _root
    bool device_font = false;
};

}  // namespace engine::player
