#include "BridgeIdentity.h"

// The record keeps the bridge's fields empty on Windows.
BridgeIdentity bridgeIdentity(const QString&) {
    return {};
}
