// Files that movies load at run time: where a URL may lead (only inside the
// movie's own folder tree), text through LoadVars and loadVariables arriving
// on a later frame, and movies and images loaded into clips with the
// MovieClipLoader events around them.
#include "tests/scripting/ScriptFixture.h"

#include "engine/Limits.h"
#include "engine/avm1/BuiltinsLoad.h"
#include "engine/player/Loader.h"
#include "engine/render/Png.h"

#include "Encoders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;
using engine::player::read_local_file;
using engine::player::resolve_load_path;

// A fresh folder for one test's files, removed afterwards.
struct TempDir {
    // Stays empty when the folder could not be made, and the destructor then has nothing to
    // remove.
    fs::path path;
    TempDir()
    {
        // mkdtemp replaces the six X's in place, so the name has to sit in a writable string;
        // pattern then holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "zv-load-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
        EXPECT_FALSE(path.empty());
    }
    ~TempDir()
    {
        // Passing an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    // Missing parent folders are made first, so a test can write "movie/sub/deep.txt" with no
    // other setup. Writing the same name again replaces the old content, which the tests that
    // build several players over one folder rely on for main.swf.
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        fs::create_directories((path / name).parent_path());
        std::ofstream out(path / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Copies by length, so zero bytes and bytes above 0x7F inside the text arrive unchanged.
    void write(const std::string& name, const std::string& text) const
    {
        write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
};

// A movie in `folder`'s "movie/" subfolder, run for `frames` frames.
struct FolderPlayer {
    // Declared before player because player's constructor is handed the host; the reverse order of
    // destruction also lets the host outlive it.
    ScriptHostRecorder host;
    engine::player::Player player;
    // The bytes are loaded directly, and the path passed with them gives relative URLs their
    // starting folder. Frame 1 and its scripts have already run when the constructor returns, so
    // tests can check host.traced at once. The TempDir must outlive the frames that follow, since
    // its destructor deletes the files still to be loaded. A width of 0 leaves the viewport alone.
    FolderPlayer(const TempDir& dir, const fmt::Bytes& movie, int width = 0, int height = 0)
        : player(host)
    {
        if (width > 0) player.set_viewport(width, height);
        dir.write("movie/main.swf", movie);
        EXPECT_TRUE(player.load_bytes(movie, (dir.path / "movie/main.swf").string()).ok());
    }
    // Moves the host's clock and the player by the same interval, clock first, so that scripts and
    // loader see the new time during the advance. As frame 1 ran at load time, frames(2) brings a
    // longer movie to frame 3.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            const double interval = player.frame_interval_ms();
            host.now += interval;
            player.advance(interval);
        }
    }
};

// The script runs once, at load: a movie of one frame does not repeat it on later advances, so the
// traces of a test do not multiply with the frames it waits.
fmt::Bytes one_frame_movie(const fmt::Bytes& script, uint8_t version = 8)
{
    fmt::SwfBuilder b(version, 40, 20, 10);
    b.do_action(script);
    b.show_frame();
    return b.build();
}

TEST(LoadPath, StaysInsideTheMoviesFolderTree)
{
    TempDir dir;
    dir.write("movie/vars.txt", "a=1");
    dir.write("movie/sub/deep.txt", "a=2");
    // Exists on disk one level above the movie, so the cases that aim at it are refused for where
    // it lies and not because nothing is there.
    dir.write("secret.txt", "password");
    const std::string movie = (dir.path / "movie/main.swf").string();
    const std::string inside = (dir.path / "movie/vars.txt").string();
    const std::string deep = (dir.path / "movie/sub/deep.txt").string();
    const std::string outside = (dir.path / "secret.txt").string();
    struct Case {
        std::string url;
        std::string expected; // empty: refused
    };
    // The cases fix the order of the steps. Percent codes are decoded before the tree is checked,
    // or "%2E%2E/secret.txt" would pass as a plain name. Backslashes count as slashes. The query
    // and the fragment are cut off, so "?a=1" leaves no name and is refused. A decoded zero byte
    // ends the name, so "vars.txt%00.swf" gives vars.txt. An absolute path is accepted when it
    // lies inside the tree.
    const Case cases[] = {
        { "vars.txt", inside },
        { "./vars.txt", inside },
        { "sub/deep.txt", deep },
        { "sub\\deep.txt", deep },
        { "vars%2Etxt", inside },
        { "vars.txt?a=1&b=2", inside },
        { "vars.txt#part", inside },
        { "vars.txt%00.swf", inside },
        { "file://" + inside, inside },
        { "FILE://localhost" + inside, inside },
        { inside, inside },
        { "../secret.txt", "" },
        { "sub/../../secret.txt", "" },
        { "%2E%2E/secret.txt", "" },
        { "..\\secret.txt", "" },
        { outside, "" },
        { "file://" + outside, "" },
        { "file://otherhost" + inside, "" },
        { "/etc/passwd", "" },
        { "C:/Windows/win.ini", "" },
        { "http://example.com/vars.txt", "" },
        { "https://example.com/vars.txt", "" },
        { "ftp://example.com/vars.txt", "" },
        { "javascript:alert(1)", "" },
        { "", "" },
        { "?a=1", "" },
        { ".", "" },
    };
    // The value_or texts make a failure readable: "<refused>" can equal no expected path, so a
    // refusal where a path was wanted shows as a mismatch.
    for (const Case& c : cases) {
        const auto got = resolve_load_path(movie, c.url);
        if (c.expected.empty())
            EXPECT_FALSE(got) << c.url << " -> " << got.value_or("");
        else
            EXPECT_EQ(got.value_or("<refused>"), c.expected) << c.url;
    }
    // A movie given by a file: URL resolves the same way.
    EXPECT_EQ(resolve_load_path("file://" + movie, "vars.txt").value_or(""), inside);
}

TEST(LoadPath, ALinkOutOfTheTreeIsRefused)
{
    TempDir dir;
    dir.write("secret.txt", "password");
    dir.write("movie/vars.txt", "a=1");
    // Both links lead to things that exist, and neither URL below contains "..". A check on the
    // spelling of the path alone would accept them, so the links have to be followed before the
    // result is compared with the movie's folder.
    fs::create_symlink(dir.path / "secret.txt", dir.path / "movie/link.txt");
    fs::create_directory_symlink(dir.path, dir.path / "movie/up");
    const std::string movie = (dir.path / "movie/main.swf").string();
    EXPECT_FALSE(resolve_load_path(movie, "link.txt"));
    EXPECT_FALSE(resolve_load_path(movie, "up/secret.txt"));
    // The counterpart: an ordinary file in the same folder still resolves although links lie
    // beside it.
    EXPECT_TRUE(resolve_load_path(movie, "vars.txt"));
}

TEST(LoadPath, ReadsOnlyRegularFilesOfBoundedSize)
{
    TempDir dir;
    dir.write("small.txt", "a=1");
    dir.write("big.txt", std::string(100, 'x'));
    fs::create_directory(dir.path / "folder");
    const std::string fifo = (dir.path / "fifo").string();
    // Asserted, because without the pipe the read below would fail merely for a missing file and
    // prove nothing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The second argument is the largest size accepted: 3 bytes pass a limit of 64, the 100 bytes
    // of big.txt do not.
    const auto small = read_local_file((dir.path / "small.txt").string(), 64);
    ASSERT_TRUE(small);
    EXPECT_EQ(std::string(small->begin(), small->end()), "a=1");
    EXPECT_FALSE(read_local_file((dir.path / "big.txt").string(), 64)); // too large
    EXPECT_FALSE(read_local_file((dir.path / "folder").string(), 64));
    EXPECT_FALSE(read_local_file(fifo, 64)); // would block
    EXPECT_FALSE(read_local_file((dir.path / "missing.txt").string(), 64));
    // A device that never ends and reports a size of 0, so looking at the size alone would let it
    // through; the kind of file has to be checked as well.
    EXPECT_FALSE(read_local_file("/dev/zero", 64));
}

// lv = new LoadVars(); lv.onLoad = function (ok) { trace(ok); trace(this.a);
// trace(this.b); trace(this.getBytesLoaded()); }; trace(lv.load(url)); trace(lv.loaded);
fmt::Bytes loadvars_movie(const std::string& url)
{
    Asm a;
    // Arguments go on the stack before their count, and the count before the class name. "lv" lies
    // beneath them all and waits there until SetVariable takes it as the name for the new object.
    a.push({ "lv", 0.0, "LoadVars" }).op(ActionCode::NewObject).op(ActionCode::SetVariable);
    // The object and "onLoad" stay on the stack while the function is defined. The nameless
    // function is pushed on top of them, which completes the three operands of the SetMember after
    // the body.
    a.push({ "lv" }).op(ActionCode::GetVariable).push({ "onLoad" });
    Asm::Label end = a.define_function("", { "ok" });
    a.push({ "ok" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.push({ "this" }).op(ActionCode::GetVariable).push({ "a" }).op(ActionCode::GetMember).op(ActionCode::Trace);
    a.push({ "this" }).op(ActionCode::GetVariable).push({ "b" }).op(ActionCode::GetMember).op(ActionCode::Trace);
    a.push({ 0.0, "this" }).op(ActionCode::GetVariable).push({ "getBytesLoaded" }).op(ActionCode::CallMethod);
    a.op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
    // load returns true even for a URL that is refused or missing; the failure is told later
    // through onLoad. The trace of loaded after it shows false because the text has not arrived
    // yet.
    a.push({ url, 1.0, "lv" }).op(ActionCode::GetVariable).push({ "load" }).op(ActionCode::CallMethod);
    a.op(ActionCode::Trace);
    a.push({ "lv" }).op(ActionCode::GetVariable).push({ "loaded" }).op(ActionCode::GetMember);
    a.op(ActionCode::Trace);
    return one_frame_movie(assemble(a));
}

TEST(LoadText, LoadVarsArrivesOnALaterFrame)
{
    // "true" is what load returned and "false" is lv.loaded just after it. Each case begins with
    // these two lines, the refused ones too.
    const std::string started = "true\nfalse\n";
    // 17 is the length of "a=1&b=two%20words" as it stands in the file, before %20 becomes a
    // space.
    const std::string arrived = started + "true\n1\ntwo words\n17\n";
    // onLoad runs on failure as well, with false, no variables set and 0 bytes loaded.
    const std::string failed = started + "false\nundefined\nundefined\n0\n";
    struct Case {
        const char* url;
        std::string expected;
    };
    // bom.txt is 20 bytes long, yet 17 are expected: the three bytes of the mark are not counted,
    // and the first variable is still named "a".
    const Case cases[] = {
        { "vars.txt", arrived },
        { "sub/vars.txt", arrived },
        { "vars.txt?cache=1", arrived },
        { "bom.txt", started + "true\n1\ntwo words\n17\n" },
        { "missing.txt", failed },
        { "../outside.txt", failed },
        { "http://example.com/vars.txt", failed },
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("movie/vars.txt", "a=1&b=two%20words");
        dir.write("movie/sub/vars.txt", "a=1&b=two%20words");
        // The literal is split because a hex escape takes in every hex digit after it: "\xBFa"
        // would be read as one escape.
        dir.write("movie/bom.txt", "\xEF\xBB\xBF" "a=1&b=two%20words");
        // Holds the same good text, so accepting "../outside.txt" would show as a successful load.
        dir.write("outside.txt", "a=1&b=two%20words");
        FolderPlayer p(dir, loadvars_movie(c.url));
        EXPECT_EQ(p.host.traced, started) << c.url << ": nothing arrives within the frame that asked";
        p.frames(2);
        EXPECT_EQ(p.host.traced, c.expected) << c.url;
    }
}

TEST(LoadText, TextBecomesUtf8ByItsByteOrderMarkOrTheMoviesRules)
{
    using engine::avm1::TextEncoding;
    const std::vector<std::uint8_t> latin { 'a', '=', 0xC4, '!', 0x80 }; // "Ä!€" in Windows-1252
    const std::vector<std::uint8_t> utf8 { 'a', '=', 0xC3, 0x84 }; // "Ä" in UTF-8
    // In the code page each byte stands for one character: 0xC4 becomes C3 84 and 0x80 becomes the
    // euro sign, E2 82 AC.
    EXPECT_EQ(engine::avm1::loaded_text(latin, TextEncoding::Codepage), "a=\xC3\x84!\xE2\x82\xAC");
    // The same rule splits a UTF-8 pair: C3 and 84 turn into two separate characters, five bytes
    // of UTF-8 in place of two.
    EXPECT_EQ(engine::avm1::loaded_text(utf8, TextEncoding::Codepage), "a=\xC3\x83\xE2\x80\x9E");
    EXPECT_EQ(engine::avm1::loaded_text(utf8, TextEncoding::Guess), "a=\xC3\x84");
    // Guessing falls back to the code page here because 0xC4 is followed by '!', which cannot
    // continue a UTF-8 sequence.
    EXPECT_EQ(engine::avm1::loaded_text(latin, TextEncoding::Guess), "a=\xC3\x84!\xE2\x82\xAC");
    // With Utf8 the bytes pass through unchanged, even when they are not valid UTF-8.
    EXPECT_EQ(engine::avm1::loaded_text(latin, TextEncoding::Utf8), std::string(latin.begin(), latin.end()));
    // With System.useCodepage, two-byte Shift-JIS reads as such ("片仮名");
    // Latin-1 letters that Shift-JIS would read as half-width katakana, and
    // a lead byte without its second byte, stay in the code page.
    const std::vector<std::uint8_t> sjis { 's', '=', 0x95, 0xD0, 0x89, 0xBC, 0x96, 0xBC };
    EXPECT_EQ(engine::avm1::loaded_text(sjis, TextEncoding::Guess), "s=\xE7\x89\x87\xE4\xBB\xAE\xE5\x90\x8D");
    const std::vector<std::uint8_t> umlauts { 0xC4, 0xD6, 0xDC, ' ', 0xDF }; // "ÄÖÜ ß"
    EXPECT_EQ(engine::avm1::loaded_text(umlauts, TextEncoding::Guess), "\xC3\x84\xC3\x96\xC3\x9C \xC3\x9F");
    const std::vector<std::uint8_t> cut { 'x', 0x95 };
    // 0x95 could begin a Shift-JIS pair, but the text ends there, so it is read as the code page's
    // bullet, E2 80 A2.
    EXPECT_EQ(engine::avm1::loaded_text(cut, TextEncoding::Guess), "x\xE2\x80\xA2");
    // A byte order mark wins over the movie's rules.
    const std::vector<std::uint8_t> marked { 0xEF, 0xBB, 0xBF, 0xC3, 0x84 };
    // Without the mark these two bytes would come out as five, as in the second check above. The
    // mark itself is dropped from the result.
    EXPECT_EQ(engine::avm1::loaded_text(marked, TextEncoding::Codepage), "\xC3\x84");

    // "a=é" in UTF-16, little and big endian.
    const std::vector<std::uint8_t> le { 0xFF, 0xFE, 'a', 0, '=', 0, 0xE9, 0 };
    const std::vector<std::uint8_t> be { 0xFE, 0xFF, 0, 'a', 0, '=', 0, 0xE9 };
    EXPECT_EQ(engine::avm1::loaded_text(le), "a=\xC3\xA9");
    EXPECT_EQ(engine::avm1::loaded_text(be), "a=\xC3\xA9");
    // A lone surrogate and an odd trailing byte do not read past the end.
    const std::vector<std::uint8_t> odd { 0xFF, 0xFE, 0x00, 0xD8, 'x' };
    // After the mark come the unit 0xD800, half of a pair, and a single byte 'x' that makes no
    // unit. Together they yield one replacement character.
    EXPECT_EQ(engine::avm1::loaded_text(odd), "\xEF\xBF\xBD");
}

TEST(LoadText, LoadVariablesNumSetsTheLevelsVariablesThenSendsData)
{
    // this.onData = function () { trace("data " + a); }; trace(a);
    // loadVariablesNum("vars.txt", 0);
    Asm a;
    a.push({ "this" }).op(ActionCode::GetVariable).push({ "onData" });
    Asm::Label end = a.define_function("", {});
    a.push({ "data ", "a" }).op(ActionCode::GetVariable).op(ActionCode::Add2).op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
    a.push({ "a" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    // With 0x80 and "_level0" as target, the text is read as variables for the main timeline,
    // where the script set onData.
    a.push({ "vars.txt", "_level0" }).get_url2(0x80);
    TempDir dir;
    dir.write("movie/vars.txt", "a=1&b=2");
    FolderPlayer p(dir, one_frame_movie(assemble(a)));
    EXPECT_EQ(p.host.traced, "undefined\n");
    p.frames(2);
    // "data 1" proves the order: a already has its value when onData is called.
    EXPECT_EQ(p.host.traced, "undefined\ndata 1\n");
}

// A child movie whose frame 1 traces `text`.
fmt::Bytes child_movie(const std::string& text)
{
    return one_frame_movie(trace_of(text));
}

// mcl[name] = function (t, x) { trace(label + t + " " + x); }
void mcl_handler(Asm& a, const std::string& name, const std::string& label)
{
    // As with onLoad above, the object and the name wait on the stack for SetMember. One handler
    // serves all five events, since a clip joined to a string gives its path, "_level0.c", and an
    // argument the event does not pass prints as "undefined".
    a.push({ "mcl" }).op(ActionCode::GetVariable).push({ name });
    Asm::Label end = a.define_function("", { "t", "x" });
    a.push({ label, "t" }).op(ActionCode::GetVariable).op(ActionCode::Add2);
    a.push({ " " }).op(ActionCode::Add2).push({ "x" }).op(ActionCode::GetVariable).op(ActionCode::Add2);
    a.op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
}

// createEmptyMovieClip("c", 1); mcl = new MovieClipLoader(); handlers;
// trace(mcl.loadClip(url, "c"));
fmt::Bytes loader_movie(const std::string& url)
{
    Asm a;
    // Arguments are pushed last one first: depth 1, then the name "c", then their count 2. The
    // clip returned is not needed and is popped, or it would stay on the stack.
    a.push({ 1.0, "c", 2.0, "_root" }).op(ActionCode::GetVariable).push({ "createEmptyMovieClip" });
    a.op(ActionCode::CallMethod).op(ActionCode::Pop);
    a.push({ "mcl", 0.0, "MovieClipLoader" }).op(ActionCode::NewObject).op(ActionCode::SetVariable);
    mcl_handler(a, "onLoadStart", "start ");
    mcl_handler(a, "onLoadProgress", "progress ");
    mcl_handler(a, "onLoadComplete", "complete ");
    mcl_handler(a, "onLoadInit", "init ");
    mcl_handler(a, "onLoadError", "error ");
    // The target is given by its name, not as a clip object; the handlers still receive it as
    // _level0.c.
    a.push({ "c", url, 2.0, "mcl" }).op(ActionCode::GetVariable).push({ "loadClip" });
    a.op(ActionCode::CallMethod).op(ActionCode::Trace);
    return one_frame_movie(assemble(a));
}

TEST(LoadMovie, MovieClipLoaderReportsInTheRuntimesOrder)
{
    TempDir dir;
    const fmt::Bytes child = child_movie("child frame 1");
    dir.write("movie/child.swf", child);
    dir.write("movie/notes.txt", "not a movie");
    // The header claims 0x7FFFFFFF bytes, far more than are there. The file is 8 bytes of header
    // and 40 of filler, which is the 48 that onLoadProgress reports.
    dir.write("movie/broken.swf", std::string("FWS\x08\xff\xff\xff\x7f") + std::string(40, '\xee'));
    const std::string size = std::to_string(child.size());
    struct Case {
        const char* url;
        std::string expected;
    };
    // onLoadComplete comes before the child's first frame runs and onLoadInit after it, so "child
    // frame 1" lies between the two. notes.txt reports progress 0 although it holds 11 bytes. An
    // error replaces the whole sequence: not even onLoadStart is sent.
    const Case cases[] = {
        { "child.swf",
            "true\nstart _level0.c undefined\nprogress _level0.c " + size + "\ncomplete _level0.c 0\nchild frame 1\n"
            "init _level0.c undefined\n" },
        // Data that is no movie leaves the clip empty, and says so.
        { "notes.txt",
            "true\nstart _level0.c undefined\nprogress _level0.c 0\ncomplete _level0.c 0\ninit _level0.c undefined\n" },
        // A damaged movie plays what could be read of it (here nothing), as
        // the main movie would.
        { "broken.swf",
            "true\nstart _level0.c undefined\nprogress _level0.c 48\ncomplete _level0.c 0\ninit _level0.c undefined\n" },
        { "missing.swf", "true\nerror _level0.c URLNotFound\n" },
        { "../child.swf", "true\nerror _level0.c URLNotFound\n" },
    };
    for (const Case& c : cases) {
        // The cases share one folder; each player writes its own main.swf over the last one.
        FolderPlayer p(dir, loader_movie(c.url));
        // The result of loadClip is the one line so far: no event is sent within the frame that
        // asked.
        EXPECT_EQ(p.host.traced, "true\n") << c.url;
        p.frames(3);
        EXPECT_EQ(p.host.traced, c.expected) << c.url;
    }
}

TEST(LoadMovie, EventsGoThroughTheLoadersOwnBroadcastMessage)
{
    // mcl.broadcastMessage = function (name, t) { trace("via " + name + " " + t); }
    // replaces the delivery: the listeners (the loader itself) hear nothing.
    TempDir dir;
    dir.write("movie/child.swf", child_movie("child frame 1"));
    Asm a;
    a.push({ 1.0, "c", 2.0, "_root" }).op(ActionCode::GetVariable).push({ "createEmptyMovieClip" });
    a.op(ActionCode::CallMethod).op(ActionCode::Pop);
    a.push({ "mcl", 0.0, "MovieClipLoader" }).op(ActionCode::NewObject).op(ActionCode::SetVariable);
    // Would print "listener ..." if onLoadInit reached the loader directly; that line is missing
    // from the expected text.
    mcl_handler(a, "onLoadInit", "listener ");
    a.push({ "mcl" }).op(ActionCode::GetVariable).push({ "broadcastMessage" });
    Asm::Label end = a.define_function("", { "name", "t" });
    a.push({ "via ", "name" }).op(ActionCode::GetVariable).op(ActionCode::Add2);
    a.push({ " " }).op(ActionCode::Add2).push({ "t" }).op(ActionCode::GetVariable).op(ActionCode::Add2);
    a.op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
    a.push({ "c", "child.swf", 2.0, "mcl" }).op(ActionCode::GetVariable).push({ "loadClip" });
    a.op(ActionCode::CallMethod).op(ActionCode::Pop);
    FolderPlayer p(dir, one_frame_movie(assemble(a)));
    p.frames(3);
    // Replacing the delivery changes who hears the events, not the loading: the child still plays
    // its frame between onLoadComplete and onLoadInit.
    EXPECT_EQ(p.host.traced,
        "via onLoadStart _level0.c\nvia onLoadProgress _level0.c\nvia onLoadComplete _level0.c\nchild frame 1\n"
        "via onLoadInit _level0.c\n");
}

TEST(LoadMovie, AVariableHoldingTheOldClipReachesTheLoadedOne)
{
    // Frame 1: var c = createEmptyMovieClip("c", 1); c.loadMovie("child.swf").
    // The child's frame sets v. Frame 3 reads c.v and the sizes through the
    // variable, which still holds the clip object that gave way.
    TempDir dir;
    Asm child_script;
    child_script.push({ "v", "from child" }).op(ActionCode::SetVariable);
    const fmt::Bytes child = one_frame_movie(assemble(child_script));
    dir.write("movie/child.swf", child);
    Asm first;
    // The first "c" is the variable's name for DefineLocal. It lies under the call's operands, so
    // it is there when the call has left the new clip on top.
    first.push({ "c", 1.0, "c", 2.0, "_root" }).op(ActionCode::GetVariable).push({ "createEmptyMovieClip" });
    first.op(ActionCode::CallMethod).op(ActionCode::DefineLocal);
    first.push({ "child.swf", 1.0, "c" }).op(ActionCode::GetVariable).push({ "loadMovie" });
    first.op(ActionCode::CallMethod).op(ActionCode::Pop);
    Asm third;
    third.push({ "c" }).op(ActionCode::GetVariable).push({ "v" }).op(ActionCode::GetMember).op(ActionCode::Trace);
    // The two sizes are told apart by whose they are: c answers with the child's file and _root
    // with the main movie's.
    for (const char* who : { "c", "_root" }) {
        third.push({ 0.0, who }).op(ActionCode::GetVariable).push({ "getBytesTotal" });
        third.op(ActionCode::CallMethod).op(ActionCode::Trace);
    }
    // Frame 3 is the last, and the third advance would otherwise go back to frame 1 and start the
    // load again.
    third.op(ActionCode::Stop);
    fmt::SwfBuilder b(8, 40, 20, 10);
    // The empty second frame gives the child time to arrive and set v before frame 3 reads it.
    b.do_action(assemble(first)).show_frame().show_frame();
    b.do_action(assemble(third)).show_frame();
    const fmt::Bytes movie = b.build();
    FolderPlayer p(dir, movie);
    p.frames(3);
    EXPECT_EQ(p.host.traced, "from child\n" + std::to_string(child.size()) + "\n" + std::to_string(movie.size()) + "\n");
}

TEST(LoadMovie, UnloadMovieStopsTheLoadedContentAtOnce)
{
    // A child that traces "tick" on each of its two frames, loaded into
    // "c"; on frame 3 of the parent c.unloadMovie().
    fmt::SwfBuilder kid(8, 40, 20, 10);
    // With no stop of its own the child loops, so it would go on tracing a tick on each frame if
    // it stayed loaded.
    kid.do_action(trace_of("tick")).show_frame().do_action(trace_of("tick")).show_frame();
    TempDir dir;
    dir.write("movie/kid.swf", kid.build());
    Asm load;
    load.push({ 1.0, "c", 2.0, "_root" }).op(ActionCode::GetVariable).push({ "createEmptyMovieClip" });
    load.op(ActionCode::CallMethod).op(ActionCode::Pop);
    load.push({ "kid.swf", 1.0, "c" }).op(ActionCode::GetVariable).push({ "loadMovie" });
    load.op(ActionCode::CallMethod).op(ActionCode::Pop);
    Asm unload;
    unload.push({ "unload" }).op(ActionCode::Trace);
    unload.push({ 0.0, "c" }).op(ActionCode::GetVariable).push({ "unloadMovie" });
    unload.op(ActionCode::CallMethod).op(ActionCode::Pop);
    Asm stop;
    stop.op(ActionCode::Stop);
    fmt::SwfBuilder b(8, 40, 20, 10);
    b.do_action(assemble(load)).show_frame();
    b.show_frame();
    // Both scripts belong to the same frame and run in this order. The stop holds the parent here,
    // as looping back to frame 1 would load the child again.
    b.do_action(assemble(unload)).do_action(assemble(stop)).show_frame();
    FolderPlayer p(dir, b.build());
    // Two advances reach the unload on frame 3; the other four leave time for a child still
    // running to add ticks.
    p.frames(6);
    // The child's frames 1 and 2 ran on the parent's frames 2 and 3; after
    // the unload nothing of it runs.
    EXPECT_EQ(p.host.traced, "tick\ntick\nunload\n");
}

TEST(LoadMovie, TheQueryGivesTheLoadedMovieItsVariables)
{
    // The child traces its own v; the parent loads "kid.swf?v=a%20b" into
    // c and then looks for v on its own timeline.
    Asm kid;
    kid.push({ "v" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    TempDir dir;
    dir.write("movie/kid.swf", one_frame_movie(assemble(kid)));
    Asm load;
    load.push({ 1.0, "c", 2.0, "_root" }).op(ActionCode::GetVariable).push({ "createEmptyMovieClip" });
    load.op(ActionCode::CallMethod).op(ActionCode::Pop);
    // With 0x40 the URL is loaded as a movie into the clip "c". The query value is decoded to "a
    // b", and "#top" is not part of it.
    load.push({ "kid.swf?v=a%20b#top", "c" }).get_url2(0x40);
    Asm check;
    check.push({ "v" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    check.op(ActionCode::Stop);
    fmt::SwfBuilder b(8, 40, 20, 10);
    b.do_action(assemble(load)).show_frame().show_frame().do_action(assemble(check)).show_frame();
    FolderPlayer p(dir, b.build());
    p.frames(3);
    // The child's first script already sees v, so the query's variables are set before its frame 1
    // runs. "undefined" shows that they went to the child and not to the parent's timeline.
    EXPECT_EQ(p.host.traced, "a b\nundefined\n");
}

TEST(LoadMovie, AnImageShowsInsideTheClip)
{
    engine::render::StraightImage image;
    image.width = 4;
    image.height = 4;
    // Sixteen opaque green pixels of four bytes each fill the 4 x 4 image.
    for (int i = 0; i < 16; ++i)
        image.pixels.insert(image.pixels.end(), { 0, 200, 0, 255 });
    auto png = engine::render::encode_png(image);
    ASSERT_TRUE(png.ok());
    TempDir dir;
    dir.write("movie/green.png", png.value());
    // A clip "c" at (10, 5) on a white 40 x 20 stage loads the image.
    Asm a;
    a.push({ 1.0, "c", 2.0, "_root" }).op(ActionCode::GetVariable).push({ "createEmptyMovieClip" });
    a.op(ActionCode::CallMethod).op(ActionCode::Pop);
    // Property 0 is x and property 1 is y. They are set before the load and have to hold for the
    // image that takes the clip's place.
    a.push({ "c", 0.0, 10.0 }).op(ActionCode::SetProperty);
    a.push({ "c", 1.0, 5.0 }).op(ActionCode::SetProperty);
    a.push({ "green.png", 1.0, "c" }).op(ActionCode::GetVariable).push({ "loadMovie" });
    a.op(ActionCode::CallMethod).op(ActionCode::Pop);
    fmt::SwfBuilder b(8, 40, 20, 10);
    b.background({ 255, 255, 255, 255 });
    b.do_action(assemble(a)).show_frame().show_frame();
    // The viewport has the size of the stage, so one pixel is one stage unit and the positions
    // below can be read as stage positions.
    FolderPlayer p(dir, b.build(), 40, 20);
    EXPECT_EQ(pixel(p.player.render(), 11, 6), (Rgb { 255, 255, 255 })) << "not there before it arrives";
    p.frames(1);
    // At (10, 5) the image covers x 10 to 13 and y 5 to 8. (11, 6) lies inside and (13, 8) is its
    // last corner; x 9 and x 15 lie on either side and must stay white.
    const auto& s = p.player.render();
    EXPECT_EQ(pixel(s, 11, 6), (Rgb { 0, 200, 0 }));
    EXPECT_EQ(pixel(s, 13, 8), (Rgb { 0, 200, 0 }));
    EXPECT_EQ(pixel(s, 15, 6), (Rgb { 255, 255, 255 }));
    EXPECT_EQ(pixel(s, 9, 6), (Rgb { 255, 255, 255 }));
}

TEST(LoadMovie, AMovieThatLoadsItselfStaysBounded)
{
    // Frame 1 of self.swf: trace("x"); createEmptyMovieClip("c", 1);
    // c.loadMovie("self.swf"): every copy loads another inside itself.
    Asm a;
    a.push({ "x" }).op(ActionCode::Trace);
    // The clip is made in "this", not in _root, so that each copy nests the next one inside
    // itself. In _root all of them would use the same clip.
    a.push({ 1.0, "c", 2.0, "this" }).op(ActionCode::GetVariable).push({ "createEmptyMovieClip" });
    a.op(ActionCode::CallMethod).op(ActionCode::Pop);
    a.push({ "self.swf", 1.0, "c" }).op(ActionCode::GetVariable).push({ "loadMovie" });
    a.op(ActionCode::CallMethod).op(ActionCode::Pop);
    fmt::SwfBuilder b(8, 40, 20, 60);
    b.do_action(assemble(a)).show_frame();
    const fmt::Bytes self = b.build();
    TempDir dir;
    dir.write("movie/self.swf", self);
    ScriptHostRecorder host;
    engine::player::Player player(host);
    // Set up by hand rather than through FolderPlayer, so that the running movie has the very path
    // it loads.
    ASSERT_TRUE(player.load_bytes(self, (dir.path / "movie/self.swf").string()).ok());
    // Goes 20 frames past the limit, to show that the count has stopped and was not merely cut
    // short by the test.
    const int frames = int(engine::limits::kMaxLoadedMovies) + 20;
    for (int i = 0; i < frames; ++i) {
        host.now += player.frame_interval_ms();
        player.advance(player.frame_interval_ms());
    }
    // Each copy traces one "x", so the lines count the movies that ran.
    const auto lines = std::count(host.traced.begin(), host.traced.end(), '\n');
    // The main movie and each copy that could still be loaded, one a frame.
    EXPECT_EQ(lines, std::ptrdiff_t(engine::limits::kMaxLoadedMovies) + 1);
}


// ---- Sound.loadSound ----

// An ID3v2.3 frame: id, a big-endian size, no flags, the body.
void id3_frame(fmt::Bytes& tag, const char* id, const fmt::Bytes& body)
{
    // The id must have at least four characters, of which four are copied. The size is a plain
    // 32-bit number and counts the body alone, not these ten bytes of header.
    tag.insert(tag.end(), id, id + 4);
    const std::size_t n = body.size();
    tag.insert(tag.end(), { std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n), 0, 0 });
    tag.insert(tag.end(), body.begin(), body.end());
}

// The head takes the encoding byte and other bytes that may be zero; a string made from a literal
// would end at the first of them.
fmt::Bytes bytes_of(std::initializer_list<std::uint8_t> head, const std::string& text)
{
    fmt::Bytes b(head);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// An ID3v2.3 tag: the artist in Latin-1, the title in UTF-16 with a byte
// order mark, two comments, a link frame (no text: left out) and, last, a
// frame whose size runs past the tag (the reading stops there).
fmt::Bytes id3_tag()
{
    fmt::Bytes frames;
    id3_frame(frames, "TPE1", bytes_of({ 0 }, "\xC4rtist"));
    // The two zeros at the end are a UTF-16 terminator, which must not show up in the title: the
    // test expects "Tit".
    id3_frame(frames, "TIT2", { 1, 0xFF, 0xFE, 'T', 0, 'i', 0, 't', 0, 0, 0 });
    // A comment holds an encoding byte, three letters of language and a description ended by a
    // zero, here "d", before its text. Scripts are expected to see the text alone.
    id3_frame(frames, "COMM", bytes_of({ 0, 'e', 'n', 'g', 'd', 0 }, "first"));
    id3_frame(frames, "WXXX", bytes_of({ 0, 0 }, "http://example.org"));
    id3_frame(frames, "COMM", bytes_of({ 3, 'e', 'n', 'g', 0 }, "second"));
    frames.insert(frames.end(), { 'T', 'A', 'L', 'B', 0x7F, 0, 0, 0, 0, 0, 0, 'x' });
    const std::size_t n = frames.size();
    // Unlike a frame's size, the tag's is stored seven bits to a byte and leaves out its own
    // ten-byte header. The frames here add up to 122 bytes, stored as 0, 0, 0, 122.
    fmt::Bytes tag { 'I', 'D', '3', 3, 0, 0, std::uint8_t((n >> 21) & 0x7F), std::uint8_t((n >> 14) & 0x7F),
        std::uint8_t((n >> 7) & 0x7F), std::uint8_t(n & 0x7F) };
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

// name.handler = function (ok) { trace(label + ok + " " + s.getDuration() + " " + <extra>); }
void sound_handler(Asm& a, const std::string& name, const std::string& handler, const std::string& label,
    const std::vector<std::string>& id3_fields = {})
{
    // The sound is read through its variable name, not through "this", so name must be a variable
    // of the main timeline.
    a.push({ name }).op(ActionCode::GetVariable).push({ handler });
    Asm::Label end = a.define_function("", { "ok" });
    a.push({ label, "ok" }).op(ActionCode::GetVariable).op(ActionCode::Add2);
    a.push({ " " }).op(ActionCode::Add2);
    a.push({ 0.0, name }).op(ActionCode::GetVariable).push({ "getDuration" }).op(ActionCode::CallMethod);
    a.op(ActionCode::Add2);
    // Each field is preceded by "|", and one the tag does not provide prints as "undefined", so
    // the number of separators stays the same.
    for (const std::string& field : id3_fields) {
        a.push({ "|" }).op(ActionCode::Add2);
        a.push({ name }).op(ActionCode::GetVariable).push({ "id3" }).op(ActionCode::GetMember);
        a.push({ field }).op(ActionCode::GetMember).op(ActionCode::Add2);
    }
    a.op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
}

TEST(LoadSound, TheTagComesFirstThenTheLoadAndChainedLoadsArriveAfterTheFramesScripts)
{
    TempDir dir;
    // Half a second of a 440 Hz tone in mono. An empty result means there is no encoder to make it
    // with, and the test is skipped.
    auto packets = media_test::encode_audio("libmp3lame", 44100, 1, media_test::sine(440, 44100, 22050, 1));
    if (!packets) GTEST_SKIP() << "no MP3 encoder in this build";
    fmt::Bytes file = id3_tag();
    const fmt::Bytes mp3 = media_test::concat(*packets);
    file.insert(file.end(), mp3.begin(), mp3.end());
    dir.write("movie/tone.mp3", file);
    dir.write("movie/bare.mp3", mp3);
    dir.write("movie/notes.txt", "not a sound");

    // s = new Sound(); s.onID3 traces the fields, s.onLoad traces and loads
    // the next file into t, whose onLoad loads the next into u.
    Asm a;
    for (const char* name : { "s", "t", "u" })
        a.push({ name, 0.0, "Sound" }).op(ActionCode::NewObject).op(ActionCode::SetVariable);
    // "artist" and "TPE1" name the same frame. COMM is expected to join both comments with a
    // comma, while "comment" gives the last one. WXXX and TALB must be undefined.
    sound_handler(a, "s", "onID3", "id3 ", { "artist", "TPE1", "TIT2", "COMM", "comment", "WXXX", "TALB" });
    auto chain = [&](const std::string& name, const std::string& label, const std::string& next,
                     const std::string& url) {
        a.push({ name }).op(ActionCode::GetVariable).push({ "onLoad" });
        Asm::Label end = a.define_function("", { "ok" });
        a.push({ label, "ok" }).op(ActionCode::GetVariable).op(ActionCode::Add2).op(ActionCode::Trace);
        if (!next.empty()) {
            // The arguments are pushed in reverse, so false is loadSound's second one: the sound
            // is not streamed but loaded whole.
            a.push({ false, url, 2.0, next }).op(ActionCode::GetVariable).push({ "loadSound" });
            a.op(ActionCode::CallMethod).op(ActionCode::Pop);
        }
        a.bind(end);
        a.op(ActionCode::SetMember);
    };
    chain("s", "s loaded ", "t", "notes.txt");
    // This handler runs with false, since notes.txt is no sound, and still starts the next load: a
    // failed load does not break the chain.
    chain("t", "t loaded ", "u", "bare.mp3");
    sound_handler(a, "u", "onLoad", "u loaded ");
    // bare.mp3 carries no tag, so this handler must stay silent.
    sound_handler(a, "u", "onID3", "never ");
    a.push({ false, "tone.mp3", 2.0, "s" }).op(ActionCode::GetVariable).push({ "loadSound" });
    a.op(ActionCode::CallMethod).op(ActionCode::Pop);
    a.push({ "s" }).op(ActionCode::GetVariable).push({ "id3" }).op(ActionCode::GetMember).op(ActionCode::Trace);

    // The files arrive once the frame's scripts ran (the script itself saw
    // no tag yet), and the loads the handlers start arrive with them.
    FolderPlayer p(dir, one_frame_movie(assemble(a)));
    // 22050 frames at 44.1 kHz: half a second (and the encoder's padding).
    const std::size_t at = p.host.traced.find("u loaded true ");
    ASSERT_NE(at, std::string::npos) << p.host.traced;
    // 14 is the length of "u loaded true ", so the number read is the duration that follows it.
    const int ms = std::atoi(p.host.traced.c_str() + at + 14);
    EXPECT_GE(ms, 500);
    // An MP3 frame of 1152 samples lasts about 26 ms at this rate, so 60 ms leaves room for two
    // frames of padding.
    EXPECT_LE(ms, 560);
    // The leading "undefined" is s.id3 as the script saw it. onID3 reports a duration of 0 because
    // it runs before the sound itself is loaded.
    EXPECT_EQ(p.host.traced.substr(0, at),
        "undefined\n"
        "id3 true 0|\xC3\x84rtist|\xC3\x84rtist|Tit|first,second|second|undefined|undefined\n"
        "s loaded true\n"
        "t loaded false\n");
}


TEST(LoadSound, AHandlerThatLoadsAgainForeverLetsThePlayerGoOn)
{
    // Frame 1: s = new Sound(); s.onLoad = function () { n++; this.loadSound("none.mp3"); };
    // s.loadSound("none.mp3"). Frame 2: trace(n); stop().
    TempDir dir;
    Asm first;
    first.push({ "n", 0.0 }).op(ActionCode::SetVariable);
    first.push({ "s", 0.0, "Sound" }).op(ActionCode::NewObject).op(ActionCode::SetVariable);
    first.push({ "s" }).op(ActionCode::GetVariable).push({ "onLoad" });
    Asm::Label end = first.define_function("", {});
    // The first "n" stays on the stack as the name to assign to; the second is read and
    // incremented.
    first.push({ "n", "n" }).op(ActionCode::GetVariable).op(ActionCode::Increment).op(ActionCode::SetVariable);
    // The file does not exist, so each load fails and calls onLoad again, which asks for the next
    // one. Nothing in the script ends this, so the limit has to come from the player.
    first.push({ "none.mp3", 1.0, "this" }).op(ActionCode::GetVariable).push({ "loadSound" });
    first.op(ActionCode::CallMethod).op(ActionCode::Pop);
    first.bind(end);
    first.op(ActionCode::SetMember);
    first.push({ "none.mp3", 1.0, "s" }).op(ActionCode::GetVariable).push({ "loadSound" });
    first.op(ActionCode::CallMethod).op(ActionCode::Pop);
    Asm second;
    second.push({ "n" }).op(ActionCode::GetVariable).op(ActionCode::Trace).op(ActionCode::Stop);
    fmt::SwfBuilder b(8, 40, 20, 10);
    b.do_action(assemble(first)).show_frame();
    b.do_action(assemble(second)).show_frame();
    FolderPlayer p(dir, b.build());
    p.frames(1);
    // Frame 2 traces n alone. If it never ran, the text is empty, atoi gives 0 and the first check
    // fails.
    const int n = std::atoi(p.host.traced.c_str());
    // More than 1 shows that loads started by the handler do run; less than 1000 shows that they
    // are cut off so that the next frame gets its turn. The exact number is left open.
    EXPECT_GT(n, 1) << p.host.traced;
    EXPECT_LT(n, 1000) << p.host.traced;
}

} // namespace
} // namespace zorvane::test
