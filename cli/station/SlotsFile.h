#pragma once

#include <QList>
#include <QString>

// A station's slots file: which USB socket is which slot, as the operator labels them on the
// bench. One "location = name" line per socket, "#" lines are comments:
//   # bench 2, left to right
//   1-1.1 = left 1
//   1-1.2 = left 2
// A location is what `tindra-cli ports` shows for a bridge's socket ("1-1.4" on Linux,
// "PCIROOT(0)#PCI(1400)#USBROOT(0)-2.4" on Windows), so a "#" within a line is part of it.
struct SlotName {
    QString location;
    QString name;
};

// Reads FILE's slots, in their order, into `named`. False with `error` naming the file, the line
// and what is wrong: a line that is not "location = name", an empty location or name, a location or
// a name given twice (the slots would disagree with the labels on the bench).
bool readSlotsFile(const QString& path, QList<SlotName>* named, QString* error);

// The same for the file's text, `path` naming it in the errors.
bool parseSlots(const QString& path, const QString& text, QList<SlotName>* named, QString* error);
