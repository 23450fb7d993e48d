// zorvane: the player window. Its one argument, the movie's path, is all
// of the command line; there are no options.
#include "window/CommandLine.h"
#include "window/frmMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Taken before QApplication sees the arguments, which removes the ones
    // it knows itself: the whole text after the program's name is the path.
    const std::string command_line = window::command_line_text(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("zorvane");
    QApplication::setApplicationVersion("8.00.0500");
    QGuiApplication::setDesktopFileName("zorvane");

    window::frmMain frmMain({ command_line, {} });
    frmMain.show();
    return app.exec();
}
