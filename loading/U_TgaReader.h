#pragma once
// Truevision TGA pictures: true-colour (15, 16, 24, 32 bits), grey (8 bits, 16 with alpha)
// and colour-mapped, raw or run-length encoded, in any of the four origins. Qt's own TGA
// plug-in reads no run-length encoded files, which is how GIMP and most programs write them.

#include <QImage>
#include <QString>
#include <cstddef>

struct TTgaInfo {
  int Width = 0;
  int Height = 0;
  int ImageType = 0;  // 1 colour-mapped, 2 true-colour, 3 grey; +8 run-length encoded
  int PixelDepth = 0;
};

bool ReadTgaHeader(const uchar* data, size_t size, TTgaInfo& info, QString* error);

// Decodes into Format_RGB32, or Format_ARGB32_Premultiplied when the file has alpha bits.
bool ReadTgaImage(const uchar* data, size_t size, QImage& image, QString* error);
