#pragma once

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <string>

// The application object of a command that draws widgets but shows none (pages): the
// offscreen platform, so that no display is needed, except on Windows, where that platform finds
// no fonts and the system's own serves. No option of the command is taken by Qt for one of its own.
class WidgetApplication {
public:
    explicit WidgetApplication(const char* program)
        : Runtime(),
          Name(program),
#ifdef Q_OS_WIN
          Arguments{Name.data(), nullptr},
          Count(1),
#else
          Arguments{Name.data(), PlatformOption.data(), Platform.data(), nullptr},
          Count(3),
#endif
          Application(Count, Arguments) {
    }

private:
    // A station without a login session has no XDG_RUNTIME_DIR; Qt would warn on every run and
    // fall back to a shared folder in /tmp. A private one of the command's own (mode 0700) serves
    // while it runs.
    struct RuntimeFolder {
        RuntimeFolder() {
#ifndef Q_OS_WIN
            if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && Folder.emplace().isValid()) {
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Folder->path()));
            }
#endif
        }
        ~RuntimeFolder() {
            if (Folder) {
                qunsetenv("XDG_RUNTIME_DIR");
            }
        }
        std::optional<QTemporaryDir> Folder;
    };

    RuntimeFolder Runtime;
    // QApplication keeps references to the count and the arguments: they live as long as it.
    std::string Name;
    std::string PlatformOption = "-platform";
    std::string Platform = "offscreen";
    char* Arguments[4];
    int Count;
    QApplication Application;
};
