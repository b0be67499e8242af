#include "Datenrheie.h"

#include <QtGlobal>

#include <algorithm>

TDatenRheie::TDatenRheie(int capacity) : capacity_(std::clamp(capacity, 0, MaxPoints)) {
    points_.reserve(static_cast<std::size_t>(capacity_));
}

void TDatenRheie::addPoint(float x, float y) {
    if (count() == capacity_) {
        return;
    }
    points_.push_back(TDatenPunkt{label(x), label(y), y});
}

void TDatenRheie::clear() {
    points_.clear();
}

int TDatenRheie::count() const {
    return static_cast<int>(points_.size());
}

int TDatenRheie::capacity() const {
    return capacity_;
}

const TDatenPunkt& TDatenRheie::point(int index) const {
    Q_ASSERT(index >= 0 && !points_.empty());
    return points_[static_cast<std::size_t>(std::min(index, count() - 1))];
}

QString TDatenRheie::label(float value) {
    return QString::asprintf("%04.1f", static_cast<double>(value)).left(LabelLength);
}
