#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Faces made as bitmaps for 96 dpi (Windows' Courier and MS Sans Serif) come in a few pixel sizes
// and do not scale: on a display scaled beyond 100 % their text stays small or turns blocky. The
// wizard's page text and the flasher's window name such faces, so above 100 % they are drawn in
// a scalable face of the same kind; at 100 % the named face stays as designed.

// What the font database knows of an installed face.
struct FaceFacts {
    // Drawn from outlines at any size (QFontDatabase::isSmoothlyScalable); a bitmap face that Qt
    // only enlarges does not count.
    bool smoothlyScalable = true;
    bool fixedPitch = false;
};

// The facts of a face by its family name; none when it is not installed. The system's answer is
// SystemFace; tests offer faces a system may not have.
using FaceLookup = std::function<std::optional<FaceFacts>(const QString& family)>;

std::optional<FaceFacts> SystemFace(const QString& family);

// The scalable faces to take instead of a bitmap face, in order, for each kind.
struct ScalableStandIns {
    QStringList fixedPitch;
    QStringList proportional;
};

// This system's: Courier New then its fixed font for fixed-pitch faces, Microsoft Sans Serif then
// its general font for the others.
ScalableStandIns SystemStandIns();

// The family to draw `family` in at `scaleFactor` (device pixels per logical pixel): `family`
// itself at 100 % and below, when it is smoothly scalable or not installed; otherwise the first
// stand-in of its kind (fixed pitch or not) that is installed and smoothly scalable, `family`
// when there is none.
QString ScalableFamily(const QString& family, double scaleFactor, const FaceLookup& lookup,
                       const ScalableStandIns& standIns);
