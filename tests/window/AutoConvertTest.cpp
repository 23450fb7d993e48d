// The AutoConvert setting: what the setting stage puts into Check1, when it
// is stored, and a store that can't be used.
#include "tests/window/QtEnvironment.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using zorvane_test::read_bytes;
using zorvane_test::start_window;

std::string stored_value(const std::string& file)
{
    QSettings s(QString::fromStdString(file), QSettings::IniFormat);
    return s.value("Settings/AutoConvert", "<absent>").toString().toStdString();
}

TEST(AutoConvert, SettingStagePutsTheStoredStateIntoCheck1)
{
    struct Case {
        const char* name;
        const char* file_text; // nullptr: no settings file yet
        int value;
        bool rewritten; // the setting stage stored the state
        const char* stored_after;
    };
    const Case cases[] = {
        { "first start", nullptr, 1, true, "1" },
        { "stored 0", "[Settings]\nAutoConvert = 0\n", 0, false, "0" },
        { "stored 1", "[Settings]\nAutoConvert = 1\n", 1, true, "1" },
        { "stored 2 is grayed", "[Settings]\nAutoConvert = 2\n", 2, true, "2" },
        { "text", "[Settings]\nAutoConvert = yes\n", 1, true, "1" },
        { "out of range", "[Settings]\nAutoConvert = 3\n", 1, true, "1" },
        { "negative", "[Settings]\nAutoConvert = -1\n", 1, true, "1" },
        { "empty", "[Settings]\nAutoConvert =\n", 1, true, "1" },
        { "a list", "[Settings]\nAutoConvert = 0, 1\n", 1, true, "1" },
        { "other keys only", "[Other]\nAutoConvert = 0\n", 1, true, "1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zorvane_test::TempDir dir;
        const std::string file = dir.file("Qelt.conf");
        if (c.file_text)
            dir.write("Qelt.conf", std::vector<std::uint8_t>(c.file_text, c.file_text + strlen(c.file_text)));
        const auto before = read_bytes(file);
        auto w = start_window("", file);
        EXPECT_EQ(w->Check1->value(), c.value);
        EXPECT_EQ(stored_value(file), c.stored_after);
        // Stored "0" leaves the file exactly as it was (even its spacing).
        EXPECT_EQ(read_bytes(file) != before, c.rewritten);
    }
}

TEST(AutoConvert, EveryClickIsStoredAndSurvivesARestart)
{
    zorvane_test::TempDir dir;
    const std::string file = dir.file("Qelt.conf");
    {
        auto w = start_window("", file);
        ASSERT_EQ(w->Check1->value(), 1);
        w->Check1->click();
        EXPECT_EQ(w->Check1->value(), 0);
        EXPECT_EQ(stored_value(file), "0");
    }
    {
        auto w = start_window("", file);
        EXPECT_EQ(w->Check1->value(), 0);
        w->Check1->click();
        EXPECT_EQ(stored_value(file), "1");
        // A grayed box set by the program goes to checked on the next click.
        w->Check1->set_value(2);
        EXPECT_EQ(stored_value(file), "2");
        w->Check1->click();
        EXPECT_EQ(w->Check1->value(), 1);
        EXPECT_EQ(stored_value(file), "1");
    }
}

TEST(AutoConvert, UnusableStoreLeavesTheWindowWorking)
{
    zorvane_test::TempDir dir;
    // A folder where the settings file should be: it can be neither read nor written.
    const std::string file = dir.file("Qelt.conf");
    std::filesystem::create_directories(file);
    auto w = start_window("", file);
    EXPECT_EQ(w->Check1->value(), 1);
    w->show();
    zorvane_test::pump();
    w->Check1->click();
    EXPECT_EQ(w->Check1->value(), 0) << "the box keeps what the user set";
    w->Check1->click();
    EXPECT_EQ(w->Check1->value(), 1);
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

} // namespace
