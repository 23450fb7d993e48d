// Button records: DefineButton, DefineButton2, DefineButtonCxform,
// DefineButtonSound.
#pragma once

#include "engine/format/Basic.h"
#include "engine/format/PlaceObject.h"
#include "engine/format/Sound.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::format {

struct ButtonRecord {
    bool state_up = false, state_over = false, state_down = false, state_hit_test = false;
    uint16_t character_id = 0;
    uint16_t depth = 0;
    Matrix matrix;
    CxForm cxform; // DefineButton2 only
    std::optional<std::vector<Filter>> filters; // DefineButton2, SWF 8
    std::optional<BlendMode> blend_mode; // DefineButton2, SWF 8
    bool operator==(const ButtonRecord&) const = default;
};

// Button condition bits of BUTTONCONDACTION, read as a little-endian UI16.
enum ButtonCondition : uint16_t {
    kCondIdleToOverUp = 1u << 0,
    kCondOverUpToIdle = 1u << 1,
    kCondOverUpToOverDown = 1u << 2,
    kCondOverDownToOverUp = 1u << 3,
    kCondOverDownToOutDown = 1u << 4,
    kCondOutDownToOverDown = 1u << 5,
    kCondOutDownToIdle = 1u << 6,
    kCondIdleToOverDown = 1u << 7,
    kCondOverDownToIdle = 1u << 8,
    kCondKeyPressMask = 0xFE00, // key code in bits 9..15: button_key_code()
};
inline uint8_t button_key_code(uint16_t conditions)
{
    return uint8_t(conditions >> 9);
}

struct ButtonCondAction {
    uint16_t conditions = 0;
    Bytes actions; // raw AVM1 bytes
    bool operator==(const ButtonCondAction&) const = default;
};

// DefineButton: one action list run on release.
struct DefineButton {
    uint16_t id = 0;
    std::vector<ButtonRecord> records;
    Bytes actions;
    bool operator==(const DefineButton&) const = default;
};

struct DefineButton2 {
    uint16_t id = 0;
    bool track_as_menu = false;
    std::vector<ButtonRecord> records;
    std::vector<ButtonCondAction> actions;
    bool operator==(const DefineButton2&) const = default;
};

struct DefineButtonCxform {
    uint16_t button_id = 0;
    CxForm cxform; // without alpha
    bool operator==(const DefineButtonCxform&) const = default;
};

struct ButtonSound {
    uint16_t sound_id = 0; // 0: none (no SOUNDINFO follows)
    SoundInfo info;
    bool operator==(const ButtonSound&) const = default;
};

// Sounds for the transitions over-up-to-idle, idle-to-over-up,
// over-up-to-over-down, over-down-to-over-up, in that order.
struct DefineButtonSound {
    uint16_t button_id = 0;
    std::array<ButtonSound, 4> sounds;
    bool operator==(const DefineButtonSound&) const = default;
};

} // namespace engine::format
