#include "tests/avm1/HeadlessMovie.h"

#include "engine/format/Container.h"
#include "engine/format/TagWalker.h"

#include <cmath>
#include <deque>

namespace zv_test {

using namespace engine::avm1;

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
    if (data.size() < 9) {
        m.error = "short";
        return m;
    }
    unsigned nbits = data[8] >> 3;
    std::size_t rect_bytes = (5 + 4 * nbits + 7) / 8;
    std::size_t pos = 8 + rect_bytes;
    if (pos + 4 > data.size()) {
        m.error = "short header";
        return m;
    }
    m.frame_rate = data[pos + 1] + data[pos] / 256.0;
    if (m.frame_rate <= 0)
        m.frame_rate = 12;
    pos += 4;
    engine::format::TagWalker walker(std::span<const uint8_t>(data.data() + pos, data.size() - pos), pos);
    engine::format::TagHeader h;
    std::vector<MovieScripts::Block> current;
    while (walker.next(h)) {
        auto body = walker.body(h);
        switch (h.code) {
        case 1:  // ShowFrame
            m.frames.push_back(std::move(current));
            current.clear();
            break;
        case 12:  // DoAction
            current.push_back({std::make_shared<const std::vector<uint8_t>>(body.begin(), body.end()), false});
            break;
        case 59:  // DoInitAction: sprite id, then actions
            if (body.size() >= 2)
                current.push_back({std::make_shared<const std::vector<uint8_t>>(body.begin() + 2, body.end()), true});
            break;
        case 43: {  // FrameLabel
            std::string label;
            for (uint8_t b : body) {
                if (!b)
                    break;
                label += static_cast<char>(b);
            }
            m.labels.emplace_back(label, static_cast<int>(m.frames.size()) + 1);
            break;
        }
        case 65:  // ScriptLimits: recursion depth, timeout seconds
            if (body.size() >= 4)
                m.script_timeout = body[2] | (body[3] << 8);
            break;
        default: break;
        }
    }
    if (!current.empty())
        m.frames.push_back(std::move(current));
    if (m.frames.empty())
        m.frames.emplace_back();
    m.ok = true;
    return m;
}

namespace {

class RootClip final : public DisplayNode {
public:
    RootClip(const MovieScripts& movie) : m_movie(movie)
    {
        m_props[static_cast<int>(ClipProperty::XScale)] = 100;
        m_props[static_cast<int>(ClipProperty::YScale)] = 100;
        m_props[static_cast<int>(ClipProperty::Alpha)] = 100;
        m_props[static_cast<int>(ClipProperty::Visible)] = 1;
        m_props[static_cast<int>(ClipProperty::HighQuality)] = 1;
        m_props[static_cast<int>(ClipProperty::FocusRect)] = 1;
        m_props[static_cast<int>(ClipProperty::SoundBufTime)] = 5;
    }

    DisplayNode* parent() override { return nullptr; }
    DisplayNode* child_by_name(std::string_view, bool) override { return nullptr; }
    static ClipValue text(std::string t)
    {
        ClipValue v;
        v.is_text = true;
        v.text = std::move(t);
        return v;
    }
    ClipValue get_property(ClipProperty p) override
    {
        switch (p) {
        case ClipProperty::CurrentFrame: return number(m_frame);
        case ClipProperty::TotalFrames:
        case ClipProperty::FramesLoaded: return number(total_frames());
        case ClipProperty::Target: return text(std::string(1, '/'));
        case ClipProperty::Name: return text(m_name);
        case ClipProperty::DropTarget: return text(std::string());
        case ClipProperty::Url: return text(std::string(kUrl));
        case ClipProperty::Quality: return text(std::string(kQuality));
        default: return number(m_props[static_cast<int>(p)]);
        }
    }
    static ClipValue number(double d)
    {
        ClipValue v;
        v.number = d;
        return v;
    }
    static constexpr const char* kUrl = "file:///test.swf";
    static constexpr const char* kQuality = "HIGH";
    void set_property(ClipProperty p, const ClipValue& v) override
    {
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
        case ClipProperty::Height: return;
        default:
            if (!std::isnan(v.number))
                m_props[static_cast<int>(p)] = v.number;
        }
    }
    std::string name() override { return m_name; }
    void set_name(const std::string& n) override { m_name = n; }
    std::string slash_path() override { return "/"; }
    std::string dot_path() override { return "_level0"; }
    int current_frame() override { return m_frame; }
    int total_frames() override { return static_cast<int>(m_movie.frames.size()); }
    void goto_frame(int frame, bool play) override
    {
        frame = std::max(1, std::min(frame, total_frames()));
        m_playing = play;
        if (frame != m_frame) {
            m_frame = frame;
            m_queue.push_back(frame);
        }
    }
    bool goto_label(std::string_view label, bool play) override
    {
        for (auto& [l, f] : m_movie.labels) {
            if (l.size() == label.size() &&
                std::equal(l.begin(), l.end(), label.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
                goto_frame(f, play);
                return true;
            }
        }
        return false;
    }
    void play() override { m_playing = true; }
    void stop() override { m_playing = false; }
    void next_frame() override { goto_frame(m_frame + 1, false); }
    void prev_frame() override { goto_frame(m_frame - 1, false); }

    const MovieScripts& m_movie;
    double m_props[static_cast<int>(ClipProperty::Count)] = {};
    std::string m_name;
    int m_frame = 0;
    bool m_playing = true;
    std::deque<int> m_queue;
};

}  // namespace

std::string run_movie(const MovieScripts& movie, const RunOptions& opts)
{
    TraceHost host;
    Vm vm(host, movie.version);
    RootClip root(movie);
    vm.set_root(&root);
    vm.set_action_budget(opts.action_budget);
    vm.set_script_timeout(opts.block_seconds);
    std::vector<bool> init_done(movie.frames.size(), false);
    auto run_frame = [&](int frame) {
        auto& blocks = movie.frames[static_cast<std::size_t>(frame - 1)];
        // DoInitAction blocks run once, before the frame's other scripts.
        if (!init_done[static_cast<std::size_t>(frame - 1)]) {
            init_done[static_cast<std::size_t>(frame - 1)] = true;
            for (auto& b : blocks)
                if (b.init && !host.quit)
                    vm.run_actions(b.bytes, 0, b.bytes->size(), &root);
        }
        for (auto& b : blocks)
            if (!b.init && !host.quit)
                vm.run_actions(b.bytes, 0, b.bytes->size(), &root);
    };
    double interval = 1000.0 / movie.frame_rate;
    for (int tick = 0; tick < opts.frames && !host.quit && !vm.quit_requested(); ++tick) {
        host.now = tick * interval;
        if (tick > 0)
            vm.run_timers(host.now);
        if (host.quit || vm.quit_requested())
            break;
        int next = root.m_frame;
        if (tick == 0)
            next = 1;
        else if (root.m_playing)
            next = root.m_frame + 1 > root.total_frames() ? 1 : root.m_frame + 1;
        if (tick == 0 || next != root.m_frame) {
            root.m_frame = next;
            run_frame(next);
        }
        for (int guard = 0; !root.m_queue.empty() && guard < 64 && !host.quit && !vm.quit_requested(); ++guard) {
            int f = root.m_queue.front();
            root.m_queue.pop_front();
            run_frame(f);
        }
        root.m_queue.clear();
    }
    vm.node_removed(&root);
    return host.output;
}

}  // namespace zv_test
