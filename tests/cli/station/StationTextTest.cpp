/*
 * Checks the three text outputs of a station: plain lines and table rows, the terminal view in its
 * two modes, and the JSON event stream. Each view is built on a model and an output device, then
 * writes by itself whenever the model changes, so the tests drive the model only and read what
 * arrived in a Sink. The expected strings are exact, down to cursor movements, which makes the
 * order of model calls part of each test. Model and Sink are declared before the view so that they
 * outlive it.
 */
#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "StationEvents.h"
#include "StationSample.h"
#include "StationTerminalView.h"
#include "StationText.h"

namespace {

// The third slot that fillThree adds, hence "slot 3" in the expected lines.
const QString Loc = QStringLiteral("1-1.4");
const DeviceIdentity Device{QStringLiteral("0403:6015"), QStringLiteral("A1B2")};

// What a view wrote so far, taken out of its buffer.
class Sink {
public:
    // Opened once for the Sink's whole life; a view can write as soon as it is constructed.
    Sink() { Buffer.open(QIODevice::WriteOnly); }
    QIODevice& device() { return Buffer; }
    // Returns what was written since the last call and empties the buffer, so each expectation
    // covers just the output of the model calls before it. The text is decoded as UTF-8 because
    // cut fields end in a non-ASCII ellipsis.
    QString take() {
        const QString text = QString::fromUtf8(Buffer.data());
        Buffer.buffer().clear();
        // Clearing the bytes leaves the write position where it was; without going back to 0 the
        // next write would land behind a gap.
        Buffer.seek(0);
        return text;
    }

private:
    QBuffer Buffer;
};

// Three slots; the device in the third ends.
void fillThree(StationModel& model) {
    model.addSlot(QStringLiteral("1-1.2"));
    model.addSlot(QStringLiteral("1-1.3"));
    model.addSlot(Loc);
}

// The ellipsis counts towards the width: "abcd" in 3 columns keeps two letters, and in 1 column
// keeps none. Text that fits exactly stays whole.
TEST(StationText, FittedCutsWithAnEllipsis) {
    EXPECT_EQ(fitted(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(fitted(QStringLiteral("abcd"), 3), QStringLiteral("ab…"));
    EXPECT_EQ(fitted(QStringLiteral("abcd"), 1), QStringLiteral("…"));
}

TEST(StationText, PlainLinesSayTheStateAndWhatItCarries) {
    StationModel model;
    fillThree(model);
    model.deviceAppeared(Loc, Device);
    // Taken once and read after every change below, so it has to refer to the model's own entry.
    // Adding a slot at a new location in between could move that entry.
    const SlotStatus& slot = model.slotList()[2];
    // Rates go in as bytes per second and come out in thousands with one decimal: 12300 gives 12.3
    // kB/s. Seconds are rounded likewise, 14.94 to 14.9.
    model.progress(Loc, QStringLiteral("writing"), 50, 12300);
    EXPECT_EQ(plainLine(slot), QStringLiteral("slot 3 (1-1.4): updating 0403:6015 serial A1B2 "
                                              "attempt 1, writing 50% (12.3 kB/s)"));
    model.ended(Loc, true, QStringLiteral("OK"), 14.94);
    EXPECT_EQ(plainLine(slot),
              QStringLiteral("slot 3 (1-1.4): OK 0403:6015 serial A1B2 attempt 1, 14.9 s"));
    model.pulled(Loc);
    // The location is already known, so this names the existing slot instead of adding a fourth;
    // the lines then say "slot right" in place of "slot 3".
    model.addSlot(Loc, QStringLiteral("right"));
    model.deviceAppeared(Loc, {QStringLiteral("1a86:7523"), QString()});
    model.ended(Loc, false, QStringLiteral("Error during writing"), 3.0);
    EXPECT_EQ(plainLine(slot), QStringLiteral("slot right (1-1.4): failed 1a86:7523 no serial "
                                              "attempt 1, Error during writing after 3.0 s"));
    model.unusable(Loc, QStringLiteral("permission denied: /dev/ttyUSB0"),
                   QStringLiteral("add the user to the group dialout"));
    EXPECT_EQ(plainLine(slot), QStringLiteral("slot right (1-1.4): unusable, permission denied: "
                                              "/dev/ttyUSB0: add the user to the group dialout"));
    // One of two judged devices passed at its first attempt, hence 50.0 %. With no device there is
    // nothing to divide by, and the line shows a dash.
    EXPECT_EQ(countsLine(model.counts()),
              QStringLiteral("OK 1  failed 1  devices 2  first pass 50.0 %"));
    EXPECT_EQ(countsLine(DayCounts{}), QStringLiteral("OK 0  failed 0  devices 0  first pass -"));
}

// Adds the worst cases to the sample: names, serial, step and reasons of 200 letters, a full gauge
// and a very high rate. Every letter used here is one QChar, so size() equals the columns taken.
TEST(StationText, TableRowsFitEightyColumns) {
    StationModel model;
    fillSample(model);
    const QString longText(200, u'x');
    // These two slots must stay the last ones added, 9-9 before 9-8: the checks below find them
    // from the end of the list.
    model.addSlot(QStringLiteral("9-9"), longText);
    model.deviceAppeared(QStringLiteral("9-9"), {QStringLiteral("0403:6015"), longText});
    model.progress(QStringLiteral("9-9"), longText, 100, 999999);
    model.addSlot(QStringLiteral("9-8"), longText);
    model.unusable(QStringLiteral("9-8"), longText, longText);
    EXPECT_LE(tableHeading().size(), TableWidth);
    for (const SlotStatus& slot : model.slotList()) {
        const QString row = tableRow(slot);
        EXPECT_LE(row.size(), TableWidth) << row.toStdString();
        EXPECT_TRUE(row.contains(stateWords(slot.state))) << row.toStdString();
    }
    const QString cut = tableRow(model.slotList().back());
    // The name column is eight wide: seven letters and the ellipsis. The state is never cut, which
    // the loop above checks for every row.
    EXPECT_TRUE(cut.startsWith(QStringLiteral("xxxxxxx… unusable     xxx"))) << cut.toStdString();
    EXPECT_EQ(cut.size(), TableWidth);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…")));
    const QString updating = tableRow(model.slotList()[model.slotList().size() - 2]);
    // At 100% all six cells of the gauge are filled.
    EXPECT_TRUE(updating.contains(QStringLiteral("[######] 100%"))) << updating.toStdString();
    // 999999 bytes per second is 999.999 kB/s, which rounds up to 1000.0 and so needs one more
    // digit than 999.9.
    EXPECT_TRUE(updating.contains(QStringLiteral("1000.0 kB/s"))) << updating.toStdString();
}

TEST(StationTerminal, TableIsDrawnOnceThenRewrittenLineByLine) {
    StationModel model;
    fillThree(model);
    Sink out;
    StationTerminalView view(model, out.device(), StationTerminalView::Mode::Table);
    const QString first = out.take();
    // Heading, three slots, the counts: each line cleared first.
    EXPECT_EQ(first.count(QStringLiteral("\r\x1b[2K")), 5);
    // Every line ends with a newline, so the cursor rests below the table; all later upward
    // movements count from there.
    EXPECT_EQ(first.count(u'\n'), 5);
    // Nothing has been drawn yet, so the first table must not move up over text that belongs to
    // someone else.
    EXPECT_FALSE(first.contains(QStringLiteral("\x1b[5A")));

    model.deviceAppeared(QStringLiteral("1-1.2"), Device);
    // The first slot's row is four lines up from below the table; then the counts line.
    EXPECT_EQ(out.take(), QStringLiteral("\x1b[4A\r\x1b[2K") + tableRow(model.slotList()[0]) +
                              QStringLiteral("\r\x1b[4B") + QStringLiteral("\x1b[1A\r\x1b[2K") +
                              countsLine(model.counts()) + QStringLiteral("\r\x1b[1B"));
    // This slot has no device, so the model does not take the progress and the view has nothing to
    // redraw.
    model.progress(Loc, QStringLiteral("x"), 1, 0);  // waiting: nothing
    EXPECT_TRUE(out.take().isEmpty());

    model.addSlot(QStringLiteral("1-1.5"));  // a new row: the whole table again, from its top
    const QString grown = out.take();
    // The old table had five lines, so the view goes up five, not the six of the new one.
    EXPECT_TRUE(grown.startsWith(QStringLiteral("\x1b[5A\r\x1b[2K") + tableHeading()));
    EXPECT_EQ(grown.count(u'\n'), 6);

    // The location is new, so the model adds a fifth slot and the table is redrawn at seven lines:
    // heading, five slots, counts. The empty serial then raises the notice, and the view goes up
    // those seven lines to put it there.
    model.deviceAppeared(QStringLiteral("1-1.6"), {QStringLiteral("1a86:7523"), QString()});
    const QString noticed = out.take();
    // The notice takes the table's place, the table follows below it.
    EXPECT_TRUE(noticed.contains(QStringLiteral("\x1b[7A\r\x1b[J") + model.notice() + u'\n'));
    EXPECT_EQ(noticed.count(tableHeading()), 2) << "the grown table, then the one under the notice";
}

TEST(StationTerminal, LinesAreWrittenAtStatesStepsAndQuarters) {
    StationModel model;
    fillThree(model);
    Sink out;
    StationTerminalView view(model, out.device(), StationTerminalView::Mode::Lines);
    // Unlike the table mode, this one writes nothing until something happens.
    EXPECT_TRUE(out.take().isEmpty());
    model.deviceAppeared(Loc, Device);
    // Of these 21 reports only 0, 25, 50, 75 and 100 give a line; 5 to 20 stay within the first
    // quarter and are dropped.
    for (int percent = 0; percent <= 100; percent += 5) {
        model.progress(Loc, QStringLiteral("writing"), percent, 10000);
    }
    model.ended(Loc, true, QStringLiteral("OK"), 4.0);
    const QStringList lines = out.take().split(u'\n', Qt::SkipEmptyParts);
    const QString slot = QStringLiteral("slot 3 (1-1.4): ");
    const QString updating = slot + QStringLiteral("updating 0403:6015 serial A1B2 attempt 1, ");
    // Joined to one string so that a failure shows the whole output. The ending gives two lines,
    // the slot's own and the day's counts.
    EXPECT_EQ(lines.join(u'\n').toStdString(),
              QStringList({updating + QStringLiteral("starting"),
                           updating + QStringLiteral("writing 0% (10.0 kB/s)"),
                           updating + QStringLiteral("writing 25% (10.0 kB/s)"),
                           updating + QStringLiteral("writing 50% (10.0 kB/s)"),
                           updating + QStringLiteral("writing 75% (10.0 kB/s)"),
                           updating + QStringLiteral("writing 100% (10.0 kB/s)"),
                           slot + QStringLiteral("OK 0403:6015 serial A1B2 attempt 1, 4.0 s"),
                           QStringLiteral("OK 1  failed 0  devices 1  first pass 100.0 %")})
                  .join(u'\n')
                  .toStdString());
    // No escape sequence may appear in this mode, since its lines may go where nothing interprets
    // them.
    EXPECT_FALSE(lines.join(u'\n').contains(u'\x1b'));
}

TEST(StationEvents, OneJsonObjectPerLineAtEachStateAndStep) {
    StationModel model;
    fillThree(model);
    Sink out;
    int tick = 0;
    // A clock that advances 7 ms at each reading, so the times show how often it was read. The
    // fourth line carries 28 ms, 4 times 7: one reading per written line and none for the skipped
    // progress.
    StationEventWriter writer(model, out.device(), [&tick] {
        return QDateTime(QDate(2026, 3, 2), QTime(8, 15, 0), Qt::UTC).addMSecs(++tick * 7);
    });
    model.deviceAppeared(Loc, Device);
    model.progress(Loc, QStringLiteral("erasing"), 10, 0);
    model.progress(Loc, QStringLiteral("erasing"), 60, 0);  // same step: no line
    model.progress(Loc, QStringLiteral("writing"), 0, 11000);
    model.ended(Loc, false, QStringLiteral("Error during writing"), 8.25);
    model.unusable(QStringLiteral("1-1.2"), QStringLiteral("permission denied: /dev/ttyUSB0"),
                   QStringLiteral("add the user to the group dialout"));

    const QByteArray text = out.take().toUtf8();
    ASSERT_TRUE(text.endsWith('\n'));
    // Trimming takes off the last newline, which would otherwise give an empty sixth element that
    // is not JSON.
    const QList<QByteArray> lines = text.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 5);
    std::vector<QJsonObject> events;
    for (const QByteArray& line : lines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        events.push_back(document.object());
    }
    // The whole object is compared, so an extra key would fail too: before the first progress
    // there is no step, percent or rate.
    EXPECT_EQ(events[0], QJsonObject({{"slot", 3},
                                      {"name", "3"},
                                      {"location", "1-1.4"},
                                      {"state", "updating"},
                                      {"device", "0403:6015"},
                                      {"serial", "A1B2"},
                                      {"attempt", 1},
                                      {"time", "2026-03-02T08:15:00.007Z"}}));
    EXPECT_EQ(events[1]["step"], QStringLiteral("erasing"));
    EXPECT_EQ(events[1]["percent"], 10);
    EXPECT_EQ(events[2]["rate"], 11000);
    EXPECT_EQ(events[3]["state"], QStringLiteral("failed"));
    EXPECT_EQ(events[3]["result"], QStringLiteral("Error during writing"));
    EXPECT_EQ(events[3]["seconds"], 8.25);
    EXPECT_EQ(events[3]["time"], QStringLiteral("2026-03-02T08:15:00.028Z"));
    EXPECT_EQ(events[4]["state"], QStringLiteral("unusable"));
    EXPECT_EQ(events[4]["fix"], QStringLiteral("add the user to the group dialout"));
    // No device ever appeared in this slot, and the key is left out rather than written empty.
    EXPECT_FALSE(events[4].contains(QStringLiteral("device")));

    model.deviceAppeared(QStringLiteral("1-1.3"), {QStringLiteral("1a86:7523"), QString()});
    const QList<QByteArray> more = out.take().toUtf8().trimmed().split('\n');
    ASSERT_EQ(more.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(more[0]).object()["notice"], model.notice());
    // A device without a serial still has the key, with an empty string; a missing key would not
    // compare equal to it. The notice comes before the slot's own line.
    EXPECT_EQ(QJsonDocument::fromJson(more[1]).object()["serial"], QString());
}

}  // namespace
