#include <gtest/gtest.h>

#include <QHash>

#include "ScalableFace.h"

namespace {

// A font database with Windows' bitmap faces and their scalable kin, and faces that must never be
// taken instead of them: one not installed, one of bitmaps, one of the other kind.
std::optional<FaceFacts> offered(const QString& family) {
    static const QHash<QString, FaceFacts> faces{
        {QStringLiteral("Courier"), {false, true}},
        {QStringLiteral("MS Sans Serif"), {false, false}},
        {QStringLiteral("Fixedsys"), {false, true}},
        {QStringLiteral("Courier New"), {true, true}},
        {QStringLiteral("Microsoft Sans Serif"), {true, false}},
        {QStringLiteral("Arial"), {true, false}},
        {QStringLiteral("Liberation Mono"), {true, true}},
    };
    const auto face = faces.find(family);
    return face == faces.end() ? std::nullopt : std::optional<FaceFacts>(*face);
}

const ScalableStandIns StandIns{{QStringLiteral("Absent Mono"), QStringLiteral("Fixedsys"),
                                 QStringLiteral("Arial"), QStringLiteral("Courier New")},
                                {QStringLiteral("Microsoft Sans Serif")}};

TEST(ScalableFamily, ABitmapFaceGivesWayToAScalableOneOfItsKindAboveOneHundredPercent) {
    const struct {
        const char* family;
        double scale;
        const char* drawnIn;
    } cases[] = {
        {"Courier", 1.0, "Courier"},
        {"Courier", 0.75, "Courier"},
        {"Courier", 1.25, "Courier New"},
        {"Courier", 1.5, "Courier New"},
        {"Courier", 2.0, "Courier New"},
        {"MS Sans Serif", 1.0, "MS Sans Serif"},
        {"MS Sans Serif", 1.5, "Microsoft Sans Serif"},
        {"MS Sans Serif", 2.0, "Microsoft Sans Serif"},
        // A face that scales, and one the system does not have, stay at every scale.
        {"Liberation Mono", 2.0, "Liberation Mono"},
        {"Arial", 1.5, "Arial"},
        {"Absent Mono", 2.0, "Absent Mono"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScalableFamily(QLatin1String(c.family), c.scale, offered, StandIns),
                  QLatin1String(c.drawnIn))
            << c.family << " at " << c.scale;
    }
}

TEST(ScalableFamily, TheNamedFaceStaysWhenNoStandInOfItsKindScales) {
    const ScalableStandIns none{{QStringLiteral("Fixedsys"), QStringLiteral("Arial")},
                                {QStringLiteral("Courier New")}};
    EXPECT_EQ(ScalableFamily(QStringLiteral("Courier"), 2.0, offered, none),
              QStringLiteral("Courier"));
    EXPECT_EQ(ScalableFamily(QStringLiteral("MS Sans Serif"), 2.0, offered, none),
              QStringLiteral("MS Sans Serif"));
}

}  // namespace
