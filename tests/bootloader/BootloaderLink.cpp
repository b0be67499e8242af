#include "BootloaderLink.h"

#include <sstream>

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

std::vector<WireEvent> wireEvents(const DeviceSim& sim) {
    std::vector<WireEvent> events;
    for (const std::string& line : sim.transcript()) {
        std::istringstream in(line);
        long long ms = 0;
        WireEvent event;
        in >> ms >> event.dir >> event.bytes >> event.baud >> std::ws;
        std::getline(in, event.what);
        events.push_back(event);
    }
    return events;
}

std::vector<std::string> wire(const DeviceSim& sim, const std::string& dir,
                              const std::string& kind) {
    std::vector<std::string> found;
    for (const WireEvent& event : wireEvents(sim)) {
        if (event.dir == dir && event.what.rfind(kind, 0) == 0) {
            found.push_back(event.what);
        }
    }
    return found;
}
