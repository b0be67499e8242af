#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

class TRead;
class SerialDevice;

enum class dataBits : std::uint8_t { DB5, DB6, DB7, DB8 };
enum class parity : std::uint8_t { prNone, prOdd, prEven };
enum class stopBits : std::uint8_t { SB1, SB1_5, SB2 };

// Notification event: receives the component that raised it.
using TNotifyEvent = std::function<void(QObject* Sender)>;

// Serial port component of the in-house library. Owned by its QObject parent; all operations
// run on the main thread. Reads are armed with ReadComm and completed through OnDataReady,
// which the receive thread hands to the main thread.
class TNorvComm : public QObject {
    Q_OBJECT

public:
    explicit TNorvComm(QObject* owner = nullptr);
    ~TNorvComm() override;

    TNotifyEvent OnDataReady;
    TNotifyEvent OnDataSended;

    QString PortNumber() const;
    void SetPortNumber(const QString& name);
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
    bool CloseComm();
    void KillComm();
    bool WriteComm(const std::uint8_t* data, int count);
    bool FlushWriteBuffer();
    bool SetBreak();
    bool ClearBreak();
    bool EscapeComm(unsigned int function);
    std::uint8_t GetLastError();
    bool GetOpenState() const;
    std::uint8_t GetDirectNumber() const;

    bool ReadComm(std::uint8_t* destination, int count);
    void StopReading();
    bool GetReadState();
    void DataReady();
    void OnTrans();
    bool WaitForEndOfTransmission(int unused);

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
