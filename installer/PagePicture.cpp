/*
 * Turns a picture path into either an image or an error text, never both. The lower-cased suffix
 * alone picks the decoder, and each refusal returns early with a null image. Only bitmaps then
 * pass through the step that clears one colour.
 */
#include "PagePicture.h"

#include <QFileInfo>
#include <QImageReader>

namespace {

QByteArray formatForSuffix(const QString& suffix) {
    if (suffix == QLatin1String("bmp")) {
        return "bmp";
    }
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        return "jpeg";
    }
    if (suffix == QLatin1String("ico")) {
        return "ico";
    }
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff")) {
        return "tiff";
    }
    return {};
}

// A bitmap keeps no alpha; its bottom-left pixel names the colour that is left out.
QImage withBottomLeftTransparent(const QImage& bitmap) {
    // ARGB32 holds each pixel as one QRgb, which the scan line cast below relies on.
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    // Alpha is forced to opaque on both sides of the comparison, so only the colour counts:
    // 0x00FF00FF and 0xFFFF00FF match.
    const QRgb transparent = image.pixel(0, image.height() - 1) | 0xFF000000u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] | 0xFF000000u) == transparent) {
                line[x] = 0;
            }
        }
    }
    return image;
}

}  // namespace

PagePicture LoadPagePicture(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString shown = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    if (suffix == QLatin1String("wmf") || suffix == QLatin1String("emf")) {
        return {{}, QStringLiteral("Metafile pictures cannot be shown (%1)").arg(shown)};
    }
    const QByteArray format = formatForSuffix(suffix);
    if (format.isEmpty()) {
        return {{}, QStringLiteral("Unknown picture file extension (%1)").arg(shown)};
    }
    QImageReader reader(path, format);
    // With detection off the content cannot overrule the suffix: a PNG renamed to .jpg fails to
    // load.
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull()) {
        return {{}, QStringLiteral("Cannot load picture %1: %2").arg(path, reader.errorString())};
    }
    if (format == "bmp") {
        image = withBottomLeftTransparent(image);
    }
    return {image, {}};
}
