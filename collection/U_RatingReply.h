#pragma once
// Reading the rating service's counter reply into the collection's items.

#include <QByteArray>
#include <QString>

class TVelkFileList;

// The picture id (computer identifier, "|", path) inside a reply's pictureName, which is
// the group, "/", and the picture id. Doubled backslashes become single ones first. A path
// on this system holds "/" itself, so the id starts after the last "/" that stands before
// the first "|" (the computer identifier holds neither); without a "|", after the last "/".
// Names made on Windows give the same id either way.
QString RatingPictureId(const QString& pictureName);

// Walks the "pictures" of a counter reply in order and stores the four counters of every
// element whose picture is in the list. A body that is not JSON, an element that is not an
// object, a missing name or a missing or non-integer counter ends the walk; the items
// updated before it keep their new values. Returns the number of items updated.
int ApplyRatingStats(TVelkFileList& files, const QByteArray& body);
