/*
 * Plays the sounds that a movie's timelines and buttons call for. set_movie indexes the
 * definitions; update then walks the clip tree, notices which clips changed frame and runs the
 * sound tags of the new frame. Event sounds go through a cache of decoded sounds into the mixer,
 * while stream blocks feed one mixer stream per clip, held in a track keyed by the clip's serial.
 * Tracks whose clip was not met during a walk are closed at its end.
 */
#include "engine/player/SoundPlayer.h"

#include "engine/Limits.h"
#include "engine/display/Character.h"
#include "engine/media/SoundDecoder.h"

#include <vector>

namespace engine::player {

namespace {

media::AudioCodec to_codec(format::SoundFormat f)
{
    // The two enums share the file's numbering.
    return static_cast<media::AudioCodec>(static_cast<std::uint8_t>(f));
}

// Stops at the first sound or stream head found. Sprites are searched recursively, but none deeper
// than the nesting limit, which also bounds the recursion.
bool tags_have_sound(const std::vector<format::Tag>& tags, int nesting)
{
    for (const format::Tag& t : tags) {
        if (t.get<format::DefineSound>() || t.get<format::SoundStreamHead>()) return true;
        if (const auto* s = t.get<format::DefineSprite>())
            if (nesting < limits::kMaxSpriteNesting && tags_have_sound(s->tags, nesting + 1)) return true;
    }
    return false;
}

} // namespace

media::PlayInfo play_info_from(const format::SoundInfo& info)
{
    media::PlayInfo p;
    p.in_point = info.in_point;
    p.out_point = info.out_point;
    // A missing loop count means one pass.
    p.loops = info.loop_count.value_or(1);
    p.no_multiple = info.sync_no_multiple;
    if (info.envelope)
        for (const format::SoundEnvelopePoint& e : *info.envelope)
            p.envelope.push_back({ e.position44, e.left_level, e.right_level });
    return p;
}

media::AudioFormat audio_format_of(const format::DefineSound& sound)
{
    return { to_codec(sound.format), sound.rate, sound.is_16bit, sound.stereo };
}

media::AudioFormat audio_format_of(const format::SoundStreamHead& head)
{
    return { to_codec(head.format), head.stream_rate, head.stream_16bit, head.stream_stereo };
}

SoundPlayer::~SoundPlayer()
{
    // Closes the streams and stops the mixer, which must therefore still be alive here.
    set_movie(nullptr);
}

void SoundPlayer::set_movie(const format::Movie* movie)
{
    // Streams are closed before the tracks are cleared, because the tracks hold the handles needed
    // to close them.
    for (auto& [serial, track] : m_tracks)
        close(track);
    m_tracks.clear();
    m_mixer.stop_all();
    m_defined.clear();
    m_button_sounds.clear();
    m_cache.clear();
    m_cache_age.clear();
    m_cache_bytes = 0;
    m_has_sound = false;
    if (!movie) return;
    // Both maps store pointers into the movie's tags, so the movie must stay alive and unchanged
    // until the next set_movie call.
    for (const format::Tag& t : movie->tags) {
        if (const auto* s = t.get<format::DefineSound>())
            m_defined.emplace(s->id, s); // the first definition of an id wins, as for every character
        else if (const auto* b = t.get<format::DefineButtonSound>())
            m_button_sounds.emplace(b->button_id, b);
    }
    m_has_sound = tags_have_sound(movie->tags, 0);
}

// Switching off closes the streams but keeps the tracks, and update goes on recording their
// frames. Switching on therefore replays nothing: sound resumes with the next frame a clip enters,
// and feed reopens its stream.
void SoundPlayer::set_enabled(bool on)
{
    if (m_enabled == on) return;
    m_enabled = on;
    if (!on) {
        for (auto& [serial, track] : m_tracks)
            close(track);
        m_mixer.stop_all();
    }
}

std::shared_ptr<const media::DecodedSound> SoundPlayer::sound(std::uint16_t id)
{
    auto it = m_cache.find(id);
    if (it != m_cache.end()) {
        // Moves the id to the newest end. A splice keeps list iterators valid, so the one stored
        // in the entry needs no update.
        m_cache_age.splice(m_cache_age.end(), m_cache_age, it->second.age);
        return it->second.sound;
    }
    auto def = m_defined.find(id);
    if (def == m_defined.end()) return nullptr;
    const format::DefineSound& d = *def->second;
    std::shared_ptr<const media::DecodedSound> decoded;
    // A corrupt sound plays what could be decoded; a codec this build lacks plays nothing.
    if (auto r = media::decode_sound(audio_format_of(d), d.sample_count, d.data);
        r.ok() && r.value().frames() > 0)
        decoded = std::make_shared<const media::DecodedSound>(std::move(r).value());
    // A failed decode is cached too, as a null of 0 bytes, so it is not tried again at every
    // start.
    const std::size_t bytes = decoded ? decoded->samples.size() * sizeof(std::int16_t) : 0;
    // Drops the least recently used entries until the new one fits: with a limit of 100, entries
    // of 40 and 50 and a new one of 30, the 40 goes and 80 remain. A sound above the whole limit
    // empties the cache and is stored all the same. Callers that still hold an evicted sound keep
    // it alive.
    while (m_cache_bytes + bytes > limits::kMaxDecodedSoundCacheBytes && !m_cache_age.empty()) {
        auto old = m_cache.find(m_cache_age.front());
        if (old->second.sound) m_cache_bytes -= old->second.sound->samples.size() * sizeof(std::int16_t);
        m_cache.erase(old);
        m_cache_age.pop_front();
    }
    // The id joins the list first, as the cache entry stores an iterator to it.
    m_cache_age.push_back(id);
    m_cache.emplace(id, Cached { decoded, std::prev(m_cache_age.end()) });
    m_cache_bytes += bytes;
    return decoded;
}

// Marks all tracks unseen, lets walk mark those it meets, then sweeps the rest. Call it once per
// frame step: a second call with a clip on the same frame is taken as the clip standing still and
// drops its queued stream sound.
void SoundPlayer::update(const display::ClipState& root)
{
    for (auto& [serial, track] : m_tracks)
        track.seen = false;
    walk(root, 0, 0);
    for (auto it = m_tracks.begin(); it != m_tracks.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        close(it->second);
        it = m_tracks.erase(it);
    }
}

void SoundPlayer::walk(const display::ClipState& clip, std::uint64_t serial, int nesting)
{
    if (clip.timeline) {
        Track& track = m_tracks[serial];
        if (track.clip != &clip || track.timeline != clip.timeline) {
            // A new clip, or the object now shows another sprite: start afresh.
            close(track);
            track = Track {};
            track.clip = &clip;
            track.timeline = clip.timeline;
            track.serial = serial;
        }
        track.seen = true;
        const int frame = clip.current_frame;
        if (frame != track.last_frame && frame >= 1) {
            // Going from frame 4 to 5 lets the stream run on; from 4 to 9, or back to 1, it
            // restarts so that sound queued for the old place is not heard. Only the tags of the
            // frame landed on are run, not those of frames passed over.
            if (frame != track.last_frame + 1 && track.stream) m_mixer.restart_stream(track.stream);
            track.last_frame = frame;
            enter_frame(track, frame);
        } else if (frame == track.last_frame && track.stream && m_mixer.stream_queued(track.stream) > 0) {
            // The clip stays on its frame: its stream stops with it.
            m_mixer.restart_stream(track.stream);
        }
    }
    // A clip at the limit still plays its own sounds, but its children are not visited, so any
    // tracks they had are closed by update.
    if (nesting >= limits::kMaxSpriteNesting) return;
    for (const auto& [depth, child] : clip.children)
        if (child->clip) walk(*child->clip, child->serial, nesting + 1);
}

// Tags run in file order, so a head met in the same frame takes effect before the blocks after it.
void SoundPlayer::enter_frame(Track& track, int frame)
{
    if (!m_enabled) return;
    const display::Frame* f = track.timeline->frame(frame);
    if (!f) return;
    for (const format::Tag* tag : f->tags) {
        if (const auto* s = tag->get<format::StartSound>()) {
            start_sound(s->sound_id, s->info, group_of(track));
        } else if (const auto* h = tag->get<format::SoundStreamHead>()) {
            // Looping back over the same head keeps the open stream. A different one closes it,
            // and the next block opens another in the new format, even if the previous codec had
            // failed.
            if (h != track.head) {
                close(track);
                track.head = h;
                track.head_searched = true;
                track.stream_failed = false;
            }
        } else if (const auto* b = tag->get<format::SoundStreamBlock>()) {
            feed(track, *b);
        }
    }
}

void SoundPlayer::start_sound(std::uint16_t id, const format::SoundInfo& info, std::uint32_t group)
{
    // A stop request ends every instance of the id, whichever group it plays in, and needs no
    // decoding.
    if (info.sync_stop) {
        m_mixer.stop_sound(id);
        return;
    }
    auto decoded = sound(id);
    if (!decoded) return;
    m_mixer.start(std::move(decoded), id, play_info_from(info), group);
}

void SoundPlayer::feed(Track& track, const format::SoundStreamBlock& block)
{
    // The search runs once per track, whether or not it finds a head, so a timeline without one is
    // not scanned again for each block.
    if (!track.head && !track.head_searched) {
        // Landed past the head (a goto on a first visit): the timeline has one head.
        track.head_searched = true;
        for (int n = 1; n <= track.timeline->frame_count() && !track.head; ++n)
            for (const format::Tag* t : track.timeline->frame(n)->tags)
                if ((track.head = t->get<format::SoundStreamHead>())) break;
    }
    if (!track.head || track.stream_failed) return;
    // The stream is opened by its first block, not by the head, so a head with no blocks costs no
    // mixer stream.
    if (!track.stream) {
        auto decoder
            = media::StreamDecoder::create(audio_format_of(*track.head), track.head->samples_per_block);
        if (!decoder) {
            track.stream_failed = true; // a codec this build lacks: the stream stays silent
            return;
        }
        track.stream = m_mixer.open_stream(std::move(decoder).value(), group_of(track));
    }
    // A corrupt block plays what could be decoded; the stream goes on.
    (void)m_mixer.feed_stream(track.stream, block.data);
}

void SoundPlayer::close(Track& track)
{
    if (track.stream) m_mixer.close_stream(track.stream);
    // Zeroing the handle makes a second close harmless and tells feed to open a new stream.
    track.stream = 0;
}

void SoundPlayer::stop_all()
{
    m_mixer.stop_all();
    // Streams are restarted, not closed, so tracks keep their handles and the next block a clip
    // reaches feeds the same stream.
    for (auto& [serial, track] : m_tracks)
        if (track.stream) m_mixer.restart_stream(track.stream);
}

void SoundPlayer::button_transition(
    std::uint16_t button_id, display::ButtonState from, display::ButtonState to)
{
    if (from == to || !m_enabled) return;
    auto it = m_button_sounds.find(button_id);
    if (it == m_button_sounds.end()) return;
    using display::ButtonState;
    // Sounds: 0 over-up to idle, 1 idle to over-up, 2 over-up to over-down,
    // 3 over-down to over-up. A jump across Over passes through it.
    std::vector<int> steps;
    // Steps are listed in the order they are passed: Up to Down gives 1 then 2, and Down to Up
    // gives 3 then 0.
    if (from == ButtonState::Up) {
        steps.push_back(1);
        if (to == ButtonState::Down) steps.push_back(2);
    } else if (from == ButtonState::Over) {
        steps.push_back(to == ButtonState::Up ? 0 : 2);
    } else {
        steps.push_back(3);
        if (to == ButtonState::Up) steps.push_back(0);
    }
    for (int i : steps) {
        const format::ButtonSound& s = it->second->sounds[std::size_t(i)];
        // Id 0 marks a step without a sound.
        if (s.sound_id != 0) start_sound(s.sound_id, s.info);
    }
}

} // namespace engine::player
