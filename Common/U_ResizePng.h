#pragma once
// Bilinear resampling of the small 8-bit interface pictures to a control's size.

#include <QImage>
#include <QString>

// Resamples an 8-bit RGB or RGBA picture bilinearly to width x height in place. Other
// formats are refused with "Only COLOR_RGBALPHA and COLOR_RGB formats are supported".
bool ResizePng(QImage& picture, int width, int height, QString* error = nullptr);
