#include <QCoreApplication>

#include <gtest/gtest.h>

// For tests of objects that wait in the event loop or start processes through Qt: they need an
// application object.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
