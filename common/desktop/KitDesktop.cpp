#include "KitDesktop.h"

#include <QGuiApplication>
#include <QIcon>

void ShowProgramAsTheKit() {
    const QString entry = QStringLiteral("tindra-kit");
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/kit/tindra-kit.png")));
    // Wayland desktops match windows to menu entries by the desktop file name; X11 desktops by
    // the window class, which Qt takes from the application's name (also the title of the
    // programs' message boxes).
    QGuiApplication::setDesktopFileName(entry);
    QGuiApplication::setApplicationName(entry);
}
