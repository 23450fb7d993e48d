// Qt's keys as the runtime's Key codes (Key.LEFT = 37, Key.SPACE = 32, ...),
// the codes a movie sees in Key.getCode().
#pragma once

#include <Qt>

namespace player_control {

// 0 for a key the runtime has no code for.
int runtime_key_code(int qt_key, Qt::KeyboardModifiers modifiers);

} // namespace player_control
