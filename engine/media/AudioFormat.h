// How a piece of SWF audio is encoded, described without any SWF record type:
// the player copies these fields out of DefineSound / SoundStreamHead.
#pragma once

#include <cstdint>

namespace engine::media {

// Codec numbers as they appear in the SoundFormat field of the file.
enum class AudioCodec : uint8_t {
    PcmNativeEndian = 0, // written by little-endian machines in practice: read as little-endian
    Adpcm = 1,
    Mp3 = 2,
    PcmLittleEndian = 3,
    Nellymoser16k = 4,
    Nellymoser8k = 5,
    Nellymoser = 6, // rate taken from the rate field
    Speex = 11,
};

// The mixer's output: interleaved signed 16-bit stereo at this rate.
inline constexpr int kOutputRate = 44100;
inline constexpr int kOutputChannels = 2;

struct AudioFormat {
    AudioCodec codec = AudioCodec::PcmLittleEndian;
    uint8_t rate_code = 3; // 0: 5512.5 Hz, 1: 11025, 2: 22050, 3: 44100
    bool is_16bit = true;
    bool stereo = false;

    int channels() const { return stereo ? 2 : 1; }
};

// The rate of the SOUNDRATE field in Hz (5512.5 is exactly an eighth of 44100).
inline double rate_from_code(uint8_t code)
{
    switch (code & 3) {
    case 0:
        return 5512.5;
    case 1:
        return 11025.0;
    case 2:
        return 22050.0;
    default:
        return 44100.0;
    }
}

// The rate a codec really decodes at: Nellymoser 16k/8k and Speex have fixed
// rates whatever the rate field says; MP3 carries its own rate in its frames
// (this is the declared one, used until the first frame is decoded).
inline double codec_rate(const AudioFormat& f)
{
    switch (f.codec) {
    case AudioCodec::Nellymoser16k:
        return 16000.0;
    case AudioCodec::Nellymoser8k:
        return 8000.0;
    case AudioCodec::Speex:
        return 16000.0;
    default:
        return rate_from_code(f.rate_code);
    }
}

// Channels a codec really produces (Nellymoser and Speex are mono in SWF).
inline int codec_channels(const AudioFormat& f)
{
    switch (f.codec) {
    case AudioCodec::Nellymoser16k:
    case AudioCodec::Nellymoser8k:
    case AudioCodec::Nellymoser:
    case AudioCodec::Speex:
        return 1;
    default:
        return f.channels();
    }
}

const char* audio_codec_name(AudioCodec codec);

} // namespace engine::media
