#pragma once
// Edits of a JPEG's IPTC values where Photoshop-compatible programs keep them: the IPTC
// resource (0x0404) of the Photoshop image resources in the APP13 segment. Only that
// resource is rebuilt: the datasets not edited keep their bytes and their order, the other
// resources and every other segment stay as they were.

#include <QByteArray>
#include <QList>
#include <QString>

// A new value for the occurrence-th (from 0) dataset of this record and number, in the
// order the block holds them (keywords and other repeatable datasets occur many times).
struct TIptcEdit {
  int Record = 2;
  int DataSet = 0;
  int Occurrence = 0;
  QByteArray Value;
};

// The IPTC block (the IIM datasets) with the edits made. False with error when the block
// cannot be read or an edited dataset is not in it; block is then unchanged.
bool EditIptcBlock(QByteArray& block, const QList<TIptcEdit>& edits, QString* error);

// The JPEG with its IPTC resource edited. False with error, and the JPEG unchanged, when it
// has no such resource, keeps its resources in more than one segment, or the segment
// would grow beyond what a segment can hold.
bool EditJpegIptc(QByteArray& jpeg, const QList<TIptcEdit>& edits, QString* error);
