// ShockwaveFlash: the Qt widget that plays one movie through
// engine::player::Player. It owns the player, drives its clock from a timer,
// feeds it mouse and keyboard input, repaints only what the player marks
// dirty, and offers the player's context menu when its Menu setting is on.
#pragma once

#include "engine/player/Host.h"
#include "engine/player/Player.h"
#include "player_control/AudioOutput.h"
#include "player_control/DesignSettings.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace player_control {

class ShockwaveFlash : public QWidget, public engine::player::Host {
    Q_OBJECT
    Q_PROPERTY(QString Movie READ movie WRITE set_movie)
    Q_PROPERTY(bool Play READ play WRITE set_play)
    Q_PROPERTY(bool Loop READ loop WRITE set_loop)
    Q_PROPERTY(QString Quality READ quality WRITE set_quality)
    Q_PROPERTY(QString SAlign READ salign WRITE set_salign)
    Q_PROPERTY(QString Scale READ scale WRITE set_scale)
    Q_PROPERTY(QString BGColor READ bgcolor WRITE set_bgcolor)
    Q_PROPERTY(QString FlashVars READ flash_vars WRITE set_flash_vars)
    Q_PROPERTY(bool DeviceFont READ device_font WRITE set_device_font)
    Q_PROPERTY(bool Menu READ menu WRITE set_menu)
    Q_PROPERTY(bool EmbedMovie READ embed_movie)

public:
    // With `settings.embed_movie`, `embedded_movie` is the movie that the
    // control shows from the start; otherwise a non-empty `settings.movie`
    // is loaded.
    explicit ShockwaveFlash(const DesignSettings& settings, QWidget* parent = nullptr,
        std::vector<std::uint8_t> embedded_movie = {});
    ~ShockwaveFlash() override;

    // Movie: assigning a path loads that file and plays it under the current
    // settings. A path that names no playable movie leaves the area showing
    // its background; nothing is reported.
    QString movie() const { return m_settings.movie; }
    void set_movie(const QString& path);
    // The same with the path as the file system's bytes.
    void set_movie_native(const std::string& path);

    bool play() const { return m_settings.play; }
    void set_play(bool on);
    bool loop() const { return m_settings.loop; }
    void set_loop(bool on);
    QString quality() const { return m_settings.quality; }
    void set_quality(const QString& text);
    QString salign() const { return m_settings.salign; }
    void set_salign(const QString& text);
    QString scale() const { return m_settings.scale; }
    void set_scale(const QString& text);
    QString bgcolor() const { return m_settings.bgcolor; }
    void set_bgcolor(const QString& text);
    QString flash_vars() const { return m_settings.flash_vars; }
    void set_flash_vars(const QString& text);
    bool device_font() const { return m_settings.device_font; }
    void set_device_font(bool on);
    bool menu() const { return m_settings.menu; }
    void set_menu(bool on) { m_settings.menu = on; }
    bool embed_movie() const { return m_settings.embed_movie; }

    // The right-click menu (owned by `parent`), or nullptr when Menu is off
    // or the movie turned Stage.showMenu off.
    QMenu* create_context_menu(QWidget* parent);

    engine::player::Player& player() { return m_player; }
    const engine::player::Player& player() const { return m_player; }
    // The player's last word on what it could not do (never shown).
    const std::string& last_status() const { return m_last_status; }
    // The sound output (running only while a movie with sound is loaded and
    // a device exists).
    const AudioOutput& audio() const { return m_audio; }
    // Frames painted so far (for the start-up measurement).
    int frames_painted() const { return m_frames_painted; }
    // Times the widget's timer woke it so far (for the idle measurement).
    int wakes() const { return m_wakes; }

    // Where accepted links go; QDesktopServices::openUrl unless replaced.
    void set_url_opener(std::function<void(const QUrl&)> opener) { m_url_opener = std::move(opener); }
    // Only absolute http and https addresses with a host, and mailto.
    static bool is_openable_url(const QUrl& url);

signals:
    void frame_painted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Tab and Shift-Tab belong to the movie (its own focus order), as in
    // the control this widget stands for: Qt's focus chain never takes them.
    bool focusNextPrevChild(bool) override { return false; }

private:
    // engine::player::Host: the player calls these; callable through Host&.
    void open_url(std::string_view url, std::string_view target) override;
    void status(std::string_view message) override;
    std::optional<std::vector<std::uint8_t>> load_file(const std::string& path) override;
    double now_ms() override;

    void apply_options();
    void load_movie_bytes(std::vector<std::uint8_t> bytes, const std::string& url);
    void update_viewport();
    void schedule(double ms);
    void tick();
    bool key_event(QKeyEvent* event, bool down);

    DesignSettings m_settings;
    engine::player::Player m_player;
    AudioOutput m_audio { m_player }; // after m_player: stops pulling before the player goes
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last_ms = 0;
    double m_zoom = 1; // 1: the whole stage shows
    std::string m_last_status;
    int m_frames_painted = 0;
    int m_wakes = 0;
    std::function<void(const QUrl&)> m_url_opener;
};

} // namespace player_control
