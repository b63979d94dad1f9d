#pragma once
// The metadata an uploaded picture carries. The upload is a new file, shown to people the
// photographer shares it with, so it carries what they need and nothing else:
// - EXIF (a fresh block): the capture date (DateTimeOriginal, with SubSecTimeOriginal and
//   OffsetTimeOriginal when known), Artist and Copyright, Orientation 1 (the pixels are
//   upright), ColorSpace (sRGB, or uncalibrated beside a kept profile), the picture's size
//   and the format's fixed technical fields (resolution 72 dpi, version numbers);
// - GPS latitude and longitude only when the user allowed it: a shared picture should not
//   tell where someone lives;
// - XMP: dc:creator and dc:rights, which keep names and notices in any script;
// - the source's ICC profile only where its colours could not be brought to sRGB.
// Maker notes, serial numbers, owner names, lens and camera details, thumbnails, IPTC
// blocks, the original XMP packet and every other field of the original stay home.
//
// The values are taken where photo programs keep them, EXIF first (as the Metadata
// Working Group's rules have it), then the file's XMP packet, the XMP sidecar beside it,
// then IPTC.

#include "loading/U_ImageParams.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

struct TUploadMetadata {
  QString DateTimeOriginal;    // "YYYY:MM:DD HH:MM:SS"; empty when unknown
  QString SubSecTimeOriginal;  // digits
  QString OffsetTimeOriginal;  // "+02:00"
  QStringList Creators;
  QString Copyright;
  bool HasGps = false;
  double Latitude = 0;   // degrees, south negative
  double Longitude = 0;  // degrees, west negative
};

// The values of a picture whose metadata the decoder read into params; sidecarXmp is the
// content of its XMP sidecar, or empty.
TUploadMetadata UploadMetadataOf(const TImageParams& params, const QByteArray& sidecarXmp = {});

// The EXIF block (a TIFF structure, big-endian) of an upload of size pixels: withGps
// includes the location, srgb says the pixels are sRGB.
QByteArray UploadExifBlock(const TUploadMetadata& metadata, QSize size, bool withGps, bool srgb);
// The XMP packet with the creators and the copyright; empty when there is neither.
QByteArray UploadXmpPacket(const TUploadMetadata& metadata);

// Puts the metadata into jpeg, a JPEG fresh from the encoder (it has none of its own): the
// EXIF segment, the XMP segment and, when profile is not empty, the ICC profile. False
// leaves jpeg as it was.
bool AddUploadMetadata(QByteArray& jpeg, const TUploadMetadata& metadata, QSize size, bool withGps,
                       const QByteArray& profile);
