#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "NotifyEvent.h"

class TRead;
class SerialDevice;

enum class dataBits : std::uint8_t { DB5, DB6, DB7, DB8 };
enum class parity : std::uint8_t { prNone, prOdd, prEven };
enum class stopBits : std::uint8_t { SB1, SB1_5, SB2 };

// Serial port component of the in-house library. Owned by its QObject parent; all operations
// run on the main thread. Reads are armed with ReadComm and completed through OnDataReady,
// which the receive thread hands to the main thread. Writes are handed to a write thread while
// the main thread handles its events (see WriteComm).
class TNorvComm : public QObject {
    Q_OBJECT

public:
    // Codes left for GetLastError; a successful operation does not reset the code.
    enum ErrorCode : std::uint8_t {
        NoError = 0,
        AlreadyOpen = 1,        // OpenComm on an open port
        CannotOpen = 2,         // OpenComm: the device cannot be opened
        GetTimeoutsFailed = 3,  // OpenComm: reading the device's time-outs
        SetTimeoutsFailed = 4,  // OpenComm: setting the working time-outs
        GetLineFailed = 5,      // OpenComm: reading the line settings
        SetLineFailed = 6,      // OpenComm: writing the line settings (an unsupported rate)
        CloseNotOpen = 7,       // CloseComm on a closed port
        NotOpen = 8,            // WriteComm, ReadComm, FlushWriteBuffer, WaitForEndOfTransmission
        QueueSizesFailed = 9,   // OpenComm: setting the queue sizes
        CloseFailed = 10,       // CloseComm: closing the device (also shows the message box)
    };

    // A write that the device does not take fails after this constant plus, per byte, the time
    // of one character at the rate in force, rounded up to whole milliseconds (the form of the
    // system's write time-outs). Without a bound a device that stops taking bytes would hold
    // the main thread, and with it every timer, for ever.
    static constexpr std::uint32_t WriteTimeoutConstantMs = 2000;
    static std::uint32_t WriteTimeoutMultiplierMs(std::uint32_t baud);
    // The longest a write of `count` bytes at `baud` may take before it fails.
    static std::uint32_t WriteBoundMs(std::uint32_t baud, int count);

    explicit TNorvComm(QObject* owner = nullptr);
    ~TNorvComm() override;

    // Raised on the main thread when an armed read has received all its bytes.
    TNotifyEvent OnDataReady;
    // Raised only through OnTrans: the component itself never calls it, a caller that wants a
    // notification after its writes calls OnTrans.
    TNotifyEvent OnDataSended;

    QString PortNumber() const;
    // The name is checked and parsed here, once: OpenComm opens the port by the number kept.
    // True when the name was taken; a refused name changes nothing and sets no error.
    bool SetPortNumber(const QString& name);
    QString BaudRate() const;
    void SetBaudRate(const QString& rate);
    dataBits DataBits() const;
    void SetDataBits(dataBits value);
    parity Parity() const;
    void SetParity(parity value);
    stopBits StopBits() const;
    void SetStopBits(stopBits value);
    bool ReadState() { return GetReadState(); }
    bool LogState() const;
    void SetLogState(bool value);

    bool OpenComm();
    // Both let a write still in flight on the write thread end first (within its bound).
    bool CloseComm();
    void KillComm();
    // False when the port is closed (NotOpen), or when the device did not take all `count`
    // bytes within WriteBoundMs. Blocking for its caller; on the application's thread the write
    // thread writes while this one handles events (windows repaint and answer the window
    // system, timers and hand-overs run), with the user's input discarded. A write asked for by
    // an event handled meanwhile is refused (false, nothing written). Elsewhere, or without an
    // application object, it is a plain blocking write.
    bool WriteComm(const std::uint8_t* data, int count);
    bool FlushWriteBuffer();
    bool SetBreak();
    bool ClearBreak();
    bool EscapeComm(unsigned int function);
    // The last ErrorCode, which is then reset to NoError.
    std::uint8_t GetLastError();
    bool GetOpenState() const;
    std::uint8_t GetDirectNumber() const;
    // The system's code for the last failed open, read or write (errno, GetLastError), for a caller
    // that names the cause; 0 before any failure.
    int SystemError() const;

    // Arms a read of `count` bytes into `destination`, replacing any earlier one, and returns
    // at once; OnDataReady follows when all have arrived. Each received byte is followed by a
    // zero, so `destination` needs room for count + 1 bytes. False with nothing armed when the
    // port is closed (NotOpen), `destination` is null or `count` is below 1.
    bool ReadComm(std::uint8_t* destination, int count);
    // Disarms the read; bytes that arrive afterwards wait for the next one.
    void StopReading();
    // True while a read is armed.
    bool GetReadState();
    // Runs on the main thread for a completed read: logs it and raises OnDataReady.
    void DataReady();
    // Raises OnDataSended.
    void OnTrans();
    bool WaitForEndOfTransmission(int unused);

    // Bytes written to and read from the device since the component was made, every opening
    // together: what crossed the line, for a caller that accounts for its time.
    std::int64_t BytesSent() const;
    std::int64_t BytesReceived() const;

    // The receive thread, for tests that check it is kept across close and re-open.
    const TRead* receiveThread() const;

    // Shows a component message (text, caption) with only an OK button. The library needs no
    // widgets: a widget program installs a modal message box here; the default logs a warning.
    using TMessageBox = std::function<void(const QString& text, const QString& caption)>;
    static void SetMessageBox(TMessageBox show);

private:
    // Implementation state; see Norvcomm.cpp.
    struct Private;
    std::unique_ptr<Private> d;
};
