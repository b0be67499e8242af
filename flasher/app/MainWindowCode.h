#pragma once

#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "DisplayChannels.h"
#include "ProgressForm.h"
#include "UpdateSequence.h"

class NorvBootloader;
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
// one unattended update that ends with a result in "status.dat" and the end of the program.
class TMainWindow : public ProgressForm, public FlasherHost {
    Q_OBJECT

public:
    // `arguments` are the command-line arguments after the program name.
    explicit TMainWindow(const QStringList& arguments, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Connects the bootloader object and opens the port; does nothing without an argument.
    void FormCreate();
    void ApplicationIdle();
    void UpdateButtonClick();

    void WriteStatus(const char* text) override;
    void Terminate() override;
    bool Terminated() const override { return Ending; }
    void setStepText(const QString& text) override;
    void setGaugeMaximum(int maximum) override;
    void setGaugePosition(int position) override;
    int gaugePosition() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void finish(const char* result);
    void takeScreenshotOnce();

    QString PortName;
    bool IdleInstalled = false;
    bool IdleArmed = false;
    bool Ending = false;
    ListBoxLog InfoLog;
    PanelText PortText;
    // The buffers are lent to the bootloader object, so they are declared before it and
    // outlive it.
    std::vector<std::uint8_t> TxBuffer;
    std::vector<std::uint8_t> RxBuffer;
    std::vector<std::uint8_t> ProgramImage;
    std::unique_ptr<NorvBootloader> Bootloader;
    UpdateSequence Sequence;
    bool RunStarted = false;
    bool Writing = false;
    QString ScreenshotFile;
};
