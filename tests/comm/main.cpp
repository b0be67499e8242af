/*
 * Runs the tests under one QCoreApplication, with the port directory made before the first test.
 */
#include "PtyPort.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// One private port directory per test process, removed at the end.
class PortDirectoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { portDirectory(); }
    void TearDown() override {
        std::error_code ignored;
        // The process works inside the directory, so it leaves before deleting it; errors are
        // dropped to keep clean-up from failing the run.
        std::filesystem::current_path("/", ignored);
        std::filesystem::remove_all(portDirectory(), ignored);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PortDirectoryEnvironment);
    return RUN_ALL_TESTS();
}
