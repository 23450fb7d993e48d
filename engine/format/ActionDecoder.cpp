/*
 * Reads action bytes one action at a time into a record and prints records as text. A table
 * indexed by the action code gives the name and payload layout; decode_action() picks the fields
 * to read by that layout and disassemble_action() picks the same fields to print. Damaged input
 * doesn't stop decoding: what could be read is kept and the record is marked truncated. Strings in
 * a record are views into the input, so the bytes must outlive it.
 */
#include "engine/format/ActionDecoder.h"

#include <cstdio>
#include <cstring>

namespace engine::format {

namespace {

const ActionInfo kUnknown {};

// One row per possible byte value, so any code can index it without a range check. Codes that
// ZV_ACTIONS doesn't list keep a default row.
struct InfoTable {
    ActionInfo rows[256];
    InfoTable()
    {
#define ZV_ACTION_INFO(code, name, kind, pops, pushes, version, comment)                                     \
    rows[code] = ActionInfo { #name, ActionPayload::kind, pops, pushes, version, comment };
        ZV_ACTIONS(ZV_ACTION_INFO)
#undef ZV_ACTION_INFO
    }
};

const InfoTable& info_table()
{
    // Built on the first call; C++ makes this initialisation happen once even with several
    // threads.
    static const InfoTable table;
    return table;
}

// A sticky-error cursor over the payload: reads past its end yield zeros and
// set `bad`, so each layout is read straight through and checked once.
struct Cursor {
    const uint8_t* p;
    uint32_t size;
    uint32_t pos = 0;
    bool bad = false;

    uint8_t u8()
    {
        if (pos >= size) {
            bad = true;
            return 0;
        }
        return p[pos++];
    }
    uint16_t u16()
    {
        // Two statements rather than one expression, so the low byte is certain to be read first.
        uint16_t lo = u8();
        uint16_t hi = u8();
        return static_cast<uint16_t>(lo | (hi << 8));
    }
    uint32_t u32()
    {
        uint32_t a = u16();
        uint32_t b = u16();
        return a | (b << 16);
    }
    // Returns a view without the NUL. With no NUL left, it gives the remaining bytes and sets
    // `bad`, so a cut string can still be shown.
    std::string_view str()
    {
        if (pos >= size) {
            bad = true;
            return {};
        }
        const void* nul = std::memchr(p + pos, 0, size - pos);
        if (!nul) {
            std::string_view s(reinterpret_cast<const char*>(p + pos), size - pos);
            pos = size;
            bad = true;
            return s;
        }
        auto n = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (p + pos));
        std::string_view s(reinterpret_cast<const char*>(p + pos), n);
        // Steps over the NUL as well: "ab" moves the position by 3.
        pos += n + 1;
        return s;
    }
    bool at_end() const { return pos >= size; }
};

// Values have no count; they run to the end of the payload.
void decode_push(Cursor& c, ActionRecord& out)
{
    while (!c.at_end()) {
        PushValue v;
        uint8_t type = c.u8();
        switch (type) {
        case 0:
            v.type = PushValue::Type::String;
            v.string = c.str();
            break;
        case 1: {
            v.type = PushValue::Type::Float;
            uint32_t bits = c.u32();
            float f;
            std::memcpy(&f, &bits, 4);
            v.number = f;
            break;
        }
        case 2:
            v.type = PushValue::Type::Null;
            break;
        case 3:
            v.type = PushValue::Type::Undefined;
            break;
        case 4:
            v.type = PushValue::Type::Register;
            v.index = c.u8();
            break;
        case 5:
            v.type = PushValue::Type::Boolean;
            // Any nonzero byte is true, and is stored as 1.
            v.index = c.u8() ? 1 : 0;
            break;
        case 6: {
            // Doubles are stored high word first, each word little-endian.
            v.type = PushValue::Type::Double;
            uint64_t hi = c.u32();
            uint64_t lo = c.u32();
            uint64_t bits = (hi << 32) | lo;
            std::memcpy(&v.number, &bits, 8);
            break;
        }
        case 7:
            v.type = PushValue::Type::Integer;
            // The signed cast turns FF FF FF FF into -1 rather than 4294967295.
            v.number = static_cast<int32_t>(c.u32());
            break;
        case 8:
            v.type = PushValue::Type::Constant;
            v.index = c.u8();
            break;
        case 9:
            v.type = PushValue::Type::Constant;
            v.index = c.u16();
            break;
        default:
            // An unknown type ends the list: the rest of the payload cannot be read.
            c.bad = true;
            return;
        }
        // A value whose bytes ran out is dropped, so the list holds only values read in full.
        if (c.bad) return;
        out.push.push_back(v);
    }
}

} // namespace

const ActionInfo& action_info(uint8_t code)
{
    const ActionInfo& info = info_table().rows[code];
    return info.name ? info : kUnknown;
}

// Returns false only when there is no byte to read at offset. A cut or malformed action still
// returns true, with truncated set, so callers must check that flag too.
bool decode_action(const uint8_t* data, std::size_t size, std::size_t offset, ActionRecord& out)
{
    // Everything is reset first because callers reuse one record, as disassemble() does; otherwise
    // fields of the previous action would show through.
    out.params.clear();
    out.pool.clear();
    out.push.clear();
    out.truncated = false;
    out.frame = out.skip = out.size = out.catch_size = out.finally_size = 0;
    out.flags = out.reg = 0;
    out.branch = 0;
    out.function_flags = 0;
    out.str1 = out.str2 = {};
    out.payload = nullptr;
    out.payload_size = 0;
    if (!data || offset >= size) return false;
    out.offset = static_cast<uint32_t>(offset);
    out.code = data[offset];
    out.length = 1;
    if (out.code < 0x80) return true;
    // The length field itself is cut off. The length then covers all that is left, so nothing is
    // decoded after it.
    if (offset + 3 > size) {
        out.truncated = true;
        out.length = static_cast<uint32_t>(size - offset);
        return true;
    }
    uint32_t declared = data[offset + 1] | (data[offset + 2] << 8);
    uint32_t available = static_cast<uint32_t>(size - offset - 3);
    uint32_t n = declared;
    // With size 10, offset 4 and a declared length of 8, only 3 payload bytes exist. The cursor
    // gets 3, while out.length becomes 11, the length the action claims.
    if (n > available) {
        n = available;
        out.truncated = true;
    }
    out.length = 3 + declared;
    out.payload = data + offset + 3;
    out.payload_size = n;
    // Bounded by this action's payload, so a missing NUL or a wrong count cannot read into the
    // next action.
    Cursor c { out.payload, n };
    switch (action_info(out.code).payload) {
    case ActionPayload::None:
        break;
    case ActionPayload::Frame:
        out.frame = c.u16();
        break;
    case ActionPayload::Url:
        out.str1 = c.str();
        out.str2 = c.str();
        break;
    case ActionPayload::Register:
        out.reg = c.u8();
        break;
    case ActionPayload::Pool: {
        uint32_t count = c.u16();
        // The count comes from the data, so the loop also stops once the payload runs out.
        for (uint32_t i = 0; i < count && !c.bad; ++i) {
            std::string_view s = c.str();
            // Keeps a last string that lacks its NUL, but not the empty one that comes from
            // reading past the end.
            if (!c.bad || !s.empty()) out.pool.push_back(s);
        }
        break;
    }
    case ActionPayload::WaitFrame:
        out.frame = c.u16();
        out.skip = c.u8();
        break;
    case ActionPayload::Target:
    case ActionPayload::Label:
        out.str1 = c.str();
        break;
    case ActionPayload::WaitFrame2:
        out.skip = c.u8();
        break;
    case ActionPayload::Function: {
        out.str1 = c.str();
        uint32_t count = c.u16();
        for (uint32_t i = 0; i < count && !c.bad; ++i)
            out.params.push_back(FunctionParam { 0, c.str() });
        out.size = c.u16();
        break;
    }
    case ActionPayload::Function2: {
        out.str1 = c.str();
        uint32_t count = c.u16();
        // For this action, reg holds the number of registers, not a register's index.
        out.reg = c.u8();
        out.function_flags = c.u16();
        for (uint32_t i = 0; i < count && !c.bad; ++i) {
            uint8_t r = c.u8();
            out.params.push_back(FunctionParam { r, c.str() });
        }
        out.size = c.u16();
        break;
    }
    case ActionPayload::Try: {
        // The Try flags share function_flags with Function2; out.flags stays 0.
        out.function_flags = c.u8();
        out.size = c.u16();
        out.catch_size = c.u16();
        out.finally_size = c.u16();
        // Bit 4 tells whether the caught value goes to a register or to a named variable.
        if (out.function_flags & 4)
            out.reg = c.u8();
        else
            out.str1 = c.str();
        break;
    }
    case ActionPayload::With:
        out.size = c.u16();
        break;
    case ActionPayload::Push:
        decode_push(c, out);
        break;
    case ActionPayload::Branch:
        // Signed, as branches may go backwards: FB FF is -5.
        out.branch = static_cast<int16_t>(c.u16());
        break;
    case ActionPayload::Url2:
        out.flags = c.u8();
        break;
    case ActionPayload::Frame2:
        out.flags = c.u8();
        // Bit 2 tells whether a scene bias follows; it is kept in frame.
        if (out.flags & 2) out.frame = c.u16();
        break;
    }
    // Only reading too far counts as damage; payload bytes left over are not reported.
    if (c.bad) out.truncated = true;
    return true;
}

namespace {

void append_quoted(std::string& s, std::string_view v)
{
    s += '"';
    for (char ch : v) {
        if (ch == '"' || ch == '\\') s += '\\';
        // The cast keeps bytes from 0x80 up, as in UTF-8, from being negative and taken for
        // control characters. Escaping a newline as \x0a also keeps each action on one line.
        if (static_cast<unsigned char>(ch) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(ch));
            s += buf;
        } else {
            s += ch;
        }
    }
    s += '"';
}

std::string number_text(double d)
{
    char buf[40];
    // 17 significant digits are enough to read the same double back, so 0.1 prints as
    // 0.10000000000000001 while 5 stays 5.
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

} // namespace

std::string disassemble_action(const ActionRecord& r)
{
    const ActionInfo& info = action_info(r.code);
    std::string s;
    if (info.name) {
        s = info.name;
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "Unknown_0x%02X", r.code);
        s = buf;
    }
    switch (info.payload) {
    case ActionPayload::None:
        break;
    case ActionPayload::Frame:
        s += " ";
        s += std::to_string(r.frame);
        break;
    case ActionPayload::Url:
        s += ' ';
        append_quoted(s, r.str1);
        s += ' ';
        append_quoted(s, r.str2);
        break;
    case ActionPayload::Register:
        s += " r";
        s += std::to_string(r.reg);
        break;
    case ActionPayload::Pool:
        for (auto p : r.pool) {
            s += ' ';
            append_quoted(s, p);
        }
        break;
    case ActionPayload::WaitFrame:
        s += " ";
        s += std::to_string(r.frame);
        s += " skip ";
        s += std::to_string(r.skip);
        break;
    case ActionPayload::Target:
    case ActionPayload::Label:
        s += ' ';
        append_quoted(s, r.str1);
        break;
    case ActionPayload::WaitFrame2:
        s += " skip ";
        s += std::to_string(r.skip);
        break;
    case ActionPayload::Function:
    case ActionPayload::Function2: {
        s += ' ';
        append_quoted(s, r.str1);
        s += " (";
        for (std::size_t i = 0; i < r.params.size(); ++i) {
            if (i) s += ", ";
            // Register 0 means the parameter is passed by name, so it gets no prefix; register 2
            // with name x prints as r2:x.
            if (r.params[i].reg) {
                s += "r";
                s += std::to_string(r.params[i].reg);
                s += ":";
            }
            s += std::string(r.params[i].name);
        }
        s += ")";
        if (info.payload == ActionPayload::Function2) {
            char buf[48];
            std::snprintf(buf, sizeof buf, " regs %u flags 0x%04x", r.reg, r.function_flags);
            s += buf;
        }
        s += " size ";
        s += std::to_string(r.size);
        break;
    }
    case ActionPayload::Try:
        s += " flags ";
        s += std::to_string(r.function_flags);
        s += " try ";
        s += std::to_string(r.size);
        s += " catch ";
        s += std::to_string(r.catch_size);
        s += " finally ";
        s += std::to_string(r.finally_size);
        if (r.function_flags & 4) {
            s += " r";
            s += std::to_string(r.reg);
        } else {
            s += ' ';
            append_quoted(s, r.str1);
        }
        break;
    case ActionPayload::With:
        s += " size ";
        s += std::to_string(r.size);
        break;
    case ActionPayload::Push:
        for (std::size_t i = 0; i < r.push.size(); ++i) {
            const PushValue& v = r.push[i];
            s += i ? ", " : " ";
            switch (v.type) {
            case PushValue::Type::String:
                append_quoted(s, v.string);
                break;
            case PushValue::Type::Float:
            case PushValue::Type::Double:
            case PushValue::Type::Integer:
                s += number_text(v.number);
                break;
            case PushValue::Type::Null:
                s += "null";
                break;
            case PushValue::Type::Undefined:
                s += "undefined";
                break;
            case PushValue::Type::Register:
                s += "r";
                s += std::to_string(v.index);
                break;
            case PushValue::Type::Boolean:
                s += v.index ? "true" : "false";
                break;
            case PushValue::Type::Constant:
                s += "c";
                s += std::to_string(v.index);
                break;
            }
        }
        break;
    case ActionPayload::Branch:
        s += " ";
        s += std::to_string(r.branch);
        break;
    case ActionPayload::Url2: {
        char buf[16];
        std::snprintf(buf, sizeof buf, " 0x%02x", r.flags);
        s += buf;
        break;
    }
    case ActionPayload::Frame2:
        // Bit 1 chooses play or stop; the bias is printed only if its flag was set, matching what
        // the decoder read.
        s += (r.flags & 1) ? " play" : " stop";
        if (r.flags & 2) {
            s += " bias ";
            s += std::to_string(r.frame);
        }
        break;
    }
    if (r.truncated) s += " <truncated>";
    return s;
}

// Prints one line per action, with its offset in front. Function, With and Try bodies aren't
// skipped or indented: an action's length covers only its header, so the body's actions follow as
// ordinary lines.
std::string disassemble(const uint8_t* data, std::size_t size, std::size_t start)
{
    std::string out;
    ActionRecord r;
    std::size_t pos = start;
    while (decode_action(data, size, pos, r)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%6u  ", r.offset);
        out += buf;
        out += disassemble_action(r);
        out += '\n';
        // An End action is printed and then stops the listing, even when bytes follow it.
        if (r.code == 0) break;
        pos = r.end();
    }
    return out;
}

} // namespace engine::format
