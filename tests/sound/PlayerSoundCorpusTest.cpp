// The corpus's sound movies played by the player and mixed as a host pulls
// them: the ADPCM event sound of frame 1 comes out sample for sample as the
// original runtime played it, and the sound without samples stays silent.
#include "engine/player/Player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const std::filesystem::path kDir = std::filesystem::path(ZORVANE_SHARED_DIR) / "conformance2" / "sound";

std::vector<std::int16_t> read_s16(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), {});
    std::vector<std::int16_t> out(b.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::int16_t(std::uint16_t(b[2 * i] | b[2 * i + 1] << 8));
    return out;
}

// Runs `frames` frames of the movie, mixing one frame interval after each.
std::vector<std::int16_t> play(const std::string& name, int frames)
{
    engine::player::Host host;
    engine::player::Player player(host);
    player.set_sound_enabled(true);
    EXPECT_TRUE(player.load_file((kDir / name).string()).ok()) << name;
    EXPECT_TRUE(player.has_sound()) << name;
    std::vector<std::int16_t> out;
    const int per_frame = int(player.frame_interval_ms() * 44.1);
    for (int f = 0; f < frames; ++f) {
        if (f > 0) player.advance(player.frame_interval_ms());
        const std::size_t at = out.size();
        out.resize(at + std::size_t(per_frame) * 2);
        player.mix_audio(out.data() + at, per_frame);
    }
    return out;
}

TEST(PlayerSoundCorpus, MixedOutputMatchesTheCaptures)
{
    if (!std::filesystem::exists(kDir / "adpcm-4-2.swf")) GTEST_SKIP() << "corpus not found at " << kDir;
    // The capture holds the 11025 Hz sound's every second sample, both sides
    // alike; our 44.1 kHz output has sample j of the sound at frame 4j.
    const std::vector<std::int16_t> want = read_s16(kDir / "adpcm-4-2.swf.1.0.raw");
    ASSERT_GT(want.size(), 1000u);
    const std::vector<std::int16_t> got = play("adpcm-4-2.swf", 11);
    ASSERT_GE(got.size() / 2, want.size() / 2 * 8);
    std::size_t mismatched = 0;
    for (std::size_t k = 0; k < want.size() / 2; ++k)
        for (int side = 0; side < 2; ++side)
            if (got[2 * (8 * k + 4) + std::size_t(side)] != want[2 * k + std::size_t(side)]) ++mismatched;
    EXPECT_EQ(mismatched, 0u) << "of " << want.size() << " samples";
    // After the sound, silence.
    for (std::size_t i = want.size() / 2 * 8 * 2 + 16; i < got.size(); ++i)
        ASSERT_EQ(got[i], 0) << "at " << i;

    // An empty capture: the sound has no samples, the player plays none.
    EXPECT_EQ(std::filesystem::file_size(kDir / "crash-0.5.3-no-samples.swf.1.0.raw"), 0u);
    const std::vector<std::int16_t> none = play("crash-0.5.3-no-samples.swf", 11);
    EXPECT_EQ(none, std::vector<std::int16_t>(none.size(), 0));
}

} // namespace
