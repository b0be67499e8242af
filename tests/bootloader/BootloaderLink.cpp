/*
 * Wires a recording host and an update run into one Link, brings a simulated device to the point
 * where single bootloader steps can be called, and filters its transcript by direction and prefix.
 */
#include "BootloaderLink.h"

#include "FirmwareImage.h"

// Boot and Rx are references into Run, so Run must be declared, and thereby constructed, before
// them.
Link::Link()
    : Run(&Owner, Host, &Host, &Host, [](std::uint8_t* image) { return LoadProgramImage(image); }),
      Boot(Run.bootloader()),
      Rx(Run.rxBuffer()) {}

bool Link::open(const DeviceSim& sim) {
    return Run.open(QString::fromStdString(sim.comName()));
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
