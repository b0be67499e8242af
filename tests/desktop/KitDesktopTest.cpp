#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QSize>

#include "KitDesktop.h"

// The programs take the kit's name and its icon from the kit's description: the icon in every
// size the build made, so that the desktop never scales one for its menus and title bars.
TEST(KitDesktop, ProgramsCarryTheKitsNameAndEveryIconSize) {
    ShowProgramAsTheKit();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral(TINDRA_KIT_NAME));
    EXPECT_EQ(QGuiApplication::applicationName(), QStringLiteral(TINDRA_KIT_NAME));

    const QIcon icon = QGuiApplication::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const int size : {16, 20, 22, 24, 32, 40, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    }
}
