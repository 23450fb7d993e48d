// The action table, decoder and assembler: assembled code decodes back to the
// records it was built from, branches and block sizes land on their labels,
// and decoding at any offset of cut or hostile bytes stays in bounds.
#include "engine/format/ActionAssembler.h"
#include "engine/format/ActionDecoder.h"

#include <gtest/gtest.h>

#include <set>

using namespace engine::format;

namespace {

// Decodes from offset 0, starting each record where the previous one ended, until the decoder
// finds no more bytes. Strings in the records point into `b`, so the caller must keep the buffer
// alive while it looks at them.
std::vector<ActionRecord> decode_all(const std::vector<uint8_t>& b)
{
    std::vector<ActionRecord> out;
    std::size_t pos = 0;
    ActionRecord r;
    while (decode_action(b.data(), b.size(), pos, r)) {
        out.push_back(r);
        // A record of length 0 would leave `pos` where it is and loop forever. It is kept in the
        // result, so a test can still see it.
        if (r.length == 0) break;
        pos = r.end();
    }
    return out;
}

} // namespace

TEST(ActionTable, EveryRowIsConsistent)
{
    std::set<std::string> names;
    for (int c = 0; c < 256; ++c) {
        const ActionInfo& info = action_info(static_cast<uint8_t>(c));
        // A row without a name is a code that no action uses, and nothing else is checked for it.
        if (!info.name) continue;
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        // One-byte actions carry no payload; long ones all do except Call,
        // whose length field is always zero.
        if (c < 0x80) {
            EXPECT_EQ(info.payload, ActionPayload::None) << info.name;
        } else if (c != 0x9E) {
            EXPECT_NE(info.payload, ActionPayload::None) << info.name;
        }
        EXPECT_LE(info.version, 8) << info.name;
    }
    // The loop would also pass on a table without names, so a few known rows are pinned here,
    // together with one unused code.
    EXPECT_STREQ(action_info(0x8E).name, "DefineFunction2");
    EXPECT_EQ(action_info(0x8E).version, 7);
    EXPECT_EQ(action_info(0x96).payload, ActionPayload::Push);
    EXPECT_EQ(action_info(0x01).name, nullptr);
}

TEST(ActionAssembler, PushValuesRoundTrip)
{
    ActionAssembler a;
    // The C++ type of each argument picks the encoding: 1.5 becomes a double, 42 an integer.
    // Constants 7 and 300 cover both index widths, since 300 does not fit in one byte.
    a.push({ "hello", 1.5, 42, true, false, PushArg::null(), PushArg::undefined(), PushArg::reg(3),
        PushArg::constant(7), PushArg::constant(300), PushArg::single(0.25f), -7, 1e300 });
    auto bytes = a.finish();
    ASSERT_TRUE(bytes.ok());
    auto recs = decode_all(*bytes);
    // All the values share one Push record; the second record is the End action that finish()
    // appends.
    ASSERT_EQ(recs.size(), 2u);
    const auto& p = recs[0].push;
    ASSERT_EQ(p.size(), 13u);
    EXPECT_FALSE(recs[0].truncated);
    using T = PushValue::Type;
    EXPECT_EQ(p[0].type, T::String);
    EXPECT_EQ(p[0].string, "hello");
    EXPECT_EQ(p[1].type, T::Double);
    EXPECT_EQ(p[1].number, 1.5);
    EXPECT_EQ(p[2].type, T::Integer);
    EXPECT_EQ(p[2].number, 42);
    // Booleans are checked through `index`, 1 for true and 0 for false.
    EXPECT_EQ(p[3].index, 1u);
    EXPECT_EQ(p[4].index, 0u);
    EXPECT_EQ(p[5].type, T::Null);
    EXPECT_EQ(p[6].type, T::Undefined);
    EXPECT_EQ(p[7].type, T::Register);
    EXPECT_EQ(p[7].index, 3u);
    EXPECT_EQ(p[8].index, 7u);
    EXPECT_EQ(p[9].index, 300u);
    EXPECT_EQ(p[10].type, T::Float);
    // 0.25 has an exact float form, so widening it to double allows an exact comparison.
    EXPECT_EQ(p[10].number, 0.25);
    EXPECT_EQ(p[11].number, -7);
    EXPECT_EQ(p[12].number, 1e300);
    EXPECT_EQ(recs[1].code, 0);
}

TEST(ActionAssembler, DoubleWordOrderMatchesFileFormat)
{
    // 1.0 is 0x3FF0000000000000: the high word comes first.
    ActionAssembler a;
    a.push({ 1.0 });
    // Passing false leaves out the final End, so the bytes are the Push record alone.
    auto b = *a.finish(false);
    // Length 9 is one type byte (6, double) plus eight value bytes. Each 32-bit half is
    // little-endian in itself: 0x3FF00000 gives 00 00 F0 3F, then the low half follows as zeros.
    std::vector<uint8_t> expect { 0x96, 9, 0, 6, 0x00, 0x00, 0xF0, 0x3F, 0, 0, 0, 0 };
    EXPECT_EQ(b, expect);
}

TEST(ActionAssembler, BranchesAndBlockSizesLandOnLabels)
{
    ActionAssembler a;
    auto top = a.new_label();
    auto out = a.new_label();
    a.bind(top);
    a.push({ 1 }).branch_if(out).jump(top);
    // Functions, with and try blocks hand back labels for their ends. Binding one after the body
    // is what fixes the block's size field.
    auto fend = a.define_function("f", { "x", "y" });
    a.push({ "x" }).op(ActionCode::GetVariable).op(ActionCode::Return);
    a.bind(fend);
    // Each parameter is a register and a name; register 0 means that the argument arrives as a
    // named variable instead.
    auto f2end = a.define_function2("g", 4, kPreloadThis | kSuppressArguments, { { 1, "a" }, { 0, "b" } });
    a.op(ActionCode::Pop);
    a.bind(f2end);
    auto wend = a.with_block();
    a.op(ActionCode::Pop);
    a.bind(wend);
    // The three blocks hold one, two and three Pops, so sizes stored in the wrong field would show
    // up below.
    auto t = a.try_block(true, true, "e");
    a.op(ActionCode::Pop);
    a.bind(t.catch_start);
    a.op(ActionCode::Pop).op(ActionCode::Pop);
    a.bind(t.finally_start);
    a.op(ActionCode::Pop).op(ActionCode::Pop).op(ActionCode::Pop);
    a.bind(t.end);
    a.bind(out);
    auto bytes = a.finish();
    ASSERT_TRUE(bytes.ok()) << bytes.error().to_string();
    auto recs = decode_all(*bytes);
    ASSERT_GE(recs.size(), 10u);
    // If jumps to `out`, which is the final End.
    EXPECT_EQ(recs[1].action(), ActionCode::If);
    // Branch offsets count from the end of the branching record, and the one-byte End is the last
    // byte of the code.
    EXPECT_EQ(recs[1].end() + recs[1].branch, bytes->size() - 1);
    EXPECT_EQ(recs[2].action(), ActionCode::Jump);
    // A backward branch is negative, so the sum is done in signed arithmetic. Push takes 8 bytes,
    // If and Jump 5 each, so the Jump ends at 18 and its branch is -18.
    EXPECT_EQ(static_cast<long>(recs[2].end()) + recs[2].branch, 0);
    const ActionRecord& f = recs[3];
    EXPECT_EQ(f.action(), ActionCode::DefineFunction);
    EXPECT_EQ(f.str1, "f");
    ASSERT_EQ(f.params.size(), 2u);
    EXPECT_EQ(f.params[1].name, "y");
    // The body is the Push record, whose `length` includes its header, plus two one-byte actions.
    EXPECT_EQ(f.size, recs[4].length + 2u);
    const ActionRecord& g = recs[7];
    EXPECT_EQ(g.action(), ActionCode::DefineFunction2);
    EXPECT_EQ(g.reg, 4);
    EXPECT_EQ(g.function_flags, kPreloadThis | kSuppressArguments);
    ASSERT_EQ(g.params.size(), 2u);
    EXPECT_EQ(g.params[0].reg, 1);
    EXPECT_EQ(g.params[1].name, "b");
    EXPECT_EQ(g.size, 1u);
    EXPECT_EQ(recs[9].action(), ActionCode::With);
    EXPECT_EQ(recs[9].size, 1u);
    const ActionRecord& tr = recs[11];
    EXPECT_EQ(tr.action(), ActionCode::Try);
    EXPECT_EQ(tr.size, 1u);
    EXPECT_EQ(tr.catch_size, 2u);
    EXPECT_EQ(tr.finally_size, 3u);
    EXPECT_EQ(tr.str1, "e");
}

TEST(ActionAssembler, ReportsUnboundLabelsAndOverlongBranches)
{
    ActionAssembler a;
    a.jump(a.new_label());
    EXPECT_FALSE(a.finish().ok());

    ActionAssembler b;
    auto far = b.new_label();
    b.jump(far);
    // Branch offsets are signed 16-bit, at most 32767, so 40000 one-byte actions put the label out
    // of reach and finish() must fail rather than wrap the offset.
    for (int i = 0; i < 40000; ++i)
        b.op(ActionCode::Pop);
    b.bind(far);
    EXPECT_FALSE(b.finish().ok());
}

TEST(ActionAssembler, OtherPayloadsRoundTrip)
{
    ActionAssembler a;
    a.constant_pool({ "a", "", "bc" })
        .goto_frame(9)
        .get_url("http://x", "_blank")
        .get_url2(0x42)
        .goto_frame2(true, 5)
        .goto_frame2(false)
        .wait_for_frame(3, 2)
        .wait_for_frame2(4)
        .set_target("/a/b")
        .goto_label("lbl")
        .store_register(2);
    auto bytes = *a.finish();
    auto r = decode_all(bytes);
    // Eleven calls give one record each, in call order, and the End makes twelve.
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[0].pool, (std::vector<std::string_view> { "a", "", "bc" }));
    EXPECT_EQ(r[1].frame, 9u);
    EXPECT_EQ(r[2].str1, "http://x");
    EXPECT_EQ(r[2].str2, "_blank");
    EXPECT_EQ(r[3].flags, 0x42);
    // Bit 1 is play and bit 2 says that a frame bias follows; the call without a bias sets
    // neither.
    EXPECT_EQ(r[4].flags, 3);
    EXPECT_EQ(r[4].frame, 5u);
    EXPECT_EQ(r[5].flags, 0);
    EXPECT_EQ(r[6].frame, 3u);
    EXPECT_EQ(r[6].skip, 2u);
    EXPECT_EQ(r[7].skip, 4u);
    EXPECT_EQ(r[8].str1, "/a/b");
    EXPECT_EQ(r[9].str1, "lbl");
    EXPECT_EQ(r[10].reg, 2);
    for (const auto& rec : r)
        EXPECT_FALSE(rec.truncated);
    std::string dis = disassemble(bytes.data(), bytes.size());
    EXPECT_NE(dis.find("GotoFrame2 play bias 5"), std::string::npos) << dis;
    EXPECT_NE(dis.find("ConstantPool \"a\" \"\" \"bc\""), std::string::npos) << dis;
}

TEST(ActionDecoder, AnyOffsetOfAnyPrefixStaysInBounds)
{
    ActionAssembler a;
    auto e = a.define_function2("f", 3, 0x1FF, { { 1, "p" } });
    a.push({ "s", 2.0, PushArg::constant(1) });
    a.bind(e);
    auto t = a.try_block(true, false, "err");
    // All three labels share one spot, which makes the try, catch and finally blocks empty.
    a.bind(t.catch_start).bind(t.finally_start).bind(t.end);
    a.constant_pool({ "x", "y" });
    auto full = *a.finish();
    // Every prefix, decoded from every offset: records never claim bytes
    // beyond the buffer without saying they are truncated.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        // The prefix gets a buffer of its own, so the bytes after the cut are really absent and
        // not just beyond the stated size.
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
        for (std::size_t off = 0; off < n; ++off) {
            ActionRecord r;
            // Decoding succeeds at every offset before the end, even in the middle of a record;
            // damage shows only in `truncated`.
            ASSERT_TRUE(decode_action(cut.data(), cut.size(), off, r));
            if (r.end() > n) {
                EXPECT_TRUE(r.truncated) << "n=" << n << " off=" << off;
            }
            // `end()` follows the declared length and may pass the buffer, but the payload handed
            // out must be clipped to the bytes present. A null payload counts as offset 0.
            EXPECT_LE(r.payload_size + (r.payload ? static_cast<std::size_t>(r.payload - cut.data()) : 0), n);
            for (const auto& v : r.push) {
                if (v.type == PushValue::Type::String && !v.string.empty()) {
                    EXPECT_LE(
                        v.string.data() + v.string.size(), reinterpret_cast<const char*>(cut.data() + n));
                }
            }
        }
        ActionRecord r;
        // An offset equal to the size is the one place where decoding reports that nothing is
        // left, which also ends the loop in decode_all.
        EXPECT_FALSE(decode_action(cut.data(), cut.size(), n, r));
    }
}

TEST(ActionDecoder, UnknownPushTypeAndMissingTerminatorAreTruncation)
{
    // Bytes 1 and 2 are the little-endian payload length. In the first case an integer needs four
    // bytes but the payload has three left, and the byte after it must not be borrowed. In the
    // last, 50 bytes are declared and two exist, yet both are complete values.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::size_t values;
    } cases[] = {
        { "unknown type ends list", { 0x96, 4, 0, 7, 1, 0, 0, 0 /* cut int */ }, 0 },
        { "bad type after a value", { 0x96, 3, 0, 2, 0x33, 3 }, 1 },
        { "string without NUL", { 0x96, 3, 0, 0, 'a', 'b' }, 0 },
        { "length past the end", { 0x96, 50, 0, 2, 3 }, 2 },
    };
    for (const Case& c : cases) {
        ActionRecord r;
        ASSERT_TRUE(decode_action(c.bytes.data(), c.bytes.size(), 0, r)) << c.what;
        EXPECT_TRUE(r.truncated) << c.what;
        // Values read before the damage are kept, so the count shows where decoding stopped.
        EXPECT_EQ(r.push.size(), c.values) << c.what;
    }
}
