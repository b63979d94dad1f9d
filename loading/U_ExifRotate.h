#pragma once
// Turning a JPEG by its EXIF orientation alone: the compressed picture stays as it is, so
// a rotation loses no quality and can be undone by turning the other way.

#include <QString>

enum class TRotateResult {
  Ok,
  NoExif,      // not a JPEG, or its metadata cannot be read; nothing was written
  WriteFailed  // the file could not be replaced; it is unchanged
};

// The orientation after a quarter turn. A missing tag (0) counts as 1; values above 8 have
// no meaning the program knows and stay as they are.
int RotatedOrientation(int old, bool counterClockwise);

// Sets IFD0's Orientation of the JPEG at path to the turned value, adding the tag when the
// file has none, and tiff:Orientation of its XMP packet when the packet has one; nothing
// else of the file changes. The file is replaced as one step (its owner, permissions and
// attributes kept). error receives the reason for WriteFailed.
TRotateResult RotateJpegOrientation(const QString& path, bool counterClockwise, QString* error);
