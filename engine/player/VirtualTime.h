// Playing a movie on a virtual clock, as zorvane-render and the test
// runners do: frame n at (n - 1) frame intervals, and between frames a wake
// for every timer the movie's scripts set, at the time it falls due.
#pragma once

#include <functional>

namespace engine::player {

class Player;

// Frame 1 ran when the movie loaded (at time 0). Runs frames 2 .. `frames`
// and every timer that falls due before the last frame's interval is over;
// `set_now` moves the host's clock before each advance. Stops early when
// the movie quits.
void play_virtual_frames(Player& player, int frames, const std::function<void(double)>& set_now);

} // namespace engine::player
