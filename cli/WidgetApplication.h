#pragma once

#include <QApplication>

#include <string>

// The application object of a command that draws widgets but shows none (pages): the
// offscreen platform, so that no display is needed, except on Windows, where that platform finds
// no fonts and the system's own serves. No option of the command is taken by Qt for one of its own.
class WidgetApplication {
public:
    explicit WidgetApplication(const char* program)
        : Name(program),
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
    // QApplication keeps references to the count and the arguments: they live as long as it.
    std::string Name;
    std::string PlatformOption = "-platform";
    std::string Platform = "offscreen";
    char* Arguments[4];
    int Count;
    QApplication Application;
};
