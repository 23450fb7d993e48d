// An assembler for AVM1 action bytes with labels for branches and for the
// sizes of function bodies, With and Try blocks. Tests, the demo movie and the
// banner build their scripts with it.
#pragma once

#include "engine/Result.h"
#include "engine/format/ActionTable.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace engine::format {

// One literal for push(). Implicit from strings, numbers and booleans;
// the named constructors give the other push types.
struct PushArg {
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
    std::string string;
    double number = 0;
    uint32_t index = 0;

    PushArg(const char* s)
        : type(Type::String)
        , string(s)
    {
    }
    PushArg(std::string s)
        : type(Type::String)
        , string(std::move(s))
    {
    }
    PushArg(double d)
        : type(Type::Double)
        , number(d)
    {
    }
    PushArg(int i)
        : type(Type::Integer)
        , number(i)
    {
    }
    PushArg(bool b)
        : type(Type::Boolean)
        , index(b ? 1 : 0)
    {
    }
    static PushArg null() { return PushArg(Type::Null); }
    static PushArg undefined() { return PushArg(Type::Undefined); }
    static PushArg reg(uint8_t r)
    {
        PushArg a(Type::Register);
        a.index = r;
        return a;
    }
    static PushArg constant(uint16_t i)
    {
        PushArg a(Type::Constant);
        a.index = i;
        return a;
    }
    static PushArg single(float f)
    {
        PushArg a(Type::Float);
        a.number = f;
        return a;
    }

private:
    explicit PushArg(Type t)
        : type(t)
    {
    }
};

struct Function2Param {
    uint8_t reg = 0; // 0: passed as a named local
    std::string name;
};

class ActionAssembler {
public:
    using Label = int;

    struct TryLabels {
        Label catch_start, finally_start, end;
    };

    Label new_label();
    // Places the label at the current position. A label is bound once.
    ActionAssembler& bind(Label label);
    std::size_t position() const { return m_bytes.size(); }

    // A one-byte action (codes below 0x80).
    ActionAssembler& op(ActionCode code);
    ActionAssembler& push(std::initializer_list<PushArg> values);
    ActionAssembler& push(const std::vector<PushArg>& values);
    ActionAssembler& jump(Label target);
    ActionAssembler& branch_if(Label target);
    ActionAssembler& constant_pool(const std::vector<std::string>& strings);
    ActionAssembler& goto_frame(uint16_t frame);
    ActionAssembler& goto_label(const std::string& label);
    ActionAssembler& get_url(const std::string& url, const std::string& target);
    // flags: method in bits 0-1, load target 0x40, load variables 0x80
    ActionAssembler& get_url2(uint8_t flags);
    ActionAssembler& goto_frame2(bool play, int scene_bias = -1);
    ActionAssembler& wait_for_frame(uint16_t frame, uint8_t skip);
    ActionAssembler& wait_for_frame2(uint8_t skip);
    ActionAssembler& set_target(const std::string& target);
    ActionAssembler& store_register(uint8_t reg);
    // Function headers; the body follows, and ends where the returned label is bound.
    Label define_function(const std::string& name, const std::vector<std::string>& params);
    Label define_function2(const std::string& name, uint8_t register_count, uint16_t flags,
        const std::vector<Function2Param>& params);
    // With: the block runs until the returned label is bound.
    Label with_block();
    // Try: bind catch_start, finally_start and end in that order (a missing
    // catch or finally block is bound at the same place as the next one).
    TryLabels try_block(bool has_catch, bool has_finally, const std::string& catch_name);
    TryLabels try_block_register(bool has_catch, bool has_finally, uint8_t catch_register);
    // Any action with a raw payload (for hostile fixtures).
    ActionAssembler& raw_action(uint8_t code, const std::vector<uint8_t>& payload);
    ActionAssembler& raw_bytes(const std::vector<uint8_t>& bytes);

    // Resolves labels and returns the bytes, with a final End unless the
    // caller asked otherwise. Errors: an unbound label, an offset or size that
    // does not fit 16 bits, a payload over 65535 bytes.
    Result<std::vector<uint8_t>> finish(bool append_end = true);

private:
    struct Fixup {
        std::size_t field; // where the UI16/SI16 goes
        std::size_t from; // the value is pos(to) - from (or pos(from_label))
        Label from_label; // -1: use `from`
        Label to;
        bool is_signed;
    };
    void begin_action(uint8_t code);
    void end_action();
    void u8(uint8_t v) { m_bytes.push_back(v); }
    void u16(uint16_t v);
    void str(const std::string& s);
    std::size_t placeholder16();

    std::vector<uint8_t> m_bytes;
    std::vector<long> m_labels; // -1 while unbound
    std::vector<Fixup> m_fixups;
    std::size_t m_action_start = 0;
    bool m_error = false;
    std::string m_error_text;
};

} // namespace engine::format
