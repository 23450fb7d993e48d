// Video from the corpora: a VP6 frame decodes to the picture the original
// runtime showed (conformance/visual/video/vp6_dispsize), and the frames of
// real movies' Sorenson H.263 and VP6 streams (inside sprites) decode.
#include "engine/format/Movie.h"
#include "engine/media/VideoDecoder.h"
#include "engine/render/Png.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

using namespace engine;

namespace {

// The corpus root is fixed at compile time. The tests look for their files under it and skip when
// these are absent.
const std::filesystem::path kShared = ZORVANE_SHARED_DIR;

// Gives nothing when parsing fails. A file that cannot be opened reads as no bytes, and the parser
// decides on those. The movie is moved out, not copied.
std::optional<format::Movie> load(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    auto m = format::parse_movie(bytes);
    if (!m.ok()) return std::nullopt;
    return std::move(m.value());
}

// Every DefineVideoStream and its VideoFrames in file order, sprites included.
void collect(const std::vector<format::Tag>& tags, std::map<uint16_t, format::DefineVideoStream>& streams,
    std::vector<const format::VideoFrame*>& frames)
{
    // Streams are copied, a later one replacing an earlier one with the same id. Frames are only
    // pointers into the tags, so the movie must outlive the list. Sprites recurse at the point
    // where they occur, which keeps the frames in file order.
    for (const format::Tag& t : tags) {
        if (auto* s = t.get<format::DefineVideoStream>())
            streams[s->id] = *s;
        else if (auto* f = t.get<format::VideoFrame>())
            frames.push_back(f);
        else if (auto* sp = t.get<format::DefineSprite>())
            collect(sp->tags, streams, frames);
    }
}

// The values are matched by position, so their order must follow the fields of VideoStreamInfo.
media::VideoStreamInfo info_of(const format::DefineVideoStream& s)
{
    return media::VideoStreamInfo { s.codec, s.width, s.height, s.deblocking, s.smoothing };
}

TEST(VideoCorpus, Vp6FrameMatchesTheRecordedPicture)
{
    const auto dir = kShared / "conformance" / "visual" / "video" / "vp6_dispsize";
    if (!std::filesystem::exists(dir / "test.swf")) GTEST_SKIP() << "corpus not found at " << dir;
    auto movie = load(dir / "test.swf");
    ASSERT_TRUE(movie);
    const auto* stream = movie->find<format::DefineVideoStream>();
    const auto* frame = movie->find<format::VideoFrame>();
    ASSERT_TRUE(stream && frame);
    // Makes sure this is the plain VP6 codec, not the variant with alpha.
    ASSERT_EQ(stream->codec, uint8_t(media::VideoCodec::Vp6));
    auto dec = media::VideoDecoder::create(info_of(*stream));
    ASSERT_TRUE(dec.ok()) << dec.error().to_string();
    auto r = (*dec)->decode(frame->data);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    const media::VideoImage& img = (*dec)->image();

    // The movie shows the frame unscaled at the stage origin.
    auto expected = render::read_png_straight(dir / "output.expected.png");
    ASSERT_TRUE(expected.ok());
    // Equal sizes are required first, because the loop below compares byte by byte and a different
    // width would pair up the wrong pixels.
    ASSERT_EQ(img.width, expected->width);
    ASSERT_EQ(img.height, expected->height);
    int worst = 0;
    // Goes over all four channels and keeps the largest difference, so one bad pixel fails the
    // test: 100 against 102 passes, 100 against 103 does not.
    for (std::size_t i = 0; i < img.rgba.size(); ++i)
        worst = std::max(worst, std::abs(int(img.rgba[i]) - int(expected->pixels[i])));
    EXPECT_LE(worst, 2) << "largest channel difference from the runtime's picture";
}

// VP6 with alpha: the frame carries a second VP6 picture whose luma is the
// alpha. Built from the recorded VP6 frame used twice (UI24 offset, colour,
// alpha), the picture must come back premultiplied by that alpha.
TEST(VideoCorpus, Vp6AlphaPremultipliesByTheSecondPicture)
{
    const auto dir = kShared / "conformance" / "visual" / "video" / "vp6_dispsize";
    if (!std::filesystem::exists(dir / "test.swf")) GTEST_SKIP() << "corpus not found at " << dir;
    auto movie = load(dir / "test.swf");
    ASSERT_TRUE(movie);
    const auto* stream = movie->find<format::DefineVideoStream>();
    const auto* frame = movie->find<format::VideoFrame>();
    ASSERT_TRUE(stream && frame);
    // Decoding the same frame without alpha gives the colours before premultiplication, the
    // reference for the check below.
    auto plain = media::VideoDecoder::create(info_of(*stream));
    ASSERT_TRUE(plain.ok() && (*plain)->decode(frame->data).ok());

    const std::size_t n = frame->data.size();
    // The size of the colour part, high byte first: 70000 bytes would be written as 01 11 70. It
    // tells the decoder where the alpha picture begins, and three bytes limit it to 16777215.
    std::vector<uint8_t> packet = { uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n) };
    packet.insert(packet.end(), frame->data.begin(), frame->data.end());
    packet.insert(packet.end(), frame->data.begin(), frame->data.end());
    media::VideoStreamInfo info = info_of(*stream);
    info.codec = uint8_t(media::VideoCodec::Vp6Alpha);
    auto alpha = media::VideoDecoder::create(info);
    ASSERT_TRUE(alpha.ok());
    auto r = (*alpha)->decode(packet);
    ASSERT_TRUE(r.ok()) << r.error().to_string();

    const media::VideoImage& a = (*alpha)->image();
    const media::VideoImage& p = (*plain)->image();
    ASSERT_EQ(a.width, p.width);
    ASSERT_EQ(a.height, p.height);
    // The starting values are the wrong way round on purpose, so the first pixel replaces both.
    int lowest = 255, highest = 0, worst = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        const int alpha_value = a.rgba[i + 3];
        lowest = std::min(lowest, alpha_value);
        highest = std::max(highest, alpha_value);
        for (int c = 0; c < 3; ++c) {
            ASSERT_LE(a.rgba[i + c], alpha_value) << "premultiplied colour never exceeds alpha";
            // Adding 127 rounds to the nearest: 201 at alpha 128 is 25728 / 255 = 100.9, which
            // becomes 101 and not 100.
            const int expected = (p.rgba[i + c] * alpha_value + 127) / 255;
            worst = std::max(worst, std::abs(int(a.rgba[i + c]) - expected));
        }
    }
    EXPECT_LE(worst, 1);
    // The test card has black and white areas: the alpha spans the studio range.
    EXPECT_LE(lowest, 20);
    // Together with the lower bound this proves that alpha varies. With a constant 255 the colour
    // checks above would pass without any premultiplying.
    EXPECT_GE(highest, 230);
}

TEST(VideoCorpus, RealMoviesStreamsDecode)
{
    struct Case {
        const char* movie;
        std::size_t max_frames; // keeps the run short
    };
    const Case cases[] = {
        { "realworld/jpexs-decompiler/libsrc/ffdec_lib/testdata/graphics/graphics.swf", 60 }, // H.263
        { "realworld/jpexs-decompiler/libsrc/ffdec_lib/testdata/video/video.swf", 60 }, // VP6
    };
    int checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        if (!std::filesystem::exists(kShared / c.movie)) continue;
        auto movie = load(kShared / c.movie);
        ASSERT_TRUE(movie);
        std::map<uint16_t, format::DefineVideoStream> streams;
        std::vector<const format::VideoFrame*> frames;
        collect(movie->tags, streams, frames);
        ASSERT_FALSE(streams.empty());
        // One decoder per stream, kept for the whole movie: frames between key frames build on the
        // picture decoded before them, so streams must not share a decoder and frames must go in
        // by file order.
        std::map<uint16_t, std::unique_ptr<media::VideoDecoder>> decoders;
        std::size_t tried = 0, decoded = 0;
        for (const format::VideoFrame* f : frames) {
            // The limit counts frames of all streams together, not of each.
            if (tried == c.max_frames) break;
            auto it = streams.find(f->stream_id);
            // A frame whose stream was never defined is passed over and does not count as tried.
            if (it == streams.end()) continue;
            auto& dec = decoders[f->stream_id];
            if (!dec) {
                auto d = media::VideoDecoder::create(info_of(it->second));
                ASSERT_TRUE(d.ok()) << d.error().to_string();
                dec = std::move(*d);
            }
            // Counted before decoding, so a failed frame shows up as a difference between the two
            // totals.
            ++tried;
            if (dec->decode(f->data).ok()) {
                ++decoded;
                EXPECT_GT(dec->image().width, 0);
            }
        }
        // Without this a movie with no usable frames would pass, 0 being equal to 0.
        ASSERT_GT(tried, 0u);
        EXPECT_EQ(decoded, tried);
        std::cout << c.movie << ": " << decoded << " of " << tried << " frames decoded\n";
        ++checked;
    }
    // Skips only when neither movie is there; with one present the test counts as run.
    if (checked == 0) GTEST_SKIP() << "no corpus movies found under " << kShared;
}

} // namespace
