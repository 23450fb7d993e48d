// The sound mixer: event sounds with their SOUNDINFO (in/out points, loops,
// envelope, sync flags), sound streams fed block by block, and the volume/pan
// transforms of the script's Sound objects, mixed to 44100 Hz stereo.
//
// Invariant: every public method takes m_mutex, so a host's audio thread may
// call mix() while the player thread starts sounds and feeds streams.
#pragma once

#include "engine/Result.h"
#include "engine/media/SoundDecoder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace engine::media {

// A Sound object's transform: ll is the share of the left input in the left
// output, lr of the right input in the left output, rr and rl likewise for
// the right output, all in percent; volume in percent (may exceed 100).
struct SoundTransform {
    double ll = 100, lr = 0, rr = 100, rl = 0;
    double volume = 100;

    // Sound.setPan: a negative pan turns the right side down, a positive one the left.
    static SoundTransform from_volume_pan(double volume, double pan);
    // The pan the script reads back (Sound.getPan).
    double pan() const;
    bool operator==(const SoundTransform&) const = default;
};

struct EnvelopePoint {
    // 44.1 kHz frames from the start of the sound; the envelope runs on
    // through the loops (as the authoring tool draws it over the looped
    // sound), so a fade at the start happens once, not every loop.
    uint32_t position44 = 0;
    uint16_t left = 32768, right = 32768; // 32768 is full level
};

// What a StartSound's SOUNDINFO (or a button's sound, or Sound.start) asks for.
struct PlayInfo {
    std::optional<uint32_t> in_point, out_point; // 44.1 kHz frames
    uint16_t loops = 1; // plays this many times (0 acts as 1)
    std::vector<EnvelopePoint> envelope; // empty: full level
    bool no_multiple = false; // do not start if this sound already plays
};

using InstanceId = uint32_t; // 0 is "none"
using StreamId = uint32_t; // 0 is "none"

class Mixer {
public:
    // Starts an event sound. `sound_key` names the sound (e.g. its character)
    // for stop_sound and no_multiple; `group` picks the transform (e.g. the
    // clip whose Sound object controls it; 0 is only the global one).
    // Returns 0 when not started (no_multiple, too many sounds, empty sound).
    InstanceId start(std::shared_ptr<const DecodedSound> sound, uint64_t sound_key, const PlayInfo& info,
        uint32_t group = 0);
    void stop_instance(InstanceId id);
    void stop_sound(uint64_t sound_key); // SOUNDINFO's SyncStop, Sound.stop(id)
    void stop_group(uint32_t group); // Sound.stop() on a clip
    void stop_all(); // stopAllSounds (streams too)
    bool is_playing(uint64_t sound_key) const;
    // Frames into the sound of a playing instance (Sound.position).
    std::optional<uint64_t> position(InstanceId id) const;
    // Instances that played to their end (not stopped) since the last call,
    // in the order they ended: the player's Sound.onSoundComplete.
    std::vector<InstanceId> take_finished();

    // A stream: blocks go in with feed_stream as the timeline reaches them.
    StreamId open_stream(std::unique_ptr<StreamDecoder> decoder, uint32_t group = 0);
    Result<void> feed_stream(StreamId id, std::span<const uint8_t> block);
    void restart_stream(StreamId id); // the timeline jumped: drop queued audio
    void close_stream(StreamId id); // stops at once, queued audio is dropped
    std::size_t stream_queued(StreamId id) const; // frames decoded, not yet mixed
    uint64_t stream_played(StreamId id) const; // frames mixed so far

    void set_group_transform(uint32_t group, const SoundTransform& t);
    SoundTransform group_transform(uint32_t group) const;
    void set_global_transform(const SoundTransform& t);
    SoundTransform global_transform() const;

    // Counts the calls above that start, stop or restyle what is heard: a
    // caller compares two readings to learn whether some code touched sound.
    uint64_t changes() const { return m_changes.load(std::memory_order_relaxed); }

    // Writes `frames` frames of interleaved stereo and advances every sound.
    void mix(int16_t* out, std::size_t frames);

    std::size_t active_instances() const;

private:
    struct Instance {
        InstanceId id = 0;
        std::shared_ptr<const DecodedSound> sound;
        uint64_t key = 0;
        uint32_t group = 0;
        std::size_t begin = 0, end = 0, pos = 0;
        uint32_t loops_left = 1;
        std::vector<EnvelopePoint> envelope;
        uint64_t env_pos = 0; // envelope time: begin + frames played
        std::size_t env_next = 0; // first point past env_pos
    };
    struct Stream {
        std::unique_ptr<StreamDecoder> decoder;
        uint32_t group = 0;
        std::vector<int16_t> queue;
        std::size_t read = 0; // samples of queue already mixed
        uint64_t played = 0;
    };
    struct Gains {
        float ll, lr, rl, rr;
    };

    Gains gains_for(uint32_t group) const;
    void mix_instance(Instance& in, float* acc, std::size_t frames) const;
    void mix_stream(Stream& s, float* acc, std::size_t frames) const;

    mutable std::mutex m_mutex;
    std::vector<Instance> m_instances;
    std::map<StreamId, Stream> m_streams;
    std::map<uint32_t, SoundTransform> m_groups;
    SoundTransform m_global;
    std::vector<InstanceId> m_finished;
    InstanceId m_next_instance = 1;
    StreamId m_next_stream = 1;
    std::vector<float> m_acc;
    std::atomic<uint64_t> m_changes { 0 };
};

} // namespace engine::media
