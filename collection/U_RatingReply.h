#pragma once
// Reading the rating service's counter reply into the collection's items: the reply is
// read on any thread, its counters applied on the user-interface thread.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class TVelkFileItem;
class TVelkFileList;

// The picture id (computer identifier, "|", path) inside a reply's pictureName, which is
// the group, "/", and the picture id. Doubled backslashes become single ones first. When
// the name starts with the group asked for (group, then "/"), the id is the rest: a path
// on this system holds "/" and may hold "|" in any folder or file name. Otherwise the id
// starts after the last "/" that stands before the first "|" (the computer identifier
// holds neither); without a "|", after the last "/". Names made on Windows give the same
// id either way.
QString RatingPictureId(const QString& pictureName, const QString& group = {});

// One element of a reply. Valid is false when one of its counters is missing or not a
// 32-bit integer: that ends the walk, but only at a picture of the list.
struct TRatingCounters {
  QString PictureId;
  bool Valid = false;
  int32_t VotesMe = 0;
  int32_t RatingMe = 0;
  int32_t VotesAll = 0;
  int32_t RatingAll = 0;
};

// The elements of a reply's "pictures" in order, up to the first that is not an object or
// has no name. A body that is not JSON gives none. Safe on any thread.
// group: the group the counters were asked for (see RatingPictureId).
std::vector<TRatingCounters> ParseRatingStats(const QByteArray& body, const QString& group = {});

// A picture's id at the rating service: the computer identifier, "|", its file name.
QString RatingPictureIdOf(const QString& computerId, const TVelkFileItem& item);

// Stores the counters of every element whose picture is in the list, each looked up once
// by its picture id (the same id first, else one that differs only in the case of ASCII
// letters). An invalid element of a picture of the list ends the walk; the items updated
// before it keep their new values. Returns the number of items updated.
int ApplyRatingCounters(TVelkFileList& files, const QString& computerId, const std::vector<TRatingCounters>& counters);

// Both of the above at once.
int ApplyRatingStats(TVelkFileList& files, const QString& computerId, const QByteArray& body,
                     const QString& group = {});
