// The banner's two frame scripts, decoded with engine/format's action decoder
// and read back as statements: what each one does, in order.
#include "BannerTestSupport.h"

#include "engine/format/ActionDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine::format;

namespace {

// A small stack reader for the actions these scripts use: each statement
// comes out as source-like text, so the test reads as what the script does.
// Anything else comes out as "?Name" and fails the comparison.
class Reader {
public:
    // The whole script is one block, so offsets in the nested reads are offsets into the full
    // buffer. The pool starts empty, and each test takes a new Reader so that no constants carry
    // over.
    std::vector<std::string> read(const Bytes& code)
    {
        return block(code.data(), code.size(), 0, code.size());
    }

private:
    // One stack entry. A string literal fills both fields because its use decides the form: as an
    // operand it is quoted, as a variable or member name it is bare. Computed values leave `name`
    // empty.
    struct Value {
        std::string text; // as source
        std::string name; // string literals: the bare string
    };

    // Reads the actions in [from, to) and returns their statements. Expressions build up as text
    // on a stack local to this call, and an action that stores or discards a value turns its text
    // into a statement.
    std::vector<std::string> block(const uint8_t* data, std::size_t size, std::size_t from, std::size_t to)
    {
        std::vector<std::string> out;
        std::vector<Value> stack;
        // An empty stack yields a marker instead of undefined behaviour, so an unbalanced script
        // shows up in the compared text.
        auto pop = [&]() {
            if (stack.empty()) return Value { "?empty", "" };
            Value v = stack.back();
            stack.pop_back();
            return v;
        };
        // Arguments are pushed last to first, so popping gives them in source order: for
        // setInterval the first pop is do_anim, the second 10. The count has to be a numeric
        // literal, as stoi throws on other text.
        auto args = [&](Value count) {
            std::string list;
            const int n = std::stoi(count.text);
            for (int i = 0; i < n; ++i)
                list += (i ? ", " : "") + pop().text;
            return list;
        };
        ActionRecord rec;
        for (std::size_t at = from; at < to && decode_action(data, size, at, rec);) {
            std::size_t next = rec.end();
            switch (rec.action()) {
            case ActionCode::End:
                return out;
            case ActionCode::ConstantPool:
                // Later Constant pushes index this new pool; the previous one is dropped whole.
                m_pool.assign(rec.pool.begin(), rec.pool.end());
                break;
            case ActionCode::Push:
                for (const PushValue& p : rec.push)
                    stack.push_back(literal(p));
                break;
            case ActionCode::GetVariable:
                // The bare name turns into an expression: the literal "Stage" goes in and the
                // unquoted text Stage comes out.
                stack.push_back({ pop().name, "" });
                break;
            case ActionCode::SetVariable: {
                Value v = pop();
                out.push_back(pop().name + " = " + v.text);
                break;
            }
            case ActionCode::GetMember: {
                Value name = pop();
                stack.push_back({ pop().text + "." + name.name, "" });
                break;
            }
            case ActionCode::SetMember: {
                // The value lies on top, then the member name, then the object. The declarators
                // are evaluated left to right, which keeps the pops in that order.
                Value v = pop(), name = pop();
                out.push_back(pop().text + "." + name.name + " = " + v.text);
                break;
            }
            case ActionCode::CallMethod:
            case ActionCode::NewMethod: {
                // From the top down: method name, object, argument count, arguments.
                // Stage.addListener(Events) is therefore pushed as Events, 1, Stage,
                // "addListener".
                Value name = pop(), object = pop();
                const std::string list = args(pop());
                stack.push_back({ std::string(rec.action() == ActionCode::NewMethod ? "new " : "")
                        + object.text + "." + name.name + "(" + list + ")",
                    "" });
                break;
            }
            case ActionCode::CallFunction:
            case ActionCode::NewObject: {
                Value name = pop();
                const std::string list = args(pop());
                stack.push_back({ std::string(rec.action() == ActionCode::NewObject ? "new " : "") + name.name
                        + "(" + list + ")",
                    "" });
                break;
            }
            case ActionCode::InitArray: {
                std::string list(1, '[');
                list += args(pop());
                list += ']';
                stack.push_back({ list, "" });
                break;
            }
            case ActionCode::Multiply:
            case ActionCode::Subtract: {
                // The right operand is on top: Stage.width is pushed before the clip's _width,
                // giving "Stage.width - _root.version_mc._width". No parentheses are added, so
                // nested arithmetic reads flat.
                Value a = pop(), b = pop();
                stack.push_back(
                    { b.text + (rec.action() == ActionCode::Multiply ? " * " : " - ") + a.text, "" });
                break;
            }
            case ActionCode::Pop:
                // A discarded result is a call made for its effect, so its text becomes a
                // statement of its own.
                out.push_back(pop().text);
                break;
            case ActionCode::DefineFunction2:
            case ActionCode::DefineFunction: {
                // The body follows the function's record directly and is rec.size bytes long.
                // Skipping it keeps its actions from being listed again as statements of the
                // enclosing block.
                next = rec.end() + rec.size;
                const std::string name(rec.str1);
                std::string params;
                for (const FunctionParam& p : rec.params)
                    params += (params.empty() ? "" : ", ") + std::string(p.name);
                // A separate Reader keeps a pool declared inside the body from replacing the one
                // the outer script goes on using.
                Reader inner;
                inner.m_pool = m_pool; // a function keeps the pool it was defined under
                std::string body;
                for (const std::string& s : inner.block(data, size, rec.end(), std::min(next, size)))
                    body += (body.empty() ? " " : "; ") + s;
                const std::string text
                    = "function" + (name.empty() ? "" : " " + name) + "(" + params + ") {" + body + " }";
                // An unnamed function is a value for a later action to store, as with
                // Events.onResize; a named one, such as do_anim, is a statement in itself.
                if (name.empty())
                    stack.push_back({ text, "" });
                else
                    out.push_back(text);
                break;
            }
            default: {
                const ActionInfo& info = action_info(rec.code);
                // The stack is left as it was and reading goes on, so the mismatch also shows what
                // follows the unsupported action.
                out.push_back(std::string("?") + (info.name ? info.name : "unknown"));
            }
            }
            at = next;
        }
        // Reached when the block runs out without an End action; values nobody consumed are
        // reported as extra statements.
        for (const Value& v : stack)
            out.push_back("?left on the stack: " + v.text);
        return out;
    }

    Value literal(const PushValue& p) const
    {
        auto string = [](std::string_view s) {
            std::string quoted = "\"";
            quoted.append(s).push_back('"');
            return Value { quoted, std::string(s) };
        };
        switch (p.type) {
        case PushValue::Type::String:
            return string(p.string);
        case PushValue::Type::Constant:
            // An index past the pool gives a marker that fails the comparison instead of reading
            // out of range.
            return p.index < m_pool.size() ? string(m_pool[p.index]) : Value { "?pool", "" };
        case PushValue::Type::Boolean:
            return { p.index ? "true" : "false", "" };
        case PushValue::Type::Integer:
        case PushValue::Type::Double:
        case PushValue::Type::Float: {
            // to_string writes six decimals: 10 becomes "10.000000", then "10." and finally "10".
            // The decimal point stops the trimming, so the zero of 10 itself survives.
            std::string s = std::to_string(p.number);
            s.erase(s.find_last_not_of('0') + 1);
            if (s.back() == '.') s.pop_back();
            return { s, "" };
        }
        case PushValue::Type::Null:
            return { "null", "" };
        default:
            return { "undefined", "" };
        }
    }

    // Views, not copies: the characters they refer to must stay alive while the Reader is in use.
    std::vector<std::string_view> m_pool;
};

// Returns the first DoAction among the tags, by reference, so the tags must outlive the result.
// `none` is static so that the failure path has something valid to refer to.
const Bytes& frame_script(const std::vector<Tag>& tags)
{
    static const Bytes none;
    for (const Tag& t : tags)
        if (auto* a = t.get<DoAction>()) return a->actions;
    ADD_FAILURE() << "no frame script";
    return none;
}

} // namespace

TEST(BannerScripts, MainTimelineLaysOutTheStripAndStartsTheTick)
{
    // Adjacent literals join, so an entry split over two lines is still one statement. The order
    // is compared too: the handler is assigned before it is registered and called, and both
    // filters exist before the interval starts.
    const std::vector<std::string> expected {
        "function do_anim() { myBlur.blurX = Math.random() * 8; myBlur.blurY = Math.random() * 8; "
        "_root.version_mc.qorb.filters = [myBlur, myGlow] }",
        "Events = new Object()",
        "Events.onResize = function() { _root.version_mc._x = Stage.width - _root.version_mc._width; "
        "_root.bg_mc._width = Stage.width }",
        "Stage.align = \"TL\"",
        "Stage.scaleMode = \"noScale\"",
        "Stage.addListener(Events)",
        "Events.onResize()",
        "myBlur = new flash.filters.BlurFilter()",
        "myGlow = new flash.filters.GlowFilter()",
        "myGlow.blurX = 5",
        "myGlow.blurY = 5",
        "myGlow.inner = false",
        "myGlow.color = 0",
        "myGlow.strength = 1",
        "setInterval(do_anim, 10)",
    };
    EXPECT_EQ(Reader().read(frame_script(banner_test::banner_movie().tags)), expected);
}

TEST(BannerScripts, VersionClipShowsTheRuntimeVersion)
{
    // The clip is a sprite with its own tag list, so its script is looked up there and not among
    // the main timeline's tags.
    const Tag* clip = banner_test::definition(12);
    ASSERT_TRUE(clip && clip->get<DefineSprite>());
    EXPECT_EQ(Reader().read(frame_script(clip->get<DefineSprite>()->tags)),
        (std::vector<std::string> { "txtVersion.text = _root.$version" }));
}

// The scripts' bytes decode cleanly from start to end: no action runs past
// its block, each block ends with End, and every function body lies inside
// the script that defines it.
TEST(BannerScripts, DecodeCleanly)
{
    const Tag* clip = banner_test::definition(12);
    ASSERT_TRUE(clip && clip->get<DefineSprite>());
    for (const Bytes* code :
        { &frame_script(banner_test::banner_movie().tags), &frame_script(clip->get<DefineSprite>()->tags) }) {
        ASSERT_FALSE(code->empty());
        ActionRecord rec;
        std::size_t at = 0, last = 0;
        bool pool_first = false;
        while (at < code->size() && decode_action(code->data(), code->size(), at, rec)) {
            EXPECT_FALSE(rec.truncated) << "at " << at;
            ASSERT_NE(action_info(rec.code).name, nullptr) << "unknown action at " << at;
            if (at == 0) pool_first = rec.action() == ActionCode::ConstantPool;
            // Checks that the end of the body, counted from the end of the function's record, does
            // not pass the end of the script.
            if (rec.action() == ActionCode::DefineFunction2) {
                EXPECT_LE(rec.end() + rec.size, code->size());
            }
            last = at;
            // Unlike Reader, this steps into function bodies, since only the record itself is
            // skipped; their actions get the same checks.
            at = rec.end();
        }
        EXPECT_TRUE(pool_first);
        EXPECT_EQ(at, code->size());
        // `last` is the offset of the final action decoded, so the byte there is its code, and End
        // is 0.
        EXPECT_EQ((*code)[last], 0) << "ends with End";
    }
}
