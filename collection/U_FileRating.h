#pragma once
// The personal star rating in a picture's files: where a rating is written (the sidecar
// when there is one; else a JPEG's own XMP packet and EXIF tags; else a new sidecar; and
// after that the side JPEG of a RAW file), and what the files say when it is read back.
// Every write changes only the rating's own bytes: the XMP packet in its segment and the
// EXIF tags through our byte-level editor; the file is replaced as one step.
//
// Threads: writes run on the user-interface thread; reads also on precacher threads. Both
// touch only the files and their arguments.

#include "collection/U_PictureMarks.h"

#include <QString>
#include <cstdint>

struct TImageParams;

// The files of one picture.
struct TRatingFiles {
  QString Picture;
  QString SideJpeg;  // the JPEG the folder scan paired with a RAW file; empty when none
  QString Sidecar() const;  // the picture's path with the extension ".xmp"
};

// What a write did.
struct TRatingWrite {
  bool Ok = false;
  bool Disabled = false;    // a JPEG without sidecar while writing into pictures is off
  bool ReadOnly = false;    // the picture refused as read-only
  bool HadSidecar = false;  // a sidecar existed when the write began
  QString Error;
  // The side JPEG, written after the picture's own write succeeded.
  bool SideJpegFailed = false;
  bool SideJpegReadOnly = false;
  QString SideJpegError;
};

// Writes the marks where the picture's rating belongs. writeRating allows writing into
// JPEG files themselves (the side JPEG included).
TRatingWrite SaveFileRating(const TRatingFiles& files, const TPictureMarks& marks, bool writeRating);

// The rating a JPEG without sidecar gets: its XMP packet's two rating properties, when it
// has a packet, and IFD0's Rating and RatingPercent (both left out for a rejected picture).
bool WriteJpegRating(const QString& file, int32_t stars, QString& error, bool& readOnly);

// What the picture's files give for its marks, current being the marks in memory: on a
// first load the first source that leaves a value other than 0 wins (the embedded value,
// the sidecar, the side JPEG); reload lets a known sidecar's value, or without one the
// embedded and the side JPEG's, replace it. io holds the picture's metadata when the caller
// read them already; knownSidecar says whether the sidecar was known before this read.
struct TRatingRead {
  TPictureMarks Marks;
  bool HasSidecar = false;
};
TRatingRead ReadFileRating(const TRatingFiles& files, const TPictureMarks& current, bool reload, bool knownSidecar,
                           const TImageParams* io);
