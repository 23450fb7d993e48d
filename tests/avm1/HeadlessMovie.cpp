/*
 * Reads a movie file into frames of script blocks and display list commands, then plays them
 * without drawing and returns what the scripts traced. Loading walks the tags recursively, one
 * timeline per sprite. For playing, a Player owns the virtual machine, the tree of Clips and the
 * job queues. Each tick first advances the tree, which only queues scripts and events, and then
 * runs the queues. Jobs hold plain Clip pointers, so a clip must be dropped from the Player's live
 * list, and the machine told, before it is destroyed.
 */
#include "tests/avm1/HeadlessMovie.h"

#include "engine/format/Container.h"
#include "engine/format/Reader.h"
#include "engine/format/TagWalker.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace zv_test {

using namespace engine::avm1;

namespace {

// PlaceObject2/3 up to the instance name (matrix for the position only).
PlaceCommand read_place(std::span<const uint8_t> body, bool v3, uint8_t version)
{
    // Fields follow one another without offsets, so even those not kept must be read to reach the
    // ones behind them.
    PlaceCommand c;
    engine::format::Reader r(body);
    uint8_t flags = r.u8();
    uint8_t flags2 = v3 ? r.u8() : 0;
    c.depth = r.u16();
    if (v3 && (flags2 & 0x08)) (void)r.string(version); // class name
    if (flags & 0x02) c.character = r.u16();
    // The move bit alone changes what is at the depth; with a character as well it becomes a
    // placement that replaces.
    c.kind = (flags & 0x01) && !(flags & 0x02) ? PlaceCommand::Kind::Move : PlaceCommand::Kind::Place;
    if (flags & 0x01 && flags & 0x02) {
        c.kind = PlaceCommand::Kind::Place;
        c.replace = true;
    }
    if (flags & 0x04) {
        // Scale, then rotation: each has a presence bit, a 5-bit width and two values of that
        // width, all thrown away.
        if (r.ub(1)) {
            unsigned n = r.ub(5);
            r.sb(n);
            r.sb(n);
        }
        if (r.ub(1)) {
            unsigned n = r.ub(5);
            r.sb(n);
            r.sb(n);
        }
        // The position has no presence bit and is stored in twentieths of a pixel, so 300 becomes
        // 15.
        unsigned n = r.ub(5);
        c.x = r.sb(n) / 20.0;
        c.y = r.sb(n) / 20.0;
        c.has_matrix = true;
        // Bit fields end in mid-byte; the next field starts on a whole byte.
        r.align();
    }
    if (flags & 0x08) {
        // The flag for the added terms comes before the one for multipliers. Each set has four
        // values, so with both present eight are skipped.
        bool add = r.ub(1), mult = r.ub(1);
        unsigned n = r.ub(4);
        for (int i = 0; i < (mult ? 4 : 0) + (add ? 4 : 0); ++i)
            r.sb(n);
        r.align();
    }
    // The morph ratio, not used here.
    if (flags & 0x10) r.u16();
    if (flags & 0x20) {
        c.name = r.string(version);
        c.has_name = true;
    }
    if (flags & 0x40) r.u16(); // clip depth
    if (v3 && (flags2 & 0x01)) {
        // Filters, blend mode and bitmap caching come before the clip
        // actions; an instance that has them loses its events here.
        return c;
    }
    if ((flags & 0x80) && r.ok()) {
        // A reserved word, followed by the union of all event flags. Neither is needed, since each
        // record below carries its own flags.
        r.u16();
        // From version 6 on, event flags take 32 bits instead of 16, both in the union and in each
        // record.
        bool wide = version >= 6;
        wide ? r.u32() : r.u16();
        // A zero flag word ends the list; the limit and the reader's state stop it when that word
        // is missing.
        for (int guard = 0; guard < 64 && r.ok(); ++guard) {
            uint32_t ev = wide ? r.u32() : r.u16();
            if (!ev || !r.ok()) break;
            uint32_t size = r.u32();
            // The key code is counted in the record's size, so the size shrinks by one to leave
            // just the actions.
            if (wide && (ev & 0x00020000u) && size > 0) { // key press: a key code first
                r.u8();
                --size;
            }
            // The span points into the file's data, which is gone after loading, so the actions
            // are copied. Sharing the copy lets clips and queued jobs keep it without copying
            // again.
            auto bytes = r.bytes(size);
            if (!r.ok()) break;
            c.events.push_back(
                { ev, std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()) });
        }
    }
    return c;
}

void read_timeline(MovieScripts& m, Timeline& t, std::span<const uint8_t> data, std::size_t base, int depth)
{
    // The base is where this data starts in the whole file; nested sprites pass their own, so
    // offsets stay absolute.
    engine::format::TagWalker walker(data, base);
    engine::format::TagHeader h;
    // Gathers blocks and commands until ShowFrame closes the frame.
    Timeline::Frame current;
    while (walker.next(h)) {
        auto body = walker.body(h);
        switch (h.code) {
        case 1: // ShowFrame
            t.frames.push_back(std::move(current));
            current = {};
            break;
        case 12: // DoAction
            current.blocks.push_back(
                { std::make_shared<const std::vector<uint8_t>>(body.begin(), body.end()), false });
            break;
        case 59: // DoInitAction: sprite id, then actions
            // The two id bytes are cut off and the id is not used: the block runs on the clip
            // whose timeline contains the tag.
            if (body.size() >= 2)
                current.blocks.push_back(
                    { std::make_shared<const std::vector<uint8_t>>(body.begin() + 2, body.end()), true });
            break;
        case 43: { // FrameLabel
            std::string label;
            for (uint8_t b : body) {
                if (!b) break;
                label += static_cast<char>(b);
            }
            // The label names the frame still being gathered: with three frames finished it is
            // frame 4.
            t.labels.emplace_back(label, static_cast<int>(t.frames.size()) + 1);
            break;
        }
        case 26:
        case 70:
            current.commands.push_back(read_place(body, h.code == 70, m.version));
            break;
        case 4: // PlaceObject
            // Only character and depth are taken, both low byte first; the matrix behind them is
            // not read.
            if (body.size() >= 4) {
                PlaceCommand c;
                c.character = body[0] | (body[1] << 8);
                c.depth = body[2] | (body[3] << 8);
                current.commands.push_back(c);
            }
            break;
        case 5: // RemoveObject
        case 28: // RemoveObject2
        {
            PlaceCommand c;
            c.kind = PlaceCommand::Kind::Remove;
            // The older tag puts the character id before the depth, so its depth starts at byte 2.
            std::size_t at = h.code == 5 ? 2 : 0;
            if (body.size() >= at + 2) {
                c.depth = body[at] | (body[at + 1] << 8);
                current.commands.push_back(c);
            }
            break;
        }
        case 39: // DefineSprite
            // Limits how deep definitions can nest, so a crafted or damaged file cannot exhaust
            // the call stack; deeper sprites are left out.
            if (body.size() >= 4 && depth < 8) {
                int id = body[0] | (body[1] << 8);
                Timeline sprite;
                // Skips the id and the declared frame count. Nested definitions land in the same
                // table, so an id can be found from any timeline.
                read_timeline(m, sprite, body.subspan(4), h.body_offset + 4, depth + 1);
                m.sprites[id] = std::move(sprite);
            }
            break;
        case 56: { // ExportAssets
            engine::format::Reader r(body);
            unsigned n = r.u16();
            // A false count cannot run on past the data, and an entry cut short is not stored.
            for (unsigned i = 0; i < n && r.ok(); ++i) {
                int id = r.u16();
                std::string name = r.string(m.version);
                if (r.ok()) m.exports[name] = id;
            }
            break;
        }
        case 65: // ScriptLimits: recursion depth, timeout seconds
            if (body.size() >= 4) m.script_timeout = body[2] | (body[3] << 8);
            break;
        default:
            break;
        }
    }
    // Content after the last ShowFrame becomes a frame of its own, and an empty timeline gets one
    // empty frame. Playing relies on this, since clips enter frame 1 without asking.
    if (!current.blocks.empty() || !current.commands.empty()) t.frames.push_back(std::move(current));
    if (t.frames.empty()) t.frames.emplace_back();
}

} // namespace

MovieScripts load_movie_scripts(const std::vector<uint8_t>& file)
{
    MovieScripts m;
    auto c = engine::format::open_container(std::span<const uint8_t>(file.data(), file.size()));
    if (!c.ok()) {
        m.error = c.error().to_string();
        return m;
    }
    const auto& data = c->data;
    m.version = c->version;
    // Eight header bytes and at least the first byte of the frame rectangle, which is read next.
    if (data.size() < 9) {
        m.error = "short";
        return m;
    }
    // The top five bits give the width of the rectangle's four values. With a width of 15 that is
    // 65 bits, rounded up to 9 bytes, so the frame rate starts at byte 17.
    unsigned nbits = data[8] >> 3;
    std::size_t rect_bytes = (5 + 4 * nbits + 7) / 8;
    std::size_t pos = 8 + rect_bytes;
    if (pos + 4 > data.size()) {
        m.error = "short header";
        return m;
    }
    // 8.8 fixed point with the fraction first: bytes 128 and 24 mean 24.5 frames a second.
    m.frame_rate = data[pos + 1] + data[pos] / 256.0;
    // The rate is a divisor when the tick length is worked out, so it must be above zero.
    if (m.frame_rate <= 0) m.frame_rate = 12;
    // Steps over the rate and the declared frame count; the real count comes from the ShowFrame
    // tags.
    pos += 4;
    Timeline main;
    read_timeline(m, main, std::span<const uint8_t>(data.data() + pos, data.size() - pos), pos, 0);
    m.frames = std::move(main.frames);
    m.labels = std::move(main.labels);
    // Set last, so every early return above leaves ok unset with a message in error.
    m.ok = true;
    return m;
}

namespace {

// Clip needs only a reference here; its methods that use the Player's members are defined after
// that class.
class Player;

// One clip: the root or a sprite instance, with its own frame and children.
class Clip final : public DisplayNode {
public:
    Clip(Player& player, Clip* parent, const Timeline* timeline, std::string name, int depth)
        : m_player(player)
        , m_parent(parent)
        , m_timeline(timeline)
        , m_name(std::move(name))
        , m_depth(depth)
    {
        // Properties whose starting value is not zero. Scale and alpha are percentages.
        m_props[static_cast<int>(ClipProperty::XScale)] = 100;
        m_props[static_cast<int>(ClipProperty::YScale)] = 100;
        m_props[static_cast<int>(ClipProperty::Alpha)] = 100;
        m_props[static_cast<int>(ClipProperty::Visible)] = 1;
        m_props[static_cast<int>(ClipProperty::HighQuality)] = 1;
        m_props[static_cast<int>(ClipProperty::FocusRect)] = 1;
        m_props[static_cast<int>(ClipProperty::SoundBufTime)] = 5;
    }

    DisplayNode* parent() override { return m_parent; }
    DisplayNode* child_by_name(std::string_view name, bool case_sensitive) override
    {
        // Children are kept sorted by depth, so of two with the same name the lower one is found.
        for (auto& c : m_children) {
            const std::string& n = c->m_name;
            // Equal lengths are required before the comparison below, which reads as many
            // characters from name as n has.
            if (n.size() != name.size()) continue;
            bool eq = case_sensitive ? n == name
                                     : std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                                           // tolower is undefined for negative values, which a
                                           // plain char may hold for letters beyond ASCII.
                                           return std::tolower(static_cast<unsigned char>(a))
                                               == std::tolower(static_cast<unsigned char>(b));
                                       });
            if (eq) return c.get();
        }
        return nullptr;
    }
    std::vector<DisplayNode*> children() override
    {
        std::vector<DisplayNode*> out;
        for (auto& c : m_children)
            out.push_back(c.get());
        return out;
    }
    // Depths are stored 16384 higher than scripts see them. Timeline depth 1 reads as -16383, and
    // a script's depth 0 is stored as 16384.
    int depth() const override { return m_depth - 16384; }

    static ClipValue text(std::string t)
    {
        ClipValue v;
        v.is_text = true;
        v.text = std::move(t);
        return v;
    }
    static ClipValue number(double d)
    {
        ClipValue v;
        v.number = d;
        return v;
    }
    ClipValue get_property(ClipProperty p) override;
    void set_property(ClipProperty p, const ClipValue& v) override
    {
        // Values the player works out itself ignore writes. For the others, NaN leaves the old
        // value in place.
        switch (p) {
        case ClipProperty::CurrentFrame:
        case ClipProperty::TotalFrames:
        case ClipProperty::FramesLoaded:
        case ClipProperty::Target:
        case ClipProperty::Url:
        case ClipProperty::DropTarget:
        case ClipProperty::XMouse:
        case ClipProperty::YMouse:
        case ClipProperty::Width:
        case ClipProperty::Height:
            return;
        default:
            if (!std::isnan(v.number)) m_props[static_cast<int>(p)] = v.number;
        }
    }
    std::string name() override { return m_name; }
    void set_name(const std::string& n) override { m_name = n; }
    std::string slash_path() override
    {
        if (!m_parent) return "/";
        std::string p = m_parent->slash_path();
        // The root's path is already a slash, so a child gives "/mc" and its child "/mc/inner".
        if (p != "/") p += "/";
        return p + m_name;
    }
    std::string dot_path() override
    {
        if (!m_parent) return "_level0";
        return m_parent->dot_path() + "." + m_name;
    }
    int current_frame() override { return m_frame; }
    int total_frames() override { return static_cast<int>(m_timeline->frames.size()); }
    // The frame is clamped to the timeline, and going to the current frame changes only whether
    // the clip plays.
    void goto_frame(int frame, bool play) override;
    bool goto_label(std::string_view label, bool play) override
    {
        for (auto& [l, f] : m_timeline->labels) {
            if (l.size() == label.size() && std::equal(l.begin(), l.end(), label.begin(), [](char a, char b) {
                    return std::tolower(a) == std::tolower(b);
                })) {
                goto_frame(f, play);
                return true;
            }
        }
        return false;
    }
    int label_frame(std::string_view label) override
    {
        for (auto& [l, f] : m_timeline->labels)
            if (l.size() == label.size() && std::equal(l.begin(), l.end(), label.begin(), [](char a, char b) {
                    return std::tolower(a) == std::tolower(b);
                }))
                return f;
        return 0;
    }
    void play() override { m_playing = true; }
    void stop() override { m_playing = false; }
    // Both steps also stop the clip, and goto_frame() keeps them within the first and last frame.
    void next_frame() override { goto_frame(m_frame + 1, false); }
    void prev_frame() override { goto_frame(m_frame - 1, false); }
    DisplayNode* duplicate(const std::string& name, int depth) override;
    DisplayNode* attach(const std::string& export_name, const std::string& name, int depth) override;
    DisplayNode* create_empty(const std::string& name, int depth) override;
    void remove() override;
    void swap_depths(int depth) override
    {
        if (!m_parent) return;
        int target = std::clamp(depth, -16384, 1048575) + 16384;
        // The sibling at the target takes this clip's old depth, so it must be handled before
        // m_depth is overwritten.
        for (auto& c : m_parent->m_children)
            if (c.get() != this && c->m_depth == target) c->m_depth = m_depth;
        m_depth = target;
        // Lookups by name expect depth order, so the parent sorts again after any change of depth.
        m_parent->sort_children();
    }
    int next_highest_depth() override
    {
        // Starting from 0 keeps timeline children, whose script depths are negative, from
        // counting. Clips at 0 and 4 give 5.
        int d = 0;
        for (auto& c : m_children)
            d = std::max(d, c->m_depth - 16384 + 1);
        return d;
    }
    DisplayNode* instance_at_depth(int depth) override
    {
        for (auto& c : m_children)
            if (c->m_depth == std::clamp(depth, -16384, 1048575) + 16384) return c.get();
        return nullptr;
    }

    // Applies a frame's display list commands; new clips enter their frame 1.
    void apply_commands(int frame);
    // Moves to the next frame when playing (loops at the end).
    void advance();
    void queue_scripts(int frame);
    void sort_children()
    {
        std::stable_sort(m_children.begin(), m_children.end(),
            [](const auto& a, const auto& b) { return a->m_depth < b->m_depth; });
    }
    Clip* add_child(const Timeline* timeline, const std::string& name, int depth,
        const std::vector<PlaceCommand::Event>* events = nullptr);
    // Destroys all descendants at once, without unload events.
    void detach_all();

    Player& m_player;
    Clip* m_parent;
    // Not owned: it points into the movie's sprites, the Player's main timeline or the shared
    // empty one, all of which outlive the clip.
    const Timeline* m_timeline;
    std::string m_name;
    int m_depth;
    // Zero unless the constructor sets it otherwise; x and y are in pixels.
    double m_props[static_cast<int>(ClipProperty::Count)] = {};
    int m_frame = 0;
    bool m_playing = true;
    bool m_fresh = true; // placed this tick: it does not advance yet
    std::vector<std::unique_ptr<Clip>> m_children;
    // One flag per frame, kept by each clip for itself.
    std::vector<bool> m_init_done;
    std::vector<PlaceCommand::Event> m_events;
    void queue_event(uint32_t bit);
    // onClipEvent(unload) and onUnload run after the frame's scripts, while
    // the removed clip still answers to its path (see Player::bury).
    void queue_unload();
    // While set, apply_commands() treats an occupied depth as a clip to keep or exchange instead
    // of a failed placement.
    bool m_replaying = false;
    // Marks the clips that the replayed frames still want; the rest are removed afterwards.
    bool m_touched = false;
    // Rebuilds the display list as frames 1..frame leave it, keeping the
    // clips that are placed again at their depth.
    void replay_to(int frame);
    void remove_child(Clip* c);
};

// One empty frame, so that clips made from nothing have a frame 1 to enter.
const Timeline kEmptyTimeline { { Timeline::Frame {} }, {} };

class Player {
public:
    Player(const MovieScripts& movie, const RunOptions& opts)
        : m_movie(movie)
        , m_opts(opts)
        , m_vm(m_host, movie.version)
    {
        // The root's timeline is assembled from copies, while sprites are used straight from the
        // movie, which must therefore outlive the Player.
        m_main.frames = movie.frames;
        m_main.labels = movie.labels;
        m_root = std::make_unique<Clip>(*this, nullptr, &m_main, "", 0);
        m_vm.set_root(m_root.get());
        m_vm.set_action_budget(opts.action_budget);
        m_vm.set_script_timeout(opts.block_seconds);
        m_host.log_warnings = opts.log_warnings;
    }
    ~Player()
    {
        // Done here and not left to the members' own destruction, because the live list that
        // detach_all() edits is destroyed before m_root.
        m_root->detach_all();
        m_vm.node_removed(m_root.get());
    }

    void run_queue()
    {
        // A frame runs the initialize events of the clips it placed, then the
        // unload events of those it removed, then load events, then scripts.
        for (int guard = 0; guard < m_opts.jobs_per_tick && !quit(); ++guard) {
            // The choice is made anew for each job. A clip attached by a script therefore gets its
            // load event before the frame scripts still waiting.
            std::deque<Job>* from = !m_inits.empty() ? &m_inits
                : !m_unloads.empty()                 ? &m_unloads
                : !m_loads.empty()                   ? &m_loads
                : !m_queue.empty()                   ? &m_queue
                                                     : nullptr;
            if (!from) break;
            // Taken out before it runs, since the script may add to the same queue.
            Job job = from->front();
            from->pop_front();
            // Removed clips stay listed as alive until finish_burials().
            if (!alive(job.clip)) continue;
            // A job carries one of three things: a frame script, clip event actions or the name of
            // a handler.
            if (job.block)
                m_vm.run_actions(job.block->bytes, 0, job.block->bytes->size(), job.clip);
            else if (job.event)
                m_vm.run_actions(job.event, 0, job.event->size(), job.clip);
            else
                m_vm.call_handler(job.clip, job.handler);
        }
        // The limit or a quit can leave jobs behind. They are dropped before the burials, which
        // destroy clips they may point to.
        m_queue.clear();
        m_inits.clear();
        m_unloads.clear();
        m_loads.clear();
        finish_burials();
    }
    // Compares addresses without following the pointer, so it can be asked about a clip that is
    // already destroyed.
    bool alive(Clip* c) { return std::find(m_live.begin(), m_live.end(), c) != m_live.end(); }
    bool quit() { return m_host.quit || m_vm.quit_requested(); }
    bool buried(Clip* c)
    {
        for (auto& g : m_graveyard)
            if (g.get() == c) return true;
        return false;
    }

    std::string run()
    {
        double interval = 1000.0 / m_movie.frame_rate;
        m_live.push_back(m_root.get());
        for (int tick = 0; tick < m_opts.frames && !quit(); ++tick) {
            // Time is computed from the tick number, so a run does not wait and gives the same
            // clock each time. At 12 frames a second, tick 3 is at 250 ms.
            m_host.now = tick * interval;
            // Timers run before the clips move on, and one of them may ask to quit.
            if (tick > 0) m_vm.run_timers(m_host.now);
            if (quit()) break;
            if (tick == 0) {
                // The first tick enters frame 1 directly. Clearing m_fresh lets the root move to
                // frame 2 on the very next tick.
                m_root->m_frame = 1;
                m_root->m_fresh = false;
                m_root->apply_commands(1);
                m_root->queue_scripts(1);
            } else {
                m_root->advance();
            }
            run_queue();
        }
        return m_host.output;
    }

    const MovieScripts& m_movie;
    RunOptions m_opts;
    TraceHost m_host;
    Vm m_vm;
    Timeline m_main;
    std::unique_ptr<Clip> m_root;
    // A clip the timeline removed: kept until its unload handlers have run.
    void bury(std::unique_ptr<Clip> clip) { m_graveyard.push_back(std::move(clip)); }
    // Children go first, then the machine forgets the clip, then it leaves the live list. Clearing
    // the graveyard at the end frees the memory.
    void finish_burials()
    {
        for (auto& c : m_graveyard) {
            c->detach_all();
            m_vm.node_removed(c.get());
            m_live.erase(std::remove(m_live.begin(), m_live.end(), c.get()), m_live.end());
        }
        m_graveyard.clear();
    }
    std::vector<std::unique_ptr<Clip>> m_graveyard;

    struct Job {
        bool unload = false; // runs for a removed clip too
        // Not owned, and checked with alive() just before the job runs.
        Clip* clip;
        // Points into a timeline, whose frames do not change while the movie plays.
        const Timeline::Block* block; // a frame script
        std::shared_ptr<const std::vector<uint8_t>> event; // or clip event actions
        std::string handler; // or a handler property
    };
    std::deque<Job> m_queue;
    std::deque<Job> m_inits; // see run_queue() for the order
    std::deque<Job> m_unloads;
    std::deque<Job> m_loads;
    // Clips that may still run code, including buried ones until their burial is finished.
    std::vector<Clip*> m_live;
    // Numbers the unnamed clips across the whole movie, not per parent.
    int m_instances = 0;
};

void Clip::queue_unload()
{
    // The clip's own unload actions come first, then its handler, then the same for its children.
    for (auto& e : m_events)
        if (e.flags & 0x4) m_player.m_unloads.push_back({ true, this, nullptr, e.bytes, {} });
    m_player.m_unloads.push_back({ true, this, nullptr, nullptr, "onUnload" });
    for (auto& c : m_children)
        c->queue_unload();
}

ClipValue Clip::get_property(ClipProperty p)
{
    switch (p) {
    case ClipProperty::CurrentFrame:
        return number(m_frame);
    case ClipProperty::TotalFrames:
    case ClipProperty::FramesLoaded:
        return number(total_frames());
    case ClipProperty::Target:
        return text(slash_path());
    case ClipProperty::Name:
        return text(m_name);
    case ClipProperty::DropTarget:
        return text(std::string());
    case ClipProperty::Url:
        return text(m_player.m_opts.url);
    case ClipProperty::Quality:
        return text(std::string("HIGH"));
    default:
        // Width, height and the mouse position are never written, so they read as 0.
        return number(m_props[static_cast<int>(p)]);
    }
}

Clip* Clip::add_child(const Timeline* timeline, const std::string& name, int depth,
    const std::vector<PlaceCommand::Event>* events)
{
    // A sprite that contains itself, or a script that makes clips without
    // end, stops here.
    int nesting = 0;
    // Counts this clip and its ancestors. Past either limit the result is null, which callers must
    // expect.
    for (Clip* p = this; p; p = p->m_parent)
        ++nesting;
    if (nesting > 32 || m_player.m_live.size() > 5000) return nullptr;
    // A clip already at the depth leaves.
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if ((*it)->m_depth == depth) {
            (*it)->detach_all();
            // The old clip is destroyed at once and gets no unload event, unlike one removed by
            // the timeline. Jobs already queued for it are skipped because it is no longer in the
            // live list.
            m_player.m_vm.node_removed(it->get());
            m_player.m_live.erase(std::remove(m_player.m_live.begin(), m_player.m_live.end(), it->get()),
                m_player.m_live.end());
            m_children.erase(it);
            break;
        }
    }
    auto c = std::make_unique<Clip>(m_player, this, timeline, name, depth);
    // The pointer stays valid when ownership moves into the vector and the vector is sorted.
    Clip* raw = c.get();
    m_children.push_back(std::move(c));
    sort_children();
    m_player.m_live.push_back(raw);
    // Must be in place before queue_event() below looks through them.
    if (events) raw->m_events = *events;
    raw->m_frame = 1;
    // Placing the first frame's children happens before this clip's scripts are queued, so the
    // scripts of nested clips run ahead of their parent's.
    raw->apply_commands(1);
    raw->queue_scripts(1);
    raw->queue_event(0x200); // initialize
    raw->queue_event(0x1); // load
    return raw;
}

void Clip::detach_all()
{
    for (auto& c : m_children) {
        // Grandchildren go first, while their parent still exists; the machine then hears of each
        // child before clear() destroys it.
        c->detach_all();
        m_player.m_vm.node_removed(c.get());
        m_player.m_live.erase(
            std::remove(m_player.m_live.begin(), m_player.m_live.end(), c.get()), m_player.m_live.end());
    }
    m_children.clear();
}

void Clip::apply_commands(int frame)
{
    // Frames count from 1, and a frame outside the timeline does nothing.
    if (frame < 1 || frame > total_frames()) return;
    int instance = 0;
    for (const PlaceCommand& c : m_timeline->frames[static_cast<std::size_t>(frame - 1)].commands) {
        if (c.kind == PlaceCommand::Kind::Remove) {
            for (auto it = m_children.begin(); it != m_children.end(); ++it) {
                if ((*it)->m_depth == c.depth) {
                    (*it)->queue_unload();
                    // Ownership moves to the graveyard, so the queued unload jobs still find the
                    // clip, although it is already gone from this list.
                    m_player.bury(std::move(*it));
                    m_children.erase(it);
                    break;
                }
            }
            continue;
        }
        Clip* existing = nullptr;
        for (auto& ch : m_children)
            if (ch->m_depth == c.depth) existing = ch.get();
        // Only what the command carries is changed. With nothing at the depth, the command has no
        // effect.
        if (c.kind == PlaceCommand::Kind::Move || (existing && c.character < 0)) {
            if (existing && c.has_matrix) {
                existing->m_props[static_cast<int>(ClipProperty::X)] = c.x;
                existing->m_props[static_cast<int>(ClipProperty::Y)] = c.y;
            }
            if (existing && c.has_name) existing->m_name = c.name;
            continue;
        }
        auto sprite = m_player.m_movie.sprites.find(c.character);
        // Shapes, texts and buttons are not instanced here; only sprites.
        if (sprite == m_player.m_movie.sprites.end()) continue;
        // Placing without the move flag at a taken depth fails; with it the
        // instance stays (no new clip events), as when a character is replaced.
        if (existing && !m_replaying) {
            if (c.replace && c.has_matrix) {
                existing->m_props[static_cast<int>(ClipProperty::X)] = c.x;
                existing->m_props[static_cast<int>(ClipProperty::Y)] = c.y;
            }
            continue;
        }
        // The timeline's address serves as the character's identity. Neither position nor name is
        // reset, so what scripts changed survives the loop. A different character goes on to
        // add_child(), which throws out the old clip.
        if (existing && existing->m_timeline == &sprite->second && m_replaying) {
            // Replaying the timeline (a loop or a goto back): the same
            // character at the same depth stays the same object.
            existing->m_touched = true;
            continue;
        }
        std::string name
            = c.has_name ? c.name : "instance" + std::to_string(++m_player.m_instances + instance);
        // The new clip enters its first frame inside this call, but its scripts are merely queued,
        // so the position set below is in place before they run.
        Clip* child = add_child(&sprite->second, name, c.depth, &c.events);
        // Without the mark, replay_to() would remove the clip it has just placed.
        if (child) child->m_touched = true;
        if (child && c.has_matrix) {
            child->m_props[static_cast<int>(ClipProperty::X)] = c.x;
            child->m_props[static_cast<int>(ClipProperty::Y)] = c.y;
        }
    }
}

void Clip::queue_scripts(int frame)
{
    if (frame < 1 || frame > total_frames()) return;
    // Sized on first use, one flag for each frame.
    if (m_init_done.size() < m_timeline->frames.size()) m_init_done.resize(m_timeline->frames.size());
    const auto& blocks = m_timeline->frames[static_cast<std::size_t>(frame - 1)].blocks;
    // DoInitAction blocks run once, before the frame's other scripts.
    if (!m_init_done[static_cast<std::size_t>(frame - 1)]) {
        // Marked per clip, so a second instance of the same sprite runs its own. The two passes
        // put these blocks first whatever the order of the tags.
        m_init_done[static_cast<std::size_t>(frame - 1)] = true;
        for (auto& b : blocks)
            if (b.init) m_player.m_queue.push_back({ false, this, &b, nullptr, {} });
    }
    for (auto& b : blocks)
        if (!b.init) m_player.m_queue.push_back({ false, this, &b, nullptr, {} });
}

void Clip::queue_event(uint32_t bit)
{
    // Load events come after the frame's scripts and the unload events of
    // clips that the same frame removed.
    auto& queue = bit == 0x1 ? m_player.m_loads : bit == 0x200 ? m_player.m_inits : m_player.m_queue;
    // Actions attached to the instance run before the handler property of the same event.
    for (auto& e : m_events)
        if (e.flags & bit) queue.push_back({ false, this, nullptr, e.bytes, {} });
    if (bit == 0x2) queue.push_back({ false, this, nullptr, nullptr, "onEnterFrame" });
    if (bit == 0x1) queue.push_back({ false, this, nullptr, nullptr, "onLoad" });
}

void Clip::advance()
{
    // Queued ahead of the new frame's scripts. A clip that is still fresh gets neither this event
    // nor a step.
    if (!m_fresh) queue_event(0x2); // enterFrame
    if (m_fresh) {
        m_fresh = false;
    } else if (m_playing && total_frames() > 1) {
        // After the last frame comes the first: with three frames, 3 is followed by 1. A timeline
        // with one frame does not step at all, so its script is not run again.
        int next = m_frame + 1 > total_frames() ? 1 : m_frame + 1;
        // Looping rebuilds the list from frame 1, which removes clips that later frames had
        // placed.
        if (next == 1)
            replay_to(1);
        else
            apply_commands(next);
        m_frame = next;
        queue_scripts(next);
    }
    // Taken after the step, so clips placed just now are included. Their call merely clears
    // m_fresh, and they start moving on the next tick.
    std::vector<Clip*> kids;
    for (auto& c : m_children)
        kids.push_back(c.get());
    for (Clip* c : kids)
        if (m_player.alive(c)) c->advance();
}

void Clip::goto_frame(int frame, bool play)
{
    frame = std::max(1, std::min(frame, total_frames()));
    // Set before the early return, so going to the current frame can still start or stop the clip.
    // Its scripts are not queued again.
    m_playing = play;
    if (frame == m_frame) return;
    if (frame < m_frame) {
        replay_to(frame);
    } else {
        // Every frame passed on the way changes the display list, but only the target's scripts
        // run: from 2 to 5, frames 3, 4 and 5 are applied and 5 is queued.
        for (int f = m_frame + 1; f <= frame; ++f)
            apply_commands(f);
    }
    m_frame = frame;
    queue_scripts(frame);
}

void Clip::remove_child(Clip* c)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == c) {
            // The unload jobs are queued while the clip is still in place; the graveyard then
            // keeps it alive until they have run.
            c->queue_unload();
            m_player.bury(std::move(*it));
            m_children.erase(it);
            return;
            c->detach_all();
            m_player.m_vm.node_removed(c);
            m_player.m_live.erase(
                std::remove(m_player.m_live.begin(), m_player.m_live.end(), c), m_player.m_live.end());
            m_children.erase(it);
            return;
        }
    }
}

void Clip::replay_to(int frame)
{
    // Stored depth 16384 is script depth 0, so everything from there up is kept without having to
    // be placed again.
    for (auto& c : m_children)
        c->m_touched = c->m_depth >= 16384; // clips made by scripts stay
    m_replaying = true;
    for (int f = 1; f <= frame; ++f)
        apply_commands(f);
    m_replaying = false;
    // Collected first, because remove_child() erases from the list this loop walks.
    std::vector<Clip*> gone;
    for (auto& c : m_children)
        if (!c->m_touched) gone.push_back(c.get());
    for (Clip* c : gone)
        remove_child(c);
}

DisplayNode* Clip::duplicate(const std::string& name, int depth)
{
    if (!m_parent) return nullptr;
    // The copy starts at frame 1 of the same timeline with default properties and no clip events.
    // The root has no parent to hold a copy.
    return m_parent->add_child(m_timeline, name, std::clamp(depth, -16384, 1048575) + 16384);
}

DisplayNode* Clip::attach(const std::string& export_name, const std::string& name, int depth)
{
    // Two lookups, from export name to id and from id to sprite. An export that is not a sprite
    // fails at the second and gives null.
    auto e = m_player.m_movie.exports.find(export_name);
    if (e == m_player.m_movie.exports.end()) return nullptr;
    auto sprite = m_player.m_movie.sprites.find(e->second);
    if (sprite == m_player.m_movie.sprites.end()) return nullptr;
    return add_child(&sprite->second, name, std::clamp(depth, -16384, 1048575) + 16384);
}

DisplayNode* Clip::create_empty(const std::string& name, int depth)
{
    // The timeline is shared by all empty clips; what scripts add belongs to the clip, not to it.
    return add_child(&kEmptyTimeline, name, std::clamp(depth, -16384, 1048575) + 16384);
}

void Clip::remove()
{
    if (!m_parent || m_depth < 0) return;
    Clip* parent = m_parent;
    for (auto it = parent->m_children.begin(); it != parent->m_children.end(); ++it) {
        if (it->get() == this) {
            // Scripted removal takes effect at once: no unload jobs are queued, and those still
            // waiting for this clip are skipped.
            detach_all();
            m_player.m_vm.node_removed(this);
            m_player.m_live.erase(
                std::remove(m_player.m_live.begin(), m_player.m_live.end(), this), m_player.m_live.end());
            // No member may be touched after this line, which is why the function returns
            // immediately.
            parent->m_children.erase(it); // destroys this
            return;
        }
    }
}

} // namespace

std::string run_movie(const MovieScripts& movie, const RunOptions& opts)
{
    // The movie is held by reference and must live through the call; the trace is returned as a
    // string of its own.
    Player player(movie, opts);
    return player.run();
}

} // namespace zv_test
