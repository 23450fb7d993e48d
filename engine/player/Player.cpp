// The player: loads a movie, keeps its clock, runs its frames and draws them.
// Player::Impl::run_frame is the frame loop, one step per line.
#include "engine/player/Player.h"

#include "engine/Limits.h"

#include "engine/avm1/BuiltinsLoad.h"

#include "engine/display/Bitmap.h"
#include "engine/display/Dictionary.h"
#include "engine/display/Draw.h"
#include "engine/display/HitTest.h"
#include "engine/display/Playback.h"
#include "engine/display/TextField.h"
#include "engine/format/Movie.h"
#include "engine/player/Focus.h"
#include "engine/player/FrameClock.h"
#include "engine/player/ScriptBridge.h"
#include "engine/player/ScriptSound.h"
#include "engine/player/SoundPlayer.h"
#include "engine/player/StageTransform.h"
#include "engine/render/Renderer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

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

struct Player::Impl final : StageAccess {
    Host& host;
    Options options;
    render::Surface surface;
    bool needs_paint = true;

    // The movie. Everything below `movie` points into it.
    std::unique_ptr<format::Movie> movie;
    std::unique_ptr<display::Dictionary> dictionary;
    std::unique_ptr<display::Timeline> root_timeline;
    // Movies that scripts loaded into clips (loadMovie), each with its own
    // dictionary; kept until the player unloads, as the clips point into them.
    struct LoadedMovie {
        std::unique_ptr<format::Movie> movie;
        std::unique_ptr<display::Dictionary> dictionary;
        std::unique_ptr<display::Timeline> timeline;
    };
    std::vector<std::unique_ptr<LoadedMovie>> loaded_movies;
    // Loads in place whose first frame has yet to run: (request, clip serial).
    std::vector<std::pair<int, std::uint64_t>> pending_inits;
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
    // The focus rectangle on the picture now (main timeline twips), if any.
    std::optional<avm1::Rect> focus_drawn;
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

    // Stage, as scripts see and set it. Under noScale the stage is the
    // viewport; in the other modes it is the movie's own frame size.
    bool show_menu = true;
    // The scale mode and alignment the host asked for; a script may change
    // them for its movie, and the next movie starts from these again.
    ScaleMode host_scale = options.scale;
    Align host_align = options.align;
    // Timers that ran between frames changed the display: the change shows
    // with the next frame, not at once (a 10 ms interval does not repaint
    // 100 times a second).
    bool display_change_deferred = false;
    bool coalesce_timers = false; // see run_timers
    bool timers_on_time = false;
    double stage_width() override
    {
        if (options.scale == ScaleMode::NoScale) return surface.width();
        return has_header ? header.frame_size.width() / 20.0 : 0.0;
    }
    double stage_height() override
    {
        if (options.scale == ScaleMode::NoScale) return surface.height();
        return has_header ? header.frame_size.height() / 20.0 : 0.0;
    }
    std::string stage_scale_mode() override { return scale_mode_name(options.scale); }
    void set_stage_scale_mode(std::string_view text) override
    {
        // Text the runtime does not know shows the whole stage.
        const ScaleMode mode = parse_scale_mode(text).value_or(ScaleMode::ShowAll);
        if (mode == options.scale) return;
        options.scale = mode;
        repaint_all();
    }
    std::string stage_align() override { return align_name(options.align); }
    void set_stage_align(std::string_view text) override
    {
        const Align align = parse_align(text);
        if (align == options.align) return;
        options.align = align;
        repaint_all();
    }
    bool stage_show_menu() override { return show_menu; }
    void set_stage_show_menu(bool on) override { show_menu = on; }

    // The viewport changed size: under noScale the stage did too, and the
    // Stage's listeners hear of it at once, between frames; what their
    // handlers queue runs before the next frame is drawn.
    void stage_resized()
    {
        if (!playable || !scripts || quit() || options.scale != ScaleMode::NoScale) return;
        scripts->broadcast_stage_resize();
        run_action_queue();
        update_display_list();
    }

    // Timers that fall due between two frames run at their own time; what
    // they change is drawn with the next frame.
    void run_timers_between_frames()
    {
        if (!scripts || quit() || !(scripts->next_timer_due() <= host.now_ms())) return;
        const bool changed_before = playback->changed();
        run_timers();
        // Only what the timers queued (a goto's frame scripts); an empty
        // queue costs nothing here.
        if (!playback->action_queue().empty()) run_action_queue();
        if (!changed_before && playback->changed()) display_change_deferred = true;
    }

    // One frame of the movie, in the order the runtime does things.
    void run_frame()
    {
        if (quit()) return;
        run_timers();
        if (scripts) scripts->run_sound_completions();
        take_movie_loads();
        playback->tick(options.loop);
        complete_movie_loads();
        run_action_queue();
        deliver_after_scripts();
        report_load_inits();
        if (scripts) scripts->recheck_mouse();
        update_display_list();
        update_sound();
    }
    // (Mouse and key events run their handlers as they arrive, between
    // frames, as the runtime does: see pointer_at and the input methods.)

    // loadMovie and friends that scripts asked for since the last frame:
    // the movies and images take their clips' places now, their first
    // frame's scripts run with this frame's.
    // What is all there by this frame; it takes its clip's place after the
    // frame advanced, so the new content starts at its frame 1.
    std::vector<PendingMovieLoad> arrived;
    void take_movie_loads()
    {
        if (scripts && !scripts->movie_loads.empty()) arrived = scripts->movie_loads.take_due();
    }
    void complete_movie_loads()
    {
        if (!scripts || arrived.empty()) return;
        for (PendingMovieLoad& load : std::exchange(arrived, {}))
            if (!complete_movie_load(load) && load.request)
                avm1::movie_load_event(scripts->vm(), load.request, avm1::MovieLoadEvent::Failed, nullptr, 0);
    }
    bool complete_movie_load(PendingMovieLoad& load)
    {
        const display::Timeline* timeline = nullptr;
        const display::Dictionary* dict = nullptr;
        std::uint8_t version = 0;
        std::unique_ptr<display::Drawing> picture;
        double size = double(load.bytes.size());
        const auto& b = load.bytes;
        const bool swf = b.size() >= 3 && (b[0] == 'F' || b[0] == 'C' || b[0] == 'Z') && b[1] == 'W' && b[2] == 'S';
        if (swf) {
            // A movie that loads itself over and over stops here.
            if (loaded_movies.size() >= limits::kMaxLoadedMovies) return false;
            auto parsed = format::parse_movie(b);
            if (!parsed || parsed.value().needs_actionscript3()) return false;
            auto m = std::make_unique<LoadedMovie>();
            m->movie = std::make_unique<format::Movie>(std::move(parsed).value());
            m->dictionary = std::make_unique<display::Dictionary>(*m->movie);
            m->timeline = std::make_unique<display::Timeline>(m->movie->tags);
            timeline = m->timeline.get();
            dict = m->dictionary.get();
            version = m->movie->header.version;
            scripts->add_loaded_movie(*m->dictionary, m->movie->tags);
            loaded_movies.push_back(std::move(m));
        } else {
            // Data that is neither a movie nor an image leaves the clip
            // empty, as if nothing had arrived.
            auto image = display::decode_image(b);
            if (image)
                picture = image_drawing(std::make_shared<const render::Bitmap>(std::move(image).value()));
            else
                size = 0;
        }
        std::uint64_t serial = 0;
        if (load.target == 0 && load.level <= 0) {
            // Level 0 is the main timeline; the player keeps no other levels.
            playback->replace_root(timeline, dict, version);
            playback->root().drawing = std::move(picture);
        } else if (load.target == 0) {
            return false;
        } else {
            ScriptBridge::Found f, parent;
            if (!scripts->find(load.target, f) || !f.object || f.retired || f.unloading) return false;
            display::ClipState* into = &playback->root();
            if (f.parent != 0) into = scripts->find(f.parent, parent) ? parent.clip : nullptr;
            if (!into) return false;
            display::DisplayObject* o = playback->replace_clip(*into, f.object->depth, timeline, dict, version);
            if (!o) return false;
            o->clip->drawing = std::move(picture);
            serial = o->serial;
        }
        scripts->display_changed();
        // Sizes of clips that have gone are dropped now and then, so that a
        // movie that loads forever keeps a bounded list.
        if (scripts->movie_bytes.size() >= 1024)
            std::erase_if(scripts->movie_bytes, [&](const auto& entry) {
                ScriptBridge::Found gone;
                return entry.first != 0 && !scripts->find(entry.first, gone);
            });
        scripts->movie_bytes[serial] = size;
        if (!load.query.empty())
            if (avm1::DisplayNode* node = scripts->script_node(serial))
                avm1::decode_variables(scripts->vm(), avm1::Value::object(scripts->vm().object_for(node)), load.query);
        if (load.request)
            avm1::movie_load_event(
                scripts->vm(), load.request, avm1::MovieLoadEvent::Complete, scripts->script_node(serial), size);
        if (serial != 0) pending_inits.emplace_back(load.request, serial);
        return true;
    }
    // A loaded image shows as a drawing filled with it, its top left corner
    // at the clip's origin, one pixel a pixel.
    static std::unique_ptr<display::Drawing> image_drawing(std::shared_ptr<const render::Bitmap> image)
    {
        const double w = image->width * 20.0, h = image->height * 20.0;
        render::FillStyle fill;
        fill.kind = render::FillKind::Bitmap;
        fill.bitmap = std::move(image);
        fill.matrix = { 20, 0, 0, 20, 0, 0 };
        fill.bitmap_repeat = false;
        auto d = std::make_unique<display::Drawing>();
        d->begin_fill(fill);
        d->move_to(0, 0);
        d->line_to(w, 0);
        d->line_to(w, h);
        d->line_to(0, h);
        d->line_to(0, 0);
        d->end_fill();
        return d;
    }
    // The clips that got a movie or image this frame ran their first frame:
    // each hears its load event, then its MovieClipLoader listeners hear
    // onLoadInit; the latest load first.
    void report_load_inits()
    {
        if (!scripts || pending_inits.empty()) return;
        const auto inits = std::exchange(pending_inits, {});
        for (auto it = inits.rbegin(); it != inits.rend() && !quit(); ++it) {
            const auto& [request, serial] = *it;
            ScriptBridge::Found f;
            const bool alive = scripts->find(serial, f) && !f.retired && !f.unloading;
            if (alive) {
                display::QueuedAction load;
                load.clip_serial = serial;
                load.clip_event = format::kClipEventLoad;
                playback->action_queue().push_back(load);
                run_action_queue();
            }
            if (request) {
                avm1::DisplayNode* node = alive ? scripts->script_node(serial) : nullptr;
                avm1::movie_load_event(scripts->vm(), request, avm1::MovieLoadEvent::Init, node, 0);
            }
        }
        if (!playback->action_queue().empty()) run_action_queue();
    }

    // setInterval and setTimeout, on the host's clock. With coalescing on,
    // the host is woken only for frames while the timers' callbacks do
    // nothing that shows before the next frame; each due run still happens,
    // at the frame, in order and with the clock it fell due at. A callback
    // that starts, stops or restyles a sound, navigates or calls fscommand
    // is heard at once, so from then on the timers wake the host on time.
    void run_timers()
    {
        if (!scripts) return;
        const std::uint64_t sound_before = mixer.changes(), host_before = scripts->host_calls();
        scripts->run_timers(host.now_ms(), coalesce_timers);
        if (mixer.changes() != sound_before || scripts->host_calls() != host_before) timers_on_time = true;
    }
    bool timers_wake_host() const { return !coalesce_timers || timers_on_time; }
    // Input goes after the timers that fell due before it.
    void timers_before_input()
    {
        if (!timers_wake_host() && playable && !quit()) run_timers_between_frames();
    }
    // Frame scripts and clip events queued by the timeline, in the
    // runtime's order (see ScriptBridge::run_action_queue).
    void run_action_queue()
    {
        if (scripts) {
            scripts->run_action_queue();
        } else
            playback->action_queue().clear();
    }
    // Sound and video files that this frame's scripts opened arrive once
    // they ran.
    void deliver_after_scripts()
    {
        if (!scripts) return;
        avm1::deliver_after_scripts(scripts->vm());
        if (!playback->action_queue().empty()) run_action_queue();
    }
    // fscommand("quit"): the movie stops for good.
    bool quit() const { return scripts && scripts->quit_requested(); }
    void update_display_list()
    {
        // A video still decoding its way to the frame shown goes on next frame.
        if (dictionary && dictionary->videos_behind()) playback->mark_changed();
        if (playback->changed()) needs_paint = true;
        display_change_deferred = false;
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
        if (!playable || quit()) return;
        // The bridge runs the handlers and decides what the mouse is over
        // and what it pressed; the buttons show it.
        if (inside) {
            const render::Point at = to_stage(vx, vy);
            scripts->mouse_move(at.x, at.y);
            scripts->follow_mouse();
        } else
            scripts->mouse_leave();
        sync_buttons();
    }
    void sync_buttons()
    {
        hovered = scripts->hovered();
        pressed = scripts->pressed();
        mouse_is_down = scripts->mouse_is_down();
        refresh_buttons();
    }
    // Viewport pixels to the main timeline's twips.
    render::Point to_stage(double vx, double vy) const
    {
        const StageTransform t = stage_transform();
        return { t.to_stage_x(vx) * 20.0 + header.frame_size.x_min, t.to_stage_y(vy) * 20.0 + header.frame_size.y_min };
    }

    // Up, Over or Down for the buttons the mouse concerns: the button under
    // the mouse is Down while the press that started on it lasts, Over
    // otherwise (Up while another press lasts); the pressed button shows
    // Over while the mouse is out of it; the others go back to Up.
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
            } else if (mouse_is_down && serial == pressed) {
                state = display::ButtonState::Over; // dragged out while pressed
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
                exports[asset.name] = asset.id; // a later export of a name wins
    auto script_sound = std::make_unique<ScriptSound>(p.sound, p.mixer, exports, [&p] { return p.host.now_ms(); });
    p.scripts
        = std::make_unique<ScriptBridge>(p.host, *p.playback, p.header.version, url, std::move(exports), &p);
    p.scripts->set_sound(std::move(script_sound));
    p.sound.set_clip_group([&p](std::uint64_t serial) { return p.scripts ? p.scripts->sound_group(serial) : 0; });
    p.scripts->read_movie(p.movie->tags);
    p.scripts->movie_bytes[0] = double(bytes.size());
    p.scripts->on_mouse_state = [&p] { p.sync_buttons(); };
    // The sounds are known before frame 1's scripts run: they may attach them.
    p.sound.set_movie(p.movie.get());
    p.run_action_queue(); // frame 1's scripts
    p.deliver_after_scripts();
    p.update_sound(); // frame 1's sounds
    p.playable = true;
    return {};
}

bool Player::stage_show_menu() const
{
    return m_impl->show_menu;
}

void Player::unload()
{
    Impl& p = *m_impl;
    p.show_menu = true;
    p.display_change_deferred = false;
    p.timers_on_time = false;
    p.options.scale = p.host_scale;
    p.options.align = p.host_align;
    p.sound.set_movie(nullptr);
    p.scripts.reset();
    p.playback.reset();
    p.pending_inits.clear();
    p.arrived.clear();
    p.loaded_movies.clear();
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
    m_impl->host_scale = options.scale;
    m_impl->host_align = options.align;
    m_impl->repaint_all();
}
void Player::set_quality(Quality quality)
{
    m_impl->options.quality = quality;
    m_impl->repaint_all();
}
void Player::set_coalesce_timers(bool on)
{
    m_impl->coalesce_timers = on;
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
    m_impl->stage_resized();
}

bool Player::advance(double ms)
{
    Impl& p = *m_impl;
    if (!p.playable) return p.needs_paint;
    const int due = p.clock.advance(ms);
    for (int i = 0; i < due && !p.quit(); ++i)
        p.run_frame();
    if (due == 0) p.run_timers_between_frames();
    return p.needs_paint;
}

double Player::next_event_ms() const
{
    if (!m_impl->playable) return 1000.0;
    const double frame = m_impl->clock.until_next_ms();
    if (!m_impl->scripts || m_impl->quit() || !m_impl->timers_wake_host()) return frame;
    const double timer = m_impl->scripts->next_timer_due() - m_impl->host.now_ms();
    if (!(timer < frame)) return frame; // none sooner (or a clock that says nothing)
    return std::max(0.0, timer);
}

double Player::frame_interval_ms() const
{
    return 1000.0 / effective_frame_rate(m_impl->has_header ? m_impl->header.frame_rate : 0);
}

render::Surface& Player::render()
{
    Impl& p = *m_impl;
    // The focus rectangle goes over everything: while one shows, or when it
    // moves or goes, the whole picture is drawn again.
    const std::optional<avm1::Rect> focus_box
        = p.playable && p.scripts ? p.scripts->focus().highlight_box() : std::nullopt;
    const auto same_box = [](const std::optional<avm1::Rect>& a, const std::optional<avm1::Rect>& b) {
        return a.has_value() == b.has_value()
            && (!a || (a->x_min == b->x_min && a->y_min == b->y_min && a->x_max == b->x_max && a->y_max == b->y_max));
    };
    if (!same_box(focus_box, p.focus_drawn)) p.needs_paint = true;
    const bool display_changed = p.playable && p.playback->changed() && !p.display_change_deferred;
    if (!p.needs_paint && !display_changed) return p.surface;
    const bool full = !p.only_display_changed || focus_box || p.focus_drawn;
    p.focus_drawn = focus_box;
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
        if (focus_box) draw_focus_rect(r, *focus_box, stage);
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
    m_impl->timers_before_input();
    m_impl->pointer_at(x, y, true);
}

void Player::mouse_down(double x, double y, MouseButton button)
{
    Impl& p = *m_impl;
    p.timers_before_input();
    if (button != MouseButton::Left || !p.playable || p.quit()) return;
    const render::Point at = p.to_stage(x, y);
    p.scripts->mouse_down(at.x, at.y);
    p.sync_buttons();
}

void Player::mouse_up(double x, double y, MouseButton button)
{
    Impl& p = *m_impl;
    p.timers_before_input();
    if (button != MouseButton::Left || !p.playable || p.quit()) return;
    const std::uint64_t was_pressed = p.scripts->pressed();
    const render::Point at = p.to_stage(x, y);
    p.scripts->mouse_up(at.x, at.y);
    p.sync_buttons();
    if (display::DisplayObject* b = display::find_object(p.playback->root(), was_pressed))
        if (b->serial != p.hovered) p.set_button_state(*b, display::ButtonState::Up);
    // A click on a link in a text field asks the host to open its address;
    // an asfunction: link calls a function of the movie instead.
    if (auto link = display::text_link_at(p.playback->dictionary(), p.playback->root(), at.x, at.y))
        if (!p.scripts->link_function(link->url, at.x, at.y)) p.host.open_url(link->url, link->target);
    p.update_display_list();
}

void Player::mouse_leave()
{
    m_impl->timers_before_input();
    m_impl->pointer_at(0, 0, false);
}
void Player::mouse_wheel(double x, double y, int lines)
{
    Impl& p = *m_impl;
    p.timers_before_input();
    if (!p.playable || p.quit()) return;
    // Every pointer report is a mouse move to the scripts: only a new place is one here.
    const render::Point at = p.to_stage(x, y);
    if (at.x != p.scripts->mouse_x() || at.y != p.scripts->mouse_y()) p.pointer_at(x, y, true);
    p.scripts->mouse_wheel(lines);
    p.update_display_list();
}
void Player::key_down(int key_code, std::uint32_t char_code)
{
    Impl& p = *m_impl;
    p.timers_before_input();
    if (!p.playable || p.quit()) return;
    p.scripts->key_down(key_code, char_code);
    p.update_display_list();
}
void Player::text_input(std::uint32_t codepoint)
{
    Impl& p = *m_impl;
    if (!p.playable || p.quit()) return;
    p.scripts->text_input(codepoint);
    p.update_display_list();
}
void Player::text_control(TextControl control)
{
    Impl& p = *m_impl;
    if (!p.playable || p.quit()) return;
    p.scripts->text_control(control);
    p.update_display_list();
}
void Player::set_clipboard_text(std::string text)
{
    if (m_impl->playable) m_impl->scripts->clipboard = std::move(text);
}
const std::string& Player::clipboard_text() const
{
    static const std::string kNone;
    return m_impl->playable ? m_impl->scripts->clipboard : kNone;
}
void Player::set_text_apart()
{
    if (m_impl->playable) m_impl->scripts->text_apart = true;
}
void Player::key_up(int key_code, std::uint32_t char_code)
{
    Impl& p = *m_impl;
    p.timers_before_input();
    if (!p.playable || p.quit()) return;
    p.scripts->key_up(key_code, char_code);
    p.update_display_list();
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
