/*
 * Drives the wizard form TForm2 with page scripts and compares its widgets with what the script
 * asks for. A test has makeForm write installer.ini into a fresh temporary folder, build the form
 * for a program path there and call FormCreate; it then lays out pages by section name. Messages
 * the form wants to show are collected in a list, so no test waits for a user. init and cleanup
 * surround each test, and the form is destroyed before the folder it was built on.
 */
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <memory>

#include "PictureBox.h"
#include "Unit2.h"

namespace {

// One message the form asked to show, as recorded by the handler that makeForm installs.
struct Message {
    QMessageBox::Icon icon;
    QString text;
};

// Reads the palette rather than the screen, so it works on a form that was never shown.
QColor panelColor(const TForm2& form) {
    return form.PanelUnten->palette().color(QPalette::Window);
}

// A picture of one colour with a different bottom-left pixel, so a bitmap's transparent colour
// and the picture kept can both be told apart.
QImage testPicture(QColor color) {
    // With six rows, (0, 5) is the bottom-left pixel. The tests sample (4, 3), which keeps the
    // plain colour.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(color);
    image.setPixelColor(0, 5, Qt::white);
    return image;
}

// Counts the paint events the form receives.
class PaintCounter : public QObject {
public:
    // Read straight after a layout, without running the event loop in between.
    int count = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        // Returning false passes the event on, so the form still paints while it is being watched.
        return false;
    }
};

}  // namespace

// Qt Test runs the private slots, with init before and cleanup after each test. A slot ending in
// _data fills a table for the slot of the same name, which then runs once per row.
class Unit2Test : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowHasItsDesignedControls();
    void formCreateOpensTheScriptBesideTheProgram();
    void tenLinesAlwaysShow();
    void bitmapMemoFaceGivesWayAboveOneHundredPercent();
    void pageSetsCaptionLinesAndPlaceholder();
    void captionsStayUntilAPageSetsThem();
    void buttonsShownAndEnabledExactlyOnOne_data();
    void buttonsShownAndEnabledExactlyOnOne();
    void hiddenBackButtonLeavesTheOthersInPlace();
    void panelColourFromTheScript();
    void pictureLoadsByExtensionAndStaysOtherwise();
    void missingSectionShowsAnEmptyPage();
    void layoutErrorIsShownAndEndsTheLayout_data();
    void layoutErrorIsShownAndEndsTheLayout();
    void pageIsPaintedBeforeTheLayoutReturns();
    void closeBoxHonoursCanclose();
    void cancelAsksTheProgramToEnd();
    void picturesForAPerson();

private:
    // The reference stays valid until cleanup or the next makeForm call, since both replace what
    // Form owns.
    TForm2& makeForm(const QByteArray& script);
    void writeFile(const QString& name, const QByteArray& bytes);

    // Declared before Form, so that even without cleanup the folder would outlive the form. Its
    // destructor removes the folder with the files the test wrote.
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TForm2> Form;
    // Emptied in init, so a count refers to the current test alone.
    QList<Message> Messages;
    QString StartDirectory;
};

void Unit2Test::init() {
    Dir = std::make_unique<QTemporaryDir>();
    // When this fails, Qt Test does not run the test function, so no test works without its
    // folder.
    QVERIFY(Dir->isValid());
    Messages.clear();
    StartDirectory = QDir::currentPath();
    // No serial ports: the first page does not depend on the machine's.
    qputenv("NORVCOMM_SYSFS_ROOT", Dir->filePath(QStringLiteral("no-sysfs")).toUtf8());
}

// The order matters: the form goes first because its script lies in the folder, and the current
// directory is set back before the folder is removed, as a test may have made that folder the
// current one.
void Unit2Test::cleanup() {
    Form.reset();
    QDir::setCurrent(StartDirectory);
    Dir.reset();
}

// Replaces a file of the same name. The QFile closes on return, so the bytes are on disk before
// the form reads them. A failed QVERIFY leaves only this helper: the test is marked as failed, but
// its caller carries on.
void Unit2Test::writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(Dir->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The form of a wizard program in the temporary folder, its page script beside it.
TForm2& Unit2Test::makeForm(const QByteArray& script) {
    writeFile(QStringLiteral("installer.ini"), script);
    // No file called "installer" is created; the path serves to place the script, which is
    // expected beside it as installer.ini.
    Form = std::make_unique<TForm2>(Dir->filePath(QStringLiteral("installer")));
    // Installed before FormCreate, so a message raised while the first page is laid out is
    // recorded too. Capturing this is sound because the test object outlives the form.
    Form->setMessageBox([this](QMessageBox::Icon icon, const QString& text) {
        Messages.append({icon, text});
    });
    Form->FormCreate();
    return *Form;
}

void Unit2Test::windowHasItsDesignedControls() {
    TForm2& form = makeForm({});

    QCOMPARE(form.size(), QSize(642, 307));
    // Equal limits keep the user from resizing the window, so the fixed rectangles checked below
    // go on fitting it.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    // pixelSize() is -1 for a font sized in points, so this also checks that the size was given in
    // pixels.
    QCOMPARE(form.font().pixelSize(), 11);

    QCOMPARE(form.PanelOben->geometry(), QRect(0, 0, 642, 229));
    QCOMPARE(form.Image1->geometry(), QRect(0, 0, 642, 229));
    QVERIFY(!form.Image1->picture().isNull());
    QCOMPARE(form.Memo->geometry(), QRect(9, 8, 464, 188));
    QCOMPARE(form.Memo->frameShape(), QFrame::NoFrame);
    QVERIFY(form.Memo->isReadOnly());
    QCOMPARE(form.Memo->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form.Memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(form.Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(form.Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(form.Memo->font().bold());
    // Readable: an opaque box in the window colour, text in the normal text colour.
    QVERIFY(form.Memo->isEnabled());
    QCOMPARE(form.Memo->palette().color(QPalette::Base), form.palette().color(QPalette::Window));
    QCOMPARE(form.Memo->palette().color(QPalette::Text),
             form.palette().color(QPalette::WindowText));

    // The two panels share the form's height without a gap: the upper one takes 229 and this one
    // 78, together 307.
    QCOMPARE(form.PanelUnten->geometry(), QRect(0, 229, 642, 78));
    // The buttons start 192 pixels apart (55, 247, 439), and the left one sits one pixel lower
    // than the other two.
    QCOMPARE(form.Btnl->geometry(), QRect(55, 11, 157, 51));
    QCOMPARE(form.btnm->geometry(), QRect(247, 10, 157, 51));
    QCOMPARE(form.btnr->geometry(), QRect(439, 10, 157, 51));
    QCOMPARE(form.Btnl->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form.btnm->focusPolicy(), Qt::NoFocus);
    // The memo and the other two buttons refuse the focus, so of these controls this is the one
    // the keyboard can reach by focus.
    QVERIFY(form.btnr->focusPolicy() != Qt::NoFocus);
    // Right-to-left direction puts the icon on the right of the caption.
    QCOMPARE(form.btnr->layoutDirection(), Qt::RightToLeft);

    QCOMPARE(form.ActnextPage->text(), QStringLiteral("&continue"));
    QCOMPARE(form.ActPrevPage->text(), QStringLiteral("go &back"));
    QCOMPARE(form.actCancel->text(), QStringLiteral("&cancel"));
    // An empty script: the captions before any page sets them.
    QCOMPARE(form.Btnl->text(), QStringLiteral("go &back"));
    QCOMPARE(form.btnm->text(), QStringLiteral("&cancel"));
    QCOMPARE(form.btnr->text(), QStringLiteral("&continue"));
    // The element type is spelled out so that buttons of different widget classes can share one
    // list; a bare brace list would need them all to have the same type.
    for (const QAbstractButton* button :
         std::initializer_list<const QAbstractButton*>{form.Btnl, form.btnm, form.btnr}) {
        QVERIFY(!button->icon().isNull());
    }
}

void Unit2Test::formCreateOpensTheScriptBesideTheProgram() {
    // No page is requested here: FormCreate picks the first page and lays it out by itself, which
    // the title below proves. init points the port lookup at a folder that is never created, so
    // the choice is the same on every machine.
    TForm2& form = makeForm("[PageWelcome_noDriver]\nPageTitle=Welcome\n");

    QCOMPARE(form.flow().appini()->FileName(), Dir->filePath(QStringLiteral("installer.ini")));
    // The folder ends in a separator, so a file name can be appended directly.
    QCOMPARE(form.flow().mypath(), QDir::toNativeSeparators(Dir->path()) + QDir::separator());
    QVERIFY(form.flow().canclose());
    QCOMPARE(form.flow().actpage(), QStringLiteral("PageWelcome_noDriver"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Welcome"));
}

void Unit2Test::tenLinesAlwaysShow() {
    QByteArray script = "[Full]\n";
    for (int line = 1; line <= 10; ++line) {
        script += "Line" + QByteArray::number(line) + "=Line " + QByteArray::number(line) +
                  " of the page text, fairly long\n";
    }
    TForm2& form = makeForm(script);
    // Shown before the page is laid out, so that the viewport height and the cursor rectangles
    // read below are those of a visible window.
    form.show();
    form.configurePage(QStringLiteral("Full"));

    QTextCursor last(form.Memo->document()->lastBlock());
    const QRect lastLine = form.Memo->cursorRect(last);
    QVERIFY2(lastLine.bottom() < form.Memo->viewport()->height(),
             qPrintable(QStringLiteral("line 10 ends at %1").arg(lastLine.bottom())));
    QVERIFY(form.Memo->cursorRect(QTextCursor(form.Memo->document()->firstBlock())).top() >= 0);
}

// Through a font database where Courier is a bitmap face: it stays at 100 % and gives way to a
// scalable face of its kind above.
void Unit2Test::bitmapMemoFaceGivesWayAboveOneHundredPercent() {
    // The two known faces differ in the first fact only, so that fact is what makes memoFont pass
    // over Courier at 1.5 and 2.0. Any other family counts as not installed.
    const FaceLookup bitmapCourier = [](const QString& family) -> std::optional<FaceFacts> {
        if (family == QLatin1String("Courier")) {
            return FaceFacts{false, true};
        }
        if (family == QLatin1String("Courier New")) {
            return FaceFacts{true, true};
        }
        return std::nullopt;
    };
    QCOMPARE(memoFont(10, 184, 1.0, bitmapCourier).family(), QStringLiteral("Courier"));
    QCOMPARE(memoFont(10, 184, 1.5, bitmapCourier).family(), QStringLiteral("Courier New"));
    QCOMPARE(memoFont(10, 184, 2.0, bitmapCourier).family(), QStringLiteral("Courier New"));
}

void Unit2Test::pageSetsCaptionLinesAndPlaceholder() {
    // The quotes around Line2 do not reach the memo, but the two blanks inside them do. The
    // placeholder is recognised in capitals and in small letters.
    TForm2& form = makeForm(
        "[SoftwareLoader_not_ok]\n"
        "PageTitle=Update failed\n"
        "Line1=The update program reported:\n"
        "Line2=\"  {ERRORTEXT} see the manual\"\n"
        "Line4=again: {errortext}\n"
        "Line10=last\n");
    // Has to be set before the page is laid out, because the placeholders are filled in then.
    form.flow().setErrortext(QStringLiteral("Error during writing\r\n"));

    form.ErrorPage(QStringLiteral("SoftwareLoader_not_ok"));

    QCOMPARE(form.windowTitle(), QStringLiteral("Update failed"));
    QCOMPARE(form.flow().actpage(), QStringLiteral("SoftwareLoader_not_ok"));
    // Ten script lines become twelve, because the error text ends in a line break and is inserted
    // twice. In Line2 the break pushes " see the manual" onto a line of its own; in Line4 it
    // leaves an empty line, followed by five more for the absent Line5 to Line9. The absent Line3
    // keeps its place as an empty line as well.
    const QStringList expected{"The update program reported:",
                               "  Error during writing",
                               " see the manual",
                               "",
                               "again: Error during writing",
                               "",
                               "",
                               "",
                               "",
                               "",
                               "",
                               "last"};
    QCOMPARE(form.memoLines(), expected);
}

void Unit2Test::captionsStayUntilAPageSetsThem() {
    TForm2& form = makeForm(
        "[First]\n"
        "ButtonLeftText=&Zurück\n"
        "ButtonRightText=\"  &Weiter  \"\n"
        "[Second]\n"
        "ButtonMiddleText=&Abbrechen\n"
        "[Third]\n"
        "ButtonLeftText=\n");

    form.configurePage(QStringLiteral("First"));
    // This section sets the middle caption alone, so the outer two must still be those of the page
    // before.
    form.configurePage(QStringLiteral("Second"));
    QCOMPARE(form.Btnl->text(), QStringLiteral("&Zurück"));
    QCOMPARE(form.btnm->text(), QStringLiteral("&Abbrechen"));
    QCOMPARE(form.btnr->text(), QStringLiteral("  &Weiter  "));

    // Present but empty is a caption too.
    form.configurePage(QStringLiteral("Third"));
    // An absent key keeps the old caption, whereas a key with nothing after the equals sign clears
    // it.
    QCOMPARE(form.Btnl->text(), QString());
    QCOMPARE(form.btnm->text(), QStringLiteral("&Abbrechen"));
}

void Unit2Test::buttonsShownAndEnabledExactlyOnOne_data() {
    // Each value brings its own equals sign, because the test appends it straight to the key:
    // "ButtonLeftIsvisible" and "=2" make "ButtonLeftIsvisible=2".
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("on");

    QTest::newRow("1") << QByteArray("=1") << true;
    QTest::newRow("0") << QByteArray("=0") << false;
    // Not a test for nonzero: 2 and -1 are integers other than 1 and switch the button off, while
    // text that is no integer falls back to the default, which is on.
    QTest::newRow("2") << QByteArray("=2") << false;
    QTest::newRow("yes: not an integer, so the default") << QByteArray("=yes") << true;
    QTest::newRow("empty: the default") << QByteArray("=") << true;
    QTest::newRow("hexadecimal one") << QByteArray("=0x1") << true;
    QTest::newRow("-1") << QByteArray("=-1") << false;
}

void Unit2Test::buttonsShownAndEnabledExactlyOnOne() {
    QFETCH(QByteArray, value);
    QFETCH(bool, on);
    QByteArray script = "[Page]\n";
    for (const char* key :
         {"ButtonLeftIsvisible", "ButtonMiddleIsvisible", "ButtonRightIsvisible",
          "ButtonLeftIsEnabled", "ButtonMiddleIsEnabled", "ButtonRightIsEnabled"}) {
        script += key + value + '\n';
    }
    TForm2& form = makeForm(script);
    form.configurePage(QStringLiteral("Page"));

    for (const QAbstractButton* button :
         std::initializer_list<const QAbstractButton*>{form.Btnl, form.btnm, form.btnr}) {
        // isHidden() reports the button's own setting. isVisible() would be false for every button
        // here, because the form itself is never shown.
        QCOMPARE(!button->isHidden(), on);
        QCOMPARE(button->isEnabled(), on);
    }
}

void Unit2Test::hiddenBackButtonLeavesTheOthersInPlace() {
    TForm2& form = makeForm("[Page]\nButtonLeftIsvisible=0\nButtonRightIsEnabled=0\n");
    // isVisible() is true only when the parents are visible too, so the form has to be shown for
    // the checks below.
    form.show();
    form.configurePage(QStringLiteral("Page"));

    QVERIFY(!form.Btnl->isVisible());
    QVERIFY(form.btnm->isVisible());
    QVERIFY(form.btnr->isVisible());
    // Hidden but still enabled: the two kinds of key work independently of each other.
    QVERIFY(form.Btnl->isEnabled());
    QVERIFY(!form.btnr->isEnabled());
    // The same rectangles as in the design, so hiding the left button moves nothing into its
    // place.
    QCOMPARE(form.btnm->geometry(), QRect(247, 10, 157, 51));
    QCOMPARE(form.btnr->geometry(), QRect(439, 10, 157, 51));
}

void Unit2Test::panelColourFromTheScript() {
    TForm2& form = makeForm(
        "[Green]\nPanelColorRGB=#00FF00\n"
        "[Orange]\nPanelColorRGB=ff8000\n"
        "[Navy]\nPanelColorRGB=Navy\n"
        "[Grey]\nPanelColorRGB=grey\n"
        "[None]\nPanelColorRGB=\n");
    const QColor original = panelColor(form);

    // The empty value is tried twice: here it must keep the form's original colour, and after
    // Orange it must keep orange. It therefore means "leave as is", not "reset".
    form.configurePage(QStringLiteral("None"));
    QCOMPARE(panelColor(form), original);
    form.configurePage(QStringLiteral("Green"));
    QCOMPARE(panelColor(form), QColor(0, 255, 0));
    // The leading # may be missing: ff, 80 and 00 are read as 255, 128 and 0.
    form.configurePage(QStringLiteral("Orange"));
    QCOMPARE(panelColor(form), QColor(255, 128, 0));
    form.configurePage(QStringLiteral("None"));
    QCOMPARE(panelColor(form), QColor(255, 128, 0));
    form.configurePage(QStringLiteral("Navy"));
    QCOMPARE(panelColor(form), QColor(0, 0, 128));
    // Qt itself knows "grey" as (128, 128, 128), so this name is evidently not just passed on to
    // QColor: it ends as black.
    form.configurePage(QStringLiteral("Grey"));
    QCOMPARE(panelColor(form), QColor(Qt::black));
}

void Unit2Test::pictureLoadsByExtensionAndStaysOtherwise() {
    // The file name doubles as the section name of its page. The format is passed to save()
    // separately, so the extension, in capitals or not, matters only to the form.
    const struct {
        const char* file;
        const char* format;
        QColor color;
    } pictures[] = {
        {"red.bmp", "bmp", Qt::red},        {"green.JPG", "jpeg", Qt::green},
        {"blue.jpeg", "jpeg", Qt::blue},    {"cyan.ico", "ico", Qt::cyan},
        {"yellow.tif", "tiff", Qt::yellow}, {"magenta.tiff", "tiff", Qt::magenta},
    };
    // QImage::save does not create folders, so this one has to exist first.
    QDir(Dir->path()).mkdir(QStringLiteral("pics"));
    QByteArray script;
    for (const auto& picture : pictures) {
        QVERIFY(testPicture(picture.color)
                    .save(Dir->filePath(QStringLiteral("pics/") + QLatin1String(picture.file)),
                          picture.format));
        // Relative, with the backslash kit scripts are written with.
        script += QByteArray("[") + picture.file + "]\nPagePicture=pics\\" + picture.file + '\n';
    }
    script += "[Missing]\nPagePicture=pics\\absent.jpg\n[NoPicture]\nLine1=x\n";
    // The picture paths in the script are relative and are looked up from the current directory.
    // cleanup sets it back.
    QDir::setCurrent(Dir->path());
    TForm2& form = makeForm(script);
    const QImage builtIn = form.Image1->picture();
    QVERIFY(!builtIn.isNull());

    form.configurePage(QStringLiteral("NoPicture"));
    QCOMPARE(form.Image1->picture(), builtIn);

    for (const auto& picture : pictures) {
        form.configurePage(QLatin1String(picture.file));
        const QImage shown = form.Image1->picture();
        QCOMPARE(shown.size(), QSize(8, 6));
        // JPEG is lossy: close to the colour is enough.
        const QColor centre = shown.pixelColor(4, 3);
        // The sampled pixel lies away from the white corner, which JPEG compression could smear
        // into its neighbours.
        QVERIFY2(qAbs(centre.red() - picture.color.red()) < 12 &&
                     qAbs(centre.green() - picture.color.green()) < 12 &&
                     qAbs(centre.blue() - picture.color.blue()) < 12,
                 picture.file);
    }
    QVERIFY(Messages.isEmpty());

    // A bitmap is transparent in the colour of its bottom-left pixel.
    form.configurePage(QStringLiteral("red.bmp"));
    // testPicture made this corner white, so white is the transparent colour and the red centre
    // stays opaque.
    QCOMPARE(form.Image1->picture().pixelColor(0, 5).alpha(), 0);
    QCOMPARE(form.Image1->picture().pixelColor(4, 3).alpha(), 255);

    const QImage before = form.Image1->picture();
    // A picture file that is absent is passed over in silence and the old picture stays. One that
    // exists but cannot be read is reported instead, as the layout error test shows.
    form.configurePage(QStringLiteral("Missing"));
    QCOMPARE(form.Image1->picture(), before);
    form.configurePage(QStringLiteral("NoPicture"));
    QCOMPARE(form.Image1->picture(), before);
    QVERIFY(Messages.isEmpty());
}

void Unit2Test::missingSectionShowsAnEmptyPage() {
    writeFile(QStringLiteral("p.bmp"), {});
    QVERIFY(testPicture(Qt::red).save(Dir->filePath(QStringLiteral("p.bmp")), "bmp"));
    // This page moves each setting away from its starting value, so that a value left over can be
    // told from one that was reset.
    TForm2& form = makeForm(
        "[Set]\nPageTitle=Set\nLine1=text\nPanelColorRGB=#102030\n"
        "ButtonRightText=&next\nButtonLeftIsvisible=0\n"
        "ButtonMiddleIsEnabled=0\nPagePicture=" +
        Dir->filePath(QStringLiteral("p.bmp")).toUtf8() + "\n");
    form.configurePage(QStringLiteral("Set"));
    const QImage picture = form.Image1->picture();

    // A page without a section behaves like one whose keys are all absent. Title and lines become
    // empty and the buttons return to shown and enabled, while colour, captions and picture stay
    // as the previous page left them.
    form.configurePage(QStringLiteral("NoSuchPage"));

    QCOMPARE(form.flow().actpage(), QStringLiteral("NoSuchPage"));
    QCOMPARE(form.windowTitle(), QString());
    QCOMPARE(form.memoLines(), QStringList(10, QString()));
    QCOMPARE(panelColor(form), QColor(0x10, 0x20, 0x30));
    QCOMPARE(form.btnr->text(), QStringLiteral("&next"));
    QCOMPARE(form.Image1->picture(), picture);
    for (const QAbstractButton* button :
         std::initializer_list<const QAbstractButton*>{form.Btnl, form.btnm, form.btnr}) {
        QVERIFY(!button->isHidden());
        QVERIFY(button->isEnabled());
    }
}

void Unit2Test::layoutErrorIsShownAndEndsTheLayout_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown extension")
        << "page.xyz" << QByteArray("x") << "Unknown picture file extension (.xyz)";
    QTest::newRow("no extension") << "page" << QByteArray("x")
                                  << "Unknown picture file extension ()";
    // The message gives the extension in small letters even though the file name has capitals.
    QTest::newRow("metafile") << "page.WMF" << QByteArray("x")
                              << "Metafile pictures cannot be shown (.wmf)";
    QTest::newRow("enhanced metafile")
        << "page.emf" << QByteArray("x") << "Metafile pictures cannot be shown (.emf)";
    QTest::newRow("unreadable picture")
        << "page.jpg" << QByteArray("not a JPEG") << "Cannot load picture";
}

void Unit2Test::layoutErrorIsShownAndEndsTheLayout() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    // The file has to exist, since a missing picture would raise no message.
    writeFile(file, content);
    TForm2& form = makeForm(
        "[Broken]\nPageTitle=Broken page\nLine1=shown\n"
        "ButtonRightIsvisible=0\nPagePicture=" +
        Dir->filePath(file).toUtf8() + "\n");
    const QImage picture = form.Image1->picture();
    // Hidden by hand as a marker: a layout that runs to its end shows the memo, so finding it
    // still hidden proves that the layout stopped at the picture.
    form.Memo->hide();
    // Set to false so that the change made by ErrorPage can be seen, which must happen even though
    // the layout fails.
    form.flow().setCanclose(false);

    form.ErrorPage(QStringLiteral("Broken"));

    QCOMPARE(Messages.size(), 1);
    QCOMPARE(Messages.front().icon, QMessageBox::Critical);
    QVERIFY2(Messages.front().text.startsWith(message), qPrintable(Messages.front().text));
    // What came before the picture stays; the memo is not shown again.
    QVERIFY(form.flow().canclose());
    QCOMPARE(form.windowTitle(), QStringLiteral("Broken page"));
    QCOMPARE(form.memoLines().front(), QStringLiteral("shown"));
    QVERIFY(form.btnr->isHidden());
    QCOMPARE(form.Image1->picture(), picture);
    QVERIFY(form.Memo->isHidden());
}

// The flow blocks right after some pages: the page must be painted by then.
void Unit2Test::pageIsPaintedBeforeTheLayoutReturns() {
    TForm2& form = makeForm("[Page]\nLine1=now\n");
    form.show();
    // Waiting for the window and then handling pending events gets the first paint out of the way
    // before counting starts.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    // Destroyed before the form is; Qt drops a destroyed event filter from the watched object by
    // itself.
    PaintCounter counter;
    form.installEventFilter(&counter);

    form.configurePage(QStringLiteral("Page"));

    // No events are processed between the layout and this check, so a repaint that was merely
    // queued would leave the count at zero.
    QVERIFY(counter.count > 0);
}

void Unit2Test::closeBoxHonoursCanclose() {
    TForm2& form = makeForm({});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    form.flow().setCanclose(false);
    // close() returns false when the form refuses the close event.
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());

    // The script has no such section, yet the call is enough to allow closing again.
    form.ErrorPage(QStringLiteral("AnyError"));
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
}

void Unit2Test::cancelAsksTheProgramToEnd() {
    TForm2& form = makeForm({});
    form.show();
    QSignalSpy cancelled(form.actCancel, &QAction::triggered);
    // With closing forbidden, the check on Ending() shows that a cancel is noted even when the
    // window may not close yet.
    form.flow().setCanclose(false);

    QTest::mouseClick(form.btnm, Qt::LeftButton);

    QCOMPARE(cancelled.size(), 1);
    QVERIFY(form.Ending());
}

// Pictures of the welcome page and of an error page, in the build tree.
void Unit2Test::picturesForAPerson() {
    // The folder macros come from the build and must be string literals, as they are joined with
    // the file name at compile time.
    QFile sample(QStringLiteral(INSTALLER_TEST_DATA "/sample.ini"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    TForm2& form = makeForm(sample.readAll());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString folder = QStringLiteral(INSTALLER_PICTURE_DIR);

    // Only the saving is checked here; whether the page looks right is left to the person who
    // opens the picture.
    QVERIFY(form.grab().save(folder + QStringLiteral("/wizard-page.png")));

    form.flow().setErrortext(QStringLiteral("Error during writing\r\n"));
    form.ErrorPage(QStringLiteral("SoftwareLoader_not_ok"));
    QVERIFY(form.grab().save(folder + QStringLiteral("/wizard-error-page.png")));
    QVERIFY(Messages.isEmpty());
}

// Supplies main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(Unit2Test)
#include "Unit2Test.moc"
