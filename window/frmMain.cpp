#include "window/frmMain.h"

#include "banner/BannerMovie.h"
#include "file_access/VersionPatch.h"
#include "swf_header/SWFReader.h"
#include "window/AppIcon.h"
#include "window/CommandLine.h"

#include <QEvent>
#include <QFont>
#include <QPalette>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>

namespace window {

namespace {

constexpr int kDesignClientWidth = 624;
constexpr int kDesignClientHeight = 508;
constexpr int kBannerHeight = 21;
constexpr int kCheckBoxRightOffset = 190;
// The auto-size adds this to the stage height only: room for the banner
// strip and a title bar.
constexpr float kHeightAllowancePx = 49;
// How long after showing the window a frame from the window manager is
// still waited for before the outer size is taken as final.
constexpr int kFrameWaitMs[] = { 0, 50, 200, 500, 1000, 2000 };

} // namespace

frmMain::frmMain(StartupArguments arguments, QWidget* parent)
    : QWidget(parent)
    , m_arguments(std::move(arguments))
{
    setWindowTitle("Zorvane 8 - Standalone");
    setWindowIcon(app_icon());
    resize(kDesignClientWidth, kDesignClientHeight);

    // Created back to front, so that each lies over the one before.
    ShockwaveFlash2 = new player_control::ShockwaveFlash(
        player_control::banner_design_settings(), this, banner::movie_bytes());
    ShockwaveFlash2->setObjectName("ShockwaveFlash2");
    ShockwaveFlash2->setGeometry(0, 0, 626, 26);

    ShockwaveFlash1 = new player_control::ShockwaveFlash(player_control::player_design_settings(), this);
    ShockwaveFlash1->setObjectName("ShockwaveFlash1");
    ShockwaveFlash1->setGeometry(0, 24, 623, 484);

    Check1 = new CheckBox("AutoConvert", this);
    Check1->setObjectName("Check1");
    Check1->setGeometry(430, 4, 83, 13);
    // The caption has to fit 83 x 13 px beside the box: take the largest
    // small font that does.
    QFont font = Check1->font();
    for (int px = 11; px >= 8; --px) {
        font.setPixelSize(px);
        Check1->setFont(font);
        if (Check1->sizeHint().width() <= Check1->width()) break;
    }
    Check1->setAutoFillBackground(true);
    QPalette palette = Check1->palette();
    palette.setColor(QPalette::Window, QColor(255, 192, 0));
    palette.setColor(QPalette::Button, QColor(255, 192, 0));
    Check1->setPalette(palette);

    setTabOrder(ShockwaveFlash1, ShockwaveFlash2);
    setTabOrder(ShockwaveFlash2, Check1);

    connect(Check1, &CheckBox::value_changed, this, [this](int) { Check1_Click(); });

    Form_Load();
}

frmMain::~frmMain() = default;

void frmMain::Form_Load()
{
    // Setting stage: a change of the box stores the state at once.
    Check1->set_value(load_autoconvert(m_arguments.settings));

    const std::string& text = m_arguments.command_line;
    if (text.empty()) return;
    m_movie_path = window::movie_path(text);

    // Patch stage.
    if (Check1->value() == 1 && FileExists(m_movie_path)) (void)file_access::patch_version(m_movie_path);

    // Header and auto-size stages.
    SWFReader::ReadHeader(m_movie_path);
    if (SWFReader::GetHeight() > 0) auto_size();

    // Movie stage: runs whatever the stages before did.
    ShockwaveFlash1->set_movie_native(m_movie_path);
}

void frmMain::Form_Resize()
{
    ShockwaveFlash2->setGeometry(0, 0, ScaleWidth(), kBannerHeight);
    if (ScaleHeight() > 0) ShockwaveFlash1->setGeometry(0, kBannerHeight, ScaleWidth(), ScaleHeight());
    Check1->move(ScaleWidth() - kCheckBoxRightOffset, Check1->y());
}

void frmMain::Check1_Click()
{
    store_autoconvert(m_arguments.settings, Check1->value());
}

bool frmMain::FileExists(const std::string& path)
{
    if (path.empty()) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

int frmMain::ScaleWidth() const
{
    return isMinimized() ? 0 : width();
}
int frmMain::ScaleHeight() const
{
    return isMinimized() ? 0 : height();
}
double frmMain::Width() const
{
    return double(frameGeometry().width()) * kTwipsPerPixel;
}
double frmMain::Height() const
{
    return double(frameGeometry().height()) * kTwipsPerPixel;
}

void frmMain::auto_size()
{
    // A compressed movie's rectangle is read from compressed bytes: its
    // numbers mean nothing, so the window keeps its size.
    const auto header = SWFReader::ReadFileText(m_movie_path);
    if (header.ok() && header.value().compare(0, 3, "CWS") == 0) return;

    // Through single precision, as the pixel-to-twip conversion takes it.
    const float height_px = float(SWFReader::GetHeight() + kHeightAllowancePx);
    set_outer_height(double(height_px * float(kTwipsPerPixel)));
    const float width_px = float(SWFReader::GetWidth());
    if (width_px > 0) set_outer_width(double(width_px * float(kTwipsPerPixel)));
    watch_for_frame();
}

QMargins frmMain::frame_margins() const
{
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
        outer.bottom() - inner.bottom());
}

QSize frmMain::available_outer_size() const
{
    const QScreen* s = screen();
    return s ? s->availableGeometry().size() : QSize(INT_MAX, INT_MAX);
}

void frmMain::set_outer_height(double twips)
{
    const double px = std::round(twips / kTwipsPerPixel);
    if (!(px > 0)) return;
    m_outer_height_px = int(std::min<double>(px, available_outer_size().height()));
    apply_outer_size();
}

void frmMain::set_outer_width(double twips)
{
    const double px = std::round(twips / kTwipsPerPixel);
    if (!(px > 0)) return;
    m_outer_width_px = int(std::min<double>(px, available_outer_size().width()));
    apply_outer_size();
}

void frmMain::apply_outer_size()
{
    const QMargins frame = frame_margins();
    int w = width();
    int h = height();
    if (m_outer_width_px) w = std::max(1, *m_outer_width_px - frame.left() - frame.right());
    if (m_outer_height_px) h = std::max(1, *m_outer_height_px - frame.top() - frame.bottom());
    if (QSize(w, h) == size()) return;
    resize(w, h);
    // A hidden window gets its resize event only when shown; the layout
    // follows each size assignment at once all the same.
    if (!isVisible()) Form_Resize();
}

void frmMain::watch_for_frame()
{
    m_frame_pending = true;
}

bool frmMain::event(QEvent* event)
{
    if (m_frame_pending) {
        switch (event->type()) {
        case QEvent::Show:
            // The frame of a window manager is known only once the window
            // is mapped; look again for a while, and on every move.
            for (int ms : kFrameWaitMs) {
                QTimer::singleShot(ms, this, [this, last = ms == kFrameWaitMs[std::size(kFrameWaitMs) - 1]] {
                    if (!m_frame_pending) return;
                    if (!frame_margins().isNull()) {
                        m_frame_pending = false;
                        apply_outer_size();
                    } else if (last) {
                        m_frame_pending = false;
                    }
                });
            }
            break;
        case QEvent::Move:
        case QEvent::WindowActivate:
            if (isVisible() && !frame_margins().isNull()) {
                m_frame_pending = false;
                apply_outer_size();
            }
            break;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Minimising empties the client area and restoring brings it back,
    // though Qt keeps the widget's size: both are size changes here.
    if (event->type() == QEvent::WindowStateChange) Form_Resize();
}

} // namespace window
