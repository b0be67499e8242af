#pragma once

#include <QColor>

#include "StationModel.h"

// Each state's colour, from a palette that stays distinct for the common kinds of colour
// blindness; the state is in words on it too. The text colour keeps the words readable on it.
struct StateColours {
    QColor background;
    QColor text;
};

StateColours stateColours(SlotState state);

// The kit's panel colour, as the wizard's pages have it.
inline const QColor StationPanelColour{0xE9, 0xEE, 0xF4};
