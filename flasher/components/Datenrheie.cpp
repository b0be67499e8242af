/*
 * Stores a bounded list of points whose label texts are formatted once, on adding, so that a
 * reader gets finished text.
 */
#include "Datenrheie.h"

#include <QtGlobal>

#include <algorithm>

TDatenRheie::TDatenRheie(int capacity) : Capacity(std::clamp(capacity, 0, MaxPoints)) {
    Points.reserve(static_cast<std::size_t>(Capacity));
}

void TDatenRheie::addPoint(float x, float y) {
    if (count() == Capacity) {
        return;
    }
    Points.push_back(TDatenPunkt{label(x), label(y), y});
}

void TDatenRheie::clear() {
    Points.clear();
}

int TDatenRheie::count() const {
    return static_cast<int>(Points.size());
}

int TDatenRheie::capacity() const {
    return Capacity;
}

const TDatenPunkt& TDatenRheie::point(int index) const {
    Q_ASSERT(index >= 0 && !Points.empty());
    // With 3 points, index 7 becomes min(7, 2) = 2.
    return Points[static_cast<std::size_t>(std::min(index, count() - 1))];
}

QString TDatenRheie::label(float value) {
    // The zero pads to four characters: 5 gives "05.0".
    return QString::asprintf("%04.1f", static_cast<double>(value)).left(LabelLength);
}
