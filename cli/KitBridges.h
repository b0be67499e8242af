#pragma once

#include <QString>
#include <QStringList>

// The USB serial bridges the kit's devices carry, each as "vvvv:pppp" (the vendor and product
// id, four lower-case hex digits each).

// Those this tindra-cli was built for: the kit's description names them (KIT_BRIDGES).
QStringList BuiltInKitBridges();

// Adds the bridges of one --bridge value ("10c4:ea60", or several joined by commas) to
// `bridges`, in lower case, each once. Empty, or what is wrong with the value; nothing is added
// then.
QString AddKitBridges(const QString& value, QStringList& bridges);
