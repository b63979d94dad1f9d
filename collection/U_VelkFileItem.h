#pragma once
// One picture of the collection, as plain data: its path, the personal star rating, the
// community counters, and the facts the loader and the scan learned about it. It knows no
// collection: what depends on the collection (its place in the display order, its id at
// the rating service) the collection answers. The commands that change the rating live in
// session/U_RatingCommands.h.
//
// Threads: the user-interface thread owns the item. A precacher reading ratings writes the
// rating and the sidecar flag from its thread; those are atomics, single stores that the
// user-interface thread may read at any time.

#include "collection/U_PictureMarks.h"

#include <QString>
#include <atomic>
#include <cstdint>

struct TImageParams;

class TVelkFileItem {
public:
  QString Filename() const { return FFilename; }
  void SetFilename(const QString& v) { FFilename = v; }
  QString FileTitle() const;  // the name after the last path delimiter
  QString FileExt() const;    // with its dot, in its stored case; empty when none

  // Personal star rating: -1 rejected, 0 unrated, 1 to 5 stars.
  int32_t LocalRating() const { return FLocalRating.load(std::memory_order_relaxed); }
  // Stores the value; true when it differs from the one before (whoever changed it tells
  // the collection, which tells the window).
  bool SetLocalRating(int32_t value) {
    return FLocalRating.exchange(value, std::memory_order_relaxed) != value;
  }
  // The marks: the personal rating as one value.
  TPictureMarks Marks() const { return TPictureMarks::Stars(LocalRating()); }
  bool SetMarks(const TPictureMarks& marks) { return SetLocalRating(marks.Rating); }
  // The same, for a rating command that tells once its write has ended, and puts the old
  // marks back when it failed.
  void StoreMarks(const TPictureMarks& marks) { FLocalRating.store(marks.Rating, std::memory_order_relaxed); }

  // Community counters from the rating service.
  int32_t VotesMe() const { return FVotesMe; }
  int32_t VotesAll() const { return FVotesAll; }
  int32_t RatingMe() const { return FRatingMe; }
  int32_t RatingAll() const { return FRatingAll; }
  void SetCounters(int32_t votesMe, int32_t ratingMe, int32_t votesAll, int32_t ratingAll);

  // RatingMe when this user has voted on the picture, else LocalRating.
  int32_t EffectiveRating() const { return FVotesMe > 0 ? FRatingMe : LocalRating(); }
  // The community heart percentage, 0 to 100 whatever the counters hold.
  int32_t HeartValue() const;

  bool CannotLoad() const { return FCannotLoad; }
  void SetCannotLoad(bool v) { FCannotLoad = v; }
  bool AlreadyUploaded() const { return FAlreadyUploaded; }
  void SetAlreadyUploaded(bool v) { FAlreadyUploaded = v; }
  bool Upload() const { return FUpload; }
  void SetUpload(bool v) { FUpload = v; }
  // Where the upload put the picture; the collection's WebStorage says whether it counts.
  QString WebStorage() const { return fWebStorage; }
  void SetWebStorage(const QString& v) { fWebStorage = v; }
  bool HasSidecar() const { return fHasSidecar.load(std::memory_order_relaxed); }
  void SetHasSidecar(bool v) { fHasSidecar.store(v, std::memory_order_relaxed); }
  // The JPEG that the folder scan (or the catalog's opening) paired with a RAW file, in the
  // case it is spelt; empty when none. Set before any worker reads the item, then fixed.
  QString SideJpeg() const { return fSideJpeg; }
  void SetSideJpeg(const QString& v) { fSideJpeg = v; }
  bool HasSideJpeg() const { return !fSideJpeg.isEmpty(); }
  bool IsVisible() const { return fIsVisible; }
  void SetIsVisible(bool v) { fIsVisible = v; }

  // The EXIF summary lines of the photo's last load.
  QString ExifInfo1() const { return ExifInfo(1); }
  QString ExifInfo2() const { return ExifInfo(2); }
  QString ExifInfo3() const { return ExifInfo(3); }
  QString ExifInfo4() const { return ExifInfo(4); }
  QString ExifInfo(int line) const { return line >= 1 && line <= 4 ? FExifInfo[line - 1] : QString(); }
  void SetExifInfo(int line, const QString& v) {
    if (line >= 1 && line <= 4) FExifInfo[line - 1] = v;
  }

  // The EXIF date-time of IFD0 as days since 1899-12-30; 0 = not read yet.
  double RecordingDate() const { return FRecordingDate; }
  void SetRecordingDate(double v) { FRecordingDate = v; }
  // The last-write time (nanoseconds) of the file whose change last reloaded the rating.
  int64_t RatingAge() const { return FRatingAge; }
  void SetRatingAge(int64_t v) { FRatingAge = v; }

  QString FilenameForUpload() const;   // ".jpg" appended unless it is a JPEG already
  QString FileTitleForUpload() const;
  int32_t Index() const { return fIndex; }  // position in the collection

  // Reads the rating from the picture's files: its embedded XMP or EXIF (from io when the
  // caller has read the metadata already), its sidecar and, for a RAW file, its side JPEG.
  // reload lets the files' values replace the one in memory. Safe on a worker thread. True
  // when the rating changed.
  bool LoadFileRating(const TImageParams* io, bool reload);

private:
  friend class TVelkFileList;
  explicit TVelkFileItem(int32_t index) : fIndex(index) {}

  int32_t fIndex;
  QString FFilename;
  std::atomic<int32_t> FLocalRating{0};
  int32_t FVotesMe = 0;
  int32_t FVotesAll = 0;
  int32_t FRatingMe = 0;
  int32_t FRatingAll = 0;
  bool FCannotLoad = false;
  bool FAlreadyUploaded = false;
  bool FUpload = false;
  QString fWebStorage;
  std::atomic<bool> fHasSidecar{false};
  QString fSideJpeg;
  bool fIsVisible = false;
  QString FExifInfo[4];
  double FRecordingDate = 0;
  int64_t FRatingAge = 0;
};
