/*
 * Mixes event sounds and streams into one float buffer, then rounds and clamps it to 16-bit
 * stereo. Event sounds arrive decoded and are read by index, while streams are decoded in the
 * feeding call and wait in a queue that mix() drains. A sound that plays out is marked by a zero
 * loop count, then moved to the finished list for a later take_finished(). The private helpers
 * take no lock themselves and rely on the public caller holding the mutex, which is not recursive.
 */
#include "engine/media/Mixer.h"

#include "engine/Limits.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine::media {

// One side stays at 100 and the other is lowered, so pan() can recover the value from the
// difference: pan 40 gives ll 60 and rr 100, and 100 - 60 is 40 again.
SoundTransform SoundTransform::from_volume_pan(double volume, double pan)
{
    SoundTransform t;
    t.volume = volume;
    pan = std::clamp(pan, -100.0, 100.0);
    if (pan > 0)
        t.ll = 100 - pan;
    else
        t.rr = 100 + pan;
    return t;
}

double SoundTransform::pan() const
{
    return rr - ll;
}

namespace {

// Envelope level (0..1) at `pos` for the left or right side; `next` is the
// first point past pos and only moves forward while pos does.
inline void envelope_at(
    const std::vector<EnvelopePoint>& env, std::size_t& next, uint64_t pos, float& left, float& right)
{
    const std::size_t n = env.size();
    while (next < n && env[next].position44 <= pos)
        ++next;
    constexpr float kFull = 1.0f / 32768.0f;
    if (next == 0) {
        left = env[0].left * kFull;
        right = env[0].right * kFull;
    } else if (next == n) {
        left = env[n - 1].left * kFull;
        right = env[n - 1].right * kFull;
    } else {
        const EnvelopePoint& a = env[next - 1];
        const EnvelopePoint& b = env[next];
        const float span = float(b.position44 - a.position44);
        // Linear blend between the neighbouring points: level 0 at 0 and 32768 at 44100 give f =
        // 0.25 at position 11025, so a quarter of full level.
        const float f = span > 0 ? float(pos - a.position44) / span : 1.0f;
        left = (a.left + (float(b.left) - a.left) * f) * kFull;
        right = (a.right + (float(b.right) - a.right) * f) * kFull;
    }
}

} // namespace

InstanceId Mixer::start(
    std::shared_ptr<const DecodedSound> sound, uint64_t sound_key, const PlayInfo& info, uint32_t group)
{
    std::lock_guard lock(m_mutex);
    // Counted before the checks, so a refused start also shows up in changes(). Relaxed order is
    // enough because the mutex guards the data itself.
    m_changes.fetch_add(1, std::memory_order_relaxed);
    if (!sound || sound->frames() == 0) return 0;
    if (info.no_multiple) {
        for (const Instance& i : m_instances)
            if (i.key == sound_key) return 0;
    }
    if (m_instances.size() >= limits::kMaxSoundInstances) return 0;
    Instance in;
    in.sound = std::move(sound);
    in.key = sound_key;
    in.group = group;
    const std::size_t frames = in.sound->frames();
    // The end is clamped first, then the start against it, so pos can't leave the samples. With
    // 1000 frames, in 200 and out 5000, each loop plays frames 200 to 999.
    in.end = info.out_point ? std::min<std::size_t>(*info.out_point, frames) : frames;
    in.begin = info.in_point ? std::min<std::size_t>(*info.in_point, in.end) : 0;
    if (in.begin >= in.end) return 0;
    in.pos = in.begin;
    // Envelope points count from the start of the sound, not from the in point, so envelope time
    // starts at begin too.
    in.env_pos = in.begin;
    in.loops_left = std::max<uint32_t>(info.loops, 1);
    in.envelope = info.envelope;
    // envelope_at walks forward only and needs ascending positions. Stability keeps points at
    // equal positions in their given order, so the last of them sets the level from there on.
    std::stable_sort(in.envelope.begin(), in.envelope.end(),
        [](const EnvelopePoint& a, const EnvelopePoint& b) { return a.position44 < b.position44; });
    in.id = m_next_instance++;
    // Zero means "none", so a wrapped counter skips it.
    if (m_next_instance == 0) m_next_instance = 1;
    m_instances.push_back(std::move(in));
    return m_instances.back().id;
}

void Mixer::stop_instance(InstanceId id)
{
    std::lock_guard lock(m_mutex);
    m_changes.fetch_add(1, std::memory_order_relaxed);
    std::erase_if(m_instances, [&](const Instance& i) { return i.id == id; });
}

void Mixer::stop_sound(uint64_t sound_key)
{
    std::lock_guard lock(m_mutex);
    m_changes.fetch_add(1, std::memory_order_relaxed);
    std::erase_if(m_instances, [&](const Instance& i) { return i.key == sound_key; });
}

void Mixer::stop_group(uint32_t group)
{
    std::lock_guard lock(m_mutex);
    m_changes.fetch_add(1, std::memory_order_relaxed);
    std::erase_if(m_instances, [&](const Instance& i) { return i.group == group; });
}

void Mixer::stop_all()
{
    std::lock_guard lock(m_mutex);
    m_changes.fetch_add(1, std::memory_order_relaxed);
    m_instances.clear();
    // Streams stay open with their decoder state and played count; only the audio waiting to be
    // heard goes.
    for (auto& [id, s] : m_streams) {
        s.queue.clear();
        s.read = 0;
    }
}

bool Mixer::is_playing(uint64_t sound_key) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(
        m_instances.begin(), m_instances.end(), [&](const Instance& i) { return i.key == sound_key; });
}

std::optional<uint64_t> Mixer::position(InstanceId id) const
{
    std::lock_guard lock(m_mutex);
    for (const Instance& i : m_instances)
        if (i.id == id) return i.pos;
    return std::nullopt;
}

std::vector<InstanceId> Mixer::take_finished()
{
    std::lock_guard lock(m_mutex);
    // Taking and emptying the list under one lock means no id is handed out twice or lost to a
    // concurrent mix().
    return std::exchange(m_finished, {});
}

std::size_t Mixer::active_instances() const
{
    std::lock_guard lock(m_mutex);
    return m_instances.size();
}

StreamId Mixer::open_stream(std::unique_ptr<StreamDecoder> decoder, uint32_t group)
{
    std::lock_guard lock(m_mutex);
    m_changes.fetch_add(1, std::memory_order_relaxed);
    if (!decoder) return 0;
    StreamId id = m_next_stream++;
    if (m_next_stream == 0) m_next_stream = 1;
    Stream& s = m_streams[id];
    s.decoder = std::move(decoder);
    s.group = group;
    return id;
}

Result<void> Mixer::feed_stream(StreamId id, std::span<const uint8_t> block)
{
    std::lock_guard lock(m_mutex);
    auto it = m_streams.find(id);
    if (it == m_streams.end()) return Error::plain(ErrorKind::Corrupted, "no such sound stream");
    Stream& s = it->second;
    // Mixed samples are erased only once they make up half the queue, so the move never costs more
    // than what was consumed. With 5000 queued, 2000 read stay in place, but 3000 read are
    // dropped.
    if (s.read > 0 && s.read * 2 >= s.queue.size()) {
        s.queue.erase(s.queue.begin(), s.queue.begin() + std::ptrdiff_t(s.read));
        s.read = 0;
    }
    // A failed block may still have appended samples, so the limit below is applied before the
    // error is returned.
    Result<void> r = s.decoder->push_block(block, s.queue);
    const std::size_t queued = (s.queue.size() - s.read) / 2;
    if (queued > limits::kMaxStreamBufferedFrames) {
        // Nobody is pulling audio: keep the newest audio only.
        s.read += (queued - limits::kMaxStreamBufferedFrames) * 2;
        // Skipped frames count as played, which keeps the count in step with the audio fed. An
        // excess of 100 frames moves read by 200 samples and played by 100.
        s.played += queued - limits::kMaxStreamBufferedFrames;
    }
    return r;
}

void Mixer::restart_stream(StreamId id)
{
    std::lock_guard lock(m_mutex);
    m_changes.fetch_add(1, std::memory_order_relaxed);
    auto it = m_streams.find(id);
    if (it == m_streams.end()) return;
    it->second.decoder->restart();
    it->second.queue.clear();
    // read must go back with the queue, or size minus read would wrap around. The played count
    // carries on.
    it->second.read = 0;
}

void Mixer::close_stream(StreamId id)
{
    std::lock_guard lock(m_mutex);
    m_changes.fetch_add(1, std::memory_order_relaxed);
    m_streams.erase(id);
}

std::size_t Mixer::stream_queued(StreamId id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_streams.find(id);
    return it == m_streams.end() ? 0 : (it->second.queue.size() - it->second.read) / 2;
}

uint64_t Mixer::stream_played(StreamId id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_streams.find(id);
    return it == m_streams.end() ? 0 : it->second.played;
}

void Mixer::set_group_transform(uint32_t group, const SoundTransform& t)
{
    std::lock_guard lock(m_mutex);
    m_changes.fetch_add(1, std::memory_order_relaxed);
    m_groups[group] = t;
}

SoundTransform Mixer::group_transform(uint32_t group) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_groups.find(group);
    return it == m_groups.end() ? SoundTransform {} : it->second;
}

void Mixer::set_global_transform(const SoundTransform& t)
{
    std::lock_guard lock(m_mutex);
    m_changes.fetch_add(1, std::memory_order_relaxed);
    m_global = t;
}

SoundTransform Mixer::global_transform() const
{
    std::lock_guard lock(m_mutex);
    return m_global;
}

// The group's transform applied to the sound, then the global one: the two
// 2x2 channel matrices multiply and the volumes with them.
Mixer::Gains Mixer::gains_for(uint32_t group) const
{
    SoundTransform g;
    if (group != 0) {
        auto it = m_groups.find(group);
        if (it != m_groups.end()) g = it->second;
    }
    const SoundTransform& o = m_global;
    const double v = g.volume / 100.0 * o.volume / 100.0;
    // out_left = L*ll + R*lr, out_right = L*rl + R*rr (percent).
    const double a = g.ll / 100, b = g.lr / 100, c = g.rl / 100, d = g.rr / 100;
    const double A = o.ll / 100, B = o.lr / 100, C = o.rl / 100, D = o.rr / 100;
    Gains out;
    // Lower case is the group, upper case the global transform, applied second. A group ll of 60
    // under a global volume of 50 gives 0.6 * 1 * 0.5 = 0.3.
    out.ll = float((A * a + B * c) * v);
    out.lr = float((A * b + B * d) * v);
    out.rl = float((C * a + D * c) * v);
    out.rr = float((C * b + D * d) * v);
    // A script can set any number; NaN or infinite gains mean silence.
    for (float* f : { &out.ll, &out.lr, &out.rl, &out.rr })
        if (!std::isfinite(*f)) *f = 0;
    return out;
}

// Relies on start() having ensured begin < end and at least one loop.
void Mixer::mix_instance(Instance& in, float* acc, std::size_t frames) const
{
    const Gains g = gains_for(in.group);
    const int16_t* s = in.sound->samples.data();
    const bool has_env = !in.envelope.empty();
    for (std::size_t i = 0; i < frames; ++i) {
        float l = s[in.pos * 2], r = s[in.pos * 2 + 1];
        if (has_env) {
            float el, er;
            envelope_at(in.envelope, in.env_next, in.env_pos, el, er);
            l *= el;
            r *= er;
        }
        acc[i * 2] += l * g.ll + r * g.lr;
        acc[i * 2 + 1] += l * g.rl + r * g.rr;
        ++in.env_pos;
        if (++in.pos >= in.end) {
            // Returning mid-buffer leaves the remaining frames to the other sounds. Otherwise pos
            // rewinds while env_pos runs on.
            if (--in.loops_left == 0) return;
            in.pos = in.begin;
        }
    }
}

void Mixer::mix_stream(Stream& st, float* acc, std::size_t frames) const
{
    const Gains g = gains_for(st.group);
    const std::size_t avail = (st.queue.size() - st.read) / 2;
    // A stream that runs short adds nothing for the missing frames, and they don't count as
    // played.
    const std::size_t n = std::min(avail, frames);
    const int16_t* s = st.queue.data() + st.read;
    for (std::size_t i = 0; i < n; ++i) {
        const float l = s[i * 2], r = s[i * 2 + 1];
        acc[i * 2] += l * g.ll + r * g.lr;
        acc[i * 2 + 1] += l * g.rl + r * g.rr;
    }
    st.read += n * 2;
    st.played += n;
}

void Mixer::mix(int16_t* out, std::size_t frames)
{
    std::lock_guard lock(m_mutex);
    m_acc.assign(frames * 2, 0.0f);
    for (Instance& in : m_instances)
        mix_instance(in, m_acc.data(), frames);
    std::erase_if(m_instances, [&](const Instance& i) {
        if (i.loops_left != 0) return false;
        // Bounded for a player that never asks: the oldest are dropped.
        if (m_finished.size() >= 4 * limits::kMaxSoundInstances) m_finished.erase(m_finished.begin());
        m_finished.push_back(i.id);
        return true;
    });
    for (auto& [id, s] : m_streams)
        mix_stream(s, m_acc.data(), frames);
    for (std::size_t i = 0; i < frames * 2; ++i) {
        float v = std::nearbyint(m_acc[i]);
        // Huge finite gains can still sum to infinities of opposite sign, giving NaN, which clamp
        // would pass on to the integer conversion.
        if (!(v == v)) v = 0;
        out[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
    }
}

} // namespace engine::media
