#pragma once

#include <QImage>
#include <QString>

// A page's picture file as loaded for the background, or why it could not be.
struct PagePicture {
    QImage image;
    QString error;  // Empty when the picture loaded.
};

// Loads a picture by the kind its extension names: bitmap ("bmp"), JPEG ("jpg", "jpeg"), icon
// ("ico") or TIFF ("tif", "tiff"). A bitmap is transparent where it has the colour of its
// bottom-left pixel. Metafiles ("wmf", "emf") and other extensions are refused.
PagePicture LoadPagePicture(const QString& path);
