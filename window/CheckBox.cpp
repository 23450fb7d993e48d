/*
 * Maps Qt's check states to 0, 1 and 2 and back. Clicks and set_value both end in setCheckState,
 * so setting the current state again announces nothing.
 */
#include "window/CheckBox.h"

namespace window {

CheckBox::CheckBox(const QString& caption, QWidget* parent)
    : QCheckBox(caption, parent)
{
    // The signal's own number is ignored: Qt counts partially checked as 1 and checked as 2, the
    // reverse of value().
    connect(this, &QCheckBox::stateChanged, this, [this](int) { emit value_changed(value()); });
}

int CheckBox::value() const
{
    switch (checkState()) {
    case Qt::Unchecked:
        return 0;
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    }
    return 0;
}

void CheckBox::set_value(int value)
{
    if (value == 0)
        setCheckState(Qt::Unchecked);
    else if (value == 2)
        setCheckState(Qt::PartiallyChecked);
    else
        setCheckState(Qt::Checked);
}

void CheckBox::nextCheckState()
{
    // A click toggles between unchecked and checked; a grayed box becomes checked.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

} // namespace window
