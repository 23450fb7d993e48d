// Decoding every SWF sound format to 44.1 kHz stereo: PCM layouts, our ADPCM
// against hand-worked codes, an encoder and libavcodec's own SWF ADPCM
// decoder, the resampler's lengths and values, MP3/Nellymoser/Speex on
// encoded tones, MP3 streams split across blocks, and hostile data.
#include "Encoders.h"

#include "engine/Limits.h"
#include "engine/media/Adpcm.h"
#include "engine/media/Resampler.h"
#include "engine/media/SoundDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace engine::media;
using media_test::Bytes;

namespace {

// Rate codes 0 to 3 are expected to give 5512.5, 11025, 22050 and 44100 Hz in the PCM, ADPCM and
// MP3 tests. The Speex and 8k/16k Nellymoser cases pass 0 although their tones are encoded at
// 16000 or 8000 Hz.
AudioFormat fmt(AudioCodec codec, uint8_t rate_code, bool is16, bool stereo)
{
    return AudioFormat { codec, rate_code, is16, stereo };
}

// Decoded samples are interleaved stereo, so frame i has its left value at i * 2 and its right
// value at i * 2 + 1.
std::vector<int16_t> left(const DecodedSound& s)
{
    std::vector<int16_t> out;
    for (std::size_t i = 0; i < s.frames(); ++i)
        out.push_back(s.samples[i * 2]);
    return out;
}

// Sign changes per second of one channel over [from, to) frames at 44.1 kHz.
double tone_hz(const std::vector<int16_t>& mono, std::size_t from, std::size_t to)
{
    // Zero counts as positive here, so a run of digital silence adds no crossings.
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if ((mono[i - 1] < 0) != (mono[i] < 0)) ++crossings;
    // A sine crosses zero twice per cycle. Over 11025 frames (0.25 s) a 440 Hz tone gives about
    // 220 crossings: 220 / 2 / 0.25 = 440.
    return crossings / 2.0 / (double(to - from) / kOutputRate);
}

// For a sine the result is its peak divided by the square root of 2, which is what the tone tests
// compare against. The range must not be empty, since its length is the divisor.
double rms(const std::vector<int16_t>& mono, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(mono[i]) * mono[i];
    return std::sqrt(sum / double(to - from));
}

// --- PCM ------------------------------------------------------------------

struct PcmCase {
    const char* name;
    AudioFormat format;
    // Counted per channel: the 8-bit stereo case declares 2 samples for 4 bytes.
    uint32_t sample_count;
    Bytes data;
    std::vector<int16_t> expected; // 44.1 kHz stereo
};

TEST(AudioDecode, PcmLayouts)
{
    // The 8-bit expectations follow (byte - 128) * 256, so 0xFF gives 127 * 256 = 32512 and never
    // reaches 32767. Mono values appear twice because the output is stereo. In the 22 kHz case
    // 0x80 and 0x90 become 0 and 4096, with 2048 interpolated between them and the last value held
    // for one more frame.
    const PcmCase cases[] = {
        { "8-bit mono is unsigned", fmt(AudioCodec::PcmLittleEndian, 3, false, false), 3,
            { 0x00, 0x80, 0xFF }, { -32768, -32768, 0, 0, 32512, 32512 } },
        { "8-bit stereo", fmt(AudioCodec::PcmLittleEndian, 3, false, true), 2, { 0x80, 0x00, 0xC0, 0xFF },
            { 0, -32768, 16384, 32512 } },
        { "16-bit mono little-endian", fmt(AudioCodec::PcmLittleEndian, 3, true, false), 2,
            { 0x01, 0x80, 0xFF, 0x7F }, { -32767, -32767, 32767, 32767 } },
        { "16-bit stereo native-endian reads as little-endian",
            fmt(AudioCodec::PcmNativeEndian, 3, true, true), 1, { 0x34, 0x12, 0xFE, 0xFF }, { 0x1234, -2 } },
        { "odd trailing byte is dropped", fmt(AudioCodec::PcmLittleEndian, 3, true, false), 2,
            { 0x05, 0x00, 0x07 }, { 5, 5 } },
        { "sample count cuts longer data", fmt(AudioCodec::PcmLittleEndian, 3, false, false), 1,
            { 0x90, 0x10 }, { 4096, 4096 } },
        { "no samples declared", fmt(AudioCodec::PcmLittleEndian, 3, false, false), 0, { 0x90, 0x10 }, {} },
        { "8-bit mono at 22 kHz doubles", fmt(AudioCodec::PcmLittleEndian, 2, false, false), 2,
            { 0x80, 0x90 }, { 0, 0, 2048, 2048, 4096, 4096, 4096, 4096 } },
    };
    for (const PcmCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = decode_sound(c.format, c.sample_count, c.data);
        // The assertion must come before the next line, which dereferences the result.
        ASSERT_TRUE(r.ok()) << r.error().to_string();
        EXPECT_EQ(r->samples, c.expected);
    }
}

// --- resampler ------------------------------------------------------------

TEST(AudioDecode, ResamplerSwfRatesAreExactMultiples)
{
    struct Case {
        double rate;
        int factor;
    };
    for (Case c : { Case { 5512.5, 8 }, Case { 11025, 4 }, Case { 22050, 2 }, Case { 44100, 1 } }) {
        SCOPED_TRACE(c.rate);
        // A ramp 0, 800, 1600 (mono): interpolated points in between, last held.
        const int16_t in[] = { 0, 800, 1600 };
        Resampler rs(c.rate, 1);
        std::vector<int16_t> out;
        // The split after the second sample puts the step from 800 to 1600 across two calls, so
        // the resampler has to remember its last input sample.
        rs.push(in, 2, out);
        rs.push(in + 2, 1, out);
        // Points after the last sample have no right-hand neighbour, so the held tail is complete
        // only after finish().
        rs.finish(out);
        ASSERT_EQ(out.size(), std::size_t(3 * c.factor * 2));
        for (int i = 0; i < 3 * c.factor; ++i) {
            // With factor 8, output 3 is 3 * 800 / 8 = 300. Output 17 would be 1700 and is capped
            // at the held 1600. 800 divides evenly by each factor, so the comparison can be exact.
            const int expected = std::min(i * 800 / c.factor, 1600);
            EXPECT_EQ(out[std::size_t(i) * 2], expected) << i;
            EXPECT_EQ(out[std::size_t(i) * 2 + 1], expected) << i;
        }
    }
}

TEST(AudioDecode, ResamplerOtherRatesKeepLengthAndContinuity)
{
    for (double rate : { 8000.0, 16000.0, 48000.0 }) {
        SCOPED_TRACE(rate);
        std::vector<int16_t> ramp; // stereo: right is the negated left
        // The ramp ends at 9990 and -9990, well inside the 16-bit range, so clamping plays no part
        // in the result.
        for (int i = 0; i < 1000; ++i) {
            ramp.push_back(int16_t(i * 10));
            ramp.push_back(int16_t(-i * 10));
        }
        // Fed in uneven pieces: the phase must carry across calls.
        Resampler rs(rate, 2);
        std::vector<int16_t> out;
        std::size_t at = 0;
        // The pieces add up to the 1000 input frames. The first holds a single frame, which leaves
        // nothing to interpolate towards until the next push.
        for (std::size_t piece : { 1u, 7u, 300u, 692u }) {
            rs.push(ramp.data() + at * 2, piece, out);
            at += piece;
        }
        rs.finish(out);
        // At 8000 Hz this is 5512.5 frames and at 48000 Hz 918.75. The exact length is fractional,
        // hence the tolerance of one frame.
        const double expected = 1000 * kOutputRate / rate;
        EXPECT_NEAR(double(out.size() / 2), expected, 1.0);
        for (std::size_t i = 1; i < out.size() / 2; ++i) {
            // The input only rises, so any step back in the output means the position was lost or
            // repeated at a piece boundary.
            ASSERT_GE(out[i * 2], out[i * 2 - 2]) << i;
            // The channels are exact negatives at the input. Rounding of interpolated values may
            // separate them by one unit, but not more.
            ASSERT_LE(std::abs(out[i * 2 + 1] + out[i * 2]), 1) << i;
        }
        // The final left value must be the last input sample, 999 * 10, held to the end.
        EXPECT_EQ(out[out.size() - 2], 9990);
    }
}

// --- ADPCM ----------------------------------------------------------------

// MSB-first bit writer for hand-made ADPCM data.
class BitWriter {
public:
    // Writes the low bits of value, highest first; bits above the given width are ignored. put(2,
    // 2) on an empty writer gives the byte 0x80.
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            // A new byte starts as zero and bits are only ever set, so the unused end of the last
            // byte stays zero padding.
            if (m_bit == 0) m_bytes.push_back(0);
            if ((value >> i) & 1) m_bytes.back() |= uint8_t(0x80 >> m_bit);
            m_bit = (m_bit + 1) & 7;
        }
    }
    Bytes bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
    // Next free position in the last byte, counted from its top bit. Zero means the next bit needs
    // a new byte.
    int m_bit = 0;
};

TEST(AudioDecode, AdpcmHandWorkedCodes)
{
    // 4-bit codes from sample 0, index 0 (step 7):
    //   0111: +7>>3 +7 +3 +1 = 11, index 8 (step 16)
    //   1100: -(16>>3 + 16) = -18 -> -7, index 10 (step 19)
    //   0000: +19>>3 = 2 -> -5, index 9
    BitWriter w;
    // The stream opens with two bits holding the code size minus 2. Each packet then starts with a
    // 16-bit sample and a 6-bit step index.
    w.put(2, 2); // 4-bit codes
    w.put(0, 16);
    w.put(0, 6);
    for (uint32_t code : { 7u, 12u, 0u })
        w.put(code, 4);
    std::vector<int16_t> out;
    // The limit of 4 includes the sample stored in the header, so only three codes are read. The
    // stream has 2 + 22 + 12 = 36 bits, which leaves four padding bits in the fifth byte.
    AdpcmResult r = decode_adpcm(w.bytes(), 1, out, 4);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(out, (std::vector<int16_t> { 0, 11, -7, -5 }));
    // Without a count the last byte's four padding bits read as one more code.
    out.clear();
    decode_adpcm(w.bytes(), 1, out, SIZE_MAX);
    EXPECT_EQ(out.size(), 5u);

    // 2-bit, stereo, starting high: codes interleave left, right; samples clamp.
    BitWriter s;
    s.put(0, 2);
    // Each channel has its own 16-bit sample and 6-bit index, left before right, and both headers
    // come before the first code.
    s.put(uint16_t(32760), 16);
    s.put(88, 6);
    s.put(uint16_t(-32760), 16);
    s.put(88, 6);
    s.put(1, 2); // left: + (32767>>1) + 32767 -> clamps at 32767
    s.put(3, 2); // right: - the same -> clamps at -32768
    out.clear();
    // The limit counts samples per channel, so 2 yields four values. Without it the six padding
    // bits would supply another pair of codes.
    r = decode_adpcm(s.bytes(), 2, out, 2);
    EXPECT_EQ(out, (std::vector<int16_t> { 32760, -32760, 32767, -32768 }));
}

// An encoder for the same format, to check a round trip per code size.
Bytes encode_adpcm(const std::vector<int16_t>& mono, int bits)
{
    BitWriter w;
    w.put(uint32_t(bits - 2), 2);
    // The index adjustments depend on the code size, so the encoder takes the decoder's own table
    // instead of a copy.
    const int8_t* index_table = adpcm_index_table(bits);
    int pred = 0, index = 0;
    for (std::size_t i = 0; i < mono.size(); ++i) {
        // Every 4096th sample starts a packet: it is stored as is in the header and the next 4095
        // samples become codes. This also resets the prediction, so errors do not pass from one
        // packet to the next.
        if (i % 4096 == 0) {
            pred = mono[i];
            // The clamped index has to be used for the encoder's own next step too. The decoder
            // sees only the header value, and a difference would make the two drift apart.
            index = std::min(index, 63); // the header holds 6 bits
            w.put(uint16_t(int16_t(pred)), 16);
            w.put(uint32_t(index), 6);
            continue;
        }
        const uint32_t sign = 1u << (bits - 1);
        int diff = mono[i] - pred;
        uint32_t code = diff < 0 ? sign : 0;
        diff = std::abs(diff);
        int step = kAdpcmStepTable[index];
        // The decoder adds this small part of the step even for a zero code, so the encoder has to
        // count it too.
        int delta = step >> (bits - 1);
        // Picks magnitude bits greedily, halving the step each time. With 4 bits, step 7 and diff
        // 11: 11 >= 7 leaves 4, 4 >= 3 leaves 1, 1 >= 1 leaves 0. The code is 7 and delta is 0 + 7
        // + 3 + 1 = 11, as in the hand-worked test.
        for (uint32_t mask = sign >> 1; mask; mask >>= 1) {
            if (diff >= step) {
                code |= mask;
                diff -= step;
                delta += step;
            }
            step >>= 1;
        }
        // Predicts from the reconstructed value, as the decoder will, and not from the true
        // sample. Each code thus corrects the error left by earlier ones instead of adding to it.
        pred = std::clamp(pred + ((code & sign) ? -delta : delta), -32768, 32767);
        // The table is indexed by the magnitude bits alone, with the sign masked off. The clamp
        // keeps the index within the step table's 0 to 88.
        index = std::clamp(index + index_table[code & (sign - 1)], 0, 88);
        w.put(code, bits);
    }
    return w.bytes();
}

TEST(AudioDecode, AdpcmRoundTripPerCodeSize)
{
    // 5000 samples: a full packet and a partial one.
    const std::vector<int16_t> tone = media_test::sine(440, 22050, 5000, 1);
    // Indexed directly by the code size, so the entries for 0 and 1 are placeholders.
    const double max_error[] = { 0, 0, 1200, 700, 350, 150 }; // by code size
    for (int bits = 2; bits <= 5; ++bits) {
        SCOPED_TRACE(bits);
        auto r = decode_sound(fmt(AudioCodec::Adpcm, 2, true, false), 5000, encode_adpcm(tone, bits));
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r->complete);
        // Rate code 2 is 22050 Hz, so each of the 5000 input samples gives two output frames.
        ASSERT_EQ(r->frames(), 10000u);
        // From sample 100 on: the step adapts from its smallest size first.
        double worst = 0;
        // Input sample i lands on output frame 2 * i, whose left value is at index 4 * i. The
        // frames between are interpolated and are not compared.
        for (std::size_t i = 100; i < 5000; ++i)
            worst = std::max(worst, std::abs(double(r->samples[i * 4]) - tone[i]));
        EXPECT_LT(worst, max_error[bits]);
        // Each packet restarts from its stored sample.
        EXPECT_EQ(r->samples[4096 * 4], tone[4096]);
    }
}

// libavcodec has its own SWF ADPCM decoder: on arbitrary code streams (any
// bits are valid codes) both must give the same samples.
TEST(AudioDecode, AdpcmMatchesLibavcodecOnRandomStreams)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_SWF);
    if (!codec) GTEST_SKIP() << "this libavcodec has no adpcm_swf decoder";
    // A fixed seed gives the same streams on each run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    for (int channels = 1; channels <= 2; ++channels) {
        for (int bits = 2; bits <= 5; ++bits) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << bits << " bits");
            // 900 bytes per channel and code bit make about 7200 codes per channel. That is more
            // than one packet, so a header in the middle of the stream is read as well.
            Bytes data(std::size_t(900 * channels * bits));
            for (uint8_t& b : data)
                b = uint8_t(rng());
            // Only the top two bits are forced, to select the code size under test. The rest of
            // the first byte stays random and belongs to the first stored sample.
            data[0] = uint8_t((data[0] & 0x3F) | ((bits - 2) << 6));

            std::vector<int16_t> ours;
            decode_adpcm(data, channels, ours, SIZE_MAX);

            AVCodecContext* ctx = avcodec_alloc_context3(codec);
            ctx->sample_rate = 22050;
            av_channel_layout_default(&ctx->ch_layout, channels);
            ASSERT_GE(avcodec_open2(ctx, codec, nullptr), 0);
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            // libavcodec requires zeroed padding after packet data, which av_new_packet allocates.
            // That is why the bytes are copied in instead of pointing the packet at the vector.
            av_new_packet(pkt, int(data.size()));
            std::copy(data.begin(), data.end(), pkt->data);
            ASSERT_GE(avcodec_send_packet(ctx, pkt), 0);
            std::vector<int16_t> theirs;
            while (avcodec_receive_frame(ctx, frame) == 0) {
                // This format is interleaved, so data[0] holds all channels in the same order as
                // our output. A planar format would need a different copy below.
                ASSERT_EQ(frame->format, AV_SAMPLE_FMT_S16);
                auto* s = reinterpret_cast<const int16_t*>(frame->data[0]);
                theirs.insert(theirs.end(), s, s + frame->nb_samples * channels);
            }
            av_frame_free(&frame);
            av_packet_free(&pkt);
            avcodec_free_context(&ctx);
            // Makes sure the reference decoder got past the first packet, so that the comparison
            // really covers a packet boundary.
            ASSERT_GT(theirs.size(), 4096u * std::size_t(channels));
            // Comparing whole vectors checks the lengths too, so both decoders must also stop at
            // the same point in the leftover bits.
            EXPECT_EQ(ours, theirs);
        }
    }
}

// --- libavcodec codecs on encoded tones -----------------------------------

struct ToneCase {
    const char* encoder;
    AudioFormat format;
    // The rate the tone is made and encoded at. It is kept apart from the rate code because some
    // of these codecs have a rate that the code does not express.
    int encode_rate;
    double hz;
};

TEST(AudioDecode, EncodedTonesDecodeToTheTone)
{
    const ToneCase cases[] = {
        { "libmp3lame", fmt(AudioCodec::Mp3, 3, true, false), 44100, 440 },
        { "libmp3lame", fmt(AudioCodec::Mp3, 2, true, true), 22050, 660 },
        { "libmp3lame", fmt(AudioCodec::Mp3, 1, true, false), 11025, 300 },
        // (libavcodec's Nellymoser encoder loses pure tones above ~800 Hz.)
        { "nellymoser", fmt(AudioCodec::Nellymoser16k, 0, true, false), 16000, 440 },
        { "nellymoser", fmt(AudioCodec::Nellymoser8k, 0, true, false), 8000, 300 },
        { "nellymoser", fmt(AudioCodec::Nellymoser, 2, true, false), 22050, 500 },
        { "libspeex", fmt(AudioCodec::Speex, 0, true, false), 16000, 400 },
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.encoder << " " << audio_codec_name(c.format.codec) << " " << c.encode_rate);
        // A missing decoder fails the test, while a missing encoder further down only skips the
        // case: the engine needs the first, and only the test needs the second.
        if (!codec_available(c.format.codec)) {
            ADD_FAILURE() << "decoder missing";
            continue;
        }
        const int channels = codec_channels(c.format);
        const std::size_t frames = std::size_t(c.encode_rate) / 2; // half a second
        auto packets = media_test::encode_audio(
            c.encoder, c.encode_rate, channels, media_test::sine(c.hz, c.encode_rate, frames, channels));
        if (!packets) {
            std::cout << "skipping: no " << c.encoder << " encoder in this build\n";
            continue;
        }
        Bytes data = media_test::concat(*packets);
        // MP3 sound data starts with a 16-bit little-endian SeekSamples field that the encoder
        // does not write. Zero skips nothing.
        if (c.format.codec == AudioCodec::Mp3) data.insert(data.begin(), { 0, 0 }); // SeekSamples
        auto r = decode_sound(c.format, uint32_t(frames), data);
        ASSERT_TRUE(r.ok()) << r.error().to_string();
        // The sample count is in frames at the codec's rate. For the 8000 Hz case 4000 frames must
        // become 22050.
        EXPECT_NEAR(double(r->frames()), double(frames) * kOutputRate / c.encode_rate, 2.0);
        // Judge the middle half: codecs ramp in and out at the edges.
        const std::vector<int16_t> l = left(*r);
        const std::size_t from = l.size() / 4, to = l.size() * 3 / 4;
        EXPECT_NEAR(tone_hz(l, from, to), c.hz, c.hz * 0.05);
        // A peak of 12000 gives an RMS of about 8485. The tolerance of 3000 leaves room for lossy
        // coding but still catches silence or a wrong scale.
        EXPECT_NEAR(rms(l, from, to), 12000 / std::sqrt(2.0), 12000 * 0.25);
        if (channels == 2) {
            std::vector<int16_t> right;
            for (std::size_t i = from; i < to; ++i)
                right.push_back(r->samples[i * 2 + 1]);
            // The right channel is expected at half the left's level, about 4243. A decoder that
            // copied left into right would give about 8485 and fail.
            EXPECT_NEAR(rms(right, 0, right.size()), 6000 / std::sqrt(2.0), 6000 * 0.25);
        }
    }
}

// Returns the bare MP3 stream without a SeekSamples field, which callers add themselves, or
// nullopt if there is no encoder.
std::optional<Bytes> mp3_tone(int rate, std::size_t frames)
{
    auto packets = media_test::encode_audio("libmp3lame", rate, 1, media_test::sine(440, rate, frames, 1));
    if (!packets) return std::nullopt;
    return media_test::concat(*packets);
}

TEST(AudioDecode, Mp3SeekSamplesSkipTheStart)
{
    auto mp3 = mp3_tone(44100, 8000);
    if (!mp3) GTEST_SKIP() << "no MP3 encoder in this build";
    const AudioFormat f = fmt(AudioCodec::Mp3, 3, true, false);
    Bytes plain = *mp3, skipped = *mp3;
    plain.insert(plain.begin(), { 0, 0 });
    skipped.insert(skipped.begin(), { 0xE8, 0x03 }); // 1000
    auto a = decode_sound(f, 6000, plain);
    // The encoded sound is longer than 6000 + 1000 samples, so even after the skip there is enough
    // audio to fill the declared count.
    auto b = decode_sound(f, 6000, skipped);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_EQ(a->frames(), 6000u);
    ASSERT_EQ(b->frames(), 6000u);
    // Frame i of the skipped sound is frame i + 1000 of the plain one. The plain sound has 6000
    // frames, so only the first 5000 have a partner.
    for (std::size_t i = 0; i < 5000; ++i)
        ASSERT_EQ(b->samples[i * 2], a->samples[(i + 1000) * 2]) << i;
    // A negative seek is treated as none.
    Bytes negative = *mp3;
    // Little-endian 0x8000, which is -32768 as a signed 16-bit value.
    negative.insert(negative.begin(), { 0x00, 0x80 });
    auto c = decode_sound(f, 6000, negative);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->samples, a->samples);
}

// Movies store the encoder's delay as SeekSamples (1661 is common); skipping
// it must put the sound's first sample first. Here: 2000 samples of silence,
// then a loud tone, so the onset has to land at frame 2000.
TEST(AudioDecode, Mp3SeekSamplesRemoveTheEncoderDelay)
{
    auto delay = media_test::encoder_delay("libmp3lame", 44100, 1);
    if (!delay) GTEST_SKIP() << "no MP3 encoder in this build";
    std::vector<int16_t> input(2000, 0);
    const std::vector<int16_t> tone = media_test::sine(1000, 44100, 20000, 1, 20000);
    input.insert(input.end(), tone.begin(), tone.end());
    auto packets = media_test::encode_audio("libmp3lame", 44100, 1, input);
    // Asserts instead of skipping, because the delay measured above already showed that the
    // encoder is there.
    ASSERT_TRUE(packets);
    // Low byte first, as the SeekSamples field is stored.
    Bytes data = { uint8_t(*delay & 0xFF), uint8_t(*delay >> 8) };
    const Bytes mp3 = media_test::concat(*packets);
    data.insert(data.end(), mp3.begin(), mp3.end());
    auto r = decode_sound(fmt(AudioCodec::Mp3, 3, true, false), uint32_t(input.size()), data);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->frames(), input.size());
    std::size_t onset = 0;
    // The threshold ignores the faint ripple a lossy codec can leave in the silence before a loud
    // onset. The loop stops at the end if no tone is found, and the check below then fails.
    while (onset < r->frames() && std::abs(r->samples[onset * 2]) < 3000)
        ++onset;
    EXPECT_NEAR(double(onset), 2000.0, 6.0);
}

TEST(AudioDecode, Mp3FileSkipsId3Tags)
{
    auto mp3 = mp3_tone(22050, 4000);
    if (!mp3) GTEST_SKIP() << "no MP3 encoder in this build";
    auto bare = decode_mp3_file(*mp3);
    ASSERT_TRUE(bare.ok());
    // 4000 samples at 22050 Hz double to 8000 frames. The file decoder gets no sample count, so
    // the encoder's delay and padding make the result longer.
    ASSERT_GT(bare->frames(), 8000u);

    // ID3v2 of 300 bytes (size in 7-bit bytes: 2 * 128 + 44) whose body
    // holds a false frame sync, and an ID3v1 tag at the end.
    Bytes tagged = { 'I', 'D', '3', 3, 0, 0, 0, 0, 2, 44 };
    // Bytes alternate 0xFF, 0xFB, which looks like a frame header at every even offset. A decoder
    // that searched for a sync instead of skipping the tag by its size would start in here.
    for (int i = 0; i < 300; ++i)
        tagged.push_back(i % 2 ? 0xFB : 0xFF);
    tagged.insert(tagged.end(), mp3->begin(), mp3->end());
    Bytes id3v1(128, 0xFF);
    id3v1[0] = 'T', id3v1[1] = 'A', id3v1[2] = 'G';
    tagged.insert(tagged.end(), id3v1.begin(), id3v1.end());
    auto r = decode_mp3_file(tagged);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->samples, bare->samples);

    // The second input declares a tag of 0x0FFFFFFF bytes in a ten-byte file, so the size has to
    // be checked against the data. All three are expected to give an empty sound and no error.
    for (const Bytes& hostile :
        { Bytes {}, Bytes { 'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F }, Bytes(1000, 0xFF) }) {
        auto h = decode_mp3_file(hostile);
        ASSERT_TRUE(h.ok());
        EXPECT_EQ(h->frames(), 0u);
    }
}

// Stream blocks cut MP3 data anywhere; decoding across blocks must give the
// same audio as decoding the whole, and the first block's seek applies.
TEST(AudioDecode, Mp3StreamAcrossBlocksMatchesWholeSound)
{
    auto mp3 = mp3_tone(22050, 11025);
    if (!mp3) GTEST_SKIP() << "no MP3 encoder in this build";
    const AudioFormat f = fmt(AudioCodec::Mp3, 2, true, false);
    Bytes whole = *mp3;
    whole.insert(whole.begin(), { 0x10, 0x00 }); // skip 16
    auto ref = decode_sound(f, 11025, whole);
    ASSERT_TRUE(ref.ok());

    auto stream = StreamDecoder::create(f);
    ASSERT_TRUE(stream.ok());
    std::vector<int16_t> out;
    std::size_t at = 0;
    // Alternating two sizes moves the cuts around, so they fall at varying places within headers
    // and frame bodies.
    std::size_t piece = 317; // not a frame size
    while (at < mp3->size()) {
        const std::size_t n = std::min(piece, mp3->size() - at);
        // Each block repeats the seek of 16, but only the first may use it. Applying it again
        // would drop 16 samples at a later block and break the match with the whole sound.
        Bytes block = { 0x00, 0x00, 0x10, 0x00 }; // SampleCount (unused), SeekSamples 16
        block.insert(block.end(), mp3->begin() + std::ptrdiff_t(at), mp3->begin() + std::ptrdiff_t(at + n));
        EXPECT_TRUE((*stream)->push_block(block, out).ok());
        at += n;
        piece = piece == 317 ? 1201 : 317;
    }
    // The whole sound has 22050 frames, but a stream may still hold back its tail. Only the first
    // 20000 frames are therefore required and compared.
    ASSERT_GT(out.size(), 20000u * 2);
    for (std::size_t i = 0; i < 20000 * 2; ++i)
        ASSERT_EQ(out[i], ref->samples[i]) << i;

    // After restart() the next block starts afresh, with its own seek.
    (*stream)->restart();
    std::vector<int16_t> again;
    Bytes block = { 0x00, 0x00, 0x10, 0x00 };
    block.insert(block.end(), mp3->begin(), mp3->end());
    ASSERT_TRUE((*stream)->push_block(block, again).ok());
    ASSERT_GE(again.size(), 20000u * 2);
    EXPECT_TRUE(std::equal(again.begin(), again.begin() + 40000, ref->samples.begin()));
}

TEST(AudioDecode, StreamBlocksOfPcmAndAdpcmJoinUp)
{
    // Each ADPCM block carries its own code size and packet headers.
    const std::vector<int16_t> tone = media_test::sine(300, 11025, 2000, 1);
    // The second argument is the number of samples per block. It keeps padding bits at the end of
    // an ADPCM block from being read as further samples.
    auto stream = StreamDecoder::create(fmt(AudioCodec::Adpcm, 1, true, false), 500);
    ASSERT_TRUE(stream.ok());
    std::vector<int16_t> out;
    for (std::size_t b = 0; b < 4; ++b) {
        std::vector<int16_t> part(
            tone.begin() + std::ptrdiff_t(b * 500), tone.begin() + std::ptrdiff_t(b * 500 + 500));
        ASSERT_TRUE((*stream)->push_block(encode_adpcm(part, 4), out).ok());
    }
    // 11025 Hz: four output frames per input sample; the last one waits for more input.
    EXPECT_EQ(out.size() / 2, (2000u - 1) * 4);
    // Sample b * 500 becomes frame b * 500 * 4, and its left value sits at twice that: block 1
    // starts at index 4000. These are stored header samples, so the match is exact.
    for (std::size_t b = 0; b < 4; ++b)
        EXPECT_EQ(out[b * 500 * 4 * 2], tone[b * 500]) << "block " << b << " starts at its stored sample";
}

// --- hostile input ---------------------------------------------------------

TEST(AudioDecode, HostileDataNeverCrashesAndStaysBounded)
{
    std::mt19937 rng(11);
    Bytes garbage(3000);
    for (uint8_t& b : garbage)
        b = uint8_t(rng());
    Bytes mp3_garbage = garbage;
    // A plausible MP3 frame sync in the middle of garbage.
    mp3_garbage[100] = 0xFF, mp3_garbage[101] = 0xFB, mp3_garbage[102] = 0x90;
    auto mp3 = mp3_tone(44100, 5000);
    Bytes cut_mp3 = mp3
        ? Bytes(mp3->begin(), mp3->begin() + std::min<std::ptrdiff_t>(500, std::ptrdiff_t(mp3->size())))
        : garbage;
    // The two zero bytes serve as SeekSamples, so the truncated MP3 frames are reached when this
    // input is decoded as a whole sound.
    cut_mp3.insert(cut_mp3.begin(), { 0, 0 });

    const AudioCodec codecs[] = { AudioCodec::PcmNativeEndian, AudioCodec::Adpcm, AudioCodec::Mp3,
        AudioCodec::PcmLittleEndian, AudioCodec::Nellymoser16k, AudioCodec::Nellymoser8k,
        AudioCodec::Nellymoser, AudioCodec::Speex };
    const std::vector<Bytes> inputs = { {}, { 0x42 }, { 0xFF, 0xFB }, garbage, mp3_garbage, cut_mp3,
        Bytes(7, 0xFF), Bytes(64 * 3 + 5, 0x00) };
    for (AudioCodec codec : codecs) {
        for (bool stereo : { false, true }) {
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                SCOPED_TRACE(
                    testing::Message() << audio_codec_name(codec) << " stereo " << stereo << " input " << i);
                const AudioFormat f = fmt(codec, 1, true, stereo);
                // The largest count would overflow 32 bits once multiplied by the resampling
                // factor, and it leaves the frame limit as the only useful bound.
                for (uint32_t count : { 0u, 100u, 0xFFFFFFFFu }) {
                    auto r = decode_sound(f, count, inputs[i]);
                    ASSERT_TRUE(r.ok()) << r.error().to_string();
                    // At 11025 Hz this is 4, so a count of 100 may give at most 408 frames. The
                    // extra 8 allows for rounding and the resampler's tail.
                    const double per_sample = kOutputRate / codec_rate(f);
                    EXPECT_LE(double(r->frames()),
                        std::min(
                            double(count) * per_sample + 8, double(engine::limits::kMaxDecodedSoundFrames)));
                }
                auto s = StreamDecoder::create(f);
                ASSERT_TRUE(s.ok());
                std::vector<int16_t> out;
                // Repeating the block makes the decoder go on from whatever state the bad data
                // left behind. Whether a push reports an error does not matter here.
                for (int rep = 0; rep < 3; ++rep)
                    (void)(*s)->push_block(inputs[i], out);
                // Output must consist of whole stereo frames even when a push fails partway.
                EXPECT_EQ(out.size() % 2, 0u);
            }
        }
    }
    // Unknown format numbers are refused, not guessed.
    auto r = decode_sound(fmt(AudioCodec(9), 3, true, false), 10, garbage);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, engine::ErrorKind::Unsupported);
}

// Valid data with bytes overwritten: the decoders meet broken frames in the
// middle of good ones, whole and as stream blocks.
TEST(AudioDecode, DamagedEncodedDataNeverCrashes)
{
    struct Source {
        const char* encoder;
        AudioFormat format;
        int rate;
    };
    const Source sources[] = {
        { "libmp3lame", fmt(AudioCodec::Mp3, 2, true, true), 22050 },
        { "nellymoser", fmt(AudioCodec::Nellymoser16k, 0, true, false), 16000 },
        { "libspeex", fmt(AudioCodec::Speex, 0, true, false), 16000 },
        { "adpcm", fmt(AudioCodec::Adpcm, 1, true, false), 11025 },
    };
    std::mt19937 rng(19);
    for (const Source& src : sources) {
        SCOPED_TRACE(src.encoder);
        const int channels = codec_channels(src.format);
        const std::vector<int16_t> tone
            = media_test::sine(440, src.rate, std::size_t(src.rate) / 4, channels);
        Bytes data;
        if (src.format.codec == AudioCodec::Adpcm) {
            data = encode_adpcm(tone, 4);
        } else {
            auto packets = media_test::encode_audio(src.encoder, src.rate, channels, tone);
            // Sources without an encoder are skipped, but ADPCM uses the local encoder and always
            // runs.
            if (!packets) continue;
            data = media_test::concat(*packets);
        }
        for (int variant = 0; variant < 12; ++variant) {
            Bytes damaged = data;
            // Damage grows from one overwritten byte in the first variant to 34 in the last. A
            // position may be hit twice.
            for (int k = 0; k < 1 + variant * 3; ++k)
                damaged[rng() % damaged.size()] = uint8_t(rng());
            // A random seek may be negative or longer than the sound, so damage to this field is
            // covered too.
            if (src.format.codec == AudioCodec::Mp3)
                damaged.insert(damaged.begin(), { uint8_t(rng()), uint8_t(rng()) });
            auto r = decode_sound(src.format, uint32_t(tone.size()), damaged);
            // Broken frames must not turn into an error: whatever could be decoded is still
            // returned as a sound.
            ASSERT_TRUE(r.ok());
            EXPECT_LE(double(r->frames()), double(tone.size()) * kOutputRate / src.rate + 8);
            auto s = StreamDecoder::create(src.format);
            ASSERT_TRUE(s.ok());
            std::vector<int16_t> out;
            for (std::size_t at = 0; at < damaged.size(); at += 400) {
                Bytes block = { 0, 0, 0, 0 };
                block.insert(block.end(), damaged.begin() + std::ptrdiff_t(at),
                    damaged.begin() + std::ptrdiff_t(std::min(at + 400, damaged.size())));
                // Only MP3 blocks start with the four bytes of SampleCount and SeekSamples. For
                // the other codecs these would be read as audio data.
                if (src.format.codec != AudioCodec::Mp3) block.erase(block.begin(), block.begin() + 4);
                (void)(*s)->push_block(block, out);
            }
        }
    }
}

TEST(AudioDecode, TruncatedAdpcmKeepsWhatDecoded)
{
    const std::vector<int16_t> tone = media_test::sine(440, 44100, 4096 + 100, 1);
    Bytes data = encode_adpcm(tone, 3);
    // Cut inside the second packet's header: the first packet stays.
    const std::size_t first_packet_bits = 2 + 22 + 4095 * 3;
    // The first packet ends after 12309 bits. 12309 / 8 + 2 = 1540 bytes, or 12320 bits, which
    // leaves 11 of the second header's 22 bits.
    data.resize(first_packet_bits / 8 + 2);
    auto r = decode_sound(fmt(AudioCodec::Adpcm, 3, true, false), 4196, data);
    ASSERT_TRUE(r.ok());
    // The declared count of 4196 was not reached, so the sound is marked incomplete although
    // decoding succeeded.
    EXPECT_FALSE(r->complete);
    EXPECT_EQ(r->frames(), 4096u);
}

TEST(AudioDecode, LongSoundIsCutAtTheLimit)
{
    // 8-bit mono at 5512.5 Hz: one byte becomes eight output frames.
    const std::size_t limit = engine::limits::kMaxDecodedSoundFrames;
    // The 5000 extra bytes would add 40000 frames beyond the limit.
    Bytes data(limit / 8 + 5000, 0x90);
    auto r = decode_sound(fmt(AudioCodec::PcmLittleEndian, 0, false, false), uint32_t(data.size()), data);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->complete);
    EXPECT_EQ(r->frames(), limit);
    // Every input byte is 0x90, or 16 * 256 = 4096, and interpolation between equal values keeps
    // it. The last frame kept must therefore be real audio and not zero fill.
    EXPECT_EQ(r->samples.back(), 4096);
}

} // namespace
