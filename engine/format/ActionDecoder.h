// Decodes one AVM1 action at any byte offset of a buffer into a typed record,
// and disassembles blocks. Offsets can be anywhere (obfuscated movies jump
// into the middle of actions): decoding never reads outside the buffer.
#pragma once

#include "engine/format/ActionTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::format {

// One literal of a Push. Strings are the movie's raw bytes (UTF-8 from SWF 6,
// Windows-1252 below); the consumer converts them.
struct PushValue {
    enum class Type : uint8_t {
        String,
        Float,
        Null,
        Undefined,
        Register,
        Boolean,
        Double,
        Integer,
        Constant
    };
    Type type = Type::Undefined;
    std::string_view string; // String
    double number = 0; // Float, Double, Integer
    uint32_t index = 0; // Register, Constant (pool index), Boolean (0/1)
    bool operator==(const PushValue&) const = default;
};

struct FunctionParam {
    uint8_t reg = 0; // DefineFunction2: 0 means "a named local", else the register
    std::string_view name;
    bool operator==(const FunctionParam&) const = default;
};

struct ActionRecord {
    uint8_t code = 0;
    uint32_t offset = 0; // where the action starts
    uint32_t length = 1; // bytes of code, length field and payload
    bool truncated = false; // the payload ran past the end of the buffer or its own length
    const uint8_t* payload = nullptr; // the payload bytes inside the buffer
    uint32_t payload_size = 0;

    // Frame, Frame2 (scene bias), WaitFrame
    uint32_t frame = 0;
    // WaitFrame, WaitFrame2: actions to skip
    uint32_t skip = 0;
    // Url2: method in bits 0-1, load target bit 6, load variables bit 7; Frame2: play bit 0, bias bit 1
    uint8_t flags = 0;
    // Register, Function2 register count, Try catch register
    uint8_t reg = 0;
    // Branch: offset from the end of this action
    int32_t branch = 0;
    // Url: url, target; Target, Label: str1; Function: name; Try: catch name
    std::string_view str1, str2;
    // With, Function (code size), Try: block sizes
    uint32_t size = 0, catch_size = 0, finally_size = 0;
    // Function2 flags; Try: catch in register bit 2, has catch bit 0, has finally bit 1
    uint16_t function_flags = 0;
    std::vector<FunctionParam> params;
    std::vector<std::string_view> pool;
    std::vector<PushValue> push;

    uint32_t end() const { return offset + length; }
    ActionCode action() const { return static_cast<ActionCode>(code); }
};

// Decodes the action at `offset` into `out` (whose vectors are reused, so a
// loop that decodes with one record does not allocate). Returns false only
// when offset is at or past the end of the buffer. A record whose payload is
// cut short keeps what it could read and sets `truncated`.
bool decode_action(const uint8_t* data, std::size_t size, std::size_t offset, ActionRecord& out);

// One line per action, from offset `start` until End or the end of the buffer
// (straight line only; branches are printed, not followed).
std::string disassemble(const uint8_t* data, std::size_t size, std::size_t start = 0);
std::string disassemble_action(const ActionRecord& record);

} // namespace engine::format
