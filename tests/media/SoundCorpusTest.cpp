// Sounds from the corpora: the ADPCM sound of conformance2/sound decodes to
// exactly the samples the original runtime played, and the DefineSounds of a
// few real movies (MP3, ADPCM, PCM) decode whole to their declared length
// without silence.
#include "engine/format/Movie.h"
#include "engine/media/Adpcm.h"
#include "engine/media/SoundDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace engine;

namespace {

const std::filesystem::path kShared = ZORVANE_SHARED_DIR;

std::vector<uint8_t> read_file(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

media::AudioFormat audio_format(const format::DefineSound& d)
{
    return media::AudioFormat { media::AudioCodec(uint8_t(d.format)), d.rate, d.is_16bit, d.stereo };
}

std::vector<format::DefineSound> sounds_of(const std::filesystem::path& movie)
{
    std::vector<uint8_t> bytes = read_file(movie);
    auto m = format::parse_movie(bytes);
    std::vector<format::DefineSound> out;
    if (!m.ok()) return out;
    for (const format::Tag& t : m->tags)
        if (auto* d = t.get<format::DefineSound>()) out.push_back(*d);
    return out;
}

TEST(SoundCorpus, AdpcmMatchesTheRecordedOutput)
{
    const auto dir = kShared / "conformance2" / "sound";
    if (!std::filesystem::exists(dir / "adpcm-4-2.swf")) GTEST_SKIP() << "corpus not found at " << dir;
    auto sounds = sounds_of(dir / "adpcm-4-2.swf");
    ASSERT_EQ(sounds.size(), 1u);
    const format::DefineSound& d = sounds[0];
    ASSERT_EQ(d.format, format::SoundFormat::Adpcm);
    std::vector<int16_t> native;
    media::AdpcmResult r = media::decode_adpcm(d.data, 1, native, d.sample_count);
    ASSERT_FALSE(r.truncated);
    ASSERT_EQ(native.size(), d.sample_count);

    // The capture is stereo at half the sound's 11025 Hz: frame k holds the
    // sound's sample 2k + 1 on both sides. Every one must match exactly.
    const std::vector<uint8_t> raw = read_file(dir / "adpcm-4-2.swf.1.0.raw");
    ASSERT_EQ(raw.size(), std::size_t(d.sample_count) * 2);
    std::size_t mismatched = 0;
    for (std::size_t k = 0; k < raw.size() / 4; ++k) {
        const int16_t l = int16_t(uint16_t(raw[4 * k] | raw[4 * k + 1] << 8));
        const int16_t rr = int16_t(uint16_t(raw[4 * k + 2] | raw[4 * k + 3] << 8));
        if (l != native[2 * k + 1] || rr != native[2 * k + 1]) ++mismatched;
    }
    EXPECT_EQ(mismatched, 0u) << "of " << raw.size() / 4 << " frames";

    // The sound no movie can play: no bytes, no samples, and an empty capture.
    auto empty = sounds_of(dir / "crash-0.5.3-no-samples.swf");
    ASSERT_EQ(empty.size(), 1u);
    auto e = media::decode_sound(audio_format(empty[0]), empty[0].sample_count, empty[0].data);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->frames(), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir / "crash-0.5.3-no-samples.swf.1.0.raw"), 0u);
}

// Sound.loadSound of an MP3 file: the runtime reports getDuration() = 1045
// for this one (sound_duration_position_props), 40 frames of 1152 samples.
TEST(SoundCorpus, LoadedMp3FileHasTheRuntimesDuration)
{
    const auto dir = kShared / "conformance" / "avm1";
    const char* files[]
        = { "sound_duration_position_props/sound.mp3", "sound_id3/id3.mp3", "sound_id3/noid3.mp3" };
    if (!std::filesystem::exists(dir / files[0])) GTEST_SKIP() << "corpus not found at " << dir;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        auto r = media::decode_mp3_file(read_file(dir / name));
        ASSERT_TRUE(r.ok()) << r.error().to_string();
        EXPECT_TRUE(r->complete);
        EXPECT_EQ(r->frames(), 46080u);
        EXPECT_EQ(std::lround(double(r->frames()) * 1000.0 / media::kOutputRate), 1045);
    }
}

TEST(SoundCorpus, RealMoviesSoundsDecodeWhole)
{
    const char* movies[] = {
        "realworld/shumway/examples/racing/race.swf", // MP3
        "realworld/gnash/testsuite/movies.all/zoomhenge.swf", // MP3
        "realworld/gameswf/tu-testbed/gameswf/samples/sound1.swf", // PCM and ADPCM
        "realworld/shumway/examples/audio/sound2.swf", // PCM
        "conformance/avm1/sound/test.swf", // MP3
    };
    int checked = 0;
    for (const char* rel : movies) {
        SCOPED_TRACE(rel);
        if (!std::filesystem::exists(kShared / rel)) {
            std::cout << "missing " << rel << "\n";
            continue;
        }
        auto sounds = sounds_of(kShared / rel);
        ASSERT_FALSE(sounds.empty());
        for (const format::DefineSound& d : sounds) {
            SCOPED_TRACE(d.id);
            const media::AudioFormat f = audio_format(d);
            auto r = media::decode_sound(f, d.sample_count, d.data);
            ASSERT_TRUE(r.ok()) << r.error().to_string();
            EXPECT_TRUE(r->complete);
            EXPECT_NEAR(double(r->frames()), d.sample_count * media::kOutputRate / media::codec_rate(f), 8.0);
            double sum = 0;
            const std::size_t from = r->frames() / 4, to = r->frames() * 3 / 4;
            for (std::size_t i = from; i < to; ++i)
                sum += double(r->samples[i * 2]) * r->samples[i * 2];
            EXPECT_GT(std::sqrt(sum / double(to - from)), 100.0) << "the middle of the sound is silent";
            ++checked;
        }
    }
    if (checked == 0) GTEST_SKIP() << "no corpus movies found under " << kShared;
}

} // namespace
