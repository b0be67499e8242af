#include "MainWindowCode.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QTimer>

#include "BarGauge.h"
#include "FirmwareImage.h"
#include "ResultFolder.h"
#include "StatusFile.h"

void ListBoxLog::addLine(const QString& line) {
    Box->addItem(line);
}

void PanelText::setText(const QString& text) {
    Panel->setText(text);
}

TMainWindow::TMainWindow(const QStringList& arguments, QWidget* parent)
    : ProgressForm(parent),
      InfoLog(InfoBox),
      PortText(panel(0)),
      Run(this, *this, &InfoLog, &PortText,
          [](std::uint8_t* image) { return LoadProgramImage(image); }),
      // Lets a person see the window of an unattended run: one picture, halfway through writing.
      ScreenshotFile(qEnvironmentVariable("TINDRA_SCREENSHOT")) {
    InfoBox->clear();
    ProgressGauge->setProgress(0);
    if (!arguments.isEmpty()) {
        PortName = arguments.first();
        layGaugeIntoBevel();
        IdleInstalled = true;
    } else {
        finish(status::NoParameter);
    }
}

TMainWindow::~TMainWindow() = default;

void TMainWindow::FormCreate() {
    if (!IdleInstalled) {
        return;
    }
    // A name the port component refuses is never opened (no fallback to its default port),
    // so it ends here as a port that does not open.
    if (!Run.open(PortName)) {
        finish(status::CantOpenPort);
    }
}

void TMainWindow::ApplicationIdle() {
    if (RunStarted) {
        return;
    }
    RunStarted = true;
    if (Run.start()) {
        UpdateButtonClick();
    }
}

void TMainWindow::UpdateButtonClick() {
    Run.update();
}

void TMainWindow::WriteStatus(const char* text) {
    ::WriteStatus(text, [] {
        const QString folder = PerUserFlasherFolder();
        return folder.isEmpty() ? std::filesystem::path() : NativePath(folder);
    });
}

void TMainWindow::Terminate() {
    Ending = true;
    // The window goes with the run: the program's own end follows without handling events
    // (under Wine it takes about two seconds more), and a window shown meanwhile would be one
    // that does not answer.
    hide();
    QCoreApplication::quit();
}

void TMainWindow::progress(const StepProgress& report) {
    Writing = report.step == UpdateStep::Write;
    showProgress(report, *this);
}

void TMainWindow::setStepText(const QString& text) {
    panel(1)->setText(text);
    if (Writing) {
        takeScreenshotOnce();
    }
}

void TMainWindow::setGaugeMaximum(int maximum) {
    ProgressGauge->setMaxValue(maximum);
}

void TMainWindow::setGaugePosition(int position) {
    ProgressGauge->setProgress(position);
}

void TMainWindow::showEvent(QShowEvent* event) {
    ProgressForm::showEvent(event);
    // The run starts once the window is on the screen and the event loop has caught up.
    if (IdleInstalled && !IdleArmed) {
        IdleArmed = true;
        QTimer::singleShot(0, this, &TMainWindow::ApplicationIdle);
    }
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // Only the end of the program closes the window; the user has no way to.
    if (!Ending) {
        event->ignore();
    }
}

void TMainWindow::finish(const char* result) {
    WriteStatus(result);
    Terminate();
}

void TMainWindow::takeScreenshotOnce() {
    if (ScreenshotFile.isEmpty() || ProgressGauge->progress() * 2 < ProgressGauge->maxValue()) {
        return;
    }
    grab().save(ScreenshotFile);
    ScreenshotFile.clear();
}
