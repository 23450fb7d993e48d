// The mixer: loops, in/out points, envelopes, Sound-object transforms
// (volume, pan, the four-value matrix, group times global), sync flags, the
// instance limit, clipping, and streams fed block by block.
#include "engine/media/Mixer.h"
#include "engine/Limits.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine::media;

namespace {

// A sound whose frame i holds (base + i, -(base + i)).
std::shared_ptr<const DecodedSound> ramp(std::size_t frames, int base = 1)
{
    auto s = std::make_shared<DecodedSound>();
    for (std::size_t i = 0; i < frames; ++i) {
        s->samples.push_back(int16_t(base + int(i)));
        // The negated right side lets a test that checks both sides notice swapped or duplicated
        // channels.
        s->samples.push_back(int16_t(-(base + int(i))));
    }
    return s;
}

// With every frame alike, the output depends only on the gains applied and not on the position in
// the sound.
std::shared_ptr<const DecodedSound> constant(std::size_t frames, int16_t l, int16_t r)
{
    auto s = std::make_shared<DecodedSound>();
    for (std::size_t i = 0; i < frames; ++i) {
        s->samples.push_back(l);
        s->samples.push_back(r);
    }
    return s;
}

// The buffer starts at 12345 rather than 0, so a mix that leaves samples unwritten cannot pass for
// silence. It holds two samples per frame, left then right.
std::vector<int16_t> pull(Mixer& m, std::size_t frames)
{
    std::vector<int16_t> out(frames * 2, 12345);
    m.mix(out.data(), frames);
    return out;
}

// Each case lists the source frames expected in order. The ramp starts at 100, so frame 0 is heard
// as 100 and differs from silence.
TEST(Mixer, LoopsAndInOutPoints)
{
    struct Case {
        const char* name;
        PlayInfo info;
        std::vector<int> frames; // which frames of the sound play, in order
    };
    PlayInfo three_loops;
    three_loops.loops = 3;
    PlayInfo trimmed;
    // The out point is exclusive: 2 to 5 plays frames 2, 3 and 4, and two loops make six frames.
    trimmed.in_point = 2;
    trimmed.out_point = 5;
    trimmed.loops = 2;
    PlayInfo out_past_end;
    out_past_end.out_point = 1000;
    PlayInfo zero_loops;
    zero_loops.loops = 0;
    const Case cases[] = {
        { "once", PlayInfo {}, { 0, 1, 2, 3, 4, 5 } },
        { "loop count 0 plays once", zero_loops, { 0, 1, 2, 3, 4, 5 } },
        { "three loops", three_loops, { 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5 } },
        { "in and out points bound every loop", trimmed, { 2, 3, 4, 2, 3, 4 } },
        { "out point past the end", out_past_end, { 0, 1, 2, 3, 4, 5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mixer m;
        ASSERT_NE(m.start(ramp(6, 100), 1, c.info), 0u);
        // Pulled in two uneven pieces: the position carries over.
        std::vector<int16_t> out = pull(m, 4);
        // Three frames more than the sound lasts are pulled. For the trimmed case that is 4, then
        // 5: the first pull ends one frame into the second loop, and the last three frames must be
        // silent.
        std::vector<int16_t> rest = pull(m, c.frames.size() + 3 - 4);
        out.insert(out.end(), rest.begin(), rest.end());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(out[i * 2], 100 + c.frames[i]) << i;
            EXPECT_EQ(out[i * 2 + 1], -(100 + c.frames[i])) << i;
        }
        for (std::size_t i = c.frames.size(); i < c.frames.size() + 3; ++i)
            EXPECT_EQ(out[i * 2], 0) << "silence after the end, frame " << i;
        // An instance that has run out is dropped by the mix itself, with no stop call.
        EXPECT_EQ(m.active_instances(), 0u);
    }

    // A start that has nothing to play returns id 0 and creates no instance, whether the range is
    // empty or the sound has no samples.
    Mixer m;
    PlayInfo empty;
    empty.in_point = 5;
    empty.out_point = 5;
    EXPECT_EQ(m.start(ramp(6), 1, empty), 0u) << "nothing to play between equal points";
    EXPECT_EQ(m.start(std::make_shared<DecodedSound>(), 1, PlayInfo {}), 0u);
}

// The input is 10000 throughout, so the output shows the envelope gain directly, with 32768 as
// full level. A tolerance of 1 allows for rounding.
TEST(Mixer, EnvelopeInterpolatesPerSide)
{
    Mixer m;
    PlayInfo info;
    info.loops = 2;
    // Left fades out and right fades in over frames 10..110; held outside.
    info.envelope = { { 110, 0, 32768 }, { 10, 32768, 0 } }; // unsorted on purpose
    ASSERT_NE(m.start(constant(200, 10000, 10000), 1, info), 0u);
    std::vector<int16_t> out = pull(m, 400);
    // An in point moves the envelope's start: the first frame played is
    // position 60 of the sound.
    Mixer trimmed;
    PlayInfo from60 = info;
    // Position 60 is halfway between the points at 10 and 110, so both sides start at 5000. An
    // envelope counted from the first frame played would give 10000 and 0 instead.
    from60.in_point = 60;
    ASSERT_NE(trimmed.start(constant(200, 10000, 10000), 1, from60), 0u);
    std::vector<int16_t> t = pull(trimmed, 1);
    EXPECT_NEAR(t[0], 5000, 1);
    EXPECT_NEAR(t[1], 5000, 1);
    struct Probe {
        std::size_t frame;
        int left, right;
    };
    // Frame 85 is 75 of the 100 frames into the fade, so the left is down to 2500 and the right up
    // to 7500. Had the envelope restarted with the loop, frame 260 would read 5000 on both sides.
    for (Probe p : { Probe { 0, 10000, 0 }, Probe { 10, 10000, 0 }, Probe { 60, 5000, 5000 },
             Probe { 85, 2500, 7500 }, Probe { 110, 0, 10000 }, Probe { 199, 0, 10000 },
             // second loop: the envelope runs on, it does not restart
             Probe { 200, 0, 10000 }, Probe { 260, 0, 10000 } }) {
        EXPECT_NEAR(out[p.frame * 2], p.left, 1) << p.frame;
        EXPECT_NEAR(out[p.frame * 2 + 1], p.right, 1) << p.frame;
    }
}

TEST(Mixer, TransformsVolumePanAndChannelMatrix)
{
    struct Case {
        const char* name;
        SoundTransform t;
        int left, right; // output for input (8000, 2000)
    };
    SoundTransform swap;
    swap.ll = 0, swap.lr = 100, swap.rl = 100, swap.rr = 0;
    SoundTransform mono;
    // Each output takes half of both inputs: 4000 + 1000 = 5000.
    mono.ll = 50, mono.lr = 50, mono.rl = 50, mono.rr = 50;
    // Volume may exceed 100: 300 gives 24000 and 6000, which still fit, while 500 gives 40000,
    // held at 32767, and 10000. Pan lowers only the side it moves away from, so pan 50 halves the
    // left and leaves the right alone.
    const Case cases[] = {
        { "identity", SoundTransform {}, 8000, 2000 },
        { "volume 50", SoundTransform::from_volume_pan(50, 0), 4000, 1000 },
        { "volume 0", SoundTransform::from_volume_pan(0, 0), 0, 0 },
        { "volume 300 clips", SoundTransform::from_volume_pan(300, 0), 24000, 6000 },
        { "volume 500 clips at full scale", SoundTransform::from_volume_pan(500, 0), 32767, 10000 },
        { "pan -100 keeps the left", SoundTransform::from_volume_pan(100, -100), 8000, 0 },
        { "pan 100 keeps the right", SoundTransform::from_volume_pan(100, 100), 0, 2000 },
        { "pan 50", SoundTransform::from_volume_pan(100, 50), 4000, 2000 },
        { "swap sides", swap, 2000, 8000 },
        { "fold to mono", mono, 5000, 5000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same transform must act alike as group or global setting; the one not set stays at
        // identity. The sound starts in group 7 to match.
        for (bool as_group : { false, true }) {
            Mixer m;
            if (as_group)
                m.set_group_transform(7, c.t);
            else
                m.set_global_transform(c.t);
            ASSERT_NE(m.start(constant(10, 8000, 2000), 1, PlayInfo {}, 7), 0u);
            std::vector<int16_t> out = pull(m, 1);
            EXPECT_EQ(out[0], c.left);
            EXPECT_EQ(out[1], c.right);
        }
    }
    EXPECT_EQ(SoundTransform::from_volume_pan(100, -30).pan(), -30);
    EXPECT_EQ(SoundTransform::from_volume_pan(100, 45).pan(), 45);
}

// The first sound gets 50% of 50% on the right, 8000 to 2000, and nothing on the left. The second
// has only the global half, 100 to 50, so the sums are 50 and 2050.
TEST(Mixer, GroupAndGlobalTransformsCombine)
{
    Mixer m;
    m.set_global_transform(SoundTransform::from_volume_pan(50, 0));
    m.set_group_transform(1, SoundTransform::from_volume_pan(50, 100)); // right only
    ASSERT_NE(m.start(constant(10, 8000, 8000), 1, PlayInfo {}, 1), 0u);
    ASSERT_NE(m.start(constant(10, 100, 100), 2, PlayInfo {}, 2), 0u); // group without a transform
    std::vector<int16_t> out = pull(m, 1);
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(out[1], 2000 + 50);

    // A script's NaN volume silences instead of producing noise.
    m.set_group_transform(2, SoundTransform::from_volume_pan(std::nan(""), 0));
    // Both sounds are still playing, so this also shows that a new group transform reaches
    // instances already started. Only group 1's 2000 on the right remains.
    out = pull(m, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2000);
}

// The three sounds sum to 39000 and -39000 in the first frame, beyond 16 bits on both sides, and
// must stop at the limits rather than wrap.
TEST(Mixer, SumsAndClipsOverlappingSounds)
{
    Mixer m;
    m.start(constant(10, 20000, -20000), 1, PlayInfo {});
    m.start(constant(10, 20000, -20000), 2, PlayInfo {});
    m.start(constant(5, -1000, 1000), 3, PlayInfo {});
    // Pulling all 10 frames ends these sounds, so the next check hears only the two started after
    // it.
    std::vector<int16_t> out = pull(m, 10);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    // At a quarter volume the sums fit: 21000 / 4 = 5250 and -19000 / 4 = -4750.
    m.set_global_transform(SoundTransform::from_volume_pan(25, 0));
    m.start(constant(10, 20000, -20000), 1, PlayInfo {});
    m.start(constant(10, 1000, 1000), 2, PlayInfo {});
    out = pull(m, 1);
    EXPECT_EQ(out[0], 5250);
    EXPECT_EQ(out[1], -4750);
}

// The pulls reach frames 5, 15 and 25. The single sound ends at 10 and the doubled one at 20, so
// each falls between two checks. Taking the list also empties it.
TEST(Mixer, ReportsSoundsThatPlayedToTheEnd)
{
    Mixer m;
    PlayInfo twice;
    twice.loops = 2;
    InstanceId shorter = m.start(ramp(10), 1, PlayInfo {});
    InstanceId looped = m.start(ramp(10), 2, twice);
    InstanceId stopped = m.start(ramp(10), 3, PlayInfo {});
    pull(m, 5);
    EXPECT_TRUE(m.take_finished().empty());
    m.stop_instance(stopped);
    pull(m, 10);
    EXPECT_EQ(m.take_finished(), std::vector<InstanceId> { shorter }) << "the looped one is still playing";
    pull(m, 10);
    EXPECT_EQ(m.take_finished(), std::vector<InstanceId> { looped });
    EXPECT_TRUE(m.take_finished().empty()) << "each end is reported once; a stopped sound never";
}

TEST(Mixer, SyncFlagsStopsAndTheInstanceLimit)
{
    Mixer m;
    PlayInfo no_multiple;
    no_multiple.no_multiple = true;
    InstanceId a = m.start(ramp(100), 5, PlayInfo {}, 1);
    ASSERT_NE(a, 0u);
    // The flag looks at the sound id, here 5, and refuses the start while any instance of it
    // plays.
    EXPECT_EQ(m.start(ramp(100), 5, no_multiple), 0u) << "already playing";
    EXPECT_NE(m.start(ramp(100), 6, no_multiple), 0u);
    EXPECT_NE(m.start(ramp(100), 5, PlayInfo {}, 2), 0u) << "without the flag a second copy starts";
    pull(m, 10);
    EXPECT_EQ(m.position(a), 10u);
    // Two copies of sound 5 and one of sound 6; the refused start adds none.
    EXPECT_EQ(m.active_instances(), 3u);

    // Stops both copies of sound 5 although they are in different groups. An instance that is gone
    // has no position, rather than position 0.
    m.stop_sound(5); // SyncStop
    EXPECT_FALSE(m.is_playing(5));
    EXPECT_TRUE(m.is_playing(6));
    EXPECT_EQ(m.position(a), std::nullopt);
    m.start(ramp(100), 7, PlayInfo {}, 3);
    m.stop_group(3);
    EXPECT_FALSE(m.is_playing(7));
    EXPECT_TRUE(m.is_playing(6));
    m.stop_all();
    EXPECT_EQ(m.active_instances(), 0u);
    std::vector<int16_t> out = pull(m, 4);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));

    // Each start uses a different sound id, so the limit applies to the mixer as a whole and not
    // to one sound.
    for (std::size_t i = 0; i < engine::limits::kMaxSoundInstances; ++i)
        ASSERT_NE(m.start(ramp(100), i, PlayInfo {}), 0u);
    EXPECT_EQ(m.start(ramp(100), 999, PlayInfo {}), 0u) << "over the limit";
    // The sounds are 100 frames long, so this pull ends them all and frees their places.
    pull(m, 100);
    EXPECT_NE(m.start(ramp(100), 999, PlayInfo {}), 0u) << "room again once the others ended";
}

// Mono 16-bit samples counting up from the given value, low byte first: 258 becomes 02 01.
std::vector<uint8_t> pcm_block(int from, int frames)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < frames; ++i) {
        const int16_t v = int16_t(from + i);
        b.push_back(uint8_t(v & 0xFF));
        b.push_back(uint8_t((v >> 8) & 0xFF));
    }
    return b;
}

TEST(Mixer, StreamsPlayBlocksInOrderAndStallWhenStarved)
{
    Mixer m;
    // Rate code 3, 16-bit, mono.
    auto dec = StreamDecoder::create(AudioFormat { AudioCodec::PcmLittleEndian, 3, true, false });
    ASSERT_TRUE(dec.ok());
    // Group 4 is the one panned right below, so streams are shown to obey group transforms too.
    StreamId s = m.open_stream(std::move(*dec), 4);
    ASSERT_NE(s, 0u);
    ASSERT_TRUE(m.feed_stream(s, pcm_block(0, 100)).ok());
    ASSERT_TRUE(m.feed_stream(s, pcm_block(100, 100)).ok());
    // 44.1 kHz: each frame waits for the next input, so 199 are ready.
    EXPECT_EQ(m.stream_queued(s), 199u);
    m.set_group_transform(4, SoundTransform::from_volume_pan(100, 100));
    std::vector<int16_t> out = pull(m, 150);
    // The mono samples equal their frame index, so a gap or repeat where the blocks meet at 100
    // would show at once.
    for (int i = 0; i < 150; ++i) {
        ASSERT_EQ(out[std::size_t(i) * 2], 0) << "left panned away";
        ASSERT_EQ(out[std::size_t(i) * 2 + 1], i);
    }
    EXPECT_EQ(m.stream_played(s), 150u);
    // Only 199 - 150 = 49 frames are left of the 60 asked for. Index 48 is therefore the last real
    // one, with value 198.
    out = pull(m, 60);
    EXPECT_EQ(out[48 * 2 + 1], 198);
    EXPECT_EQ(out[49 * 2 + 1], 0) << "starved: silence, not a repeat";
    // The 11 frames of filler silence do not count as played.
    EXPECT_EQ(m.stream_played(s), 199u);

    ASSERT_TRUE(m.feed_stream(s, pcm_block(1000, 10)).ok());
    // A restart drops what was queued, including the block just fed.
    m.restart_stream(s);
    EXPECT_EQ(m.stream_queued(s), 0u);
    m.close_stream(s);
    EXPECT_FALSE(m.feed_stream(s, pcm_block(0, 10)).ok());
}

// A stream that is fed but never pulled must not grow without bound.
TEST(Mixer, UnpulledStreamKeepsOnlyTheNewestAudio)
{
    Mixer m;
    auto dec = StreamDecoder::create(AudioFormat { AudioCodec::PcmLittleEndian, 0, false, false });
    ASSERT_TRUE(dec.ok());
    StreamId s = m.open_stream(std::move(*dec));
    // 5512.5 Hz bytes, eight output frames each: 20 s of audio without a pull.
    std::vector<uint8_t> block(5513, 0x80);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(m.feed_stream(s, block).ok());
    EXPECT_LE(m.stream_queued(s), engine::limits::kMaxStreamBufferedFrames);
    // Trimming may leave the queue at most one block short of the cap, so dropping everything on
    // overflow would fail here.
    EXPECT_GE(m.stream_queued(s), engine::limits::kMaxStreamBufferedFrames - 5513 * 8);
}

} // namespace
