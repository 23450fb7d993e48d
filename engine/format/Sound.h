// Sound records: DefineSound, StartSound, SoundStreamHead 1-2,
// SoundStreamBlock, and the SOUNDINFO they share with buttons.
#pragma once

#include "engine/format/Basic.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace engine::format {

// The values are the codes stored in the file, so they must not be renumbered; the gap before
// Speex is deliberate numbering, not a sequence.
enum class SoundFormat : uint8_t {
    PcmNativeEndian = 0,
    Adpcm = 1,
    Mp3 = 2,
    PcmLittleEndian = 3,
    Nellymoser16k = 4,
    Nellymoser8k = 5,
    Nellymoser = 6,
    Speex = 11,
};

struct SoundEnvelopePoint {
    // Counted at 44 kHz whatever the sound's own rate, so 22050 lies half a second in.
    uint32_t position44 = 0; // in 44 kHz samples
    uint16_t left_level = 0, right_level = 0;
    bool operator==(const SoundEnvelopePoint&) const = default;
};

struct SoundInfo {
    bool sync_stop = false;
    bool sync_no_multiple = false;
    // An absent value differs from a present zero, also when two records are compared.
    std::optional<uint32_t> in_point, out_point;
    std::optional<uint16_t> loop_count;
    std::optional<std::vector<SoundEnvelopePoint>> envelope;
    bool operator==(const SoundInfo&) const = default;
};

struct DefineSound {
    uint16_t id = 0;
    SoundFormat format = SoundFormat::PcmLittleEndian;
    // An index, not a frequency: each step doubles the rate.
    uint8_t rate = 0; // 0: 5.5 kHz, 1: 11, 2: 22, 3: 44
    bool is_16bit = false;
    bool stereo = false;
    uint32_t sample_count = 0;
    Bytes data; // MP3 data opens with SI16 SeekSamples
    bool operator==(const DefineSound&) const = default;
};

struct StartSound {
    uint16_t sound_id = 0;
    SoundInfo info;
    bool operator==(const StartSound&) const = default;
};

// SoundStreamHead and SoundStreamHead2.
struct SoundStreamHead {
    uint8_t version = 1;
    // The playback fields stand apart from the stream fields, which describe the sound data in the
    // blocks.
    uint8_t playback_rate = 0;
    bool playback_16bit = false;
    bool playback_stereo = false;
    SoundFormat format = SoundFormat::Adpcm;
    uint8_t stream_rate = 0;
    bool stream_16bit = false;
    bool stream_stereo = false;
    uint16_t samples_per_block = 0;
    std::optional<int16_t> latency_seek; // MP3 only
    bool operator==(const SoundStreamHead&) const = default;
};

// Carries no format of its own; the bytes can only be read with the stream fields of the
// timeline's SoundStreamHead.
struct SoundStreamBlock {
    Bytes data;
    bool operator==(const SoundStreamBlock&) const = default;
};

} // namespace engine::format
