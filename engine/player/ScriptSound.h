// What the scripts' Sound objects do with the movie's sounds: exported sounds
// by linkage name, started into the player's mixer under their owner clip's
// levels, stopped per owner, and their position and end told from the
// player's clock (so a movie run without audio output still hears
// onSoundComplete when the sound would have ended).
#pragma once

#include "engine/avm1/Vm.h"
#include "engine/media/Mixer.h"
#include "engine/player/SoundPlayer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine::player {

class ScriptSound final : public avm1::SoundAccess {
public:
    // `exports`: ExportAssets names and their character ids. `clock`: the
    // player's time in milliseconds. `player` and `mixer` must outlive this.
    ScriptSound(SoundPlayer& player, media::Mixer& mixer, std::map<std::string, std::uint16_t> exports,
        std::function<double()> clock);

    std::uint32_t attach(std::string_view linkage) override;
    double duration_ms(std::uint32_t sound) override;
    std::uint32_t start(avm1::DisplayNode* owner, std::uint32_t sound, double offset_s, int loops) override;
    void stop(avm1::DisplayNode* owner, std::uint32_t sound) override;
    std::optional<double> position_ms(std::uint32_t instance) override;
    void set_levels(avm1::DisplayNode* owner, const avm1::SoundLevels& levels) override;
    // Loaded files get handles above the character ids (kFirstLoaded ...).
    std::uint32_t load_mp3(const std::vector<std::uint8_t>& file) override;

    // The mixer group of the sounds `node`'s timeline plays: its Sound
    // objects' group, with its levels as they are now (0 when it has none).
    std::uint32_t timeline_group(avm1::DisplayNode* node);

    // Instances that reached their end since the last call, in start order.
    std::vector<std::uint32_t> take_completed();
    std::size_t playing() const { return m_playing.size(); }

private:
    struct Playing {
        std::uint32_t instance = 0; // ours; the mixer's below (0 when not mixed)
        media::InstanceId mixed = 0;
        std::uint32_t sound = 0;
        avm1::DisplayNode* owner = nullptr;
        double started_ms = 0, offset_ms = 0, duration_ms = 0;
        int loops = 1;
    };
    static constexpr std::uint32_t kFirstLoaded = 0x10000;
    std::uint32_t group_of(avm1::DisplayNode* owner);
    // The decoded sound behind a handle (a character's or a loaded file's).
    std::shared_ptr<const media::DecodedSound> decoded(std::uint32_t sound);
    // Milliseconds played of the whole run (offset excluded, loops included).
    double elapsed(const Playing& p) const;
    double run_length(const Playing& p) const;

    SoundPlayer& m_player;
    media::Mixer& m_mixer;
    std::map<std::string, std::uint16_t> m_exports;
    std::function<double()> m_clock;
    std::map<avm1::DisplayNode*, std::uint32_t> m_groups;
    std::uint32_t m_next_group = 1;
    std::vector<Playing> m_playing; // start order
    std::uint32_t m_next_instance = 1;
    // Files that loadSound fetched, by handle - kFirstLoaded; kept for the
    // movie's life, as their Sound objects may start them again.
    std::vector<std::shared_ptr<const media::DecodedSound>> m_loaded;
    std::size_t m_loaded_bytes = 0;
};

media::SoundTransform transform_of(const avm1::SoundLevels& levels);

} // namespace engine::player
