// Every SWF of the shared corpora parses, or fails with an error that says
// what and where. Failures are printed with their reasons.
#include "engine/format/Movie.h"
#include "engine/format/Writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;
using namespace engine::format;

namespace {

std::vector<uint8_t> read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> corpus_files(const std::string& prefix)
{
    std::vector<fs::path> out;
    fs::path shared(ZORVANE_SHARED_DIR);
    std::error_code ec;
    for (const auto& top : fs::directory_iterator(shared, ec)) {
        if (!top.is_directory() || top.path().filename().string().rfind(prefix, 0) != 0) continue;
        for (const auto& e : fs::recursive_directory_iterator(top.path(), ec)) {
            auto ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".swf" || ext == ".SWF")) out.push_back(e.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// An error must name what went wrong and where.
bool is_clear(const engine::Error& e)
{
    return !e.message.empty() && e.has_offset;
}

// strict: every file must parse without a single bad tag (the real-world
// movies play in the original runtime); otherwise bad tags are allowed only
// when they are over one of our limits (the crash-test movies of the suites).
void check_corpus(const std::string& prefix, bool strict)
{
    if (!fs::is_directory(ZORVANE_SHARED_DIR)) GTEST_SKIP() << "no corpora at " << ZORVANE_SHARED_DIR;
    auto files = corpus_files(prefix);
    if (files.empty()) GTEST_SKIP() << "no " << prefix << "* corpus under " << ZORVANE_SHARED_DIR;
    int clean = 0, with_errors = 0, refused = 0;
    for (const auto& f : files) {
        auto bytes = read_file(f);
        auto movie = parse_movie(bytes);
        auto rel = fs::relative(f, ZORVANE_SHARED_DIR).string();
        if (!movie.ok()) {
            ++refused;
            EXPECT_FALSE(movie.error().message.empty()) << rel;
            EXPECT_FALSE(strict) << rel << ": " << movie.error().to_string();
            std::printf("  refused  %s: %s\n", rel.c_str(), movie.error().to_string().c_str());
            continue;
        }
        // Writing a parsed record and reading it back gives the same record:
        // the writer's inverse checked on real files, not only on our own.
        std::function<void(const std::vector<Tag>&)> rewrite = [&](const std::vector<Tag>& tags) {
            for (const auto& t : tags) {
                if (std::holds_alternative<RawTag>(t.body)) continue;
                auto again = parse_tag_body(
                    t.code, write_tag_body(t.body, movie->header.version), movie->header.version);
                ASSERT_TRUE(again.ok())
                    << rel << ": " << tag_name(t.code) << ": " << again.error().to_string();
                EXPECT_TRUE(again.value() == t.body)
                    << rel << ": " << tag_name(t.code) << " at byte " << t.offset;
            }
        };
        rewrite(movie->tags);
        if (movie->errors.empty()) {
            ++clean;
            continue;
        }
        ++with_errors;
        for (const auto& e : movie->errors) {
            EXPECT_TRUE(is_clear(e)) << rel;
            // A tag-level error names its tag and where the tag starts.
            if (e.tag_code >= 0) {
                EXPECT_TRUE(e.has_offset) << rel << ": " << e.to_string();
            }
            if (strict || e.kind != engine::ErrorKind::TooLarge)
                ADD_FAILURE() << rel << ": " << e.to_string();
            std::printf("  error    %s: %s\n", rel.c_str(), e.to_string().c_str());
        }
    }
    std::printf("%s*: %zu files, %d clean, %d with tag errors, %d refused\n", prefix.c_str(), files.size(),
        clean, with_errors, refused);
}

} // namespace

TEST(Corpus, RealWorldMoviesParse)
{
    check_corpus("realworld", true);
}
TEST(Corpus, ConformanceMoviesParse)
{
    check_corpus("conformance", false);
}
