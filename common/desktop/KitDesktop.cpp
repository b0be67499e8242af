#include "KitDesktop.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QIcon>

void ShowProgramAsTheKit() {
    // The package's name, which its menu entry, launcher and icon bear.
    const QString entry = QStringLiteral(TINDRA_KIT_NAME);
    // Every size the build made, so that the desktop picks the one drawn for its size.
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/kit/icon"));
    while (sizes.hasNext()) {
        icon.addFile(sizes.next());
    }
    QGuiApplication::setWindowIcon(icon);
    // Wayland desktops match windows to menu entries by the desktop file name; X11 desktops by
    // the window class, which Qt takes from the application's name (also the title of the
    // programs' message boxes).
    QGuiApplication::setDesktopFileName(entry);
    QGuiApplication::setApplicationName(entry);
}
