#pragma once
// Edits of a JPEG's IPTC values where Photoshop-compatible programs keep them: the IPTC
// resource (0x0404) of the Photoshop image resources in the APP13 segment. Only that
// resource is rebuilt: the datasets not edited keep their bytes and their order, the other
// resources and every other segment stay as they were. The one exception is the digest of
// the IPTC data (resource 0x0425), which tells readers whether the XMP copies of the
// values agree with the IPTC ones: it is brought up to date when it was and still is.

#include "loading/U_ImageParams.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A new value for the occurrence-th (from 0) dataset of this record and number, in the
// order the block holds them (keywords and other repeatable datasets occur many times).
// Occurrence -1 adds the dataset, after those of lower record and number.
struct TIptcEdit {
  int Record = 2;
  int DataSet = 0;
  int Occurrence = 0;
  QByteArray Value;
};

// The datasets of an IPTC block, in order; false when the block cannot be read.
bool ReadIptcBlock(const QByteArray& block, QList<TIptcRecord>& sets);
// The IPTC block (the IIM datasets) with the edits made. False with error when the block
// cannot be read or an edited dataset is not in it; block is then unchanged.
bool EditIptcBlock(QByteArray& block, const QList<TIptcEdit>& edits, QString* error);

// The data of the JPEG's IPTC resource; false with error when it has none, or keeps its
// resources in more than one segment.
bool FindJpegIptc(const QByteArray& jpeg, QByteArray& block, QString* error);
// The JPEG with its IPTC resource edited. False with error, and the JPEG unchanged, when it
// has no such resource, keeps its resources in more than one segment, or the segment
// would grow beyond what a segment can hold. xmpInSync: the XMP copies of the edited values
// were changed alike, so a digest that was current is made current again; otherwise it is
// left as it was, which tells readers to take the IPTC values over the XMP ones.
bool EditJpegIptc(QByteArray& jpeg, const QList<TIptcEdit>& edits, QString* error, bool xmpInSync = false);

// A new text for the occurrence-th dataset of the application record.
struct TIptcTextEdit {
  int DataSet = 0;
  int Occurrence = 0;
  QString Text;
};

// The texts written in the character set the block declares. A block without a UTF-8
// declaration keeps Latin-1 as long as every new text fits it, so that its other texts
// keep their bytes; a text with a character Latin-1 lacks makes the block UTF-8: the
// declaration is added and the other non-ASCII texts are carried over into UTF-8. A text
// longer than its dataset allows fails, as does anything EditJpegIptc refuses.
bool EditJpegIptcTexts(QByteArray& jpeg, const QList<TIptcTextEdit>& edits, bool xmpInSync, QString* error);
// Whether the datasets declare UTF-8.
bool IptcDeclaresUtf8(const QList<TIptcRecord>& sets);
