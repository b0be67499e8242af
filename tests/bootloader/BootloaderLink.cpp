#include "BootloaderLink.h"

Link::Link() : Tx(TxBufferSize), Rx(RxBufferSize) {
    Boot.InfoList = &Host;
    Boot.setStatusTarget(&Host);
    Boot.setTxBuffer(Tx.data(), static_cast<int>(Tx.size()));
    Boot.setRxBuffer(Rx.data(), static_cast<int>(Rx.size()));
}

bool Link::open(const DeviceSim& sim) {
    Boot.setBaudRate(QStringLiteral("19200"));
    Boot.setPort(QString::fromStdString(sim.comName()));
    return Boot.getCommStat().Active;
}

bool Link::enterBootloader() {
    Boot.setBootloaderMode(true);
    Boot.setBaudRate(QStringLiteral("57600"));
    return Boot.establishBaudRate() && Boot.getBootloaderInfo();
}

std::vector<std::string> wire(const DeviceSim& sim, const std::string& dir,
                              const std::string& kind) {
    std::vector<std::string> found;
    for (const sim::TranscriptLine& line : sim.transcript()) {
        if (line.dir == dir && line.what().rfind(kind, 0) == 0) {
            found.push_back(line.what());
        }
    }
    return found;
}
