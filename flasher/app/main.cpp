#include <QApplication>
#include <QMessageBox>

#include <exception>

#include "KitDesktop.h"
#include "MainWindowCode.h"
#include "Norvcomm.h"

namespace {

bool hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// A flasher started from a session without a usable display (a service, a remote shell, a
// display that has gone away) must still update the device and leave its result; without a
// platform plugin Qt would abort instead. Qt tries the listed plugins in order.
void fallBackToOffscreenWithoutDisplay() {
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return;
    }
    QByteArray plugins;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        plugins += "wayland;";
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        plugins += "xcb;";
    }
    qputenv("QT_QPA_PLATFORM", plugins + "offscreen");
#endif
}

void showError(const QString& text) {
    if (hasDisplay()) {
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(), text);
    }
}

}  // namespace

// The exit code carries nothing: the result is in "status.dat", and every path returns 0.
int main(int argc, char* argv[]) {
    // Taken before Qt removes the options it knows from argv: argument 1 is always the port.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    fallBackToOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    ShowProgramAsTheKit();
    // Without a display nobody could dismiss a box; the component then only logs its messages.
    if (hasDisplay()) {
        TNorvComm::SetMessageBox([](const QString& text, const QString& caption) {
            QMessageBox::warning(nullptr, caption, text);
        });
    }
    try {
        TMainWindow window(arguments);
        window.FormCreate();
        // A quit asked for before the event loop runs would be lost by it.
        if (window.Terminated()) {
            return 0;
        }
        window.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        showError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showError(QStringLiteral("Unknown error"));
    }
    return 0;
}
