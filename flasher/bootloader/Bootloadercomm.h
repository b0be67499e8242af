#pragma once

#include <QString>

#include <cstdint>

#include "BootloaderSteps.h"
#include "FlasherHost.h"
#include "FrameCodec.h"

class QObject;
class TNorvComm;
class OneShotTimer;

// The line as the bootloader object set it up.
struct LineSettings {
    QString PortName;
    QString BaudText;
    bool Active = false;
};

// How the current wait ends and how data-ready events are taken meanwhile.
struct WaitFlags {
    bool Flushing = false;
    bool TimedOut = false;
    bool DataArrived = false;
    bool TwoStage = false;
};

// Port-state snapshot kept by the bootloader object: the line settings and the wait flags.
struct CommStat : LineSettings, WaitFlags {};

// The flasher's link to the device: opens the port, wakes and synchronises the resident
// bootloader, reads its information, erases and writes the flash. Runs on the GUI thread; every
// wait keeps the event loop turning. A step called from an event handled during one of its
// exchanges does not run: the port and the buffers belong to the exchange in flight (the bool
// steps return false, setPort and setBaudRate change nothing).
class NorvBootloader {
public:
    // The timer and the port component are created with `owner` as their parent; the owner
    // must outlive this object. The lent buffers must outlive it too: a read may be armed into
    // the receive buffer until the destructor stops it.
    NorvBootloader(QObject* owner, FlasherHost* host);
    ~NorvBootloader();
    NorvBootloader(const NorvBootloader&) = delete;
    NorvBootloader& operator=(const NorvBootloader&) = delete;

    LogList* InfoList = nullptr;

    void setTxBuffer(std::uint8_t* buffer, int size);
    void setRxBuffer(std::uint8_t* buffer, int size);
    void setStatusTarget(TextTarget* target);
    void setPort(const QString& name);
    void setBaudRate(const QString& rate);
    CommStat getCommStat() const;
    void setBootloaderMode(bool on);

    bool probeApplication();
    bool activateBootloader(bool resetByCommand);
    bool establishBaudRate();
    bool getBootloaderInfo();

    bool eraseFlash();
    bool writeFlash(std::uint8_t* image);
    bool eraseCommand(std::uint32_t address, std::uint8_t pages);
    bool writeCommand(std::uint32_t address, std::uint8_t blocks, const std::uint8_t* data);
    void remapResetVector(std::uint8_t* image);
    std::uint32_t findImageEnd(const std::uint8_t* image) const;

    void logLine(const QString& line);

    std::uint32_t BootStart = 0;
    TNorvComm* comm() const { return Comm; }

private:
    // When an exchange's request goes out, as each exchange of the protocol has it.
    enum class Sending {
        // Probe, reset and sync: the request goes out, then the read and the time-out are
        // armed. A write the port did not take shows as the time-out.
        First,
        // The information request: the time-out runs from before the request, the read is
        // armed after it.
        AfterTimer,
        // Erase and write: the read and the time-out are armed before the frame goes out, so
        // that the time-out covers its transmission.
        Last,
    };
    // One request and the wait for its answer.
    struct Exchange {
        // Bytes of the transmit buffer to send; 0 for a wait without a request.
        int length = 0;
        // Bytes read into the receive buffer from its start; 0 for a wait without a read.
        int answerBytes = 0;
        int timeoutMs = 0;
        Sending sending = Sending::First;
        // A device command's answer: its first two bytes, then the rest their length announces.
        bool twoStage = false;
    };
    enum class Outcome { Answered, TimedOut, NotSent };
    // Arms, sends and waits in the exchange's order. A request that cannot go out after its
    // time-out has started ends the exchange at once, with a log line: its answer cannot come.
    Outcome exchange(const Exchange& request);

    // Opens the port with the current settings, reports "%s active"/"%s not active" and takes
    // the settle read; shared by setPort and a baud-rate change on an open port.
    void openPort();
    void flushInput();
    // Sends the device command `code`; true when the application firmware answered it.
    bool sendDeviceCommand(std::uint8_t code);
    // The answer in the receive buffer ends with an ETX at `index` that no DLE escapes.
    bool answerEndsAt(int index) const;
    void onTimeout();
    void onDataReady();
    bool waitForData();

    FlasherHost* Host;
    OneShotTimer* Timer;
    TNorvComm* Comm;
    LineSettings Line;
    WaitFlags Wait;
    std::uint8_t* TxBuffer = nullptr;
    int TxSize = 0;
    std::uint8_t* RxBuffer = nullptr;
    int RxSize = 0;
    std::uint8_t Crc8 = 0;
    FrameCodec Codec;
    TextTarget* StatusTarget = nullptr;
    EraseWalk Erase;
    bool BootloaderMode = false;
    // The component took the name last given to setPort.
    bool PortNamed = false;
    // An exchange is sending or waiting.
    bool Exchanging = false;
};
