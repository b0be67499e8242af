/*
 * Picks the font family for a scaled display. ScalableFamily() learns about faces only through the
 * lookup it is given, so its choice can run without a font database; SystemFace() and
 * SystemStandIns() supply the real system's answers.
 */
#include "ScalableFace.h"

#include <QFontDatabase>

std::optional<FaceFacts> SystemFace(const QString& family) {
    if (!QFontDatabase::hasFamily(family)) {
        return std::nullopt;
    }
    return FaceFacts{QFontDatabase::isSmoothlyScalable(family),
                     QFontDatabase::isFixedPitch(family)};
}

ScalableStandIns SystemStandIns() {
    return {{QStringLiteral("Courier New"),
             QFontDatabase::systemFont(QFontDatabase::FixedFont).family()},
            {QStringLiteral("Microsoft Sans Serif"),
             QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()}};
}

QString ScalableFamily(const QString& family, double scaleFactor, const FaceLookup& lookup,
                       const ScalableStandIns& standIns) {
    if (scaleFactor <= 1.0) {
        return family;
    }
    const std::optional<FaceFacts> named = lookup(family);
    if (!named || named->smoothlyScalable) {
        return family;
    }
    for (const QString& standIn : named->fixedPitch ? standIns.fixedPitch : standIns.proportional) {
        const std::optional<FaceFacts> facts = lookup(standIn);
        // The pitch is checked again because a system font need not be of the kind its list stands
        // for; a mismatch would change the text's column widths.
        if (facts && facts->smoothlyScalable && facts->fixedPitch == named->fixedPitch) {
            return standIn;
        }
    }
    return family;
}
