/*
 * Reorients a decoded picture by its EXIF orientation and pads its canvas on the left and top;
 * both replace the caller's QImage with a new image instead of editing its pixels in place.
 */
#include "loading/U_BitmapOps.h"

#include <QPainter>
#include <QTransform>

void ApplyExifOrientation(QImage& image, int orientation) {
  if (image.isNull()) return;
  switch (orientation) {
    case 2: image = image.mirrored(true, false); break;
    case 3: image = image.mirrored(true, true); break;
    case 4: image = image.mirrored(false, true); break;
    // Orientations 5 and 7 are the quarter turn of 6 followed by a mirror; 6 and 8 only turn.
    case 5: image = image.transformed(QTransform().rotate(90)).mirrored(true, false); break;
    case 6: image = image.transformed(QTransform().rotate(90)); break;
    case 7: image = image.transformed(QTransform().rotate(90)).mirrored(false, true); break;
    case 8: image = image.transformed(QTransform().rotate(270)); break;
    default: break;
  }
}

void EnlargeCanvas(QImage& image, int left, int top, QRgb fill) {
  if (image.isNull() || left < 0 || top < 0 || (left == 0 && top == 0)) return;
  QImage bigger(image.width() + left, image.height() + top,
                image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                        : QImage::Format_RGB32);
  bigger.fill(fill);
  QPainter p(&bigger);
  // Source mode copies transparent pixels as they are instead of blending them over fill.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(left, top, image);
  p.end();
  image = bigger;
}
