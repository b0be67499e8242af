#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include "PageScriptCheck.h"

// One section as the wizard shows it.
struct PreviewPage {
    // From 1, in the order of the preview.
    int place = 0;
    QString section;
    // The wizard's window as it shows the page.
    QImage picture;
    // Its caption and the memo's lines, as the wizard shows them.
    QString title;
    QStringList lines;
};

// The page text's face as this system shows it.
struct MemoFace {
    QString family;
    // It scales smoothly (an outline face), not a bitmap face of fixed sizes.
    bool scalable = false;
    // The height it is asked for, in device pixels: 16 at 100 %, 24 at 150 %.
    int pixelHeight = 0;
};

struct PagePreview {
    QList<PreviewPage> pages;
    MemoFace memoFace;
    // What only the laid-out page shows: text lines wider than the text area, visible buttons
    // sharing an accelerator.
    QList<PageFinding> findings;
};

// The text an error page shows for "{ERRORTEXT}" in the preview: a result the flasher leaves, as
// the wizard reads it.
QString PreviewErrorText();

// Lays out every section the flow uses on the wizard's page view, the window's content without
// the window and its flow: no device is looked for and no program started.
// The main pages follow the usual course (the welcome page without the device, the driver
// installation, the wait, the update, the closing page), each over the pages before it, so
// that captions, picture and colour carry over as in the wizard; the welcome page with the
// device stands alone. Each error page is laid over the page it follows, with the preview's
// error text. Pictures are found relative to the script's folder, which becomes the current
// directory, as the wizard's own folder is when it runs. The script's text is read from
// `textFile` when one is given (a converted copy of the script, as a kit's build writes it).
// Needs a QApplication.
PagePreview PreviewPages(const QString& scriptFile, const ScriptIndex& index,
                         const QString& textFile = {});

// The name of a page's picture file: its place and its section, with the characters that some
// file system refuses replaced ("10-missing_driver_file.png").
QString PreviewFileName(const PreviewPage& page);
