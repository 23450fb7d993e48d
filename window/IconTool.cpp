// Writes the program's icon images for installation.
//   zorvane-icon-tool OUTDIR   ->  OUTDIR/zorvane-16.png, -32.png, -48.png
#include "window/AppIcon.h"

#include <QGuiApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    // Drawing text needs a font database, which needs an application; the
    // offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (int size : { 16, 32, 48 }) {
        if (!window::draw_app_icon(size).save(QString("%1/zorvane-%2.png").arg(dir).arg(size))) return 1;
    }
    return 0;
}
