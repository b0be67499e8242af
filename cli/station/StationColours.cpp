/*
 * Gives each slot state a background with a text colour to suit it, near-black on the lighter ones
 * and white on the darker ones.
 */
#include "StationColours.h"

StateColours stateColours(SlotState state) {
    const QColor dark(0x15, 0x1B, 0x24);
    const QColor light(Qt::white);
    // Without a default a compiler can warn about a state that has no colour here.
    switch (state) {
        case SlotState::Waiting:
            return {QColor(0xD3, 0xD9, 0xE0), dark};
        case SlotState::Updating:
            return {QColor(0x00, 0x64, 0xA8), light};
        case SlotState::Ok:
            return {QColor(0x00, 0x79, 0x5A), light};
        case SlotState::Failed:
            return {QColor(0xB8, 0x3A, 0x00), light};
        case SlotState::DoneAlready:
            return {QColor(0x8F, 0xCF, 0xF2), dark};
        case SlotState::Unplugged:
            return {QColor(0xE6, 0x9F, 0x00), dark};
        case SlotState::Unusable:
            return {QColor(0xCC, 0x79, 0xA7), dark};
        case SlotState::Interrupted:
            return {QColor(0xF0, 0xE4, 0x42), dark};
    }
    return {QColor(Qt::white), dark};
}
