#pragma once
// Replaces a text inside a file or buffer in place, without reading it whole: used to carry
// an edited date into the XMP packet of a picture, where the packet must keep its length.

#include <QString>

class QIODevice;

// Flags of ReplaceInStream.
enum : int {
  rsReplaceAll = 1,   // every occurrence, not only the first
  rsIgnoreCase = 2,   // search compares ASCII letters without regard to case
};

// Looks for search (8-bit text; with wide, UTF-16LE of it) in chunks of 131 072 bytes from
// the start of stream and writes replace over each match. A match across two chunks is
// found; with only the first occurrence asked, the search ends after the first chunk.
// False when nothing was replaced, when there is no stream, when search is empty, or when
// the two texts differ in length (the stream's other bytes never move).
bool ReplaceInStream(QIODevice* stream, const QString& search, const QString& replace, bool wide,
                     int flags);

// The size of one chunk read by ReplaceInStream.
inline constexpr qint64 ReplaceChunkSize = 131072;
