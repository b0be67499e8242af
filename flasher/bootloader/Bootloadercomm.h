#pragma once

#include <QString>

#include <cstdint>

#include "FlasherHost.h"
#include "FrameCodec.h"

class QObject;
class TNorvComm;
class OneShotTimer;

// Port-state snapshot kept by the bootloader object.
struct CommStat {
    QString PortName;
    QString BaudText;
    bool Active = false;
    bool Flushing = false;
    bool TimedOut = false;
    bool DataArrived = false;
    bool TwoStage = false;
};

// The flasher's link to the device: opens the port, wakes and synchronises the resident
// bootloader, reads its information, erases and writes the flash. Runs on the GUI thread; every
// wait keeps the event loop turning.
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
    // Opens the port with the current settings, reports "%s active"/"%s not active" and takes
    // the settle read; shared by setPort and a baud-rate change on an open port.
    void openPort();
    // A start address this object will erase below and write to: 64 .. 0x10000, page aligned.
    bool bootStartValid() const;
    void flushInput();
    void sendDeviceCommand(std::uint8_t code);
    // Writes the first `length` bytes of the transmit buffer for a step whose read and timer are
    // armed. A write the device did not take ends the step at once: its answer cannot come.
    bool sendFrame(int length);
    void onTimeout();
    void onDataReady();
    bool waitForData();
    bool waitForFrame(int index);

    FlasherHost* Host;
    OneShotTimer* Timer;
    QObject* Owner;
    TNorvComm* Comm;
    CommStat Stat;
    std::uint8_t* TxBuffer = nullptr;
    int TxSize = 0;
    std::uint8_t* RxBuffer = nullptr;
    int RxSize = 0;
    std::uint8_t Crc8 = 0;
    FrameCodec Codec;
    TextTarget* StatusTarget = nullptr;
    std::uint16_t PageSize = 64;
    std::uint16_t PagesLeft = 0;
    std::int32_t EraseAddress = 0;
    bool BootloaderMode = false;
    // The component took the name last given to setPort.
    bool PortNamed = false;
};
