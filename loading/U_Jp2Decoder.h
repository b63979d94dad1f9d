#pragma once
// JPEG 2000 pictures (.jp2 boxed files and .j2k bare codestreams) through OpenJPEG, from a
// file held in memory. A size hint lowers the decoded resolution level where the codestream
// has one to spare.

#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <cstddef>

enum class TJp2Status { Ok, Failed, Aborted };

struct TJp2Info {
  bool Codestream = false;  // a bare .j2k codestream, not a .jp2 file
  int Width = 0;            // full resolution
  int Height = 0;
  int Components = 0;
};

// True when the data starts like a JPEG 2000 file or codestream.
bool IsJp2Data(const uchar* data, size_t size, bool* codestream = nullptr);

// Header only: size and components.
bool ReadJp2Header(const uchar* data, size_t size, TJp2Info& info, QString* error);

// Decodes into Format_RGB32, or Format_ARGB32_Premultiplied when the picture has alpha.
// OpenJPEG decodes a picture in one call: an abort request is seen before and after it.
TJp2Status DecodeJp2(const uchar* data, size_t size, QSize sizeHint, QImage& image,
                     TJp2Info* info, const std::atomic<bool>* abort, QString* error);
