#pragma once

#include <QString>
#include <QStringList>

// The names the wizard reads from its page script: its sections and their keys. The wizard reads
// them from here, and so does the check of a page script, so the two cannot drift apart.
namespace pagescript {

// The global settings of the port check and the driver installation.
inline const QString Public = QStringLiteral("public");
inline const QString USBMODEMNAME = QStringLiteral("USBMODEMNAME");
inline const QString USBDRIVER64 = QStringLiteral("USBDRIVER64");
inline const QString USBDRIVER32 = QStringLiteral("USBDRIVER32");
inline const QString DefaultUSBMODEMNAME = QStringLiteral("SILABSER");
inline const QString DefaultUSBDRIVER64 = QStringLiteral("CP210xVCPInstaller_x64.exe");
inline const QString DefaultUSBDRIVER32 = QStringLiteral("CP210xVCPInstaller_x86.exe");

// The main pages' sections.
inline const QString PageWelcome_withDriver = QStringLiteral("PageWelcome_withDriver");
inline const QString PageWelcome_noDriver = QStringLiteral("PageWelcome_noDriver");
inline const QString Page1a = QStringLiteral("Page1a");
inline const QString Page1b = QStringLiteral("Page1b");
inline const QString Page2 = QStringLiteral("Page2");
inline const QString Page2b = QStringLiteral("Page2b");
inline const QString Page3 = QStringLiteral("Page3");
inline const QString Page4 = QStringLiteral("Page4");

// The error pages' sections; the colon belongs to the name.
inline const QString ErrorWinToOld = QStringLiteral("ErrorWinToOld");
inline const QString missing_driver_file = QStringLiteral("missing_driver_file:");
inline const QString NoUSBDriver = QStringLiteral("NoUSBDriver");
inline const QString missing_dataloader = QStringLiteral("missing_dataloader");
inline const QString comport_not_found = QStringLiteral("comport_not_found");
inline const QString SoftwareLoader_not_ok = QStringLiteral("SoftwareLoader_not_ok");
inline const QString SoftwareLoader_no_responce = QStringLiteral("SoftwareLoader_no_responce");

// The keys of a page section.
inline const QString PageTitle = QStringLiteral("PageTitle");
inline const QString PagePicture = QStringLiteral("PagePicture");
inline const QString PanelColorRGB = QStringLiteral("PanelColorRGB");
inline const QString ButtonLeftText = QStringLiteral("ButtonLeftText");
inline const QString ButtonMiddleText = QStringLiteral("ButtonMiddleText");
inline const QString ButtonRightText = QStringLiteral("ButtonRightText");
inline const QString ButtonLeftIsvisible = QStringLiteral("ButtonLeftIsvisible");
inline const QString ButtonMiddleIsvisible = QStringLiteral("ButtonMiddleIsvisible");
inline const QString ButtonRightIsvisible = QStringLiteral("ButtonRightIsvisible");
inline const QString ButtonLeftIsEnabled = QStringLiteral("ButtonLeftIsEnabled");
inline const QString ButtonMiddleIsEnabled = QStringLiteral("ButtonMiddleIsEnabled");
inline const QString ButtonRightIsEnabled = QStringLiteral("ButtonRightIsEnabled");
inline const QString nextpage = QStringLiteral("nextpage");
// The values of "nextpage" that name a page: PAGE1 to PAGE4, in any letter case and with blanks
// around them.
inline constexpr int FirstNextPage = 1;
inline constexpr int LastNextPage = 4;
inline QString NextPageValue(int page) {
    return QStringLiteral("PAGE%1").arg(page);
}
// Read from section "Page2" only.
inline const QString Timeout_in_s = QStringLiteral("Timeout_in_s");
inline constexpr int DefaultTimeout_in_s = 10;

// A page's ten text lines.
inline constexpr int PageLines = 10;
inline QString LineKey(int number) {
    return QStringLiteral("Line%1").arg(number);
}

// The keys the wizard reads from "public".
inline QStringList PublicKeys() {
    return {USBMODEMNAME, USBDRIVER64, USBDRIVER32};
}

// The keys the wizard reads from every page section, "Timeout_in_s" aside.
inline QStringList PageKeys() {
    QStringList keys{PageTitle};
    for (int line = 1; line <= PageLines; ++line) {
        keys << LineKey(line);
    }
    keys << PagePicture << PanelColorRGB << ButtonLeftText << ButtonMiddleText << ButtonRightText
         << ButtonLeftIsvisible << ButtonMiddleIsvisible << ButtonRightIsvisible
         << ButtonLeftIsEnabled << ButtonMiddleIsEnabled << ButtonRightIsEnabled << nextpage;
    return keys;
}

// The page keys read as integers.
inline QStringList IntegerPageKeys() {
    return {ButtonLeftIsvisible, ButtonMiddleIsvisible, ButtonRightIsvisible,
            ButtonLeftIsEnabled, ButtonMiddleIsEnabled, ButtonRightIsEnabled};
}

// The main pages in the order of the usual course, the two welcome pages first.
inline QStringList MainPages() {
    return {
        PageWelcome_withDriver, PageWelcome_noDriver, Page1a, Page1b, Page2, Page2b, Page3, Page4};
}

// The error pages, in the order of the pages they are laid over.
inline QStringList ErrorPages() {
    return {ErrorWinToOld,
            missing_driver_file,
            NoUSBDriver,
            missing_dataloader,
            comport_not_found,
            SoftwareLoader_not_ok,
            SoftwareLoader_no_responce};
}

}  // namespace pagescript
