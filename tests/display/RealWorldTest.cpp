// Every movie of the real-world corpus: the first 10 frames load, run and
// draw (the sanitizer build reports any fault); ActionScript 3 movies are
// refused with the background only. One case per source folder.
#include "tests/display/CorpusSupport.h"

#include "engine/format/Movie.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;

// One movie of the index: its path relative to the corpus root, and whether the index marks it as
// ActionScript 3.
struct Row {
    std::string file;
    bool as3 = false;
};

// A missing index gives no rows. Fields 0 and 11 are used, so a line with fewer than 12 fields is
// dropped.
std::vector<Row> corpus_rows()
{
    std::vector<Row> rows;
    std::ifstream in(shared_dir() / "realworld" / "index.tsv");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t'))
            cols.push_back(col);
        if (cols.size() > 11) rows.push_back({ cols[0], cols[11] == "yes" });
    }
    return rows;
}

// Parses the file apart from the player, to confirm why a load was refused. A file that does not
// parse or has no FileAttributes gives false, and the refusal then counts as a failed load.
bool has_as3_flag(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto movie = engine::format::parse_movie(bytes);
    if (!movie) return false;
    const auto* fa = movie->find<engine::format::FileAttributes>();
    return fa && fa->actionscript3();
}

// "gnash/a.swf" gives "gnash"; a name without a slash is returned whole.
std::string folder_of(const std::string& file)
{
    return file.substr(0, file.find('/'));
}

// Copies the message because a string_view does not own its text; a later message replaces it.
class StatusHost : public engine::player::Host {
public:
    void status(std::string_view m) override { last = std::string(m); }
    std::string last;
};

// The parameter is a folder name, compared with folder_of for each index row.
class RealWorld : public ::testing::TestWithParam<std::string> { };

TEST_P(RealWorld, FirstTenFramesRender)
{
    const fs::path root = shared_dir() / "realworld";
    if (!fs::exists(root / "index.tsv")) GTEST_SKIP() << "no corpus at " << root;
    int count = 0;
    double slowest = 0;
    std::string slowest_name;
    for (const Row& row : corpus_rows()) {
        if (folder_of(row.file) != GetParam()) continue;
        ++count;
        const auto start = std::chrono::steady_clock::now();
        StatusHost host;
        // The host is declared first so that it is destroyed after the player that was given it.
        engine::player::Player player(host);
        auto loaded = player.load_file((root / row.file).string());
        // The index marks movies with DoABC; a few AVM1-era movies carry the
        // FileAttributes ActionScript 3 flag without one, and are refused too.
        if (row.as3
            || (!loaded.ok() && loaded.error().kind == engine::ErrorKind::Unsupported
                && has_as3_flag(root / row.file))) {
            EXPECT_FALSE(loaded.ok()) << row.file << " needs ActionScript 3 and must be refused";
            EXPECT_NE(host.last.find("ActionScript 3"), std::string::npos) << row.file;
            const auto& s = player.render();
            ASSERT_GT(s.width(), 0);
            // Nothing but the background colour.
            const std::uint32_t bg = player.background_color();
            // Red sits in bits 16 to 23 of the background colour and in byte 0 of a pixel:
            // 0x336699 must give 0x33. Byte 3 is alpha, which must be opaque.
            EXPECT_EQ(s.data()[0], std::uint8_t(bg >> 16)) << row.file;
            EXPECT_EQ(s.data()[3], 255) << row.file;
            continue;
        }
        // A fatal failure ends the case, so the remaining movies of the folder are not run.
        ASSERT_TRUE(loaded.ok()) << row.file << ": " << loaded.error().to_string();
        // Bounds the size of the surface and avoids an empty one: a 2000 x 0 stage is drawn at
        // 1024 x 1.
        player.set_viewport(
            std::clamp(int(player.stage_width()), 1, 1024), std::clamp(int(player.stage_height()), 1, 1024));
        const double interval = player.frame_interval_ms();
        for (int frame = 1; frame <= 10; ++frame) {
            // Frame 1 is drawn as loaded, so ten pictures take nine advances.
            if (frame > 1) player.advance(interval);
            const auto& s = player.render();
            ASSERT_GT(s.width(), 0) << row.file;
        }
        EXPECT_GE(player.current_frame(), 1) << row.file;
        // Frames 2..10 repainted only what changed; a whole redraw of the
        // same frame must give the same picture (drawing through the clip
        // of the changed area may round a channel a step or two apart).
        const auto& partial = player.render();
        // A copy is needed because render() returns a reference, and the next render may repaint
        // the same surface.
        const std::vector<std::uint8_t> kept(
            partial.data(), partial.data() + partial.stride() * partial.height());
        // The quality keeps its value; the call is made to have the next render redraw everything.
        player.set_quality(player.options().quality);
        const auto& whole = player.render();
        long differing = 0;
        // Counts channel bytes, not pixels, that differ by 4 or more.
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (std::abs(int(kept[i]) - int(whole.data()[i])) > 3) ++differing;
        EXPECT_EQ(differing, 0) << row.file << ": the partial repaint differs from a whole redraw";
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Refused movies left the loop earlier, so they are not timed; a folder of nothing else
        // prints no line.
        if (secs > slowest) {
            slowest = secs;
            slowest_name = row.file;
        }
    }
    if (count == 0) GTEST_SKIP() << "no movies in " << GetParam();
    if (!slowest_name.empty())
        std::printf("%d movies; slowest %s (%.2f s)\n", count, slowest_name.c_str(), slowest);
}

// A folder of the corpus is tested only if it is named here, spelled as in the index.
INSTANTIATE_TEST_SUITE_P(Folders, RealWorld,
    ::testing::Values("openlaszlo", "gameswf", "gnash", "shumway", "jpexs-decompiler", "swftools", "gordon",
        "soundmanager2-2.97.20170602", "swfobject-2.2.1", "nw-swfobject-2.3.1", "persist-js-0.3.1",
        "dojox-1.17.3", "dojox-1.6.4", "swf-reader-1.0.0", "yui2-2.9.0", "zeroclipboard-1.1.7",
        "mp3.js-0.2.0"),
    [](const ::testing::TestParamInfo<std::string>& info) {
        // Test names may hold only letters, digits and underscores, so "mp3.js-0.2.0" becomes
        // "mp3_js_0_2_0". The cast matters because isalnum is undefined for negative char values.
        std::string n = info.param;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

} // namespace
} // namespace zorvane::test
