/*
 * Keeps a number as text in a QSettings store that each call opens afresh through open_store, so
 * loading and storing agree on the place and share no state.
 */
#include "window/AutoConvertSetting.h"

#include <QSettings>

#include <memory>

namespace window {

namespace {

constexpr int kDefault = 1;
const char* const kKey = "Settings/AutoConvert";

std::unique_ptr<QSettings> open_store(const SettingsLocation& where)
{
    if (where.file.isEmpty())
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Qelt", "Qelt");
    return std::make_unique<QSettings>(where.file, QSettings::IniFormat);
}

} // namespace

int load_autoconvert(const SettingsLocation& where)
{
    const auto store = open_store(where);
    if (store->status() != QSettings::NoError) return kDefault;
    const QVariant stored = store->value(kKey, QString::number(kDefault));
    // An INI value with unquoted commas comes back as a string list and so gives the default.
    if (stored.typeId() != QMetaType::QString) return kDefault;
    bool ok = false;
    const int value = stored.toString().trimmed().toInt(&ok);
    // " 2 " is trimmed and gives 2; "3" and "yes" give 1.
    if (!ok || value < 0 || value > 2) return kDefault;
    return value;
}

void store_autoconvert(const SettingsLocation& where, int value)
{
    const auto store = open_store(where);
    store->setValue(kKey, QString::number(value));
    store->sync();
}

} // namespace window
