/*
 * Assembles two ActionScript scripts by hand as stack-machine bytecode. Names are pushed through a
 * pool object that hands out indexes while the body is emitted, so the pool's own record can only
 * be written afterwards and is then joined in front of the body. Operands go on the stack in the
 * order the consuming action needs, which is why arguments appear before their count, the object
 * and the method name. An assembler error in either half is passed on to the caller.
 */
#include "banner/generator/Scripts.h"

#include "engine/format/ActionAssembler.h"

#include <algorithm>
#include <string>
#include <vector>

namespace banner::generator {

namespace {

namespace ef = engine::format;
using ef::ActionCode;
using ef::PushArg;

// Keeps every name the script pushes in one constant pool, in order of first
// use, so that each push of a name is a one- or two-byte pool index.
class Pool {
public:
    PushArg operator()(const std::string& s)
    {
        // A linear search gives a repeated name its first index: the main script's first pushes
        // number myBlur 0, blurX 1, Math 2 and random 3, and the second pass of the axis loop
        // reuses 0 and adds blurY as 4.
        auto it = std::find(m_strings.begin(), m_strings.end(), s);
        if (it == m_strings.end()) it = m_strings.insert(m_strings.end(), s);
        return PushArg::constant(uint16_t(it - m_strings.begin()));
    }
    const std::vector<std::string>& strings() const { return m_strings; }

private:
    // Positions are already encoded in emitted pushes, so entries may only be appended, never
    // removed or reordered.
    std::vector<std::string> m_strings;
};

// Functions here use neither `this`, `arguments` nor `super`.
constexpr uint16_t kPlainFunction = ef::kSuppressThis | ef::kSuppressArguments | ef::kSuppressSuper;

// Writes the pool in front of the body the script emitted.
engine::Result<ef::Bytes> with_pool(const Pool& pool, ef::ActionAssembler& body)
{
    ef::Bytes code = TRY(body.finish());
    ef::ActionAssembler head;
    head.constant_pool(pool.strings());
    ef::Bytes out = TRY(head.finish(false));
    // The pool record has to run before the first push that indexes it. Prepending it leaves the
    // body intact because jumps and function lengths are relative.
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

} // namespace

engine::Result<ef::Bytes> main_timeline_script()
{
    Pool c;
    ef::ActionAssembler a;

    // function do_anim() {
    //     myBlur.blurX = Math.random() * 8;
    //     myBlur.blurY = Math.random() * 8;
    //     _root.version_mc.qorb.filters = [myBlur, myGlow];
    // }
    {
        auto end = a.define_function2("do_anim", 0, kPlainFunction, {});
        for (const char* axis : { "blurX", "blurY" }) {
            a.push({ c("myBlur") }).op(ActionCode::GetVariable);
            // The property name and the argument count 0 go below Math; the call consumes the
            // count, leaving the name in place for SetMember.
            a.push({ c(axis), 0, c("Math") }).op(ActionCode::GetVariable);
            a.push({ c("random") }).op(ActionCode::CallMethod);
            a.push({ 8 }).op(ActionCode::Multiply).op(ActionCode::SetMember);
        }
        a.push({ c("_root") }).op(ActionCode::GetVariable);
        a.push({ c("version_mc") }).op(ActionCode::GetMember);
        a.push({ c("qorb") }).op(ActionCode::GetMember);
        // InitArray takes element 0 from the top of the stack, so myGlow is pushed first to become
        // the second element.
        a.push({ c("filters"), c("myGlow") }).op(ActionCode::GetVariable);
        a.push({ c("myBlur") }).op(ActionCode::GetVariable);
        a.push({ 2 }).op(ActionCode::InitArray).op(ActionCode::SetMember);
        // Ends the function body; what follows runs on the timeline itself.
        a.bind(end);
    }

    // Events = new Object();
    a.push({ c("Events"), 0, c("Object") }).op(ActionCode::NewObject).op(ActionCode::SetVariable);

    // Events.onResize = function () {
    //     _root.version_mc._x = Stage.width - _root.version_mc._width;
    //     _root.bg_mc._width = Stage.width;
    // };
    a.push({ c("Events") }).op(ActionCode::GetVariable);
    a.push({ c("onResize") });
    {
        // An empty name leaves the function on the stack as a value, which the SetMember after the
        // body stores under onResize.
        auto end = a.define_function2("", 0, kPlainFunction, {});
        a.push({ c("_root") }).op(ActionCode::GetVariable);
        a.push({ c("version_mc") }).op(ActionCode::GetMember);
        a.push({ c("_x"), c("Stage") }).op(ActionCode::GetVariable);
        a.push({ c("width") }).op(ActionCode::GetMember);
        a.push({ c("_root") }).op(ActionCode::GetVariable);
        a.push({ c("version_mc") }).op(ActionCode::GetMember);
        a.push({ c("_width") }).op(ActionCode::GetMember);
        // Subtracts the top from the value below it: a stage of 800 and a clip of 90 put the clip
        // at x = 710, flush right.
        a.op(ActionCode::Subtract).op(ActionCode::SetMember);
        a.push({ c("_root") }).op(ActionCode::GetVariable);
        a.push({ c("bg_mc") }).op(ActionCode::GetMember);
        a.push({ c("_width"), c("Stage") }).op(ActionCode::GetVariable);
        a.push({ c("width") }).op(ActionCode::GetMember);
        a.op(ActionCode::SetMember);
        a.bind(end);
    }
    a.op(ActionCode::SetMember);

    // Stage.align = "TL"; Stage.scaleMode = "noScale";
    a.push({ c("Stage") }).op(ActionCode::GetVariable);
    a.push({ c("align"), c("TL") }).op(ActionCode::SetMember);
    a.push({ c("Stage") }).op(ActionCode::GetVariable);
    // Must precede the first onResize call: without noScale, Stage.width reports the movie's own
    // width rather than the window's.
    a.push({ c("scaleMode"), c("noScale") }).op(ActionCode::SetMember);

    // Stage.addListener(Events); Events.onResize();
    a.push({ c("Events") }).op(ActionCode::GetVariable);
    a.push({ 1, c("Stage") }).op(ActionCode::GetVariable);
    a.push({ c("addListener") }).op(ActionCode::CallMethod).op(ActionCode::Pop);
    // Called once by hand, since the listener only hears later size changes.
    a.push({ 0, c("Events") }).op(ActionCode::GetVariable);
    a.push({ c("onResize") }).op(ActionCode::CallMethod).op(ActionCode::Pop);

    // myBlur = new flash.filters.BlurFilter(); myGlow = new flash.filters.GlowFilter();
    const std::pair<const char*, const char*> filters[]
        = { { "myBlur", "BlurFilter" }, { "myGlow", "GlowFilter" } };
    for (const auto& [name, made] : filters) {
        a.push({ c(name), 0, c("flash") }).op(ActionCode::GetVariable);
        a.push({ c("filters") }).op(ActionCode::GetMember);
        a.push({ c(made) }).op(ActionCode::NewMethod).op(ActionCode::SetVariable);
    }

    // An outer black glow: myGlow.blurX = 5; blurY = 5; inner = false; color = 0; strength = 1.
    const std::vector<std::pair<const char*, PushArg>> glow { { "blurX", 5 }, { "blurY", 5 },
        { "inner", false }, { "color", 0 }, { "strength", 1 } };
    for (const auto& [name, value] : glow) {
        // SetMember consumes the object, so it is fetched again for every property.
        a.push({ c("myGlow") }).op(ActionCode::GetVariable);
        a.push({ c(name), value }).op(ActionCode::SetMember);
    }

    // setInterval(do_anim, 10); the id is not kept: the tick runs for good.
    a.push({ 10, c("do_anim") }).op(ActionCode::GetVariable);
    a.push({ 2, c("setInterval") }).op(ActionCode::CallFunction).op(ActionCode::Pop);

    return with_pool(c, a);
}

engine::Result<ef::Bytes> version_clip_script()
{
    Pool c;
    ef::ActionAssembler a;
    // txtVersion.text = _root.$version;
    a.push({ c("txtVersion") }).op(ActionCode::GetVariable);
    a.push({ c("text"), c("_root") }).op(ActionCode::GetVariable);
    a.push({ c("$version") }).op(ActionCode::GetMember);
    a.op(ActionCode::SetMember);
    return with_pool(c, a);
}

} // namespace banner::generator
