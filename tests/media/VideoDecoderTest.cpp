// Video decoding: pictures encoded with libavcodec's Sorenson H.263 and
// screen video encoders come back at the right size and colours (screen
// video exactly), frames after a corrupt one still decode, and garbage,
// truncated and empty frames give errors for every codec without crashing.
#include "Encoders.h"

#include "engine/media/VideoDecoder.h"

#include <gtest/gtest.h>

#include <random>

using namespace engine::media;
using media_test::Bytes;
using media_test::RgbImage;

namespace {

// Four quadrants: red, green, blue, white; `shift` moves the split (so
// frames differ and inter frames carry something).
RgbImage quadrants(int w, int h, int shift)
{
    RgbImage img;
    img.width = w;
    img.height = h;
    img.rgb.resize(std::size_t(w * h) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2 + shift, bottom = y >= h / 2;
            uint8_t* p = &img.rgb[std::size_t(y * w + x) * 3];
            static const uint8_t colours[4][3]
                = { { 220, 30, 30 }, { 30, 200, 40 }, { 40, 40, 210 }, { 240, 240, 240 } };
            const uint8_t* c = colours[(bottom ? 2 : 0) + (right ? 1 : 0)];
            p[0] = c[0], p[1] = c[1], p[2] = c[2];
        }
    }
    return img;
}

void expect_pixel(const VideoImage& img, int x, int y, const uint8_t* rgb, int tolerance)
{
    const uint8_t* p = &img.rgba[std::size_t(y * img.width + x) * 4];
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p[c], rgb[c], tolerance) << "pixel " << x << "," << y << " channel " << c;
    EXPECT_EQ(p[3], 255);
}

struct EncodedCase {
    const char* encoder;
    VideoCodec codec;
    int tolerance; // 0: lossless
};

TEST(VideoDecoder, EncodedPicturesComeBack)
{
    const EncodedCase cases[] = {
        { "flv", VideoCodec::SorensonH263, 40 }, { "flashsv", VideoCodec::ScreenVideo, 0 },
        { "flashsv2", VideoCodec::ScreenVideo2, 8 }, // this encoder reduces colours
    };
    const int w = 64, h = 48;
    for (const EncodedCase& c : cases) {
        SCOPED_TRACE(c.encoder);
        std::vector<RgbImage> pictures = { quadrants(w, h, 0), quadrants(w, h, 4), quadrants(w, h, 8) };
        auto packets = media_test::encode_video(c.encoder, pictures);
        if (!packets) {
            std::cout << "skipping: no " << c.encoder << " encoder in this build\n";
            continue;
        }
        ASSERT_EQ(packets->size(), pictures.size());
        auto dec = VideoDecoder::create(VideoStreamInfo { uint8_t(c.codec), w, h, 0, false });
        ASSERT_TRUE(dec.ok()) << dec.error().to_string();
        for (std::size_t f = 0; f < pictures.size(); ++f) {
            SCOPED_TRACE(f);
            auto r = (*dec)->decode((*packets)[f]);
            ASSERT_TRUE(r.ok()) << r.error().to_string();
            const VideoImage& img = (*dec)->image();
            ASSERT_EQ(img.width, w);
            ASSERT_EQ(img.height, h);
            ASSERT_EQ(img.rgba.size(), std::size_t(w * h * 4));
            // Probe inside each quadrant, away from the edges codecs blur.
            for (auto [x, y] : { std::pair { 8, 8 }, std::pair { w - 6, 8 }, std::pair { 8, h - 8 },
                     std::pair { w - 6, h - 8 } })
                expect_pixel(img, x, y, &pictures[f].rgb[std::size_t(y * w + x) * 3], c.tolerance);
            if (c.tolerance == 0) {
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        for (int ch = 0; ch < 3; ++ch)
                            ASSERT_EQ(img.rgba[std::size_t(y * w + x) * 4 + std::size_t(ch)],
                                pictures[f].rgb[std::size_t(y * w + x) * 3 + std::size_t(ch)])
                                << x << "," << y;
                    }
                }
            }
        }
        EXPECT_EQ((*dec)->frames_decoded(), pictures.size());
    }
}

TEST(VideoDecoder, CorruptFrameKeepsTheLastPictureAndRecovers)
{
    const int w = 32, h = 32;
    std::vector<RgbImage> pictures(12, quadrants(w, h, 0));
    auto packets = media_test::encode_video("flv", pictures);
    if (!packets) GTEST_SKIP() << "no flv encoder in this build";
    auto dec = VideoDecoder::create(VideoStreamInfo { uint8_t(VideoCodec::SorensonH263), w, h, 0, true });
    ASSERT_TRUE(dec.ok());
    ASSERT_TRUE((*dec)->decode((*packets)[0]).ok());
    const std::vector<uint8_t> good = (*dec)->image().rgba;
    Bytes broken((*packets)[1].begin(), (*packets)[1].begin() + 3);
    EXPECT_FALSE((*dec)->decode(broken).ok());
    EXPECT_FALSE((*dec)->decode({}).ok());
    EXPECT_EQ((*dec)->image().rgba, good) << "the last good picture stays";
    // The next key frame (gop 10) decodes again, after a jump too.
    (*dec)->reset();
    ASSERT_TRUE((*dec)->decode((*packets)[10]).ok());
    EXPECT_EQ((*dec)->image().width, w);
}

// MSB-first bits, for hand-made picture headers.
Bytes bits_of(std::initializer_list<std::pair<uint32_t, int>> fields)
{
    Bytes out;
    int used = 8;
    for (auto [value, count] : fields) {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 8) {
                out.push_back(0);
                used = 0;
            }
            if ((value >> i) & 1) out.back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
    return out;
}

TEST(VideoDecoder, HugePictureHeaderIsRefused)
{
    // A Sorenson H.263 key frame header with a 16-bit custom size of
    // 16000 x 16000: start code, version, temporal reference, size code 1,
    // width, height, I picture, no deblocking, quantizer 5, no extra info.
    Bytes huge = bits_of({ { 1, 17 }, { 0, 5 }, { 0, 8 }, { 1, 3 }, { 16000, 16 }, { 16000, 16 }, { 0, 2 },
        { 0, 1 }, { 5, 5 }, { 0, 1 } });
    huge.resize(huge.size() + 200, 0x55);
    auto dec = VideoDecoder::create(VideoStreamInfo { uint8_t(VideoCodec::SorensonH263), 64, 48, 0, false });
    ASSERT_TRUE(dec.ok());
    engine::Result<void> r = (*dec)->decode(huge);
    ASSERT_FALSE(r.ok());
    // Refused by the decoder itself (Corrupted), not after it had allocated
    // and decoded the whole picture (TooLarge from our conversion step).
    EXPECT_EQ(r.error().kind, engine::ErrorKind::Corrupted) << r.error().to_string();
    EXPECT_TRUE((*dec)->image().empty());

    // The same decoder still takes a sane stream afterwards.
    auto packets = media_test::encode_video("flv", { quadrants(64, 48, 0) });
    if (!packets) GTEST_SKIP() << "no flv encoder in this build";
    ASSERT_TRUE((*dec)->decode((*packets)[0]).ok());
    EXPECT_EQ((*dec)->image().width, 64);
}

// Encoded streams with bytes overwritten, frame after frame: errors are
// fine, a crash or a picture of the wrong size is not.
TEST(VideoDecoder, DamagedStreamsNeverCrash)
{
    std::mt19937 rng(23);
    const int w = 48, h = 32;
    std::vector<RgbImage> pictures
        = { quadrants(w, h, 0), quadrants(w, h, 2), quadrants(w, h, 4), quadrants(w, h, 6) };
    for (auto [encoder, codec] :
        { std::pair { "flv", VideoCodec::SorensonH263 }, std::pair { "flashsv", VideoCodec::ScreenVideo },
            std::pair { "flashsv2", VideoCodec::ScreenVideo2 } }) {
        SCOPED_TRACE(encoder);
        auto packets = media_test::encode_video(encoder, pictures);
        if (!packets) continue;
        for (int variant = 0; variant < 8; ++variant) {
            auto dec = VideoDecoder::create(VideoStreamInfo { uint8_t(codec), w, h, 0, false });
            ASSERT_TRUE(dec.ok());
            for (Bytes p : *packets) {
                for (int k = 0; k <= variant; ++k)
                    p[rng() % p.size()] = uint8_t(rng());
                if ((*dec)->decode(p).ok()) {
                    const VideoImage& img = (*dec)->image();
                    ASSERT_EQ(img.rgba.size(), std::size_t(img.width) * std::size_t(img.height) * 4);
                }
            }
        }
    }
}

TEST(VideoDecoder, HostileFramesForEveryCodec)
{
    std::mt19937 rng(3);
    std::vector<Bytes> inputs = { {}, { 0x00 }, { 0x00, 0x00, 0x84, 0x00 }, Bytes(5, 0xFF) };
    for (int n : { 16, 300, 5000 }) {
        Bytes g(static_cast<std::size_t>(n), 0);
        for (uint8_t& b : g)
            b = uint8_t(rng());
        inputs.push_back(g);
    }
    // Headers that claim huge pictures: H.263 with a 65535 x 65535 custom size,
    // screen video with 4095 x 4095 in 16 px blocks, VP6 alpha with an alpha
    // offset past the end.
    inputs.push_back({ 0x00, 0x00, 0x84, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00 });
    inputs.push_back({ 0x0F, 0xFF, 0x0F, 0xFF, 0x00, 0x00 });
    inputs.push_back({ 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00 });
    const VideoCodec codecs[] = { VideoCodec::SorensonH263, VideoCodec::ScreenVideo, VideoCodec::Vp6,
        VideoCodec::Vp6Alpha, VideoCodec::ScreenVideo2 };
    for (VideoCodec codec : codecs) {
        SCOPED_TRACE(video_codec_name(uint8_t(codec)));
        auto dec = VideoDecoder::create(VideoStreamInfo { uint8_t(codec), 160, 120, 0, false });
        ASSERT_TRUE(dec.ok()) << dec.error().to_string();
        for (const Bytes& in : inputs) {
            engine::Result<void> r = (*dec)->decode(in);
            const VideoImage& img = (*dec)->image();
            if (r.ok()) {
                ASSERT_FALSE(img.empty());
                ASSERT_EQ(img.rgba.size(), std::size_t(img.width) * std::size_t(img.height) * 4);
            }
        }
    }
    for (uint8_t unknown : { 0, 1, 7, 255 }) {
        auto dec = VideoDecoder::create(VideoStreamInfo { unknown, 16, 16, 0, false });
        ASSERT_FALSE(dec.ok());
        EXPECT_EQ(dec.error().kind, engine::ErrorKind::Unsupported);
    }
}

} // namespace
