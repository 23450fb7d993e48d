// One QApplication for the whole test program, and the settings of every
// test kept away from the real user's: a temporary settings home that each
// window test gets a fresh AutoConvert file in.
#pragma once

#include "tests/file_access/TempDir.h"
#include "window/frmMain.h"

#include <QApplication>

#include <memory>
#include <string>

namespace zorvane_test {

// Processes events for `ms` milliseconds (widgets settle, timers run).
void pump(int ms = 30);

// A window started with `command_line` and the AutoConvert file `settings`.
std::unique_ptr<window::frmMain> start_window(
    const std::string& command_line, const std::string& settings_file);

} // namespace zorvane_test
