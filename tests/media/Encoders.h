// Test fixtures made with libavcodec's encoders: short tones and pictures
// encoded as MP3, Nellymoser, Speex, Sorenson H.263 and screen video, so the
// decoders are checked on real bitstreams without stored binaries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace media_test {

using Bytes = std::vector<uint8_t>;

// A sine of `hz` at `rate`, `frames` long, amplitude `amp`; stereo puts the
// same tone at half amplitude on the right.
std::vector<int16_t> sine(double hz, int rate, std::size_t frames, int channels, double amp = 12000);

// Encodes interleaved samples with the named libavcodec encoder; returns the
// packets, or nothing when this build lacks the encoder.
std::optional<std::vector<Bytes>> encode_audio(
    const std::string& encoder, int rate, int channels, const std::vector<int16_t>& samples, int bitrate = 0);

// Samples of delay the encoder puts before the audio (its initial padding
// as libavcodec reports it), or nothing without the encoder.
std::optional<int> encoder_delay(const std::string& encoder, int rate, int channels);

Bytes concat(const std::vector<Bytes>& packets);

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // rows of width * 3
};

// Encodes the pictures with the named video encoder (flv, flashsv, flashsv2).
std::optional<std::vector<Bytes>> encode_video(
    const std::string& encoder, const std::vector<RgbImage>& frames);

} // namespace media_test
