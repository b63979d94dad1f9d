#pragma once
// The XMP copies of the values the metadata dialog edits. A caption, keywords or a capture
// date live in EXIF or IPTC and again in the XMP packet; programs that reconcile the three
// (after the Metadata Working Group's rules, as exiftool's MWG module applies them) often
// take the XMP copy, so an edit that left it old would look lost to them. Only copies the
// packet already carries are changed, each in its place and form (see TXmpPatch).

#include "loading/U_ImageParams.h"
#include "loading/U_MetaEditRules.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One edited value of the dialog.
struct TEditedValue {
  TMetaType Type = TMetaType::Exif;
  int Field = -1;  // the EXIF field, or the dataset of the IPTC application record
  int Occurrence = 0;
  QString Old;  // the text before the edit: an IPTC keyword's copy is the list item holding it
  QString New;  // EXIF dates as EXIF stores them ("YYYY:MM:DD HH:MM:SS"), offsets "+02:00"
};

struct TXmpSync {
  QByteArray Packet;  // with its copies changed
  bool Changed = false;
  // Every edited IPTC value whose copy the packet carries had that copy changed: the XMP
  // then agrees with the IPTC as far as the edits go.
  bool IptcInSync = true;
};

// before holds the file's EXIF values as they were: the clock the edited dates read, and
// the offsets (the zone of a date whose offset the edits leave alone).
TXmpSync SyncXmpCopies(const QByteArray& packet, const QList<TEditedValue>& edits,
                       const TImageParams& before = TImageParams());
