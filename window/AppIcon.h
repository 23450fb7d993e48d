// The program's icon, drawn in code so that the window, the installed
// images and every size come from one drawing.
#pragma once

#include <QIcon>
#include <QImage>

namespace window {

// The icon at `size` x `size` pixels (drawn for 16, 32 and 48; other
// sizes scale the same drawing).
QImage draw_app_icon(int size);
// 16, 32 and 48 px.
QIcon app_icon();

} // namespace window
