/*
 * Hosts the player in a widget and drives it from one single-shot timer. Input, loads and most
 * option changes go to the player and then call schedule(0). The tick that follows advances the
 * player by the time passed, renders, passes the changed area to Qt and sets the timer for the
 * player's next event; paintEvent copies the surface to the window. m_settings holds the text
 * forms from which the player's options are rebuilt, and the widget also supplies the clock, file
 * reads, status text and link opening.
 */
#include "player_control/ShockwaveFlash.h"

#include "player_control/KeyCodes.h"
#include "player_control/MovieFile.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace player_control {

namespace ep = engine::player;

namespace {

// The player's own clock says when it next has work; these bound what the
// widget's timer does with that answer (a busy 0 never spins, an idle player
// is still looked at now and then).
constexpr double kMinTimerMs = 1.0;
constexpr double kMaxTimerMs = 1000.0;
constexpr double kZoomStep = 2.0;

// Buttons other than right and middle count as left.
ep::MouseButton to_button(Qt::MouseButton b)
{
    if (b == Qt::RightButton) return ep::MouseButton::Right;
    if (b == Qt::MiddleButton) return ep::MouseButton::Middle;
    return ep::MouseButton::Left;
}

} // namespace

ShockwaveFlash::ShockwaveFlash(
    const DesignSettings& settings, QWidget* parent, std::vector<std::uint8_t> embedded_movie)
    : QWidget(parent)
    , m_settings(settings)
    , m_player(*this, to_options(settings))
    , m_url_opener([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    // Qt won't clear the widget before a paint, so paintEvent has to cover the exposed area
    // itself, gaps included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held, and the movie would miss plain
    // hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Started before the load below, because now_ms reads this clock.
    m_clock.start();
    // Intervals that only change the picture run at the next frame, which
    // draws them anyway: the banner's 10 ms tick costs no wakes of its own.
    m_player.set_coalesce_timers(true);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ShockwaveFlash::tick);
    // Runs some time after the load, when the audio thread has tried the device; it is set before
    // any load can start the sound.
    m_audio.set_result_handler([this](bool ok) {
        if (!ok) m_player.set_sound_enabled(false); // no device: the movie plays silent
    });

    // Embedded bytes win over a movie path and are loaded with an empty URL. With neither, the
    // player starts out empty.
    if (m_settings.embed_movie && !embedded_movie.empty())
        load_movie_bytes(std::move(embedded_movie), "");
    else if (!m_settings.movie.isEmpty())
        set_movie(m_settings.movie);
    schedule(0);
}

ShockwaveFlash::~ShockwaveFlash() = default;

void ShockwaveFlash::set_movie(const QString& path)
{
    set_movie_native(QFile::encodeName(path).toStdString());
    m_settings.movie = path;
}

void ShockwaveFlash::set_movie_native(const std::string& path)
{
    // The decoded text is only for the settings. The file is opened by the original bytes, so a
    // name that doesn't decode cleanly still works.
    m_settings.movie = QFile::decodeName(QByteArray::fromStdString(path));
    m_zoom = 1;
    // Read here rather than in the player: only regular files, bounded in
    // size, so a FIFO or a device named on the command line can't stall or
    // flood the window.
    std::optional<std::vector<std::uint8_t>> bytes = read_movie_file(path);
    if (!bytes) {
        // The previous movie and its sound go too, so a failed load doesn't leave the old one
        // playing.
        m_player.unload();
        m_audio.stop();
        status("cannot read the movie " + path);
        schedule(0);
        return;
    }
    std::error_code ec;
    // A relative path is resolved against the current directory, so the movie's URL doesn't depend
    // on it later; if that fails, the path is used as given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    load_movie_bytes(std::move(*bytes), ec ? path : absolute.string());
}

void ShockwaveFlash::load_movie_bytes(std::vector<std::uint8_t> bytes, const std::string& url)
{
    // Failure leaves the player empty on its background; the reason has
    // already come through status().
    // Sound is on while loading (frame 1 may start sounds) unless no device
    // was found; the sink runs only for a movie that has sound.
    m_player.set_sound_enabled(m_audio.may_play());
    (void)m_player.load_bytes(std::move(bytes), url);
    // Asked after the load, because the answer belongs to the new movie. The other branch also
    // closes a sink left running by the one before.
    if (m_player.has_sound() && m_audio.may_play()) {
        m_audio.start();
    } else {
        m_audio.stop();
        m_player.set_sound_enabled(false);
    }
    update_viewport();
    schedule(0);
}

// Rebuilds the whole option set from m_settings, so a setter must store its new value there before
// it calls this.
void ShockwaveFlash::apply_options()
{
    m_player.set_options(to_options(m_settings));
    schedule(0);
}

void ShockwaveFlash::set_play(bool on)
{
    m_settings.play = on;
    apply_options();
}

void ShockwaveFlash::set_loop(bool on)
{
    m_settings.loop = on;
    // Loop has a setter of its own in the player, so the other options aren't sent again.
    m_player.set_loop(on);
}

void ShockwaveFlash::set_quality(const QString& text)
{
    m_settings.quality = text;
    apply_options();
}

void ShockwaveFlash::set_salign(const QString& text)
{
    m_settings.salign = text;
    apply_options();
}

void ShockwaveFlash::set_scale(const QString& text)
{
    m_settings.scale = text;
    apply_options();
}

void ShockwaveFlash::set_bgcolor(const QString& text)
{
    m_settings.bgcolor = text;
    apply_options();
}

void ShockwaveFlash::set_flash_vars(const QString& text)
{
    m_settings.flash_vars = text;
    apply_options();
}

void ShockwaveFlash::set_device_font(bool on)
{
    m_settings.device_font = on;
    apply_options();
}

// Returns null when the menu is off. Otherwise the menu belongs to `parent`, and the caller shows
// it and disposes of it. Ticks and enabled states are taken now and don't follow later changes, so
// a new menu is built for each request.
QMenu* ShockwaveFlash::create_context_menu(QWidget* parent)
{
    // Stage.showMenu = false leaves only the runtime's own items, of which
    // this menu has none.
    if (!m_settings.menu || !m_player.stage_show_menu()) return nullptr;
    auto* menu = new QMenu(parent);
    const bool loaded = m_player.loaded();

    QAction* zoom_in = menu->addAction(tr("Zoom In"), this, [this] {
        // m_zoom mirrors the steps sent to the player, so two zooms in make it 4; the menu uses it
        // to tell whether there is anything to zoom out of.
        m_zoom *= kZoomStep;
        m_player.zoom(kZoomStep);
        schedule(0);
    });
    QAction* zoom_out = menu->addAction(tr("Zoom Out"), this, [this] {
        m_zoom /= kZoomStep;
        // From 4 the view is halved to 2; from 2 the result is 1, and show_all restores the full
        // view instead of another relative step.
        if (m_zoom <= 1) {
            m_zoom = 1;
            m_player.show_all();
        } else {
            m_player.zoom(1 / kZoomStep);
        }
        schedule(0);
    });
    QAction* show_all = menu->addAction(tr("Show All"), this, [this] {
        m_zoom = 1;
        m_player.show_all();
        schedule(0);
    });
    zoom_in->setEnabled(loaded);
    zoom_out->setEnabled(loaded && m_zoom > 1);
    show_all->setEnabled(loaded && m_zoom > 1);
    menu->addSeparator();

    QMenu* quality = menu->addMenu(tr("Quality"));
    // An action group is exclusive by default, so ticking one level clears the others.
    auto* group = new QActionGroup(quality);
    const std::pair<const char*, ep::Quality> levels[]
        = { { "Low", ep::Quality::Low }, { "Medium", ep::Quality::Medium }, { "High", ep::Quality::High } };
    for (const auto& [name, level] : levels) {
        QAction* a = quality->addAction(tr(name));
        a->setCheckable(true);
        // Read from the player rather than the settings text, which may name a quality the engine
        // didn't know.
        a->setChecked(m_player.options().quality == level);
        group->addAction(a);
        // Name and level are captured as copies, since the loop variables are gone by the time the
        // action is triggered.
        connect(a, &QAction::triggered, this, [this, name = QString(name), level = level] {
            // Stored as well as sent, or the next apply_options would bring back the old quality.
            m_settings.quality = name;
            m_player.set_quality(level);
            schedule(0);
        });
    }
    menu->addSeparator();

    QAction* play = menu->addAction(tr("Play"));
    play->setCheckable(true);
    // Shows whether the movie is playing now, which can differ from the stored play setting.
    play->setChecked(m_player.playing());
    play->setEnabled(loaded);
    connect(play, &QAction::triggered, this, [this](bool on) {
        if (on)
            m_player.play();
        else
            m_player.stop();
        schedule(0);
    });
    QAction* loop = menu->addAction(tr("Loop"));
    loop->setCheckable(true);
    loop->setChecked(m_player.options().loop);
    connect(loop, &QAction::triggered, this, [this](bool on) { set_loop(on); });
    menu->addSeparator();

    const std::pair<const char*, void (ep::Player::*)()> steps[] = { { "Rewind", &ep::Player::rewind },
        { "Forward", &ep::Player::forward }, { "Back", &ep::Player::back } };
    for (const auto& [name, step] : steps) {
        // The member pointer is copied into the action, because the table ends with this function.
        QAction* a = menu->addAction(tr(name), this, [this, step = step] {
            (m_player.*step)();
            schedule(0);
        });
        a->setEnabled(loaded);
    }
    return menu;
}

// Accepts absolute http and https addresses that name a host, and mailto with a recipient.
// Relative addresses and other schemes, such as file, are refused.
bool ShockwaveFlash::is_openable_url(const QUrl& url)
{
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https") return !url.host().isEmpty();
    return scheme == "mailto" && !url.path().isEmpty();
}

void ShockwaveFlash::open_url(std::string_view url, std::string_view /*target*/)
{
    // Strict parsing makes a malformed address invalid instead of repairing it, so the check below
    // rejects it. The target is ignored.
    const QUrl parsed(QString::fromUtf8(url.data(), qsizetype(url.size())).trimmed(), QUrl::StrictMode);
    // The opener is tested too, since calling an empty std::function throws.
    if (is_openable_url(parsed) && m_url_opener) m_url_opener(parsed);
}

void ShockwaveFlash::status(std::string_view message)
{
    m_last_status.assign(message);
}

std::optional<std::vector<std::uint8_t>> ShockwaveFlash::load_file(const std::string& path)
{
    return read_movie_file(path);
}

double ShockwaveFlash::now_ms()
{
    // Nanoseconds keep the fraction: 1500000 ns is 1.5 ms.
    return double(m_clock.nsecsElapsed()) / 1e6;
}

void ShockwaveFlash::update_viewport()
{
    const qreal dpr = devicePixelRatioF();
    // The player works in device pixels: a widget 550 wide at a ratio of 1.5 gives a viewport 825
    // wide.
    m_player.set_viewport(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
}

// Asks for a tick within `ms`. It can bring the pending tick forward but never puts it off: with 5
// ms left, a request for 20 changes nothing, while a request for 0 restarts the timer.
void ShockwaveFlash::schedule(double ms)
{
    // Has to come before the clamp, which would let a NaN through to the integer conversion.
    if (!std::isfinite(ms)) ms = kMaxTimerMs;
    ms = std::clamp(ms, 0.0, kMaxTimerMs);
    // Rounded up, so 16.2 becomes 17 and the timer isn't set to fire before the work is due.
    const int interval = int(std::ceil(ms));
    // isActive comes first because remainingTime is -1 for a stopped timer, which would pass for
    // an early tick.
    if (m_timer.isActive() && m_timer.remainingTime() <= interval) return;
    m_timer.start(interval);
}

void ShockwaveFlash::tick()
{
    ++m_wakes;
    const double now = now_ms();
    // Uses the time that really passed, not the interval asked for, so a late timer doesn't slow
    // the movie down.
    const double elapsed = std::max(0.0, now - m_last_ms);
    m_last_ms = now;
    m_player.advance(elapsed);
    engine::render::Surface& surface = m_player.render();
    const engine::render::IntRect dirty = surface.dirty();
    // A frame that changed nothing asks for no repaint.
    if (!dirty.empty()) {
        const qreal dpr = devicePixelRatioF();
        const QRect device(dirty.x0, dirty.y0, dirty.width(), dirty.height());
        // Device pixels to widget pixels, rounded outwards.
        const QRectF logical(device.x() / dpr, device.y() / dpr, device.width() / dpr, device.height() / dpr);
        // At a ratio of 1.5, device pixels 10 to 20 are 6.67 to 13.33 in the widget and become 6
        // to 14, so no changed edge is missed.
        update(logical.toAlignedRect());
        // Cleared once the area has been passed on; otherwise later ticks would repaint it again.
        surface.reset_dirty();
    }
    double next = m_player.next_event_ms();
    if (!std::isfinite(next) || next > kMaxTimerMs) next = kMaxTimerMs;
    schedule(std::max(kMinTimerMs, next));
}

void ShockwaveFlash::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Qt also paints without a tick, for example when the window is uncovered, so the surface is
    // fetched here rather than kept from tick.
    const engine::render::Surface& surface = m_player.render();
    const qreal dpr = devicePixelRatioF();
    const std::uint32_t bg = m_player.background_color();
    // The colour is 0xRRGGBB: 0x336699 splits into 51, 102 and 153.
    const QColor background(int(bg >> 16 & 0xFF), int(bg >> 8 & 0xFF), int(bg & 0xFF));
    if (surface.width() > 0 && surface.height() > 0) {
        // The image wraps the surface's memory without copying it, so the surface must stay as it
        // is until drawing is done.
        const QImage image(surface.data(), surface.width(), surface.height(), qsizetype(surface.stride()),
            QImage::Format_RGBA8888_Premultiplied);
        const QRectF covered(0, 0, surface.width() / dpr, surface.height() / dpr);
        for (const QRect& r : event->region()) {
            const QRectF target = QRectF(r).intersected(covered);
            if (!target.isEmpty()) {
                // The source is in device pixels: at a ratio of 2, a target 10 wide reads 20
                // surface pixels, and nothing is scaled on a high-density screen.
                const QRectF source(
                    target.x() * dpr, target.y() * dpr, target.width() * dpr, target.height() * dpr);
                painter.drawImage(target, image, source);
            }
            // Between a resize and the next frame the surface may be smaller.
            const QRegion rest = QRegion(r).subtracted(covered.toAlignedRect());
            for (const QRect& gap : rest)
                painter.fillRect(gap, background);
        }
        // Counted and announced only when there was a surface to draw, not for a plain background
        // fill.
        ++m_frames_painted;
        emit frame_painted();
    } else {
        painter.fillRect(event->rect(), background);
    }
}

void ShockwaveFlash::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_viewport();
    schedule(0);
}

void ShockwaveFlash::mousePressEvent(QMouseEvent* event)
{
    const qreal dpr = devicePixelRatioF();
    // Qt gives widget coordinates, which are scaled to match the viewport set in update_viewport.
    m_player.mouse_down(event->position().x() * dpr, event->position().y() * dpr, to_button(event->button()));
    schedule(0);
}

void ShockwaveFlash::mouseReleaseEvent(QMouseEvent* event)
{
    const qreal dpr = devicePixelRatioF();
    m_player.mouse_up(event->position().x() * dpr, event->position().y() * dpr, to_button(event->button()));
    schedule(0);
}

void ShockwaveFlash::mouseMoveEvent(QMouseEvent* event)
{
    const qreal dpr = devicePixelRatioF();
    m_player.mouse_move(event->position().x() * dpr, event->position().y() * dpr);
    schedule(0);
}

void ShockwaveFlash::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Moves outside the widget don't normally arrive here, so the player has to be told that the
    // pointer has gone.
    m_player.mouse_leave();
    schedule(0);
}

// Passes on both the key code and the first character typed, and returns whether the player was
// given the key.
bool ShockwaveFlash::key_event(QKeyEvent* event, bool down)
{
    const int code = runtime_key_code(event->key(), event->modifiers());
    const QString text = event->text();
    // Converted to UCS-4 so that a character made of two UTF-16 units arrives as one code point.
    const std::uint32_t ch = text.isEmpty() ? 0 : text.toUcs4().value(0);
    // One of the two is enough: an arrow key has a code but no text, and an accented letter may
    // have text but no code.
    if (code == 0 && ch == 0) return false;
    if (down)
        m_player.key_down(code, ch);
    else
        m_player.key_up(code, ch);
    schedule(0);
    return true;
}

void ShockwaveFlash::keyPressEvent(QKeyEvent* event)
{
    // The base class ignores a key that wasn't used, which lets the parent widget have it.
    if (!key_event(event, true)) QWidget::keyPressEvent(event);
}

void ShockwaveFlash::keyReleaseEvent(QKeyEvent* event)
{
    if (!key_event(event, false)) QWidget::keyReleaseEvent(event);
}

void ShockwaveFlash::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = create_context_menu(this);
    if (!menu) {
        event->accept(); // Menu off: no menu at all
        return;
    }
    // popup returns while the menu is still open, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace player_control
