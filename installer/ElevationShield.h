#pragma once

class QAbstractButton;

// Marks `button` with the system's elevation shield when pressing it may lead to a prompt for
// administrator rights: on Windows Vista and later while the wizard does not run elevated, and
// only where the style has a shield to show.
void ShowElevationShield(QAbstractButton* button);
