// The widget's sound: a QAudioSink on a thread of its own pulls 44.1 kHz s16
// stereo from the player's mixer (Player::mix_audio locks itself), so neither
// the device nor a slow frame stalls the other. Without an audio device
// (offscreen, CI) it gives up once, quietly, and the movie plays silent.
#pragma once

#include "engine/player/Player.h"

#include <QObject>
#include <QThread>

#include <functional>

class QAudioSink;

namespace player_control {

class AudioWorker;

class AudioOutput : public QObject {
    Q_OBJECT

public:
    // `player` must outlive this object (the widget declares it first).
    explicit AudioOutput(engine::player::Player& player, QObject* parent = nullptr);
    // Stops the sink and joins its thread: no pull reaches the player after.
    ~AudioOutput() override;

    // Opens the default output if it isn't open (asynchronously: the answer
    // comes through `on_result`). Does nothing once no device was found.
    void start();
    // Closes the sink (the thread stays for the next start).
    void stop();

    // False once the device was found missing or refused the format.
    bool may_play() const { return !m_unavailable; }
    bool running() const { return m_running; }
    // Called on this object's thread with the outcome of each start().
    void set_result_handler(std::function<void(bool ok)> handler) { m_on_result = std::move(handler); }

private:
    void opened(bool ok);

    engine::player::Player& m_player;
    QThread m_thread;
    AudioWorker* m_worker = nullptr; // lives on m_thread
    bool m_unavailable = false;
    bool m_running = false; // asked to run (opening or open)
    std::function<void(bool)> m_on_result;
};

// The part that lives on the audio thread: the sink and the device it reads.
class AudioWorker : public QObject {
    Q_OBJECT

public:
    explicit AudioWorker(engine::player::Player& player)
        : m_player(player)
    {
    }
    ~AudioWorker() override;

public slots:
    void open();
    void close();

signals:
    void opened(bool ok);

private:
    engine::player::Player& m_player;
    QAudioSink* m_sink = nullptr;
    QIODevice* m_source = nullptr;
};

} // namespace player_control
