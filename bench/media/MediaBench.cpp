// Decoding and mixing speed: ADPCM, MP3 and PCM sounds to 44.1 kHz stereo,
// the mixer with envelopes and a stream, and H.263 video to RGBA.
// Figures are seconds of audio (or frames of video) per second of work.
#include "engine/media/Mixer.h"
#include "engine/media/SoundDecoder.h"
#include "engine/media/VideoDecoder.h"
#ifdef ZORVANE_BENCH_ENCODERS
#include "Encoders.h"
#endif

#include <benchmark/benchmark.h>

#include <random>

using namespace engine::media;

namespace {

std::vector<uint8_t> random_bytes(std::size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = uint8_t(rng());
    return v;
}

// 10 s of 4-bit ADPCM at 22050 Hz (any bits are valid codes).
void BM_DecodeAdpcm(benchmark::State& state)
{
    const uint32_t samples = 220500;
    std::vector<uint8_t> data = random_bytes(samples / 2 + 64, 1);
    data[0] = 0x80;
    for (auto _ : state) {
        auto r = decode_sound(AudioFormat { AudioCodec::Adpcm, 2, true, false }, samples, data);
        benchmark::DoNotOptimize(r->samples.data());
    }
    state.counters["audio_s/s"]
        = benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAdpcm)->Unit(benchmark::kMillisecond);

// 10 s of 8-bit PCM at 5512.5 Hz: mostly the resampler's eightfold output.
void BM_DecodePcm5k(benchmark::State& state)
{
    std::vector<uint8_t> data = random_bytes(55125, 2);
    for (auto _ : state) {
        auto r = decode_sound(AudioFormat { AudioCodec::PcmLittleEndian, 0, false, false }, 55125, data);
        benchmark::DoNotOptimize(r->samples.data());
    }
    state.counters["audio_s/s"]
        = benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodePcm5k)->Unit(benchmark::kMillisecond);

#ifdef ZORVANE_BENCH_ENCODERS
// 10 s of 128 kbit/s stereo MP3 at 44.1 kHz.
void BM_DecodeMp3(benchmark::State& state)
{
    auto packets
        = media_test::encode_audio("libmp3lame", 44100, 2, media_test::sine(440, 44100, 441000, 2), 128000);
    if (!packets) {
        state.SkipWithError("no MP3 encoder");
        return;
    }
    std::vector<uint8_t> data = { 0, 0 };
    for (auto& p : *packets)
        data.insert(data.end(), p.begin(), p.end());
    for (auto _ : state) {
        auto r = decode_sound(AudioFormat { AudioCodec::Mp3, 3, true, true }, 441000, data);
        benchmark::DoNotOptimize(r->samples.data());
    }
    state.counters["audio_s/s"]
        = benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);

// 30 frames of 320x240 Sorenson H.263 decoded to premultiplied RGBA.
void BM_DecodeH263(benchmark::State& state)
{
    std::vector<media_test::RgbImage> frames;
    std::mt19937 rng(5);
    for (int f = 0; f < 30; ++f) {
        media_test::RgbImage img { 320, 240, std::vector<uint8_t>(320 * 240 * 3) };
        for (std::size_t i = 0; i < img.rgb.size(); ++i)
            img.rgb[i] = uint8_t((i / 3 % 320 + std::size_t(f) * 4) ^ (i / 960));
        frames.push_back(std::move(img));
    }
    auto packets = media_test::encode_video("flv", frames);
    if (!packets) {
        state.SkipWithError("no flv encoder");
        return;
    }
    for (auto _ : state) {
        auto dec = VideoDecoder::create(VideoStreamInfo { 2, 320, 240, 0, false });
        for (auto& p : *packets)
            benchmark::DoNotOptimize((*dec)->decode(p).ok());
    }
    state.counters["frames/s"]
        = benchmark::Counter(30.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeH263)->Unit(benchmark::kMillisecond);
#endif

// Eight looping event sounds with envelopes under a panned group, plus a PCM
// stream, mixed in host-sized pulls of 1024 frames.
void BM_Mix(benchmark::State& state)
{
    auto sound = std::make_shared<DecodedSound>();
    std::vector<uint8_t> noise = random_bytes(44100 * 4, 3);
    sound->samples.assign(reinterpret_cast<const int16_t*>(noise.data()),
        reinterpret_cast<const int16_t*>(noise.data()) + noise.size() / 2);
    Mixer mixer;
    mixer.set_group_transform(1, SoundTransform::from_volume_pan(80, -30));
    PlayInfo info;
    info.loops = 1000;
    info.envelope = { { 0, 0, 32768 }, { 20000, 32768, 0 }, { 40000, 16000, 16000 } };
    for (int i = 0; i < 8; ++i)
        mixer.start(sound, uint64_t(i), info, 1);
    auto stream = StreamDecoder::create(AudioFormat { AudioCodec::PcmLittleEndian, 3, true, true });
    StreamId s = mixer.open_stream(std::move(*stream));
    std::vector<uint8_t> block = random_bytes(1024 * 4, 4);
    std::vector<int16_t> out(1024 * 2);
    for (auto _ : state) {
        (void)mixer.feed_stream(s, block);
        mixer.mix(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s/s"]
        = benchmark::Counter(1024.0 / 44100.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
