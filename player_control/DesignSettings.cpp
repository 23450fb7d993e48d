/*
 * Holds the starting settings of the two instances and turns the stored text forms into the
 * engine's options, parsing quality, alignment, scale and colour on the way.
 */
#include "player_control/DesignSettings.h"

namespace player_control {

DesignSettings player_design_settings()
{
    DesignSettings s;
    s.play = true;
    s.loop = true;
    s.quality = "High";
    s.salign = "LT";
    s.menu = true;
    s.scale = "ShowAll";
    s.embed_movie = false;
    return s;
}

DesignSettings banner_design_settings()
{
    DesignSettings s;
    s.play = false;
    s.loop = true;
    s.quality = "High";
    s.salign = "LT";
    s.menu = false;
    s.scale = "NoScale";
    s.embed_movie = true;
    return s;
}

std::optional<std::uint32_t> parse_bgcolor(const QString& text)
{
    QString t = text.trimmed();
    // The '#' is optional: "#336699" and "336699" both give 0x336699, while the short form "#369"
    // fails the length check.
    if (t.startsWith('#')) t = t.mid(1);
    if (t.size() != 6) return std::nullopt;
    bool ok = false;
    const uint value = t.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return std::uint32_t(value);
}

engine::player::Options to_options(const DesignSettings& settings)
{
    namespace ep = engine::player;
    ep::Options o;
    o.play = settings.play;
    o.loop = settings.loop;
    // Quality and scale are assigned only when the text parses, so otherwise the default already
    // in o stands; alignment takes whatever parse_align returns.
    if (auto q = ep::parse_quality(settings.quality.toStdString())) o.quality = *q;
    o.align = ep::parse_align(settings.salign.toStdString());
    if (auto m = ep::parse_scale_mode(settings.scale.toStdString())) o.scale = *m;
    o.bgcolor = parse_bgcolor(settings.bgcolor);
    o.flashvars = settings.flash_vars.toStdString();
    o.device_font = settings.device_font;
    return o;
}

} // namespace player_control
