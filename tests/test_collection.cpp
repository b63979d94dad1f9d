/*
 * Tests for the picture collection (TVelkFileList, TVelkFileItem) and the rating client built on
 * it. The fixture fills a collection by hand and counts OnFileChanged signals, so tests can check
 * which operations notify and how often. The cases go through item values (heart value, upload
 * names, defaults), filtering and how it picks the current picture, navigation and its direction,
 * look-ups that fold only ASCII letters, star counts, sorting by name, file date, recording date
 * and capture time, and the rating service's group id, album name and user id checks.
 */
#include "Common/U_FileFacts.h"
#include "Common/U_Services.h"
#include "collection/U_VelkFileList.h"

#include "session/U_RatingClient.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <cstdint>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QImage>
#include <QTemporaryDir>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

namespace {

// Shared state for the collection tests: a scripted UI, a collection and a rating client reading
// that collection and its settings.
class Collection : public ::testing::Test {
protected:
  TScriptedUserInterface ui;
  TVelkFileList files;
  // Declared after files, which it reads; changes made through files.Settings() are what the
  // client sees, as NewItemDefaults shows.
  TRatingClient ratingClient{files, files.Settings(), &ui};
  int changes = 0;

  void SetUp() override {
    // "STUDIO" is the computer id that prefixes every img id and group id below.
    ratingClient.SetComputerId("STUDIO");
    // Tests reset changes to zero before a step to count exactly that step's notifications.
    QObject::connect(&files, &TVelkFileList::OnFileChanged, [this] { ++changes; });
  }

  TVelkFileItem* AddItem(const QString& name, int local = 0) {
    TVelkFileItem* item = files.Add();
    item->SetFilename(name);
    item->SetLocalRating(local);
    return item;
  }

  QStringList Names() const {
    QStringList names;
    // Walks the whole collection in stored order, whatever the filter hides.
    for (int i = 0; i < files.Count(); ++i) names << files.GetItem(i)->FileTitle();
    return names;
  }

  QStringList DisplayNames() const {
    QStringList names;
    for (int i = 0; i < files.DisplayCount(); ++i) {
      // With a filter active, display position i goes through GetFilteredItem; without one,
      // display and stored order coincide.
      TVelkFileItem* item = files.FilterActive() ? files.GetFilteredItem(i) : files.GetItem(i);
      names << item->FileTitle();
    }
    return names;
  }
};

// --- items

TEST_F(Collection, HeartValueRoundsHalvesToEvenAndStaysWithin0To100) {
  // The expected value is ratingAll/votesAll*50+50, rounded half to even and clamped: 3/4 gives
  // 87.5, shown as 88; 1/4 gives 62.5, shown as 62; 1/8 gives 56.25, shown as 56; 3/2 gives 125,
  // held at 100.
  struct Case { int votesAll, ratingAll, heart; } cases[] = {
      {0, 0, 50}, {0, 7, 50}, {-1, 3, 50},  // no votes: neutral whatever the sum
      {4, 3, 88}, {4, 1, 62}, {2, -2, 0}, {1, 1, 100}, {8, 1, 56},
      // Star ratings and re-ratings weigh more than one step: the share stops at the ends.
      {2, 3, 100}, {1, 5, 100}, {1, -5, 0},
      {1, 2000000000, 100}, {1, INT32_MAX, 100}, {1, INT32_MIN, 0}, {INT32_MAX, INT32_MIN, 0},
      {INT32_MAX, INT32_MAX, 100}, {INT32_MAX, 1, 50},
  };
  // One item serves every case; only the all-users counters vary, and the own counters stay 0.
  TVelkFileItem* item = AddItem("/p/a.jpg");
  for (const auto& c : cases) {
    item->SetCounters(0, 0, c.votesAll, c.ratingAll);
    EXPECT_EQ(item->HeartValue(), c.heart) << c.ratingAll << "/" << c.votesAll;
  }
}

TEST_F(Collection, UploadNamesAndIdentity) {
  // Names ending in .jpg or .jpeg in any case upload as they are; any other name, or one with no
  // extension, gets ".jpg" appended.
  struct Case { const char* name; const char* upload; } cases[] = {
      {"/p/a.NEF", "/p/a.NEF.jpg"}, {"/p/b.JPG", "/p/b.JPG"}, {"/p/x.jpeg", "/p/x.jpeg"},
      {"/p/x.JPEG", "/p/x.JPEG"},   {"/p/x.png", "/p/x.png.jpg"}, {"/p/noext", "/p/noext.jpg"},
      {"/p.d/noext", "/p.d/noext.jpg"},
  };
  for (const auto& c : cases) {
    TVelkFileItem* item = AddItem(c.name);
    EXPECT_EQ(item->FilenameForUpload(), c.upload);
    // The upload title is the upload name after its last slash.
    EXPECT_EQ(item->FileTitleForUpload(), QString(c.upload).section('/', -1));
  }
  TVelkFileItem* item = files.GetItem(0);
  // The img id is the computer id, a bar, and the full filename with its original case.
  EXPECT_EQ(ratingClient.ImgId(*item), "STUDIO|/p/a.NEF");
  EXPECT_EQ(item->FileTitle(), "a.NEF");
  EXPECT_EQ(item->FileExt(), ".NEF");
  // Item 5 is "/p/noext": no dot, no extension.
  EXPECT_EQ(files.GetItem(5)->FileExt(), "");
  EXPECT_EQ(files.GetItem(6)->FileExt(), "");  // a dot in the folder is no extension
}

TEST_F(Collection, NewItemDefaults) {
  TVelkFileItem* item = AddItem("/p/a.jpg");
  EXPECT_EQ(item->HeartValue(), 50);
  EXPECT_EQ(files.DisplayIndexOf(*item), 0);
  // The storage path is kept on the item but reported only once a service is chosen in the
  // settings.
  item->SetWebStorage("/Photos/a.jpg");
  EXPECT_EQ(ratingClient.WebStorage(*item), "");  // no service chosen
  files.Settings().Service = svDropbox;
  EXPECT_EQ(ratingClient.WebStorage(*item), "/Photos/a.jpg");
}

TEST_F(Collection, SetLocalRatingSaysWhetherItChanged) {
  TVelkFileItem* item = AddItem("/p/a.jpg", 3);
  EXPECT_FALSE(item->SetLocalRating(3));
  // SetLocalRating returns true only when the value differs from the one held.
  EXPECT_TRUE(item->SetLocalRating(-1));
  EXPECT_EQ(item->LocalRating(), -1);
  EXPECT_EQ(changes, 0);  // the item is plain data: whoever changed it tells the collection
}

// --- filter

TEST_F(Collection, StarFilterUsesTheEffectiveRating) {
  TVelkFileItem* voted = AddItem("/p/a.jpg", 0);
  // The counters are own votes, own rating, all votes, all ratings; with the condition left at its
  // default and threshold 3, effective ratings 3 and 4 pass and 2 does not.
  voted->SetCounters(2, 3, 2, 3);  // own votes: RatingMe counts, LocalRating does not
  AddItem("/p/b.jpg", 2);
  AddItem("/p/c.jpg", 4);
  TFilterVals f;
  f.bStar = true;
  f.iStar = 3;
  f.iHeart = 99;  // inactive criteria play no part
  files.ApplyFilter(f);
  EXPECT_EQ(DisplayNames(), QStringList({"a.jpg", "c.jpg"}));
  // A hidden item has display index -1; c.jpg, the second shown, has 1.
  EXPECT_EQ(files.DisplayIndexOf(*files.GetItem(1)), -1);
  EXPECT_EQ(files.DisplayIndexOf(*files.GetItem(2)), 1);
  EXPECT_FALSE(files.GetItem(1)->IsVisible());
  // One ApplyFilter raises one change, not one per item.
  EXPECT_EQ(changes, 1);
}

TEST_F(Collection, HeartFilterAndConditions) {
  TVelkFileItem* at55 = AddItem("/p/a.jpg");
  at55->SetCounters(0, 0, 10, 1);  // 1/10*50+50 = 55
  TVelkFileItem* at54 = AddItem("/p/b.jpg");
  // 2/25*50+50 = 54, one below the threshold.
  at54->SetCounters(0, 0, 25, 2);  // 54
  TFilterVals f;
  f.bHeart = true;
  f.iHeart = 55;
  // iStar without bStar has no effect; otherwise a.jpg, rated 0, would be filtered out.
  f.iStar = 5;
  files.ApplyFilter(f);
  EXPECT_EQ(DisplayNames(), QStringList({"a.jpg"}));

  struct Case { TRateCondition c; int threshold, value; bool pass; } cases[] = {
      {cdLargerEqual, 3, 3, true}, {cdLargerEqual, 3, 2, false}, {cdSmallerEqual, 3, 3, true},
      {cdSmallerEqual, 3, 4, false}, {cdEqual, -1, -1, true}, {cdEqual, 0, -1, false},
      {cdLarger, 3, 3, false}, {cdLarger, 3, 4, true}, {cdSmaller, 0, -1, true},
      {cdSmaller, 0, 0, false},
  };
  // The arguments are: criterion active, condition, threshold, value.
  for (const auto& c : cases) EXPECT_EQ(MatchesCondition(true, c.c, c.threshold, c.value), c.pass);
  // An inactive criterion passes any value.
  EXPECT_TRUE(MatchesCondition(false, cdEqual, 1, 2));
}

TEST_F(Collection, FilterThatNobodyPassesStillNotifies) {
  AddItem("/p/a.jpg", 1);
  TFilterVals f;
  f.bVotes = true;
  f.iVotes = 1;
  // The only item has no votes, so a minimum of one vote hides it.
  files.ApplyFilter(f);
  EXPECT_EQ(files.DisplayCount(), 0);
  // With nothing shown there is no current picture and no move forward.
  EXPECT_EQ(files.CurrentFile(), nullptr);
  EXPECT_FALSE(files.NextFile());
  EXPECT_EQ(changes, 1);
}

TEST_F(Collection, ResetFilter) {
  AddItem("/p/a.jpg", 1);
  AddItem("/p/b.jpg", 5);
  files.ResetFilter();
  EXPECT_EQ(changes, 0);  // nothing to reset, nothing raised

  TFilterVals f;
  f.bStar = true;
  f.iStar = 5;
  files.ApplyFilter(f);
  // After the filter, b.jpg is current as the only picture shown.
  ASSERT_EQ(files.CurrentFile()->FileTitle(), "b.jpg");
  changes = 0;
  files.ResetFilter();
  EXPECT_FALSE(files.FilterActive());
  EXPECT_EQ(files.DisplayCount(), 2);
  // The picture shown stays current, at its place in the whole collection.
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "b.jpg");
  // The index is now b.jpg's place among both pictures, not its place in the filtered list.
  EXPECT_EQ(files.CurrentIndex(), 1);
  EXPECT_EQ(changes, 1);
  // A filter that left nothing to show gives the first picture back.
  f.iStar = 4;
  f.Condition = cdEqual;
  files.ApplyFilter(f);
  ASSERT_EQ(files.CurrentFile(), nullptr);
  files.ResetFilter();
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "a.jpg");
}

TEST_F(Collection, RefillWhileFilteredAppliesTheFilterToTheNewItems) {
  AddItem("/p/a.jpg", 5);
  AddItem("/p/b.jpg", 1);
  TFilterVals f;
  f.bStar = true;
  f.iStar = 5;
  files.ApplyFilter(f);
  ASSERT_EQ(files.DisplayCount(), 1);

  // Clearing keeps the filter; only the items go.
  files.Clear();
  EXPECT_EQ(files.DisplayCount(), 0);
  EXPECT_EQ(files.CurrentFile(), nullptr);  // no removed item is ever presented
  AddItem("/q/z.jpg", 5);
  AddItem("/q/y.jpg", 0);
  AddItem("/q/x.jpg", 5);
  files.Sort();
  // The items are sorted to x, y, z before Init; Init applies the kept filter, which hides y
  // (rating 0) and makes the first shown picture current.
  files.Init("/q");
  EXPECT_TRUE(files.FilterActive());
  EXPECT_EQ(DisplayNames(), QStringList({"x.jpg", "z.jpg"}));
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "x.jpg");
}

// --- navigation

TEST_F(Collection, NavigationTable) {
  // A new collection starts with the first item current.
  for (const char* n : {"/p/0.jpg", "/p/1.jpg", "/p/2.jpg"}) AddItem(n);
  EXPECT_FALSE(files.PrevFile());
  EXPECT_TRUE(files.NextFile());
  EXPECT_EQ(files.CurrentIndex(), 1);
  // Direction is 1 after a forward move and -1 after a backward one; LastFile sets -1 and
  // FirstFile sets 1.
  EXPECT_EQ(files.Direction(), 1);
  EXPECT_TRUE(files.PrevFile());
  EXPECT_EQ(files.Direction(), -1);
  EXPECT_TRUE(files.LastFile());
  EXPECT_EQ(files.CurrentIndex(), 2);
  EXPECT_EQ(files.Direction(), -1);
  EXPECT_TRUE(files.FirstFile());
  EXPECT_EQ(files.Direction(), 1);
  EXPECT_TRUE(files.LastFile());
  changes = 0;
  // No wrap-around; a refused move changes nothing, the direction included.
  EXPECT_FALSE(files.NextFile());
  EXPECT_EQ(files.Direction(), -1);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(files.SelectIndex(1));
  EXPECT_EQ(files.Direction(), -1);  // selecting keeps the direction
  // An out-of-range index is refused, like 3 here with only three items.
  EXPECT_FALSE(files.SelectIndex(3));
  EXPECT_FALSE(files.SelectIndex(-1));
  // Of the moves since the reset, only SelectIndex(1) notified.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(files.GetItem(3), nullptr);
  EXPECT_EQ(files.GetItem(-1), nullptr);
  // With no filter active, the filtered list is empty.
  EXPECT_EQ(files.GetFilteredItem(0), nullptr);
}

TEST_F(Collection, AssumedNextFileFollowsDirectionAndFilter) {
  // Ten items, of which 2, 5 and 9 have five stars.
  for (int i = 0; i < 10; ++i) AddItem(QString("/p/%1.jpg").arg(i), (i == 2 || i == 5 || i == 9) ? 5 : 0);
  files.SelectIndex(1);
  files.PrevFile();  // index 0, backwards
  // AssumedNextFile(n) looks n steps ahead in the current direction; from index 0 going backwards
  // there is nothing.
  EXPECT_EQ(files.AssumedNextFile(1), nullptr);
  files.NextFile();
  files.NextFile();
  // Forward twice to 2, then back to 1: the direction is backwards, so one step ahead is 0.jpg.
  files.PrevFile();  // index 1, backwards
  ASSERT_NE(files.AssumedNextFile(1), nullptr);
  EXPECT_EQ(files.AssumedNextFile(1)->FileTitle(), "0.jpg");

  TFilterVals f;
  f.bStar = true;
  f.iStar = 5;
  files.ApplyFilter(f);
  // FirstFile makes 2.jpg current and the direction forward; among shown pictures, steps 1 and 2
  // reach 5.jpg and 9.jpg and step 3 runs past the end.
  files.FirstFile();
  ASSERT_NE(files.AssumedNextFile(1), nullptr);
  EXPECT_EQ(files.AssumedNextFile(1)->FileTitle(), "5.jpg");
  EXPECT_EQ(files.AssumedNextFile(2)->FileTitle(), "9.jpg");
  EXPECT_EQ(files.AssumedNextFile(3), nullptr);
}

TEST_F(Collection, SelectShowsTheItemInDisplayOrder) {
  AddItem("/p/a.jpg", 0);
  AddItem("/p/b.jpg", 5);
  AddItem("/p/c.jpg", 5);
  TFilterVals f;
  f.bStar = true;
  f.iStar = 5;
  files.ApplyFilter(f);
  changes = 0;
  // The item is given by reference from the whole collection; making it current raises no change
  // here.
  files.SelectItem(*files.GetItem(2));
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "c.jpg");
  EXPECT_EQ(changes, 0);
}

// --- look-ups and counts

TEST_F(Collection, FindByFilenameAndImgId) {
  TVelkFileItem* nef = AddItem("/P/a.nef");
  AddItem("/P/b.JPG");
  // Matching ignores the case of ASCII letters in both folder and name.
  EXPECT_EQ(files.FindByFilename("/p/B.jpg", false), files.GetItem(1));
  // With true, the search is for a sidecar: the XMP name matches an item only once that item is
  // marked as having one.
  EXPECT_EQ(files.FindByFilename("/p/A.XMP", true), nullptr);  // no sidecar known yet
  nef->SetHasSidecar(true);
  EXPECT_EQ(files.FindByFilename("/p/A.XMP", true), nef);
  EXPECT_EQ(files.FindByFilename("/p/A.XMP", false), nullptr);
  // The computer id and path compare without ASCII case; a different computer id never matches.
  EXPECT_EQ(ratingClient.FindByImgId("studio|/p/a.NEF"), nef);
  EXPECT_EQ(ratingClient.FindByImgId("OTHER|/P/a.nef"), nullptr);
  // Only ASCII letters fold: a non-ASCII letter must match exactly.
  AddItem(QString::fromUtf8("/P/Été.jpg"));
  // "É" and "é" differ, so this finds nothing, while the same letters differing only in the ASCII
  // extension case match.
  EXPECT_EQ(files.FindByFilename(QString::fromUtf8("/p/été.jpg"), false), nullptr);
  EXPECT_EQ(files.FindByFilename(QString::fromUtf8("/p/Été.JPG"), false), files.GetItem(2));
}

TEST_F(Collection, CountRatingsIgnoresTheFilter) {
  const int ratings[] = {-1, 0, 1, 2, 3, 4, 5, 5};
  for (int i = 0; i < 8; ++i) AddItem(QString("/p/%1.jpg").arg(i), ratings[i]);
  // One own vote of 4 makes item 0 count as four stars, so no rejected picture is left.
  files.GetItem(0)->SetCounters(1, 4, 1, 4);  // own vote overrides the rejected mark
  TFilterVals f;
  f.bStar = true;
  f.iStar = 5;
  files.ApplyFilter(f);
  TStarCounts s;
  // The preset 99 shows that CountRatings sets each count rather than adding to it.
  s.Star3 = 99;
  files.CountRatings(s);
  // The five-star filter hides six items, yet every item is counted: 0 (item 1), 1, 2, 3, then two
  // of 4 and two of 5.
  EXPECT_EQ(s.Star0, 1);
  EXPECT_EQ(s.Star1, 1);
  EXPECT_EQ(s.Star2, 1);
  EXPECT_EQ(s.Star3, 1);
  EXPECT_EQ(s.Star4, 2);
  EXPECT_EQ(s.Star5, 2);
}

// --- sorting

TEST_F(Collection, SortByNameIsNaturalBothWays) {
  // Natural order ignoring case: 1 before 2 before 10, whatever the letters' case.
  for (const char* n : {"/p/img10.jpg", "/p/img2.jpg", "/p/IMG1.jpg"}) AddItem(n);
  files.Sort();
  EXPECT_EQ(Names(), QStringList({"IMG1.jpg", "img2.jpg", "img10.jpg"}));
  // Sort renumbers each item's Index and makes the first item current.
  EXPECT_EQ(files.GetItem(2)->Index(), 2);
  EXPECT_EQ(files.CurrentIndex(), 0);
  files.Settings().SortOrder = soDescending;
  files.Sort();
  EXPECT_EQ(Names(), QStringList({"img10.jpg", "img2.jpg", "IMG1.jpg"}));
}

TEST_F(Collection, SortByFileDateKeepsTiesInAscendingNameOrder) {
  QTemporaryDir dir;
  // Times on even seconds survive file systems that store only two-second steps.
  const qint64 t = 1700000000;  // whole two-second steps
  const struct { const char* name; qint64 time; } made[] = {
      {"c.jpg", t}, {"a.jpg", t}, {"late.jpg", t + 10}, {"b.jpg", t}, {"early.jpg", t - 10}};
  for (const auto& m : made) {
    const QString path = WriteFile(dir, m.name);
    ASSERT_TRUE(SetFileTime(path, m.time));
    AddItem(path);
  }
  // vanished.jpg has no file, so its date counts as -1 and sorts first ascending, last descending.
  AddItem(dir.filePath("vanished.jpg"));  // a missing file counts as -1: oldest of all
  files.Settings().SortBy = sbFileDate;
  files.Sort();
  EXPECT_EQ(Names(), QStringList({"vanished.jpg", "early.jpg", "a.jpg", "b.jpg", "c.jpg", "late.jpg"}));
  files.Settings().SortOrder = soDescending;
  files.Sort();
  EXPECT_EQ(Names(), QStringList({"late.jpg", "a.jpg", "b.jpg", "c.jpg", "early.jpg", "vanished.jpg"}));
}

TEST_F(Collection, FileAgeIsTheDosStampOfLocalTime) {
  QTemporaryDir dir;
  const QString path = WriteFile(dir, "a.jpg");
  // DOS stamps hold seconds halved, so 11 s is stored as 5.
  const QDateTime when(QDate(2024, 1, 31), QTime(13, 45, 11));  // odd seconds round down
  ASSERT_TRUE(SetFileTime(path, when.toSecsSinceEpoch()));
  // Bits from 25 up hold the years since 1980, then month at 21, day at 16, hour at 11, minute at
  // 5 and half-seconds at the bottom.
  const int32_t expected = ((2024 - 1980) << 25) | (1 << 21) | (31 << 16) | (13 << 11) | (45 << 5) | 5;
  EXPECT_EQ(FileAge(path), expected);
  ASSERT_TRUE(SetFileTime(path, QDateTime(QDate(1975, 6, 1), QTime(0, 0)).toSecsSinceEpoch()));
  // A date before 1980 cannot be stamped and gives -1, as does a missing file.
  EXPECT_EQ(FileAge(path), -1);
  EXPECT_EQ(FileAge(dir.filePath("missing")), -1);
}

// Writes an 8x8 grey JPEG and, when dateTime is given, sets its IFD0 DateTime through Exiv2.
QString WriteJpegWithDate(const QTemporaryDir& dir, const QString& name, const char* dateTime) {
  const QString path = dir.filePath(name);
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::gray);
  img.save(path, "JPEG");
  if (dateTime) {
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    image->exifData()["Exif.Image.DateTime"] = std::string(dateTime);
    image->writeMetadata();
  }
  return path;
}

TEST_F(Collection, SortByRecordingDateCachesTheDate) {
  QTemporaryDir dir;
  AddItem(WriteJpegWithDate(dir, "b.jpg", "2021:05:01 10:00:00"));
  AddItem(WriteJpegWithDate(dir, "a.jpg", "2021:05:01 10:00:00"));
  AddItem(WriteJpegWithDate(dir, "c.jpg", "2020:01:01 00:00:00"));
  AddItem(WriteJpegWithDate(dir, "nodate.jpg", nullptr));
  files.Settings().SortBy = sbRecordingDate;
  files.Sort();
  // nodate.jpg has date 0 and comes first; a.jpg and b.jpg share a date and fall back to name
  // order.
  EXPECT_EQ(Names(), QStringList({"nodate.jpg", "c.jpg", "a.jpg", "b.jpg"}));
  EXPECT_DOUBLE_EQ(files.GetItem(1)->RecordingDate(), 43831.0);  // 2020-01-01
  // The date counts days with the time of day as a fraction: 10:00 adds 10/24.
  EXPECT_NEAR(files.GetItem(2)->RecordingDate(), 44317.0 + 10.0 / 24, 1e-9);

  // The cached date wins over the file from then on.
  files.GetItem(2)->SetRecordingDate(1.0);
  files.Settings().SortOrder = soDescending;
  files.Sort();
  EXPECT_EQ(Names(), QStringList({"b.jpg", "c.jpg", "a.jpg", "nodate.jpg"}));
}

// A JPEG with the shutter's moment (and its sub-seconds) and, to be ignored, an editor's
// date-time in IFD0; none of them when original is null.
QString WriteJpegTaken(const QTemporaryDir& dir, const QString& name, const char* original,
                       const char* subSeconds = nullptr) {
  // The IFD0 date of 1999 is the editor's date to be ignored; it is written only when an original
  // date is.
  const QString path = WriteJpegWithDate(dir, name, original ? "1999:01:01 00:00:00" : nullptr);
  if (original) {
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    image->exifData()["Exif.Photo.DateTimeOriginal"] = std::string(original);
    if (subSeconds) image->exifData()["Exif.Photo.SubSecTimeOriginal"] = std::string(subSeconds);
    image->writeMetadata();
  }
  return path;
}

TEST_F(Collection, SortByCaptureTimeUsesTheShutterMomentElseTheFileDate) {
  QTemporaryDir dir;
  AddItem(WriteJpegTaken(dir, "b.jpg", "2021:05:01 10:00:00"));
  AddItem(WriteJpegTaken(dir, "a.jpg", "2021:05:01 10:00:00"));
  // One second of a burst: the sub-seconds order it, against the names.
  AddItem(WriteJpegTaken(dir, "burst_a.jpg", "2021:05:01 09:00:00", "50"));
  AddItem(WriteJpegTaken(dir, "burst_b.jpg", "2021:05:01 09:00:00", "07"));
  const QString plain = WriteJpegTaken(dir, "noexif.jpg", nullptr);
  // The file date, 09:30, places noexif.jpg between the 09:00 burst and the 10:00 pictures.
  ASSERT_TRUE(SetFileTime(plain, QDateTime(QDate(2021, 5, 1), QTime(9, 30)).toSecsSinceEpoch()));
  AddItem(plain);
  files.Settings().SortBy = sbCaptureTime;
  files.Sort();
  EXPECT_EQ(Names(), QStringList({"burst_b.jpg", "burst_a.jpg", "noexif.jpg", "a.jpg", "b.jpg"}));
  EXPECT_EQ(files.CurrentIndex(), 0);
  // Equal times keep ascending name order in both directions.
  files.Settings().SortOrder = soDescending;
  files.Sort();
  // Descending reverses the times but not the tie order: a.jpg still precedes b.jpg.
  EXPECT_EQ(Names(), QStringList({"a.jpg", "b.jpg", "noexif.jpg", "burst_a.jpg", "burst_b.jpg"}));
  // Sorting by capture time leaves RecordingDate at 0.
  for (int i = 0; i < files.Count(); ++i) EXPECT_EQ(files.GetItem(i)->RecordingDate(), 0) << "nothing cached";
}

// Camera files of many makes, in the order exiftool gives their DateTimeOriginal; the one
// without any EXIF falls between them by its file date.
TEST_F(Collection, SortByCaptureTimeOfCameraFiles) {
  // The camera files come from a fixtures folder; without it the test is skipped.
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QTemporaryDir dir;
  const char* const fixtures[] = {"cr3/Canon-R6-pruned.CR3", "jpeg/IMG_5910.jpg",  "dng/canon_eos_6d.dng",
                                  "raf/FujiFilm.raf",        "jpeg/DSCN0010.jpg",  "cr3/CanonRaw.cr3",
                                  "rw2/Panasonic.rw2",       "jpeg/Landscape_8.jpg"};
  for (const char* fixture : fixtures) {
    const QString to = dir.filePath(QFileInfo(fixture).fileName());
    ASSERT_TRUE(QFile::copy(FixturesDir() + "/" + fixture, to)) << fixture;
    // Every copy gets the same file date, which decides only for the file without EXIF.
    ASSERT_TRUE(SetFileTime(to, QDateTime(QDate(2010, 1, 1), QTime(12, 0)).toSecsSinceEpoch()));
    AddItem(to);
  }
  files.Settings().SortBy = sbCaptureTime;
  files.Sort();
  const QStringList expected{"FujiFilm.raf",   "Panasonic.rw2",    "DSCN0010.jpg",
                             "Landscape_8.jpg", "IMG_5910.jpg",    "CanonRaw.cr3",
                             "canon_eos_6d.dng", "Canon-R6-pruned.CR3"};
  EXPECT_EQ(Names(), expected) << Names().join(' ').toStdString();

  // The same order from exiftool, where it is installed.
  if (QStandardPaths::findExecutable("exiftool").isEmpty()) return;
  QProcess tool;
  // -T gives one tab-separated line per file with name, DateTimeOriginal and SubSecTimeOriginal,
  // "-" standing for a missing tag.
  QStringList arguments{"-q", "-q", "-T", "-FileName", "-DateTimeOriginal", "-SubSecTimeOriginal"};
  for (const QString& name : expected) arguments << dir.filePath(name);
  tool.start("exiftool", arguments);
  ASSERT_TRUE(tool.waitForFinished(30000));
  QStringList keys;  // "yyyy:MM:dd HH:mm:ss.ss" (the file date for none), then the name
  for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split('\t');
    ASSERT_EQ(f.size(), 3) << line.toStdString();
    // The key is the first 19 characters of the date, a dot, the sub-seconds (0 if none) and the
    // name; sorting the keys as strings gives the expected order.
    const QString when = f[1] == "-" ? QString("2010:01:01 12:00:00") : f[1].left(19);
    keys << when + "." + (f[2] == "-" ? QString("0") : f[2]) + " " + f[0];
  }
  keys.sort();
  // The name is what follows the second space, after the date and the time.
  for (QString& key : keys) key = key.section(' ', 2);
  EXPECT_EQ(keys, expected) << keys.join(' ').toStdString();
}

// --- rating-service identity

TEST_F(Collection, GroupIdAndAlbumName) {
  // The group id is the computer id, a slash, and the folder with backslashes turned to slashes,
  // the drive colon dropped and one trailing slash.
  EXPECT_EQ(ratingClient.GenerateGroupId("/home/ann/Photos"), "STUDIO//home/ann/Photos/");
  EXPECT_EQ(ratingClient.GenerateGroupId("/home/ann/Photos/"), "STUDIO//home/ann/Photos/");
  EXPECT_EQ(ratingClient.GenerateGroupId("C:\\Photos\\2020"), "STUDIO/C/Photos/2020/");
  EXPECT_EQ(ratingClient.GenerateGroupId("D:\\Cat\\Main.lrcat"), "STUDIO/D/Cat/Main.lrcat/");
  EXPECT_EQ(ratingClient.GenerateGroupId("\\\\srv\\share\\x"), "STUDIO///srv/share/x/");
  EXPECT_EQ(ratingClient.GenerateGroupId("C:\\"), "STUDIO/C/");

  AddItem("/home/ann/Photos/a.jpg");
  // The album name is the folder's last part; for the root "/" it falls back to "_" and today's
  // date.
  files.Init("/home/ann/Photos/");
  EXPECT_EQ(ratingClient.AlbumName(), "Photos");
  EXPECT_EQ(ratingClient.GroupName(), "STUDIO//home/ann/Photos/");
  files.Init("/");
  EXPECT_EQ(ratingClient.AlbumName(), QDate::currentDate().toString("'_'yyyyMMdd"));
}

TEST_F(Collection, UserIdValid) {
  // With no argument the id in the settings is checked, empty at first; a six-character address
  // passes, a five-character one fails, and so does one without "@".
  EXPECT_FALSE(ratingClient.UserIdValid());
  EXPECT_TRUE(ratingClient.UserIdValid("a@b.cd"));
  EXPECT_FALSE(ratingClient.UserIdValid("a@b.c"));  // five characters
  EXPECT_FALSE(ratingClient.UserIdValid("abcdefg"));
  files.Settings().UserId = "ann@example.com";
  EXPECT_TRUE(ratingClient.UserIdValid());
}

}  // namespace
