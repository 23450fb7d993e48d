#include "engine/player/VirtualTime.h"

#include "engine/player/Player.h"

#include <algorithm>
#include <cmath>

namespace engine::player {

void play_virtual_frames(Player& player, int frames, const std::function<void(double)>& set_now)
{
    const double interval = player.frame_interval_ms();
    double now = 0;
    for (int frame = 1; frame <= frames && !player.quit_requested(); ++frame) {
        // Frame `frame + 1` starts here; frames land on exact multiples of
        // the interval, whatever the timers in between did to the sum.
        const double next_frame = frame * interval;
        for (;;) {
            // A timer before the next frame wakes the player at its own
            // time; one that keeps setting itself up for "now" moves on by
            // a millisecond each round, so a frame's wakes stay bounded.
            const double wait = player.next_event_ms();
            if (!std::isfinite(wait) || player.quit_requested()) break;
            const double at = now + std::max(wait, 1.0);
            if (at >= next_frame - 1e-9) break;
            set_now(at);
            player.advance(at - now);
            now = at;
        }
        if (frame == frames || player.quit_requested()) break;
        set_now(next_frame);
        player.advance(next_frame - now);
        now = next_frame;
    }
}

} // namespace engine::player
