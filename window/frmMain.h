// frmMain: the program's one window. Creating it builds the banner strip
// (ShockwaveFlash2 with Check1 over it) and the player area
// (ShockwaveFlash1), then runs the startup sequence Form_Load; afterwards
// Form_Resize lays the controls out on every change of the client size.
#pragma once

#include "player_control/ShockwaveFlash.h"
#include "window/AutoConvertSetting.h"
#include "window/CheckBox.h"

#include <QMargins>
#include <QSize>
#include <QWidget>

#include <optional>
#include <string>

namespace window {

struct StartupArguments {
    std::string command_line; // the raw text (see command_line_text)
    SettingsLocation settings; // where AutoConvert is stored
};

class frmMain : public QWidget {
    Q_OBJECT

public:
    explicit frmMain(StartupArguments arguments, QWidget* parent = nullptr);
    ~frmMain() override;

    // Front to back: Check1, ShockwaveFlash1, ShockwaveFlash2.
    CheckBox* Check1 = nullptr;
    player_control::ShockwaveFlash* ShockwaveFlash1 = nullptr; // the movie
    player_control::ShockwaveFlash* ShockwaveFlash2 = nullptr; // the banner

    // The client area in pixels; empty while minimised.
    int ScaleWidth() const;
    int ScaleHeight() const;
    // The outer size (frame included, as far as the platform has told us)
    // in twips, 15 to the pixel.
    double Width() const;
    double Height() const;
    void set_outer_height(double twips);
    void set_outer_width(double twips);

    // The path the startup stages worked on (empty without a command line).
    const std::string& movie_path() const { return m_movie_path; }

    static constexpr int kTwipsPerPixel = 15;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Form_Load();
    void Form_Resize();
    void Check1_Click();
    static bool FileExists(const std::string& path);

    void auto_size();
    QMargins frame_margins() const;
    QSize available_outer_size() const;
    void apply_outer_size();
    void watch_for_frame();

    StartupArguments m_arguments;
    std::string m_movie_path;
    // The outer size the auto-size asked for, kept until the frame is known.
    std::optional<int> m_outer_width_px, m_outer_height_px;
    bool m_frame_pending = false;
};

} // namespace window
