#pragma once
// JPEG encoding on TurboJPEG, for pictures the program makes itself (uploads). The file
// carries no metadata: the picture is already upright and in sRGB.

#include <QByteArray>
#include <QImage>
#include <QString>

// picture as a baseline JPEG at quality (1 to 100, clamped), 4:2:0 as cameras write it.
// Empty, with the reason in error, when the picture is null or the encoder fails.
QByteArray CompressJpeg(const QImage& picture, int quality, QString* error);
