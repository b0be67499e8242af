#pragma once

#include <QString>

// The USB bridge behind a COM port, as far as the system tells it; empty fields where it does
// not (a port without USB, a system that keeps it hidden).
struct BridgeIdentity {
    QString vendorId;   // four lower-case hex digits
    QString productId;  // four lower-case hex digits
    QString serial;
    QString location;  // bus location, e.g. "1-1.4"
};

// On Linux from sysfs (NORVCOMM_SYSFS_ROOT or /sys): the tty that has the port's COM name under
// the fixed ranges, and the USB device above it. Elsewhere empty.
BridgeIdentity bridgeIdentity(const QString& port);
