// The movie's sounds as its timelines reach them: event sounds of StartSound
// and button transitions, stream sound fed block by block, all into one mixer
// that a host's audio thread pulls from.
//
// Invariant: one Track per clip that was seen at the last update (by display
// object serial, 0 for the main timeline); a Track's stream exists only while
// its clip does, and its queued audio belongs to the frame the clip is on.
#pragma once

#include "engine/display/DisplayList.h"
#include "engine/format/Movie.h"
#include "engine/media/Mixer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>

namespace engine::player {

// SOUNDINFO as the mixer takes it.
media::PlayInfo play_info_from(const format::SoundInfo& info);
// DefineSound's or SoundStreamHead's encoding as the decoders take it.
media::AudioFormat audio_format_of(const format::DefineSound& sound);
media::AudioFormat audio_format_of(const format::SoundStreamHead& head);

class SoundPlayer {
public:
    // The mixer outlives every movie (a host's audio thread holds on to it
    // through Player::mix_audio); set_movie(nullptr) stops and forgets all.
    explicit SoundPlayer(media::Mixer& mixer)
        : m_mixer(mixer)
    {
    }
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Collects the movie's DefineSound and DefineButtonSound records (they
    // stay in `movie`, which must outlive this or be replaced first).
    void set_movie(const format::Movie* movie);
    // True when the movie defines a sound or has a sound stream anywhere.
    bool has_sound() const { return m_has_sound; }

    // While off, frames are followed but nothing is started or decoded (no
    // one listens); on by default.
    void set_enabled(bool on);
    bool enabled() const { return m_enabled; }

    // After the timelines moved (a tick, a goto): every clip whose frame
    // changed plays the sound tags of the frame it is on now. A clip that went
    // back or skipped frames restarts its stream; one that stays on its frame
    // (stopped) lets its stream fall silent; a clip that is gone stops its stream.
    void update(const display::ClipState& root);

    // A button of character `button_id` went from one state to another: the
    // sounds DefineButtonSound gives for the transitions in between.
    void button_transition(std::uint16_t button_id, display::ButtonState from, display::ButtonState to);

    // stopAllSounds: event sounds and streams (streams resume with the next block).
    void stop_all();

    // The decoded sound of a DefineSound (null when there is none or it
    // can't be decoded). Decoded once, kept within a memory bound.
    std::shared_ptr<const media::DecodedSound> sound(std::uint16_t id);
    // Which mixer group the sounds of a clip's timeline play in (by display
    // object serial, 0 the main timeline): its Sound objects' levels apply
    // to them. None set: every timeline sound is in group 0.
    void set_clip_group(std::function<std::uint32_t(std::uint64_t serial)> group) { m_clip_group = std::move(group); }

    // The DefineSound of a character id, null when the movie has none.
    const format::DefineSound* defined(std::uint16_t id) const
    {
        auto it = m_defined.find(id);
        return it == m_defined.end() ? nullptr : it->second;
    }

private:
    struct Track {
        const display::ClipState* clip = nullptr;
        const display::Timeline* timeline = nullptr;
        int last_frame = 0;
        const format::SoundStreamHead* head = nullptr;
        bool head_searched = false;
        media::StreamId stream = 0;
        bool stream_failed = false;
        bool seen = false;
        std::uint64_t serial = 0;
    };
    struct Cached {
        std::shared_ptr<const media::DecodedSound> sound; // null: decoding failed, don't retry
        std::list<std::uint16_t>::iterator age;
    };

    void walk(const display::ClipState& clip, std::uint64_t serial, int nesting);
    void enter_frame(Track& track, int frame);
    void start_sound(std::uint16_t id, const format::SoundInfo& info, std::uint32_t group = 0);
    std::uint32_t group_of(const Track& track) const { return m_clip_group ? m_clip_group(track.serial) : 0; }
    void feed(Track& track, const format::SoundStreamBlock& block);
    void close(Track& track);

    media::Mixer& m_mixer;
    bool m_enabled = true;
    bool m_has_sound = false;
    std::map<std::uint16_t, const format::DefineSound*> m_defined;
    std::map<std::uint16_t, const format::DefineButtonSound*> m_button_sounds;
    std::map<std::uint16_t, Cached> m_cache;
    std::list<std::uint16_t> m_cache_age; // oldest first
    std::size_t m_cache_bytes = 0;
    std::map<std::uint64_t, Track> m_tracks;
    std::function<std::uint32_t(std::uint64_t)> m_clip_group;
};

} // namespace engine::player
