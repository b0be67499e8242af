// Renders the station window with a slot in every state to the PNG file named on the command
// line, at the scale QT_SCALE_FACTOR gives it.

#include <QApplication>
#include <QPixmap>

#include <cstdio>

#include "StationSample.h"
#include "StationWindow.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: station_window_picture FILE.png\n");
        return 2;
    }
    StationModel model;
    fillSample(model);
    StationWindow window(model);
    window.resize(window.sizeHint());
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
