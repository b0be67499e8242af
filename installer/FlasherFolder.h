#pragma once

#include <QString>

#include "ResultFolder.h"

// Where the flasher runs and leaves its result file. The kit folder, as the wizard's own folder,
// unless this user cannot create and remove a file there (a kit unpacked under Program Files,
// onto a read-only share or into a folder the system's ransomware guard protects): then the
// flasher could not write its result and a successful update would read as no answer, so it runs
// in a folder of the user's own instead.
QString FlasherWorkFolder(const QString& kitFolder);

// True when a test file can be created and removed in `folder`.
bool CanCreateAndRemoveFiles(const QString& folder);
