// The widget's sound output: it runs only for a movie with sound, gives up
// quietly where there is no audio device (the movie then plays silent), and
// the widget can go away while its sink pulls.
#include "player_control/ShockwaveFlash.h"

#include "engine/format/Writer.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

namespace ef = engine::format;
using player_control::ShockwaveFlash;

QApplication& app()
{
    static int argc = 1;
    static char name[] = "test_sound_output";
    static char* argv[] = { name, nullptr };
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

template <typename Done> void pump_until(Done done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Three frames; with `sound`, frame 1 starts a one-second tone.
std::vector<std::uint8_t> movie(bool sound)
{
    ef::SwfBuilder b(8, 100, 100, 24.0);
    if (sound) {
        ef::DefineSound s;
        s.id = b.next_id();
        s.format = ef::SoundFormat::PcmLittleEndian;
        s.rate = 3;
        s.is_16bit = true;
        s.sample_count = 44100;
        for (int i = 0; i < 44100; ++i) {
            const int16_t v = (i / 50) % 2 ? 3000 : -3000;
            s.data.push_back(uint8_t(v & 0xFF));
            s.data.push_back(uint8_t((v >> 8) & 0xFF));
        }
        b.add(s);
        b.add(ef::StartSound { s.id, {} });
    }
    b.show_frame().show_frame().show_frame();
    return b.build();
}

ShockwaveFlash* widget_with(std::vector<std::uint8_t> bytes)
{
    player_control::DesignSettings settings;
    settings.embed_movie = true;
    return new ShockwaveFlash(settings, nullptr, std::move(bytes));
}

TEST(SoundOutput, RunsOnlyForAMovieWithSoundAndNeverStopsTheMovie)
{
    app();
    std::unique_ptr<ShockwaveFlash> silent(widget_with(movie(false)));
    EXPECT_FALSE(silent->audio().running());
    EXPECT_FALSE(silent->player().sound_enabled());

    std::unique_ptr<ShockwaveFlash> w(widget_with(movie(true)));
    w->resize(100, 100);
    w->show();
    ASSERT_TRUE(w->player().has_sound());
    // With a device the sink runs and the player feeds it; without one the
    // output says so and the player stops producing sound.
    pump_until([&] { return !w->audio().may_play(); }, 1500);
    if (w->audio().may_play()) {
        EXPECT_TRUE(w->audio().running());
        EXPECT_TRUE(w->player().sound_enabled());
    } else {
        EXPECT_FALSE(w->audio().running());
        EXPECT_FALSE(w->player().sound_enabled());
    }
    // Either way the movie plays on.
    int changes = 0;
    int last = w->player().current_frame();
    pump_until(
        [&] {
            const int now = w->player().current_frame();
            if (now != last) ++changes;
            last = now;
            return changes >= 4;
        },
        3000);
    EXPECT_GE(changes, 4);

    // Loading a movie without sound closes the sink.
    w->set_movie("/nonexistent/zorvane-sound-test.swf");
    EXPECT_FALSE(w->audio().running());
}

TEST(SoundOutput, WidgetGoesAwayWhileTheSinkOpens)
{
    app();
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<ShockwaveFlash> w(widget_with(movie(true)));
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace
