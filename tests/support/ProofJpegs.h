#pragma once
// JPEG files built to show the faults a metadata write can make: without EXIF, with a
// camera-like EXIF block in either byte order, with IFD0 rewritten once already, with a
// Canon maker note whose offsets count from the TIFF header, and with segments in an order
// cameras do not use.

#include "support/ImageFiles.h"

#include <QByteArray>

QByteArray PlainJpeg();
// The JPEG without its APP0 JFIF segment, which the encoder writes first.
QByteArray WithoutApp0(const QByteArray& jpeg);
QByteArray Segment(uchar marker, const QByteArray& payload);
// A camera-like TIFF block without a rating: IFD0, an Exif IFD, a GPS IFD and a thumbnail.
TTiffBuilder CameraTiff(bool little);
QByteArray CameraJpeg(bool little);
// Numbers in a TIFF block's byte order.
QByteArray Ordered(bool little, quint32 v, int width);
// The block as another program leaves it after moving IFD0 to the end to add a tag.
QByteArray WithIfd0RewrittenOnce(const QByteArray& tiff);
// A Canon maker note: a directory whose values lie outside it at offsets counted from the
// TIFF header, as Canon writes them.
QByteArray JpegWithMakerNote();
// IPTC (with a time of day without zone) before an ICC profile, an XMP packet and then the
// EXIF segment, a comment after.
QByteArray JpegWithSegmentsInUnusualOrder();
