/*
 * Gives the window tests a QApplication, a private settings home and fresh windows. Googletest
 * runs SetUp before the first test and TearDown after the last, so the tests share one
 * application. start_window builds a window without showing it; tests that need painting or
 * resizing to settle then call pump.
 */
#include "tests/window/QtEnvironment.h"

#include "swf_header/SWFReader.h"

#include <QElapsedTimer>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zorvane_test {

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_home = std::make_unique<TempDir>();
        // Anything that reaches for the user's own settings lands here.
        const QString home = QString::fromStdString(m_home->path().string());
        ::setenv("XDG_CONFIG_HOME", m_home->path().c_str(), 1);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home);
        // QApplication keeps references to argc and argv, so they must live as long as it does;
        // locals would be gone once SetUp returns.
        static int argc = 1;
        static char name[] = "test_window";
        static char* argv[] = { name, nullptr };
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override
    {
        m_app.reset();
        m_home.reset();
    }

private:
    std::unique_ptr<TempDir> m_home;
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_environment
    = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    // The check comes last, so even pump(0) handles events once.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

std::unique_ptr<window::frmMain> start_window(
    const std::string& command_line, const std::string& settings_file)
{
    // Each window here stands for a fresh start of the program, whose
    // header reader begins with no stage size.
    SWFReader::ResetStageSize();
    return std::make_unique<window::frmMain>(
        window::StartupArguments { command_line, { QString::fromStdString(settings_file) } });
}

} // namespace zorvane_test
