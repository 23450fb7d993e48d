// The stored AutoConvert state: per-user settings of organisation and
// application "Qelt", group "Settings", key "AutoConvert", "0" or "1".
#pragma once

#include <QString>

namespace window {

// Where the setting lives. An empty file means the user's own settings
// store; tests give a file of their own.
struct SettingsLocation {
    QString file;
};

// The stored state as Check1's value (0, 1 or 2). A missing key, a store
// that can't be read and any text that is not a whole number from 0 to 2
// all give the default, 1.
int load_autoconvert(const SettingsLocation& where);

// Stores `value` as its decimal text. A store that can't be written is
// left as it is, quietly.
void store_autoconvert(const SettingsLocation& where, int value);

} // namespace window
