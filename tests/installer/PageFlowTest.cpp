// The page flow without a window: what it asks the window to show, and its close rule.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <ostream>

#include "PageFlow.h"
#include "Printers.h"

namespace {

struct ShownPage {
    QString section;
    QString errortext;
    bool operator==(const ShownPage&) const = default;
};

void PrintTo(const ShownPage& page, std::ostream* out) {
    *out << '[' << page.section.toStdString() << "] " << page.errortext.toStdString();
}

// Records what the flow asks of its window.
class RecordingWindow : public PageFlow::Window {
public:
    void showPage(const PageScript& /*script*/, const QString& section,
                  const QString& errortext) override {
        Pages.append({section, errortext});
    }
    void showMessage(const QString& text) override { Messages.append(text); }
    std::uintptr_t ownerHandle() override { return 0; }
    void closeWindow() override { ++Closes; }

    QList<ShownPage> Pages;
    QStringList Messages;
    int Closes = 0;
};

class PageFlowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        // No serial ports: the welcome page does not depend on the machine's.
        setenv("NORVCOMM_SYSFS_ROOT", qPrintable(Dir.filePath(QStringLiteral("no-sysfs"))), 1);
    }

    // The flow of a wizard in the temporary folder, its page script beside it.
    void begin(const QByteArray& script) {
        QFile file(Dir.filePath(QStringLiteral("installer.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        Flow.begin(Dir.filePath(QStringLiteral("installer")));
    }

    QTemporaryDir Dir;
    RecordingWindow Window;
    PageFlow Flow{Window};
};

TEST_F(PageFlowTest, ShowsItsPagesThroughTheWindowWithTheErrorText) {
    begin("[SoftwareLoader_not_ok]\nnextpage=page9\n");
    EXPECT_EQ(Flow.appini()->FileName(), Dir.filePath(QStringLiteral("installer.ini")));
    EXPECT_EQ(Flow.mypath(), QDir::toNativeSeparators(Dir.path()) + QDir::separator());
    EXPECT_TRUE(Flow.canclose());
    EXPECT_TRUE(Window.Pages.isEmpty());

    Flow.Page0();
    EXPECT_EQ(Window.Pages, (QList<ShownPage>{{QStringLiteral("PageWelcome_noDriver"), {}}}));

    // An error page lies over the main page, with the flow's error text.
    const QString result = QStringLiteral("Error during writing\r\n");
    Flow.setErrortext(result);
    Flow.setCanclose(false);
    Flow.ErrorPage(QStringLiteral("SoftwareLoader_not_ok"));
    EXPECT_EQ(Window.Pages.last(), (ShownPage{QStringLiteral("SoftwareLoader_not_ok"), result}));
    EXPECT_EQ(Flow.actpage(), QStringLiteral("SoftwareLoader_not_ok"));
    EXPECT_EQ(Flow.activePage(), 0);
    EXPECT_TRUE(Flow.canclose());

    // Its "nextpage" names no page: a message through the window, no page.
    Flow.next();
    EXPECT_EQ(Window.Messages, QStringList{QStringLiteral("unknown nextpage:PAGE9")});
    EXPECT_EQ(Window.Pages.size(), 2);

    // The error text stays for every later page; continue on page 4 shows nothing.
    Flow.Page4();
    EXPECT_EQ(Window.Pages.last(), (ShownPage{QStringLiteral("Page4"), result}));
    Flow.next();
    EXPECT_EQ(Window.Pages.size(), 3);
    EXPECT_EQ(Window.Closes, 0);
}

// Outside page 2's wait the close box is decided at once: an end asked for closes the window
// whatever `canclose` says.
TEST_F(PageFlowTest, CloseRule) {
    const struct {
        bool canclose;
        bool cancelled;
        bool closes;
    } cases[] = {
        {true, false, true},
        {false, false, false},
        {false, true, true},
        {true, true, true},
    };
    for (const auto& c : cases) {
        RecordingWindow window;
        PageFlow flow(window);
        flow.setCanclose(c.canclose);
        if (c.cancelled) {
            flow.cancel();
        }
        EXPECT_EQ(flow.allowClose(), c.closes) << c.canclose << c.cancelled;
        EXPECT_EQ(flow.ending(), c.cancelled);
        EXPECT_EQ(window.Closes, 0);
    }
}

}  // namespace
