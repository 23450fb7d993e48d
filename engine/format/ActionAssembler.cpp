/*
 * Builds action bytes front to back in one buffer. Each action with a payload is opened with a
 * blank length, filled in, then closed so the length can be patched. Branch offsets and block
 * sizes are written as zeros and noted as fixups, because their labels may be bound later;
 * finish() computes them once the positions are known. Errors don't interrupt the chained calls:
 * they set a flag that finish() reports.
 */
#include "engine/format/ActionAssembler.h"

#include <cstring>

namespace engine::format {

// A label is an index into m_labels, where -1 marks it as not yet bound.
ActionAssembler::Label ActionAssembler::new_label()
{
    m_labels.push_back(-1);
    return static_cast<Label>(m_labels.size() - 1);
}

ActionAssembler& ActionAssembler::bind(Label label)
{
    // Positions are never negative, so a value of 0 or more means the label is already bound.
    if (label < 0 || static_cast<std::size_t>(label) >= m_labels.size() || m_labels[label] >= 0) {
        m_error = true;
        m_error_text = "label bound twice or unknown";
        return *this;
    }
    m_labels[label] = static_cast<long>(m_bytes.size());
    return *this;
}

// Low byte first: 0x1234 is stored as 34 12.
void ActionAssembler::u16(uint16_t v)
{
    m_bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    m_bytes.push_back(static_cast<uint8_t>(v >> 8));
}

void ActionAssembler::str(const std::string& s)
{
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    m_bytes.push_back(0);
}

// Returns the position of the two zero bytes, not a pointer, because the buffer may reallocate as
// it grows.
std::size_t ActionAssembler::placeholder16()
{
    std::size_t at = m_bytes.size();
    u16(0);
    return at;
}

// Only one start position is remembered, so an action must be closed before the next one is
// opened.
void ActionAssembler::begin_action(uint8_t code)
{
    m_action_start = m_bytes.size();
    u8(code);
    u16(0);
}

void ActionAssembler::end_action()
{
    // The 3 bytes taken off are the code and the length field, which the length doesn't count. An
    // action that starts at 10 and ends at 15 has a payload of 2.
    std::size_t len = m_bytes.size() - m_action_start - 3;
    if (len > 0xFFFF) {
        m_error = true;
        m_error_text = "action payload over 65535 bytes";
        return;
    }
    m_bytes[m_action_start + 1] = static_cast<uint8_t>(len & 0xFF);
    m_bytes[m_action_start + 2] = static_cast<uint8_t>(len >> 8);
}

ActionAssembler& ActionAssembler::op(ActionCode code)
{
    auto c = static_cast<uint8_t>(code);
    // Codes from 0x80 up carry a length field, which this call doesn't write.
    if (c >= 0x80) {
        m_error = true;
        m_error_text = "op() takes one-byte actions only";
        return *this;
    }
    u8(c);
    return *this;
}

ActionAssembler& ActionAssembler::push(std::initializer_list<PushArg> values)
{
    return push(std::vector<PushArg>(values));
}

// All values share one Push action, each as a type byte followed by its data, so together they
// must fit one payload.
ActionAssembler& ActionAssembler::push(const std::vector<PushArg>& values)
{
    begin_action(0x96);
    for (const PushArg& v : values) {
        switch (v.type) {
        case PushArg::Type::String:
            u8(0);
            str(v.string);
            break;
        case PushArg::Type::Float: {
            u8(1);
            // Narrowed to single precision; the bits are then copied with memcpy, which avoids
            // aliasing trouble, and written low half first.
            float f = static_cast<float>(v.number);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            u16(static_cast<uint16_t>(bits));
            u16(static_cast<uint16_t>(bits >> 16));
            break;
        }
        case PushArg::Type::Null:
            u8(2);
            break;
        case PushArg::Type::Undefined:
            u8(3);
            break;
        case PushArg::Type::Register:
            u8(4);
            u8(static_cast<uint8_t>(v.index));
            break;
        case PushArg::Type::Boolean:
            u8(5);
            u8(static_cast<uint8_t>(v.index));
            break;
        case PushArg::Type::Double: {
            u8(6);
            uint64_t bits;
            std::memcpy(&bits, &v.number, 8);
            // The high word goes first, though each word is little-endian. 1.0 is
            // 0x3FF0000000000000 and becomes 00 00 F0 3F 00 00 00 00.
            uint32_t hi = static_cast<uint32_t>(bits >> 32), lo = static_cast<uint32_t>(bits);
            u16(static_cast<uint16_t>(hi));
            u16(static_cast<uint16_t>(hi >> 16));
            u16(static_cast<uint16_t>(lo));
            u16(static_cast<uint16_t>(lo >> 16));
            break;
        }
        case PushArg::Type::Integer: {
            u8(7);
            // Going through int32_t gives negative numbers their two's complement form: -1 becomes
            // FF FF FF FF.
            auto bits = static_cast<uint32_t>(static_cast<int32_t>(v.number));
            u16(static_cast<uint16_t>(bits));
            u16(static_cast<uint16_t>(bits >> 16));
            break;
        }
        case PushArg::Type::Constant:
            // Indexes up to 255 take the one-byte form, larger ones the two-byte form.
            if (v.index < 256) {
                u8(8);
                u8(static_cast<uint8_t>(v.index));
            } else {
                u8(9);
                u16(static_cast<uint16_t>(v.index));
            }
            break;
        }
    }
    end_action();
    return *this;
}

ActionAssembler& ActionAssembler::jump(Label target)
{
    begin_action(0x99);
    std::size_t f = placeholder16();
    end_action();
    // The offset counts from the end of the jump, so the fixup is recorded after end_action(). A
    // jump to a label bound right after it gets 0, and one to its own start gets -5, its own
    // length.
    m_fixups.push_back({ f, m_bytes.size(), -1, target, true });
    return *this;
}

ActionAssembler& ActionAssembler::branch_if(Label target)
{
    begin_action(0x9D);
    std::size_t f = placeholder16();
    end_action();
    m_fixups.push_back({ f, m_bytes.size(), -1, target, true });
    return *this;
}

ActionAssembler& ActionAssembler::constant_pool(const std::vector<std::string>& strings)
{
    begin_action(0x88);
    // A count too large for 16 bits cannot slip through: each string takes at least its NUL, so
    // the payload limit is passed too and end_action() sets the error.
    u16(static_cast<uint16_t>(strings.size()));
    for (const auto& s : strings)
        str(s);
    end_action();
    return *this;
}

ActionAssembler& ActionAssembler::goto_frame(uint16_t frame)
{
    begin_action(0x81);
    u16(frame);
    end_action();
    return *this;
}

ActionAssembler& ActionAssembler::goto_label(const std::string& label)
{
    begin_action(0x8C);
    str(label);
    end_action();
    return *this;
}

ActionAssembler& ActionAssembler::get_url(const std::string& url, const std::string& target)
{
    begin_action(0x83);
    str(url);
    str(target);
    end_action();
    return *this;
}

ActionAssembler& ActionAssembler::get_url2(uint8_t flags)
{
    begin_action(0x9A);
    u8(flags);
    end_action();
    return *this;
}

// A negative scene_bias means none: its flag bit stays clear and the field is left out. Play with
// bias 5 gives flags 3 and a three-byte payload.
ActionAssembler& ActionAssembler::goto_frame2(bool play, int scene_bias)
{
    begin_action(0x9F);
    u8(static_cast<uint8_t>((play ? 1 : 0) | (scene_bias >= 0 ? 2 : 0)));
    if (scene_bias >= 0) u16(static_cast<uint16_t>(scene_bias));
    end_action();
    return *this;
}

ActionAssembler& ActionAssembler::wait_for_frame(uint16_t frame, uint8_t skip)
{
    begin_action(0x8A);
    u16(frame);
    u8(skip);
    end_action();
    return *this;
}

ActionAssembler& ActionAssembler::wait_for_frame2(uint8_t skip)
{
    begin_action(0x8D);
    u8(skip);
    end_action();
    return *this;
}

ActionAssembler& ActionAssembler::set_target(const std::string& target)
{
    begin_action(0x8B);
    str(target);
    end_action();
    return *this;
}

ActionAssembler& ActionAssembler::store_register(uint8_t reg)
{
    begin_action(0x87);
    u8(reg);
    end_action();
    return *this;
}

// Writes only the header. The body is whatever the caller assembles next, and its size is known
// once the returned label is bound; left unbound, finish() fails.
ActionAssembler::Label ActionAssembler::define_function(
    const std::string& name, const std::vector<std::string>& params)
{
    begin_action(0x9B);
    str(name);
    u16(static_cast<uint16_t>(params.size()));
    for (const auto& p : params)
        str(p);
    std::size_t f = placeholder16();
    end_action();
    Label end = new_label();
    // Unsigned, since a body can only lie after its header and may be up to 65535 bytes long.
    m_fixups.push_back({ f, m_bytes.size(), -1, end, false });
    return end;
}

ActionAssembler::Label ActionAssembler::define_function2(const std::string& name, uint8_t register_count,
    uint16_t flags, const std::vector<Function2Param>& params)
{
    begin_action(0x8E);
    str(name);
    u16(static_cast<uint16_t>(params.size()));
    u8(register_count);
    u16(flags);
    for (const auto& p : params) {
        u8(p.reg);
        str(p.name);
    }
    std::size_t f = placeholder16();
    end_action();
    Label end = new_label();
    m_fixups.push_back({ f, m_bytes.size(), -1, end, false });
    return end;
}

ActionAssembler::Label ActionAssembler::with_block()
{
    begin_action(0x94);
    std::size_t f = placeholder16();
    end_action();
    Label end = new_label();
    m_fixups.push_back({ f, m_bytes.size(), -1, end, false });
    return end;
}

// The three sizes are chained: try runs from the end of this header to catch_start, catch from
// there to finally_start, and finally from there to end. With the header ending at 20 and labels
// at 40, 52 and 60, they are 20, 12 and 8. All three labels must be bound, even for a block that
// is absent.
ActionAssembler::TryLabels ActionAssembler::try_block(
    bool has_catch, bool has_finally, const std::string& catch_name)
{
    begin_action(0x8F);
    u8(static_cast<uint8_t>((has_catch ? 1 : 0) | (has_finally ? 2 : 0)));
    std::size_t f_try = placeholder16();
    std::size_t f_catch = placeholder16();
    std::size_t f_finally = placeholder16();
    str(catch_name);
    end_action();
    TryLabels t { new_label(), new_label(), new_label() };
    m_fixups.push_back({ f_try, m_bytes.size(), -1, t.catch_start, false });
    // The 0 is not used: from_label replaces it with the position of catch_start when the fixup is
    // resolved.
    m_fixups.push_back({ f_catch, 0, t.catch_start, t.finally_start, false });
    m_fixups.push_back({ f_finally, 0, t.finally_start, t.end, false });
    return t;
}

ActionAssembler::TryLabels ActionAssembler::try_block_register(
    bool has_catch, bool has_finally, uint8_t catch_register)
{
    begin_action(0x8F);
    // Flag 4 says that a register number stands where the catch variable's name would be.
    u8(static_cast<uint8_t>((has_catch ? 1 : 0) | (has_finally ? 2 : 0) | 4));
    std::size_t f_try = placeholder16();
    std::size_t f_catch = placeholder16();
    std::size_t f_finally = placeholder16();
    u8(catch_register);
    end_action();
    TryLabels t { new_label(), new_label(), new_label() };
    m_fixups.push_back({ f_try, m_bytes.size(), -1, t.catch_start, false });
    m_fixups.push_back({ f_catch, 0, t.catch_start, t.finally_start, false });
    m_fixups.push_back({ f_finally, 0, t.finally_start, t.end, false });
    return t;
}

ActionAssembler& ActionAssembler::raw_action(uint8_t code, const std::vector<uint8_t>& payload)
{
    // One-byte actions have no length field, so the payload is not written for them.
    if (code < 0x80) {
        u8(code);
        return *this;
    }
    begin_action(code);
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    end_action();
    return *this;
}

// Appended as they are, with no code or length added; labels bound later count these bytes.
ActionAssembler& ActionAssembler::raw_bytes(const std::vector<uint8_t>& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

// Checks and patches every fixup, then returns a copy. The fields are written anew from the label
// positions each time, and the final End goes only into the copy.
Result<std::vector<uint8_t>> ActionAssembler::finish(bool append_end)
{
    if (m_error) return Error::plain(ErrorKind::Corrupted, "assembler: " + m_error_text);
    for (const Fixup& f : m_fixups) {
        if (f.to < 0 || static_cast<std::size_t>(f.to) >= m_labels.size() || m_labels[f.to] < 0)
            return Error::plain(ErrorKind::Corrupted, "assembler: unbound label");
        long from = static_cast<long>(f.from);
        if (f.from_label >= 0) {
            if (m_labels[f.from_label] < 0)
                return Error::plain(ErrorKind::Corrupted, "assembler: unbound label");
            from = m_labels[f.from_label];
        }
        long v = m_labels[f.to] - from;
        // Branches may go backwards, from -32768 to 32767. Block sizes may not be negative, so
        // labels bound out of order are reported here.
        if (f.is_signed ? (v < -32768 || v > 32767) : (v < 0 || v > 65535))
            return Error::plain(ErrorKind::TooLarge, "assembler: branch or block size out of range");
        // An offset of -5 is stored as 0xFFFB, that is FB FF.
        auto bits = static_cast<uint16_t>(static_cast<int16_t>(v));
        if (!f.is_signed) bits = static_cast<uint16_t>(v);
        m_bytes[f.field] = static_cast<uint8_t>(bits & 0xFF);
        m_bytes[f.field + 1] = static_cast<uint8_t>(bits >> 8);
    }
    std::vector<uint8_t> out = m_bytes;
    if (append_end) out.push_back(0);
    return out;
}

} // namespace engine::format
