#include "Norvcomm.h"
#include "PtyPort.h"
#include "TRead.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::uint8_t* data, std::size_t count) {
    return Bytes(data, data + count);
}

class CommRead : public ::testing::Test {
protected:
    void SetUp() override {
        comm.SetPortNumber(port.name());
        ASSERT_TRUE(comm.OpenComm());
        comm.OnDataReady = [this](QObject* sender) {
            EXPECT_EQ(sender, &comm);
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            ++completions;
            if (onCompletion) {
                onCompletion();
            }
        };
    }

    // Waits until the armed request holds n bytes, without delivering anything.
    bool waitForPosition(int n) {
        return waitUntil([&] { return comm.receiveThread()->position() == n; });
    }

    PtyPort port{3};
    TNorvComm comm;
    int completions = 0;
    std::function<void()> onCompletion;
};

TEST_F(CommRead, CompletedRequestIsDisarmedBeforeTheHandlerRuns) {
    std::array<std::uint8_t, 8> buffer;
    buffer.fill(0xEE);
    bool armedInHandler = true;
    onCompletion = [&] { armedInHandler = comm.GetReadState(); };

    ASSERT_TRUE(comm.ReadComm(buffer.data(), 5));
    EXPECT_TRUE(comm.ReadState());
    port.send("\x11\x22\x0a\x00\x55"sv);
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));

    EXPECT_FALSE(armedInHandler);
    EXPECT_FALSE(comm.ReadState());
    EXPECT_EQ(bytesOf(buffer.data(), 8), (Bytes{0x11, 0x22, 0x0a, 0x00, 0x55, 0x00, 0xEE, 0xEE}));
}

TEST_F(CommRead, BytesWaitingWhileNothingIsArmedGoToTheNextRequestInOrder) {
    std::array<std::uint8_t, 8> first{};
    std::array<std::uint8_t, 8> second{};
    port.send("ABCDE");
    ASSERT_TRUE(comm.ReadComm(first.data(), 2));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    // The other three bytes stay queued until a request asks for them.
    ASSERT_TRUE(comm.ReadComm(second.data(), 3));
    ASSERT_TRUE(waitUntil([&] { return completions == 2; }));
    EXPECT_EQ(bytesOf(first.data(), 3), (Bytes{'A', 'B', 0}));
    EXPECT_EQ(bytesOf(second.data(), 4), (Bytes{'C', 'D', 'E', 0}));
}

TEST_F(CommRead, HandlerThatRearmsGetsTheNextByteAtItsNewStart) {
    // A frame read in two parts: the head, then from the handler the rest behind it.
    std::array<std::uint8_t, 8> frame;
    frame.fill(0xEE);
    onCompletion = [&] {
        if (completions == 1) {
            EXPECT_TRUE(comm.ReadComm(frame.data() + 2, 3));
        }
    };
    ASSERT_TRUE(comm.ReadComm(frame.data(), 2));
    port.send("\x0f\x03\x01\x02\x04"sv);
    ASSERT_TRUE(waitUntil([&] { return completions == 2; }));
    EXPECT_EQ(bytesOf(frame.data(), 7), (Bytes{0x0f, 0x03, 0x01, 0x02, 0x04, 0x00, 0xEE}));
}

struct Abandon {
    const char* how;
    std::function<void(TNorvComm&, std::uint8_t* next)> call;
};

void PrintTo(const Abandon& c, std::ostream* out) {
    *out << c.how;
}

class CommAbandonedRead : public CommRead, public ::testing::WithParamInterface<Abandon> {};

TEST_P(CommAbandonedRead, KeepsItsBytesAndReceivesNothingMore) {
    std::array<std::uint8_t, 8> old;
    std::array<std::uint8_t, 8> next;
    old.fill(0xEE);
    next.fill(0xEE);

    ASSERT_TRUE(comm.ReadComm(old.data(), 5));
    port.send("\x01\x02\x03"sv);
    ASSERT_TRUE(waitForPosition(3));
    EXPECT_TRUE(comm.ReadState());
    EXPECT_EQ(completions, 0);

    GetParam().call(comm, next.data());
    port.send("\x04\x05"sv);
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));

    EXPECT_EQ(bytesOf(old.data(), 6), (Bytes{0x01, 0x02, 0x03, 0x00, 0xEE, 0xEE}));
    EXPECT_EQ(bytesOf(next.data(), 4), (Bytes{0x04, 0x05, 0x00, 0xEE}));
}

INSTANTIATE_TEST_SUITE_P(Ways, CommAbandonedRead,
                         ::testing::Values(Abandon{"StopReading",
                                                   [](TNorvComm& comm, std::uint8_t* next) {
                                                       comm.StopReading();
                                                       EXPECT_FALSE(comm.ReadState());
                                                       EXPECT_TRUE(comm.ReadComm(next, 2));
                                                   }},
                                           Abandon{"ReplacedByReadComm",
                                                   [](TNorvComm& comm, std::uint8_t* next) {
                                                       EXPECT_TRUE(comm.ReadComm(next, 2));
                                                   }}),
                         [](const ::testing::TestParamInfo<Abandon>& info) {
                             return std::string(info.param.how);
                         });

// Number of bytes a request stored: they are followed by a 0 and then the untouched fill.
int storedBytes(const std::uint8_t* buffer, std::uint8_t fill) {
    if (buffer[0] == fill) {
        return 0;
    }
    int n = 0;
    while (buffer[n + 1] != fill) {
        ++n;
    }
    return n;
}

TEST_F(CommRead, StoppingWhileBytesTrickleInLosesNoneAndLeavesStoppedBuffersAlone) {
    // The device paces its bytes, so most stops fall while the thread waits inside a read
    // whose byte then arrives for a request that is gone. Byte values stay below the fill
    // value, so the fill marks what was never written.
    constexpr int total = 300;
    constexpr std::uint8_t fill = 0xEE;
    const auto valueAt = [](int i) { return static_cast<std::uint8_t>(i % 200); };
    std::thread device([&] {
        for (int i = 0; i < total; ++i) {
            port.send(std::string(1, static_cast<char>(valueAt(i))));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::vector<std::uint8_t> received;
    std::array<std::uint8_t, 16> buffer;
    for (int round = 0; static_cast<int>(received.size()) < total && round < 2000; ++round) {
        buffer.fill(fill);
        ASSERT_TRUE(comm.ReadComm(buffer.data(), 8));
        // Varying pauses stop the request at different points of the stream.
        QThread::usleep(static_cast<unsigned long>(100 + 400 * (round % 4)));
        comm.StopReading();
        const std::array<std::uint8_t, 16> atStop = buffer;
        // Lets a completion hand-over through and the next byte arrive; the stopped buffer
        // must not change meanwhile.
        QCoreApplication::processEvents();
        QThread::usleep(600);
        EXPECT_EQ(buffer, atStop) << "round " << round;
        const int n = storedBytes(atStop.data(), fill);
        received.insert(received.end(), atStop.begin(), atStop.begin() + n);
    }
    device.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) {
        ASSERT_EQ(received[static_cast<std::size_t>(i)], valueAt(i)) << "byte " << i;
    }
}

}  // namespace
