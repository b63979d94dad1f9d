#pragma once
// The metadata of a Canon CR3 file, read from the two TIFF structures in its CMT1 (main
// directory: make, model, orientation, dates, size) and CMT2 (exposure data) boxes.

#include "loading/U_ImageParams.h"

#include <QString>

class QIODevice;

// Opens the file for reading, reads its metadata into params and closes it. True when CMT1
// was found and read. Fields CMT2 leaves empty are taken from CMT1, and so are the larger
// sizes and an orientation other than 1; without a usable CMT2 params is what CMT1 gave.
bool ReadCr3Exif(const QString& filename, TImageParams& params);
// The same on an open stream, read from position 0.
bool ReadCr3Exif(QIODevice& stream, TImageParams& params);
