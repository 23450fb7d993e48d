/*
 * Keeps its own list of the sounds scripts start and works out their positions and ends from the
 * clock alone, alongside whatever the mixer plays. A sound handle is a character id below 0x10000
 * or a loaded file from there up, and both kinds pass through duration_ms, decoded and start.
 * Levels reach the mixer through one group per owner, shared by start, set_levels and
 * timeline_group. A finished entry stays listed, and counts against the limit in start, until stop
 * or take_completed removes it.
 */
#include "engine/player/ScriptSound.h"

#include "engine/Limits.h"
#include "engine/media/AudioFormat.h"
#include "engine/media/SoundDecoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace engine::player {

namespace {

bool same_name_nocase(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal reads b for as long as a runs.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Passing a negative char to tolower is undefined, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

media::SoundTransform transform_of(const avm1::SoundLevels& l)
{
    media::SoundTransform t;
    t.ll = l.ll;
    t.lr = l.lr;
    t.rr = l.rr;
    t.rl = l.rl;
    t.volume = l.volume;
    return t;
}

ScriptSound::ScriptSound(SoundPlayer& player, media::Mixer& mixer, std::map<std::string, std::uint16_t> exports,
    std::function<double()> clock)
    : m_player(player)
    , m_mixer(mixer)
    , m_exports(std::move(exports))
    , m_clock(std::move(clock))
{
}

std::uint32_t ScriptSound::attach(std::string_view linkage)
{
    // Linkage names match exactly first, then regardless of case.
    std::uint16_t id = 0;
    if (auto it = m_exports.find(std::string(linkage)); it != m_exports.end()) {
        id = it->second;
    } else {
        // The map is sorted, so among names differing only in case the lowest in byte order wins:
        // with BEEP and Beep exported, beep finds BEEP.
        for (const auto& [name, character] : m_exports)
            if (same_name_nocase(name, linkage)) {
                id = character;
                break;
            }
    }
    return id && m_player.defined(id) ? id : 0;
}

std::uint32_t ScriptSound::load_mp3(const std::vector<std::uint8_t>& file)
{
    if (m_loaded.size() >= limits::kMaxLoadedSounds) return 0;
    auto sound = media::decode_mp3_file(file);
    if (!sound || sound.value().frames() == 0) return 0;
    // Together they stay within what the decoded sound cache may hold.
    const std::size_t bytes = sound.value().samples.size() * sizeof(std::int16_t);
    if (m_loaded_bytes + bytes > limits::kMaxDecodedSoundCacheBytes) return 0;
    m_loaded_bytes += bytes;
    m_loaded.push_back(std::make_shared<const media::DecodedSound>(std::move(sound).value()));
    // m_loaded only grows, so an index stays valid as a handle: the third file gets 0x10002.
    return kFirstLoaded + std::uint32_t(m_loaded.size() - 1);
}

std::shared_ptr<const media::DecodedSound> ScriptSound::decoded(std::uint32_t sound)
{
    if (sound >= kFirstLoaded) {
        const std::size_t i = sound - kFirstLoaded;
        return i < m_loaded.size() ? m_loaded[i] : nullptr;
    }
    return m_player.sound(static_cast<std::uint16_t>(sound));
}

// A character's length comes from its declared sample count, so asking for it decodes nothing:
// 44100 samples at 22050 Hz give 2000 ms. An unknown handle gives 0, which start refuses.
double ScriptSound::duration_ms(std::uint32_t sound)
{
    if (sound >= kFirstLoaded) {
        const auto d = decoded(sound);
        return d ? double(d->frames()) * 1000.0 / media::kOutputRate : 0;
    }
    if (sound > 0xFFFF) return 0;
    const format::DefineSound* d = m_player.defined(static_cast<std::uint16_t>(sound));
    if (!d) return 0;
    return d->sample_count * 1000.0 / media::rate_from_code(d->rate & 3);
}

std::uint32_t ScriptSound::group_of(avm1::DisplayNode* owner)
{
    if (!owner) return 0;
    // Numbers begin at 1, which leaves 0 to mean no owner.
    auto [it, added] = m_groups.try_emplace(owner, m_next_group);
    if (added) ++m_next_group;
    return it->second;
}

std::uint32_t ScriptSound::start(avm1::DisplayNode* owner, std::uint32_t sound, double offset_s, int loops)
{
    const double length = duration_ms(sound);
    // As many as the mixer plays at once; further starts are ignored.
    if (length <= 0 || m_playing.size() >= limits::kMaxSoundInstances) return 0;
    Playing p;
    p.instance = m_next_instance++;
    // After wrapping, 0 is skipped because start returns it for a refused sound.
    if (m_next_instance == 0) m_next_instance = 1;
    p.sound = sound;
    p.owner = owner;
    p.started_ms = m_clock();
    p.duration_ms = length;
    p.offset_ms = std::clamp(offset_s * 1000.0, 0.0, length);
    p.loops = std::max(loops, 1);
    // With output off or nothing decoded, mixed stays 0 but the entry is still listed, so position
    // and end run on the clock as usual.
    if (m_player.enabled()) {
        if (auto decoded = this->decoded(sound)) {
            media::PlayInfo info;
            // A declared length may pass what 32 bits of 44.1 kHz frames hold.
            info.in_point = static_cast<std::uint32_t>(std::min(p.offset_ms * 44.1, 4294967295.0));
            // Capped before narrowing, as 65536 loops would otherwise wrap to 0.
            info.loops = static_cast<std::uint16_t>(std::min(p.loops, 0xFFFF));
            const std::uint32_t group = group_of(owner);
            // Levels are set before the start, so the sound is mixed with them from its first
            // frame.
            if (owner) set_levels(owner, owner->sound_levels);
            p.mixed = m_mixer.start(std::move(decoded), sound, info, group);
        }
    }
    m_playing.push_back(p);
    return p.instance;
}

void ScriptSound::stop(avm1::DisplayNode* owner, std::uint32_t sound)
{
    if (!owner && !sound) {
        // The global Sound's stop(): every sound of the movie.
        m_player.stop_all();
        m_playing.clear();
        return;
    }
    // The mixer stops by id here, which also ends instances the timeline started under that id.
    // With an owner, only listed instances are stopped, one by one.
    if (!owner) m_mixer.stop_sound(sound);
    std::erase_if(m_playing, [&](const Playing& p) {
        const bool hit = (!owner || p.owner == owner) && (!sound || p.sound == sound);
        if (hit && p.mixed) m_mixer.stop_instance(p.mixed);
        return hit;
    });
}

// A 2000 ms sound started at 500 ms with 3 loops runs 1500 + 4000 = 5500 ms.
double ScriptSound::run_length(const Playing& p) const
{
    // The first pass starts at the offset; later loops play the whole sound.
    return (p.duration_ms - p.offset_ms) + (p.loops - 1) * p.duration_ms;
}

double ScriptSound::elapsed(const Playing& p) const
{
    return std::clamp(m_clock() - p.started_ms, 0.0, run_length(p));
}

// For that same run, 4000 ms after the start gives 500 + 4000 = 4500, past the first pass, so the
// result is 2500 mod 2000 = 500. An exact multiple reports the full duration instead of 0, so a
// finished sound stands at its end. Stopped or already collected instances give nullopt.
std::optional<double> ScriptSound::position_ms(std::uint32_t instance)
{
    for (const Playing& p : m_playing) {
        if (p.instance != instance) continue;
        const double at = p.offset_ms + elapsed(p);
        if (at <= p.duration_ms) return at;
        const double in_loop = std::fmod(at - p.duration_ms, p.duration_ms);
        return in_loop == 0 ? p.duration_ms : in_loop;
    }
    return std::nullopt;
}

void ScriptSound::set_levels(avm1::DisplayNode* owner, const avm1::SoundLevels& levels)
{
    if (!owner)
        m_mixer.set_global_transform(transform_of(levels));
    else
        m_mixer.set_group_transform(group_of(owner), transform_of(levels));
}

std::uint32_t ScriptSound::timeline_group(avm1::DisplayNode* node)
{
    // Only clips whose Sound objects were used have a group of their own.
    auto it = node ? m_groups.find(node) : m_groups.end();
    if (it == m_groups.end()) return 0;
    m_mixer.set_group_transform(it->second, transform_of(node->sound_levels));
    return it->second;
}

std::vector<std::uint32_t> ScriptSound::take_completed()
{
    std::vector<std::uint32_t> done;
    // One clock reading judges all entries alike. Each end is reported once, since the entry is
    // erased with it, and sounds removed by stop are not reported.
    const double now = m_clock();
    std::erase_if(m_playing, [&](const Playing& p) {
        if (now - p.started_ms < run_length(p)) return false;
        done.push_back(p.instance);
        return true;
    });
    return done;
}

} // namespace engine::player
