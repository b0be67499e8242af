// The worker's lines as the parent reads them, also with the carriage return that a Windows
// worker's text-mode output puts before each line feed.

#include <gtest/gtest.h>

#include "WorkerProtocol.h"

namespace {

TEST(WorkerProtocol, ReadsEveryMessageWithEitherLineEnd) {
    using Kind = workerproto::Message::Kind;
    const struct {
        QByteArray line;
        Kind kind;
        QString text;
        qint64 first;
        qint64 second;
    } cases[] = {
        {workerproto::started(1797578400123), Kind::Started, "", 1797578400123, 0},
        {workerproto::step(UpdateStep::Erase, 1234), Kind::Step, "erase", 1234, 0},
        {workerproto::progress(UpdateStep::Write, 3584, 64512), Kind::Progress, "", 3584, 64512},
        {workerproto::info("1.06", 0xF800), Kind::Info, "1.06", 0xF800, 0},
        {workerproto::result("OK"), Kind::Result, "OK", 0, 0},
        {workerproto::reason("COM7: no such port"), Kind::Reason, "COM7: no such port", 0, 0},
        {workerproto::wire(66535, 12632777), Kind::Wire, "", 66535, 12632777},
        {workerproto::image("ab12", 64512), Kind::Image, "ab12", 64512, 0},
    };
    for (const auto& c : cases) {
        for (const char* end : {"", "\r"}) {
            SCOPED_TRACE(c.line.toStdString() + (*end != '\0' ? " with CR" : ""));
            const auto message = workerproto::parse(c.line.chopped(1) + end);
            ASSERT_TRUE(message.has_value());
            EXPECT_EQ(message->kind, c.kind);
            EXPECT_EQ(message->text, c.text);
            EXPECT_EQ(message->first, c.first);
            EXPECT_EQ(message->second, c.second);
        }
    }
}

// The parent takes the step from the line itself, not from the step line before it.
TEST(WorkerProtocol, StepAndProgressLinesNameTheirStep) {
    for (const auto& [step, name] : UpdateStepNames) {
        SCOPED_TRACE(name);
        const auto entered = workerproto::parse(workerproto::step(step, 5).chopped(1));
        ASSERT_TRUE(entered.has_value());
        EXPECT_EQ(entered->step, step);
        EXPECT_EQ(entered->text, QString::fromLatin1(name));
        const auto counted =
            workerproto::parse(workerproto::progress(step, 1024, 63488).chopped(1));
        ASSERT_TRUE(counted.has_value());
        EXPECT_EQ(counted->kind, workerproto::Message::Kind::Progress);
        EXPECT_EQ(counted->step, step);
    }
    // A line of another form, or of a step no worker has, is not part of the protocol.
    for (const char* line : {"step flash 12", "progress 3584 64512", "progress flash 3584 64512",
                             "progress write 3584", "started", "started soon"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(workerproto::parse(line).has_value());
    }
}

}  // namespace
