// Player: one movie playing in one viewport. The host owns it, feeds it time
// and input, and paints its surface. Hosts: the ShockwaveFlash widget and
// zorvane-render.
#pragma once

#include "engine/Result.h"
#include "engine/player/Host.h"
#include "engine/player/Options.h"
#include "engine/render/Surface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine::player {

enum class MouseButton { Left, Right, Middle };

// Editing keys as a host that reports text apart from keys names them.
// Copy, Cut and Paste go through the player's clipboard text (see
// Player::set_clipboard_text).
enum class TextControl {
    Enter,
    Backspace,
    Delete,
    MoveLeft,
    MoveRight,
    MoveToStart,
    MoveToEnd,
    SelectAll,
    Copy,
    Cut,
    Paste
};

class Player {
public:
    explicit Player(Host& host, Options options = {});
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Loading. A movie that can't be played (not a SWF, ActionScript 3, cut
    // short beyond use) leaves the player empty, showing the background
    // colour; the reason goes to Host::status and comes back as the error.
    Result<void> load_file(const std::string& path);
    Result<void> load_bytes(std::vector<std::uint8_t> bytes, const std::string& url);
    void unload();
    bool loaded() const;
    // The movie called fscommand("quit"): it runs no more frames.
    bool quit_requested() const;

    // Options; changes apply from the next frame.
    const Options& options() const;
    void set_options(const Options& options);
    void set_quality(Quality quality);
    void set_loop(bool loop);

    // The viewport in device pixels (the widget's size).
    void set_viewport(int width, int height);

    // Time: advances the clock by `ms` milliseconds of host time and runs
    // every frame, timer and script that falls due. Returns true when the
    // picture may have changed.
    bool advance(double ms);
    // Milliseconds until the next frame or timer is due (for the host's timer).
    double next_event_ms() const;
    // On: next_event_ms names only frames while the movie's timers do
    // nothing that shows or sounds before the next frame, and each frame
    // runs every timer that fell due since the last, in order, with the
    // clock it fell due at (a 10 ms interval then costs no wakes of its
    // own). Off (the default): timers are due at their own times and a
    // frame runs each due timer once.
    void set_coalesce_timers(bool on);
    // Milliseconds between two frames at the rate the movie plays at (a rate
    // of 0 or above the cap plays at the cap).
    double frame_interval_ms() const;

    // Draws the current frame if anything changed since the last call; the
    // surface's dirty rectangle says what to repaint. Call reset_dirty() on
    // the surface once painted.
    render::Surface& render();

    // Control, as the player's context menu offers it.
    void play();
    void stop();
    bool playing() const;
    void rewind();        // frame 1, stopped
    void forward();       // next frame, stopped
    void back();          // previous frame, stopped
    void zoom(double factor);  // >1 zooms in around the centre; 0 or ShowAll resets
    void show_all();

    // Input in viewport pixels.
    void mouse_move(double x, double y);
    void mouse_down(double x, double y, MouseButton button);
    void mouse_up(double x, double y, MouseButton button);
    void mouse_leave();
    // The wheel turned by `lines` (positive: away from the user) with the
    // mouse at (x, y); Mouse listeners hear onMouseWheel.
    void mouse_wheel(double x, double y, int lines);
    // key_code: the runtime's Key codes (Key.LEFT = 37, …); char_code: the
    // character typed, 0 if none.
    void key_down(int key_code, std::uint32_t char_code);
    void key_up(int key_code, std::uint32_t char_code);
    // Text typed, as a host that reports it apart from the keys gives it (a
    // dead key and a letter make one character): buttons' keyPress
    // conditions for it, else it goes into the focused input field. Once a
    // host calls this, key_down's characters no longer count as typed.
    void text_input(std::uint32_t codepoint);
    // Says up front that text comes through text_input (from the first key on).
    void set_text_apart();
    // An editing key for the focused input field.
    void text_control(TextControl control);
    // The text Paste puts in and Copy and Cut take out, UTF-8 (the host's
    // clipboard, as the host keeps it in step).
    void set_clipboard_text(std::string text);
    const std::string& clipboard_text() const;

    // What is loaded.
    int swf_version() const;
    int frame_count() const;
    int current_frame() const;  // 1-based; 0 when empty
    double frame_rate() const;  // frames per second as stored
    double stage_width() const;  // pixels
    double stage_height() const;
    std::uint32_t background_color() const;  // 0xRRGGBB
    // Stage.showMenu as the movie left it (true until a script says
    // otherwise): false asks the host for the short context menu.
    bool stage_show_menu() const;

    // Sound. Off until the host turns it on (a host with no audio output
    // spends nothing on decoding); then the timelines' event and stream
    // sounds and the buttons' sounds go to the player's mixer.
    bool has_sound() const;  // the loaded movie defines a sound or streams one
    void set_sound_enabled(bool on);
    bool sound_enabled() const;
    // Writes `frames` frames of interleaved signed 16-bit stereo at 44100 Hz
    // (engine::media::kOutputRate) and advances every playing sound by that
    // much; silence when nothing plays. Thread contract: the mixer locks
    // itself, so this is the one method a host's audio thread may call while
    // the player's own thread runs the movie; the host must stop calling it
    // before it destroys the player.
    void mix_audio(std::int16_t* out, int frames);
    void stop_all_sounds();  // every event sound and stream, as stopAllSounds does

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace engine::player
