/*
 * Plays the player's mixed sound from a second thread. start and stop queue open and close on the
 * worker, which runs them in that order, and the result of an open comes back as a queued signal
 * to AudioOutput::opened. While open, the sink reads MixerSource, which has the player mix
 * straight into the sink's memory. The worker and its thread are made at the first start and last
 * until the destructor.
 */
#include "player_control/AudioOutput.h"

#include "engine/media/AudioFormat.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <cstdint>

namespace player_control {

namespace {

// Two 16-bit channels make 4 bytes a frame, so at 44.1 kHz the buffer below is 4410 frames, 17640
// bytes.
constexpr int kBytesPerFrame = 2 * int(sizeof(std::int16_t));
// About 100 ms in the device: short enough that a button's click follows the
// click, long enough that a busy moment of the system doesn't break the sound.
constexpr int kSinkBufferBytes = engine::media::kOutputRate / 10 * kBytesPerFrame;

// Reading it mixes: the sink pulls exactly as much as it can take.
class MixerSource : public QIODevice {
public:
    explicit MixerSource(engine::player::Player& player)
        : m_player(player)
    {
    }
    bool isSequential() const override { return true; }
    // Mixing on demand has no end, so a full buffer is always on offer; 0 here would look like a
    // source with nothing to read.
    qint64 bytesAvailable() const override { return kSinkBufferBytes + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max_bytes) override
    {
        // Whole frames only: a request for 10 bytes mixes 2 frames and returns 8. The cap keeps
        // the frame count within int.
        const qint64 frames = std::min<qint64>(max_bytes / kBytesPerFrame, 1 << 20);
        if (frames <= 0) return 0;
        m_player.mix_audio(reinterpret_cast<std::int16_t*>(data), int(frames));
        return frames * kBytesPerFrame;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    engine::player::Player& m_player;
};

} // namespace

AudioOutput::AudioOutput(engine::player::Player& player, QObject* parent)
    : QObject(parent)
    , m_player(player)
{
}

AudioOutput::~AudioOutput()
{
    if (!m_worker) return;
    // Blocks until the sink is gone, because it must be stopped on the thread it lives on, while
    // that thread still handles events.
    QMetaObject::invokeMethod(m_worker, &AudioWorker::close, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // The thread has ended, so deleting its object from here can't race with it.
    delete m_worker;
}

void AudioOutput::start()
{
    if (m_unavailable || m_running) return;
    if (!m_worker) {
        m_thread.setObjectName("zorvane-audio");
        m_worker = new AudioWorker(m_player);
        m_worker->moveToThread(&m_thread);
        connect(m_worker, &AudioWorker::opened, this, &AudioOutput::opened, Qt::QueuedConnection);
        m_thread.start();
    }
    // Set before the answer arrives, so a second start() doesn't queue another open.
    m_running = true;
    QMetaObject::invokeMethod(m_worker, &AudioWorker::open, Qt::QueuedConnection);
}

void AudioOutput::stop()
{
    if (!m_running) return;
    m_running = false;
    QMetaObject::invokeMethod(m_worker, &AudioWorker::close, Qt::QueuedConnection);
}

void AudioOutput::opened(bool ok)
{
    if (!ok) {
        m_unavailable = true;
        m_running = false;
    }
    if (m_on_result) m_on_result(ok);
}

AudioWorker::~AudioWorker()
{
    close();
}

void AudioWorker::open()
{
    if (m_sink) return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QAudioFormat format;
    format.setSampleRate(engine::media::kOutputRate);
    format.setChannelCount(engine::media::kOutputChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (device.isNull() || !device.isFormatSupported(format)) {
        emit opened(false);
        return;
    }
    m_sink = new QAudioSink(device, format, this);
    m_sink->setBufferSize(kSinkBufferBytes);
    m_source = new MixerSource(m_player);
    m_source->open(QIODevice::ReadOnly);
    m_sink->start(m_source);
    const bool ok = m_sink->error() == QAudio::NoError;
    if (!ok) close();
    emit opened(ok);
}

void AudioWorker::close()
{
    if (m_sink) {
        // The sink goes first, since it reads from the source.
        m_sink->stop();
        delete m_sink;
        m_sink = nullptr;
    }
    delete m_source;
    m_source = nullptr;
}

} // namespace player_control
