#pragma once

#include <QStringList>

#include "FlasherHost.h"
#include "ProgressDisplay.h"
#include "ProgressForm.h"
#include "UpdateRun.h"

class QLabel;
class QListWidget;

// Log channel of the bootloader object: lines go into the hidden list.
class ListBoxLog final : public LogList {
public:
    explicit ListBoxLog(QListWidget* box) : Box(box) {}
    void addLine(const QString& line) override;

private:
    QListWidget* Box;
};

// Port-state channel of the bootloader object: status panel 0.
class PanelText final : public TextTarget {
public:
    explicit PanelText(QLabel* panel) : Panel(panel) {}
    void setText(const QString& text) override;

private:
    QLabel* Panel;
};

// The flasher's main window: opens the port named on the command line and, once shown, runs
// one unattended update that ends with a result in "status.dat" and the end of the program. It
// owns the update (`Run`) and is the owner of its timer and serial component.
class TMainWindow : public ProgressForm, public FlasherHost, private ProgressPanel {
    Q_OBJECT

public:
    // `arguments` are the command-line arguments after the program name.
    explicit TMainWindow(const QStringList& arguments, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Opens the port through the update; does nothing without an argument.
    void FormCreate();
    void ApplicationIdle();
    void UpdateButtonClick();

    void WriteStatus(const char* text) override;
    void Terminate() override;
    bool Terminated() const override { return Ending; }
    // The gauge and status panel 1 show it (ProgressDisplay.h).
    void progress(const StepProgress& report) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setStepText(const QString& text) override;
    void setGaugeMaximum(int maximum) override;
    void setGaugePosition(int position) override;
    void finish(const char* result);
    void takeScreenshotOnce();

    QString PortName;
    bool IdleInstalled = false;
    bool IdleArmed = false;
    bool Ending = false;
    // Lent to the update's bootloader object, so declared before it.
    ListBoxLog InfoLog;
    PanelText PortText;
    UpdateRun Run;
    bool RunStarted = false;
    bool Writing = false;
    QString ScreenshotFile;
};
