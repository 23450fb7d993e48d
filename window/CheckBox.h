// A check box with a value of 0 (unchecked), 1 (checked) or 2 (grayed),
// which the user toggles between 0 and 1; every change of the value, made by
// the user or by the program, is announced once through value_changed.
#pragma once

#include <QCheckBox>

namespace window {

class CheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit CheckBox(const QString& caption, QWidget* parent = nullptr);

    int value() const;
    // 0, 1 or 2; anything else is taken as 1.
    void set_value(int value);

signals:
    void value_changed(int value);

protected:
    void nextCheckState() override;
};

} // namespace window
