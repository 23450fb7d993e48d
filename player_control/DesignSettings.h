// The control's settings as they are stored with each instance at design
// time, in the control's own text forms, and the values of the window's two
// instances: the player and the banner.
#pragma once

#include "engine/player/Options.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace player_control {

struct DesignSettings {
    QString flash_vars;
    QString movie; // a path to load at creation; empty for none
    QString wmode = "Window";
    bool play = true;
    bool loop = true;
    QString quality = "High";
    QString salign; // "" centres
    bool menu = true;
    QString scale = "ShowAll";
    bool device_font = false;
    bool embed_movie = false; // the movie's bytes come with the settings
    QString bgcolor; // "" keeps the movie's own background
};

// ShockwaveFlash1: plays the movie named on the command line.
DesignSettings player_design_settings();
// ShockwaveFlash2: the banner strip with its embedded movie.
DesignSettings banner_design_settings();

// The engine options for the settings. Text the engine does not know (an
// unknown quality or scale) keeps the engine's default for that option.
engine::player::Options to_options(const DesignSettings& settings);

// "#RRGGBB" or "RRGGBB" (hex, any case) as 0xRRGGBB; anything else none.
std::optional<std::uint32_t> parse_bgcolor(const QString& text);

} // namespace player_control
