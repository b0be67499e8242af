#pragma once

#include <QString>

#include "UpdateStep.h"

// Status panel 1 and the gauge of the flasher's window.
class ProgressPanel {
public:
    virtual ~ProgressPanel() = default;
    virtual void setStepText(const QString& text) = 0;
    virtual void setGaugeMaximum(int maximum) = 0;
    virtual void setGaugePosition(int position) = 0;
};

// What the flasher's window shows of a progress report. The gauge counts 64-byte units: during
// the erase the pages left, from all of them down to 0; during the write the blocks sent, up to
// one more than the blocks the image's data takes, and 0 once the write has ended. The step text
// names the address of the command to come: the top of the next erase range, the start of the
// next write. A failed write shows its address and an empty gauge; a failed erase leaves both
// as they were. Steps without counts show nothing.
void showProgress(const StepProgress& report, ProgressPanel& panel);
