// The player: loads a movie, keeps its clock, runs its frames and draws them.
// Player::Impl::run_frame is the frame loop, one step per line.
#include "engine/player/Player.h"

#include "engine/Limits.h"

#include "engine/display/Dictionary.h"
#include "engine/display/Draw.h"
#include "engine/display/HitTest.h"
#include "engine/display/Playback.h"
#include "engine/format/Movie.h"
#include "engine/player/FrameClock.h"
#include "engine/player/ScriptBridge.h"
#include "engine/player/SoundPlayer.h"
#include "engine/player/StageTransform.h"
#include "engine/render/Renderer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace engine::player {

namespace {

render::Quality to_render_quality(Quality q)
{
    switch (q) {
    case Quality::Low:
        return render::Quality::Low;
    case Quality::Medium:
        return render::Quality::Medium;
    case Quality::High:
        return render::Quality::High;
    case Quality::Best:
        return render::Quality::Best;
    }
    return render::Quality::High;
}

} // namespace

struct Player::Impl {
    Host& host;
    Options options;
    render::Surface surface;
    bool needs_paint = true;

    // The movie. Everything below `movie` points into it.
    std::unique_ptr<format::Movie> movie;
    std::unique_ptr<display::Dictionary> dictionary;
    std::unique_ptr<display::Timeline> root_timeline;
    std::unique_ptr<display::Playback> playback;
    // The movie's scripts; goes before `playback`, which it points into.
    std::unique_ptr<ScriptBridge> scripts;
    bool playable = false; // a movie is loaded and runs
    bool has_header = false; // stage and background known (also for a refused movie)
    format::Header header;
    std::uint32_t movie_background = 0xFFFFFF;
    FrameClock clock;
    double zoom = 1.0;
    // What the last frame drew, to find the area the next one changes.
    std::vector<display::DrawItem> drawn;
    // needs_paint was set only because the display list changed (the next
    // paint may redraw just the changed area); false after anything that
    // moves or restyles the whole picture.
    bool only_display_changed = false;
    // The mixer lives as long as the player: a host's audio thread may pull
    // from it across loads. `sound` drives it from the timelines.
    media::Mixer mixer;
    SoundPlayer sound { mixer };

    Impl(Host& h, Options o)
        : host(h)
        , options(std::move(o))
    {
        sound.set_enabled(false);
    }

    // One frame of the movie, in the order the runtime does things.
    void run_frame()
    {
        if (quit()) return;
        process_input();
        run_timers();
        playback->tick(options.loop);
        if (scripts) scripts->run_enter_frame();
        run_action_queue();
        update_display_list();
        update_sound();
    }
    // Mouse events change button states as they arrive (see pointer_at);
    // the script engine will run the handlers they queue here.
    void process_input() { }

    // setInterval and setTimeout, on the host's clock.
    void run_timers()
    {
        if (scripts) scripts->run_timers(host.now_ms());
    }
    // Frame scripts queued by the timeline, in order (the timeline steps
    // parents before their children, and so does the queue).
    void run_action_queue()
    {
        if (scripts) {
            scripts->run_action_queue();
            scripts->run_load_events();
            scripts->run_action_queue(); // what the load events queued
        } else
            playback->action_queue().clear();
    }
    // fscommand("quit"): the movie stops for good.
    bool quit() const { return scripts && scripts->quit_requested(); }
    void update_display_list()
    {
        if (playback->changed()) needs_paint = true;
    }
    // Everything must be drawn again (viewport, options, zoom, a new movie).
    void repaint_all()
    {
        needs_paint = true;
        only_display_changed = false;
    }
    // Stream and event sounds of the frames the timelines are on now.
    void update_sound() { sound.update(playback->root()); }

    // A button shows another state; its DefineButtonSound plays the transition.
    void set_button_state(display::DisplayObject& b, display::ButtonState state)
    {
        const display::ButtonState before = b.button_state;
        playback->set_button_state(b, state);
        if (b.button_state != before && b.character)
            sound.button_transition(b.character_id, before, b.button_state);
    }

    // The mouse: which button it is over and which one it pressed.
    std::uint64_t hovered = 0, pressed = 0, last_over = 0;
    bool mouse_is_down = false;

    void pointer_at(double vx, double vy, bool inside)
    {
        if (!playable) return;
        const StageTransform t = stage_transform();
        const double x = t.to_stage_x(vx) * 20.0 + header.frame_size.x_min;
        const double y = t.to_stage_y(vy) * 20.0 + header.frame_size.y_min;
        display::DisplayObject* over
            = inside ? display::button_at(*dictionary, playback->root(), x, y) : nullptr;
        hovered = over ? over->serial : 0;
        refresh_buttons();
    }

    // Up, Over or Down for the buttons the mouse concerns: the button under
    // the mouse is Down while the press that started on it lasts, Over
    // otherwise (Up while another press lasts); the others go back to Up.
    void refresh_buttons()
    {
        for (std::uint64_t serial : { hovered, pressed, last_over }) {
            display::DisplayObject* b = display::find_object(playback->root(), serial);
            if (!b) continue;
            display::ButtonState state = display::ButtonState::Up;
            if (serial == hovered) {
                if (!mouse_is_down || pressed == 0)
                    state = display::ButtonState::Over;
                else if (pressed == serial)
                    state = display::ButtonState::Down;
            }
            set_button_state(*b, state);
        }
        last_over = hovered;
        update_display_list();
    }

    StageTransform stage_transform() const
    {
        return compute_stage_transform(header.frame_size.width() / 20.0, header.frame_size.height() / 20.0,
            surface.width(), surface.height(), options.scale, options.align, zoom);
    }
};

Player::Player(Host& host, Options options)
    : m_impl(std::make_unique<Impl>(host, std::move(options)))
{
}
Player::~Player() = default;

Result<void> Player::load_file(const std::string& path)
{
    auto fail = [&](ErrorKind kind, const std::string& why) -> Result<void> {
        unload();
        m_impl->host.status(why);
        return Error::plain(kind, why);
    };
    // Only a regular file of bounded size: a FIFO or a device such as
    // /dev/zero would otherwise block or be read forever.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return fail(ErrorKind::Io, "not a file: " + path);
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail(ErrorKind::Io, "cannot open " + path);
    if (size > limits::kMaxMovieBytes) return fail(ErrorKind::TooLarge, "movie file too large: " + path);
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(ErrorKind::Io, "cannot open " + path);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return load_bytes(std::move(bytes), path);
}

Result<void> Player::load_bytes(std::vector<std::uint8_t> bytes, const std::string& url)
{
    unload();
    Impl& p = *m_impl;
    auto parsed = format::parse_movie(bytes);
    if (!parsed) {
        p.host.status("not a playable movie: " + parsed.error().to_string());
        return parsed.release_error();
    }
    p.movie = std::make_unique<format::Movie>(std::move(parsed).value());
    p.header = p.movie->header;
    p.has_header = true;
    if (const auto* bg = p.movie->find<format::SetBackgroundColor>())
        p.movie_background
            = (std::uint32_t(bg->color.r) << 16) | (std::uint32_t(bg->color.g) << 8) | bg->color.b;
    if (p.surface.width() == 0 || p.surface.height() == 0)
        p.surface.resize(std::clamp(p.header.width_px(), 1, 4096), std::clamp(p.header.height_px(), 1, 4096));
    p.repaint_all();
    if (p.movie->needs_actionscript3()) {
        // Shown as its background colour only; the tag list is not needed.
        p.movie->tags.clear();
        const char* why = "this movie needs ActionScript 3, which this player does not run";
        p.host.status(why);
        return Error::plain(ErrorKind::Unsupported, why);
    }
    // A damaged movie plays what could be read; say what could not.
    if (!p.movie->errors.empty())
        p.host.status(std::to_string(p.movie->errors.size())
            + " damaged part(s) skipped, the first: " + p.movie->errors.front().to_string());
    p.dictionary = std::make_unique<display::Dictionary>(*p.movie);
    p.root_timeline = std::make_unique<display::Timeline>(p.movie->tags);
    p.playback = std::make_unique<display::Playback>(*p.dictionary);
    p.clock.reset(p.header.frame_rate);
    p.playback->start(*p.root_timeline);
    p.playback->root().playing = p.options.play;
    std::map<std::string, std::uint16_t> exports;
    for (const format::Tag& tag : p.movie->tags)
        if (const auto* e = tag.get<format::ExportAssets>())
            for (const format::AssetName& asset : e->assets)
                exports.emplace(asset.name, asset.id);
    p.scripts = std::make_unique<ScriptBridge>(p.host, *p.playback, p.header.version, url, std::move(exports));
    p.run_action_queue(); // frame 1's scripts
    p.sound.set_movie(p.movie.get());
    p.update_sound(); // frame 1's sounds
    p.playable = true;
    return {};
}

void Player::unload()
{
    Impl& p = *m_impl;
    p.sound.set_movie(nullptr);
    p.scripts.reset();
    p.playback.reset();
    p.root_timeline.reset();
    p.dictionary.reset();
    p.movie.reset();
    p.playable = false;
    p.has_header = false;
    p.header = {};
    p.movie_background = 0xFFFFFF;
    p.zoom = 1.0;
    p.repaint_all();
}

bool Player::quit_requested() const
{
    return m_impl->quit();
}

bool Player::loaded() const
{
    return m_impl->playable;
}
const Options& Player::options() const
{
    return m_impl->options;
}
void Player::set_options(const Options& options)
{
    m_impl->options = options;
    m_impl->repaint_all();
}
void Player::set_quality(Quality quality)
{
    m_impl->options.quality = quality;
    m_impl->repaint_all();
}
void Player::set_loop(bool loop)
{
    m_impl->options.loop = loop;
}

void Player::set_viewport(int width, int height)
{
    width = std::clamp(width, 0, 16384);
    height = std::clamp(height, 0, 16384);
    if (width == m_impl->surface.width() && height == m_impl->surface.height()) return;
    m_impl->surface.resize(width, height);
    m_impl->repaint_all();
}

bool Player::advance(double ms)
{
    Impl& p = *m_impl;
    if (!p.playable) return p.needs_paint;
    const int due = p.clock.advance(ms);
    for (int i = 0; i < due && !p.quit(); ++i)
        p.run_frame();
    return p.needs_paint;
}

double Player::next_event_ms() const
{
    if (!m_impl->playable) return 1000.0;
    return m_impl->clock.until_next_ms();
}

double Player::frame_interval_ms() const
{
    return 1000.0 / effective_frame_rate(m_impl->has_header ? m_impl->header.frame_rate : 0);
}

render::Surface& Player::render()
{
    Impl& p = *m_impl;
    const bool display_changed = p.playable && p.playback->changed();
    if (!p.needs_paint && !display_changed) return p.surface;
    const bool full = !p.only_display_changed;
    p.needs_paint = false;
    p.only_display_changed = true;
    const std::uint32_t c = background_color();
    const render::Rgba background { std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255 };
    render::Renderer r(p.surface);
    r.set_quality(to_render_quality(p.options.quality));
    if (!p.playable) {
        r.begin_frame(background);
        p.drawn.clear();
        return p.surface;
    }
    const StageTransform t = p.stage_transform();
    // Stage twips (from the frame rectangle's corner) to surface pixels.
    const render::Matrix stage { t.scale_x / 20.0, 0, 0, t.scale_y / 20.0,
        t.translate_x - p.header.frame_size.x_min * t.scale_x / 20.0,
        t.translate_y - p.header.frame_size.y_min * t.scale_y / 20.0 };
    r.set_stage_scale(t.scale_x / 20.0);
    p.playback->clear_changed();
    std::vector<display::DrawItem> items;
    items.reserve(p.drawn.size());
    if (full) {
        r.begin_frame(background);
        display::draw_clip(r, *p.dictionary, p.playback->root(), stage, {}, &items);
        p.drawn = std::move(items);
        return p.surface;
    }
    // Only the display list changed: find where, and draw that area alone
    // (clipped by a mask of it) over the picture that is already there.
    display::draw_clip(r, *p.dictionary, p.playback->root(), stage, {}, &items, false);
    const render::IntRect area = display::changed_area(p.drawn, items, p.surface.bounds());
    p.drawn = std::move(items);
    if (area.empty()) return p.surface;
    const render::IntRect before = p.surface.dirty();
    const std::uint32_t bg = render::premultiply(background);
    for (int y = area.y0; y < area.y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(p.surface.row(y));
        std::fill(row + area.x0, row + area.x1, bg);
    }
    r.reset();
    render::Shape clip;
    clip.fills.push_back(render::FillStyle::solid({ 0, 0, 0, 255 }));
    const float x0 = float(area.x0), y0 = float(area.y0), x1 = float(area.x1), y1 = float(area.y1);
    clip.edges = { render::Edge::line_to(x0, y0, x1, y0, 0, 1), render::Edge::line_to(x1, y0, x1, y1, 0, 1),
        render::Edge::line_to(x1, y1, x0, y1, 0, 1), render::Edge::line_to(x0, y1, x0, y0, 0, 1) };
    r.begin_mask();
    r.draw_shape(clip, render::Matrix::identity());
    r.end_mask();
    display::draw_clip(r, *p.dictionary, p.playback->root(), stage);
    r.pop_mask();
    p.surface.reset_dirty();
    p.surface.add_dirty(before.united(area));
    return p.surface;
}

void Player::play()
{
    if (m_impl->playable) m_impl->playback->root().playing = true;
}
void Player::stop()
{
    if (m_impl->playable) m_impl->playback->root().playing = false;
}
bool Player::playing() const
{
    return m_impl->playable && m_impl->playback->root().playing;
}

namespace {

void go_and_stop(Player::Impl& p, int frame)
{
    if (!p.playable) return;
    p.playback->goto_frame(p.playback->root(), frame);
    p.run_action_queue();
    p.update_display_list();
    p.playback->root().playing = false;
    p.update_sound();
}

} // namespace

void Player::rewind()
{
    go_and_stop(*m_impl, 1);
}
void Player::forward()
{
    go_and_stop(*m_impl, current_frame() + 1);
}
void Player::back()
{
    go_and_stop(*m_impl, std::max(1, current_frame() - 1));
}

void Player::zoom(double factor)
{
    Impl& p = *m_impl;
    if (!(factor > 0)) {
        p.zoom = 1.0;
    } else {
        p.zoom = std::clamp(p.zoom * factor, 1.0 / 16.0, 64.0);
    }
    p.repaint_all();
}

void Player::show_all()
{
    m_impl->zoom = 1.0;
    m_impl->repaint_all();
}

void Player::mouse_move(double x, double y)
{
    m_impl->pointer_at(x, y, true);
}

void Player::mouse_down(double x, double y, MouseButton button)
{
    Impl& p = *m_impl;
    if (button != MouseButton::Left) return;
    p.pointer_at(x, y, true);
    p.mouse_is_down = true;
    p.pressed = p.hovered;
    if (p.playable) p.refresh_buttons();
}

void Player::mouse_up(double x, double y, MouseButton button)
{
    Impl& p = *m_impl;
    if (button != MouseButton::Left) return;
    p.mouse_is_down = false;
    const std::uint64_t was_pressed = p.pressed;
    p.pressed = 0;
    p.pointer_at(x, y, true);
    if (!p.playable) return;
    if (display::DisplayObject* b = display::find_object(p.playback->root(), was_pressed))
        if (b->serial != p.hovered) p.set_button_state(*b, display::ButtonState::Up);
    p.update_display_list();
}

void Player::mouse_leave()
{
    m_impl->pointer_at(0, 0, false);
}
void Player::key_down(int, std::uint32_t)
{
}
void Player::key_up(int, std::uint32_t)
{
}

int Player::swf_version() const
{
    return m_impl->has_header ? m_impl->header.version : 0;
}
int Player::frame_count() const
{
    if (!m_impl->playable) return 0;
    return m_impl->root_timeline->frame_count();
}
int Player::current_frame() const
{
    return m_impl->playable ? m_impl->playback->root().current_frame : 0;
}
double Player::frame_rate() const
{
    return m_impl->has_header ? m_impl->header.frame_rate / 256.0 : 0.0;
}
double Player::stage_width() const
{
    return m_impl->has_header ? m_impl->header.frame_size.width() / 20.0 : 0.0;
}
double Player::stage_height() const
{
    return m_impl->has_header ? m_impl->header.frame_size.height() / 20.0 : 0.0;
}
bool Player::has_sound() const
{
    return m_impl->playable && m_impl->sound.has_sound();
}
void Player::set_sound_enabled(bool on)
{
    m_impl->sound.set_enabled(on);
}
bool Player::sound_enabled() const
{
    return m_impl->sound.enabled();
}
void Player::mix_audio(std::int16_t* out, int frames)
{
    if (out && frames > 0) m_impl->mixer.mix(out, std::size_t(frames));
}
void Player::stop_all_sounds()
{
    m_impl->sound.stop_all();
}

std::uint32_t Player::background_color() const
{
    if (m_impl->options.bgcolor) return *m_impl->options.bgcolor & 0xFFFFFF;
    return m_impl->movie_background;
}

} // namespace engine::player
