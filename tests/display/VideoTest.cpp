// Video on the timeline: a DefineVideoStream placed like any character shows
// the stream frame its ratio names, scaled to the stream's box; steps decode
// only what is new, a jump back decodes from the key frame before it, and
// damaged or unsupported streams draw nothing or keep the last picture.
// The fixtures are screen video written by hand (zlib blocks), so every
// pixel is known.
#include "tests/display/Fixture.h"

#include "engine/Limits.h"
#include "engine/media/VideoDecoder.h"

#include <zlib.h>

#include <array>

namespace zorvane::test {
namespace {

using Bgr = std::array<std::uint8_t, 3>;
constexpr Bgr kRed { 0, 0, 255 }, kBlue { 255, 0, 0 }, kGreen { 0, 255, 0 }, kWhite { 255, 255, 255 },
    kBlack { 0, 0, 0 };

// One screen video frame of 32 x 16 pixels in two 16 x 16 blocks; a block
// without a colour is left out (kept from the previous frame).
fmt::Bytes screen_video_frame(std::optional<Bgr> left, std::optional<Bgr> right)
{
    fmt::Bytes out { 0x00, 32, 0x00, 16 }; // 16-pixel blocks, 32 x 16
    for (const auto& block : { left, right }) {
        if (!block) {
            out.push_back(0), out.push_back(0);
            continue;
        }
        std::vector<std::uint8_t> raw;
        for (int i = 0; i < 16 * 16; ++i)
            raw.insert(raw.end(), block->begin(), block->end());
        uLongf size = compressBound(uLong(raw.size()));
        std::vector<std::uint8_t> packed(size);
        EXPECT_EQ(compress(packed.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
        out.push_back(std::uint8_t(size >> 8)), out.push_back(std::uint8_t(size));
        out.insert(out.end(), packed.begin(), packed.begin() + std::ptrdiff_t(size));
    }
    return out;
}

struct VideoMovie {
    std::uint16_t box_w = 64, box_h = 32; // the stream's box: twice the coded size
    std::uint8_t codec = 3; // screen video
    std::vector<fmt::Bytes> frames;
};

// The stream at (10, 10) on a 100 x 50 stage, frame n of the movie showing
// stream frame n - 1 (through the placement's ratio).
fmt::Bytes video_movie(const VideoMovie& v)
{
    fmt::SwfBuilder b(8, 100, 50, 12);
    b.background({ 0x80, 0x80, 0x80, 255 });
    const std::uint16_t id = b.next_id();
    fmt::DefineVideoStream stream;
    stream.id = id;
    stream.frame_count = std::uint16_t(v.frames.size());
    stream.width = v.box_w;
    stream.height = v.box_h;
    stream.codec = v.codec;
    b.add(stream);
    for (std::size_t n = 0; n < v.frames.size(); ++n) {
        fmt::VideoFrame f;
        f.stream_id = id;
        f.frame = std::uint16_t(n);
        f.data = v.frames[n];
        b.add(f);
        fmt::PlaceObject po;
        po.depth = 1;
        po.ratio = std::uint16_t(n);
        if (n == 0) {
            po.character_id = id;
            po.matrix = at_px(10, 10);
        } else {
            po.move = true;
        }
        b.place(po);
        b.show_frame();
    }
    return b.build();
}

Rgb rgb(const Bgr& c)
{
    return { c[2], c[1], c[0] };
}

const Rgb kStage { 0x80, 0x80, 0x80 };

// The centres of the two blocks as drawn at twice their size, and the
// picture's last pixel and the one past it.
void expect_picture(TestPlayer& p, const Bgr& left, const Bgr& right, const char* when)
{
    const auto& s = p.render();
    EXPECT_EQ(pixel(s, 26, 26), rgb(left)) << when;
    EXPECT_EQ(pixel(s, 58, 26), rgb(right)) << when;
    EXPECT_EQ(pixel(s, 73, 41), rgb(right)) << when;
    EXPECT_EQ(pixel(s, 74, 42), kStage) << when;
    EXPECT_EQ(pixel(s, 9, 9), kStage) << when;
}

std::vector<fmt::Bytes> four_frames()
{
    return {
        screen_video_frame(kRed, kBlue), // key
        screen_video_frame(kGreen, std::nullopt), // changes the left block
        screen_video_frame(std::nullopt, kWhite), // changes the right block
        screen_video_frame(kBlack, kBlack), // key
    };
}

TEST(Video, FramesPlayInOrderScaledToTheStreamBox)
{
    VideoMovie v;
    v.frames = four_frames();
    TestPlayer p(video_movie(v));
    expect_picture(p, kRed, kBlue, "frame 1");
    p.next_frame();
    expect_picture(p, kGreen, kBlue, "frame 2: the right block is kept");
    p.next_frame();
    expect_picture(p, kGreen, kWhite, "frame 3: the left block is kept");
    p.next_frame();
    expect_picture(p, kBlack, kBlack, "frame 4");
}

TEST(Video, GotoDecodesFromTheKeyFrameBefore)
{
    VideoMovie v;
    v.frames = four_frames();
    TestPlayer p(video_movie(v));
    for (int i = 0; i < 3; ++i)
        p.next_frame();
    p.render();
    // Back from the key frame at 4 to 3: frames 1..3 are decoded again, so
    // the left block is frame 2's and not frame 4's.
    p.player.back();
    ASSERT_EQ(p.player.current_frame(), 3);
    expect_picture(p, kGreen, kWhite, "back to frame 3");
    p.player.rewind();
    expect_picture(p, kRed, kBlue, "rewound");
    p.player.forward();
    p.player.forward();
    expect_picture(p, kGreen, kWhite, "forward twice");
}

// A jump farther from the key frame than one draw decodes catches up over
// the next frames, even when the timeline has stopped and nothing else
// changes.
TEST(Video, AFarJumpCatchesUpOverTheNextFrames)
{
    // More frames than a few draws decode (a render may ask twice: once to
    // find what changed, once to draw).
    const int count = engine::limits::kMaxVideoDecodesPerDraw * 3 + 2;
    fmt::SwfBuilder b(8, 100, 50, 12);
    b.background({ 0x80, 0x80, 0x80, 255 });
    fmt::DefineVideoStream stream;
    stream.id = 1;
    stream.frame_count = std::uint16_t(count);
    stream.width = 64, stream.height = 32, stream.codec = 3;
    b.add(stream);
    for (int n = 0; n < count; ++n) {
        fmt::VideoFrame f;
        f.stream_id = 1;
        f.frame = std::uint16_t(n);
        // A key frame, then frames that change only the left block, the
        // last one only the right block.
        f.data = n == 0 ? screen_video_frame(kRed, kBlue)
            : n + 1 < count
            ? screen_video_frame(Bgr { std::uint8_t(n), std::uint8_t(n), std::uint8_t(n) }, std::nullopt)
            : screen_video_frame(std::nullopt, kWhite);
        b.add(f);
    }
    fmt::PlaceObject place;
    place.depth = 1;
    place.character_id = 1;
    place.matrix = at_px(10, 10);
    place.ratio = 0;
    b.place(place).show_frame();
    fmt::PlaceObject jump;
    jump.depth = 1;
    jump.move = true;
    jump.ratio = std::uint16_t(count - 1);
    b.place(jump).show_frame();
    engine::player::Options options;
    options.loop = false;
    TestPlayer p(b.build(), options);
    expect_picture(p, kRed, kBlue, "frame 1");
    const std::uint8_t last = std::uint8_t(count - 2);
    const Bgr grey { last, last, last };
    // As a host does: draw again only when a frame says the picture changed.
    for (int i = 0; i < 4; ++i)
        if (p.player.advance(p.player.frame_interval_ms())) p.render();
    expect_picture(p, grey, kWhite, "after the jump");
}

TEST(Video, DamagedOrUnsupportedStreamsDrawNothingOrKeepThePicture)
{
    // A frame of garbage after a good one keeps the good picture; so does
    // a frame cut short.
    const fmt::Bytes whole = screen_video_frame(kGreen, kGreen);
    VideoMovie damaged;
    damaged.frames = { screen_video_frame(kRed, kBlue), { 0xff, 0xff, 0xff, 0xff, 1, 2, 3 },
        { whole.begin(), whole.begin() + 9 } };
    TestPlayer p(video_movie(damaged));
    expect_picture(p, kRed, kBlue, "good frame");
    p.next_frame();
    expect_picture(p, kRed, kBlue, "garbage frame");
    p.next_frame();
    expect_picture(p, kRed, kBlue, "truncated frame");

    // Unknown codecs, a zero-sized box and a stream whose frames are all bad.
    struct Case {
        const char* what;
        VideoMovie movie;
    };
    const Case cases[] = {
        { "unknown codec", { 64, 32, 9, { screen_video_frame(kRed, kBlue) } } },
        { "garbage only", { 64, 32, 3, { fmt::Bytes(40, 0x5a) } } },
        { "no frames", { 64, 32, 3, {} } },
    };
    for (const Case& c : cases) {
        fmt::Bytes bytes;
        if (c.movie.frames.empty()) {
            fmt::SwfBuilder b(8, 100, 50, 12);
            b.background({ 0x80, 0x80, 0x80, 255 });
            fmt::DefineVideoStream stream;
            stream.id = 1;
            stream.width = 64, stream.height = 32, stream.codec = 3;
            b.add(stream).place(1, 1, at_px(10, 10)).show_frame();
            bytes = b.build();
        } else {
            bytes = video_movie(c.movie);
        }
        TestPlayer q(bytes);
        const auto& s = q.render();
        EXPECT_EQ(pixel(s, 26, 26), kStage) << c.what;
    }

    // A box of zero size takes the coded size.
    VideoMovie unsized;
    unsized.box_w = unsized.box_h = 0;
    unsized.frames = { screen_video_frame(kRed, kBlue) };
    TestPlayer u(video_movie(unsized));
    const auto& s = u.render();
    EXPECT_EQ(pixel(s, 18, 18), rgb(kRed));
    EXPECT_EQ(pixel(s, 34, 18), rgb(kBlue));
    EXPECT_EQ(pixel(s, 41, 25), rgb(kBlue));
    EXPECT_EQ(pixel(s, 42, 26), kStage);
}

// Key frames decide where a jump starts decoding.
TEST(Video, KeyFramesAreToldApartPerCodec)
{
    // Sorenson H.263: start code, version, temporal reference, size 2
    // (no explicit dimensions), then the picture type.
    auto h263 = [](int type) {
        std::uint64_t bits = 1; // the 17-bit start code
        bits = (bits << 5) | 0; // version
        bits = (bits << 8) | 7; // temporal reference
        bits = (bits << 3) | 2; // size
        bits = (bits << 2) | std::uint64_t(type);
        bits <<= 64 - 35;
        fmt::Bytes out;
        for (int i = 0; i < 8; ++i)
            out.push_back(std::uint8_t(bits >> (56 - 8 * i)));
        return out;
    };
    // Size 0: a width and a height of 8 bits each come before the type; the
    // width's bits are all set, so a reader that skipped them would read a
    // type of 3.
    const fmt::Bytes h263_sized_intra = { 0x00, 0x00, 0x84, 0x00, 0x7f, 0x80, 0x00, 0x00 };
    const fmt::Bytes h263_sized_inter = { 0x00, 0x00, 0x84, 0x00, 0x7f, 0x80, 0x20, 0x00 };
    const fmt::Bytes sv_delta = screen_video_frame(std::nullopt, kRed);
    struct Case {
        const char* what;
        engine::media::VideoCodec codec;
        fmt::Bytes data;
        bool key;
    };
    using engine::media::VideoCodec;
    const Case cases[] = {
        { "h263 intra", VideoCodec::SorensonH263, h263(0), true },
        { "h263 inter", VideoCodec::SorensonH263, h263(1), false },
        { "h263 disposable", VideoCodec::SorensonH263, h263(2), false },
        { "h263 explicit size, intra", VideoCodec::SorensonH263, h263_sized_intra, true },
        { "h263 explicit size, inter", VideoCodec::SorensonH263, h263_sized_inter, false },
        { "h263 bad start code", VideoCodec::SorensonH263, { 0xff, 0xff, 0xff, 0xff, 0xff }, false },
        { "h263 too short", VideoCodec::SorensonH263, { 0x00, 0x00 }, false },
        { "vp6 intra", VideoCodec::Vp6, { 0x64, 0x30 }, true },
        { "vp6 inter", VideoCodec::Vp6, { 0xe4 }, false },
        { "vp6 alpha intra", VideoCodec::Vp6Alpha, { 0, 0, 9, 0x64 }, true },
        { "vp6 alpha inter", VideoCodec::Vp6Alpha, { 0, 0, 9, 0xe4 }, false },
        { "vp6 alpha too short", VideoCodec::Vp6Alpha, { 0, 0, 9 }, false },
        { "screen video, every block", VideoCodec::ScreenVideo, screen_video_frame(kRed, kBlue), true },
        { "screen video, a block kept", VideoCodec::ScreenVideo, sv_delta, false },
        { "screen video, cut short", VideoCodec::ScreenVideo,
            fmt::Bytes(sv_delta.begin(), sv_delta.begin() + 5), false },
        { "screen video, no size", VideoCodec::ScreenVideo, { 0, 0, 0, 0 }, false },
        { "empty", VideoCodec::Vp6, {}, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::media::is_video_key_frame(std::uint8_t(c.codec), c.data), c.key) << c.what;
}

} // namespace
} // namespace zorvane::test
