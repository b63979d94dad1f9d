/*
 * These tests check how the application's settings are read from and written to a settings file in
 * a temporary folder, and how the values reach the file collection and upload session. Reading
 * fills in defaults for absent or unreadable values and falls back on each field's default for
 * numbers out of range. Writing is split into groups: what closing saves, what the options dialog
 * saves, and names never written. A last test checks that temporary files are deleted at close
 * without following symbolic links.
 */
#include "Common/U_AppSettings.h"

#include "collection/U_VelkFileList.h"
#include "platform/U_CredentialCipher.h"
#include "platform/U_SettingsStore.h"
#include "session/U_RatingClient.h"
#include "session/U_UploadSession.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The section name passed to every store call below.
const QString Key = QString::fromLatin1(VelkoraKey);

// Members are built in declaration order, so the folder exists before the store takes a path in
// it, and the collection exists before the rating client is given it and its settings.
class AppSettings : public ::testing::Test {
protected:
  QTemporaryDir dir;
  TSettingsStore store{dir.filePath("Velkora.conf")};
  TScriptedUserInterface ui;
  TVelkFileList files;
  TRatingClient ratingClient{files, files.Settings(), &ui};
};

TEST_F(AppSettings, AnEmptyStoreGivesEveryDefault) {
  const TAppSettings s = TAppSettings::Read(store);
  EXPECT_TRUE(s.FirstRun);
  EXPECT_EQ(s.LastFolder, "");
  EXPECT_EQ(s.UploadWidth, 800);
  EXPECT_EQ(s.UploadHeight, 600);
  EXPECT_TRUE(s.UseLoadCache);
  EXPECT_TRUE(s.WriteRating);
  EXPECT_TRUE(s.TreatRawAndJpgAsSingleItem);
  EXPECT_FALSE(s.Precaching);
  EXPECT_FALSE(s.IncludeSubfolders);
  EXPECT_FALSE(s.UploadGpsLocation);
  EXPECT_EQ(s.SortBy, sbName);
  EXPECT_EQ(s.SortOrder, soAscending);
  EXPECT_EQ(s.TokenPassPhrase, DefaultTokenPassPhrase());
  // A collection made without a store holds the same defaults.
  EXPECT_EQ(files.Settings().UploadWidth, 800);
  // An upload session built on a collection with no store behind it reports an image quality of
  // 92.
  EXPECT_EQ(TUploadSession(files, ratingClient, &ui).ImageQuality(), 92);
  EXPECT_EQ(files.Settings().Service, svNone);
  EXPECT_TRUE(files.Settings().TreatRawAndJpgAsSingleItem);
}

TEST_F(AppSettings, StoredValuesReachTheCollection) {
  store.WriteInteger(Key, "SortBy", 1);
  store.WriteInteger(Key, "SortOrder", 1);
  store.WriteString(Key, "Service", "nimbora");
  store.WriteString(Key, "UserId", "ann@example.com");
  store.WriteInteger(Key, "UploadWidth", 1600);
  store.WriteString(Key, "UploadHeight", "1200");  // a decimal string is an integer too
  store.WriteInteger(Key, "TreatRawAndJpgAsSingleItem", 0);
  store.WriteInteger(Key, "IncludeSubfolders", 7);  // any non-zero value is true
  // Settings() hands back the collection's own settings, so assigning to it replaces what the
  // collection uses.
  files.Settings() = TAppSettings::Read(store);
  EXPECT_EQ(files.Settings().SortBy, sbFileDate);
  EXPECT_EQ(files.Settings().SortOrder, soDescending);
  EXPECT_EQ(files.Settings().Service, svDropbox);
  EXPECT_EQ(files.Settings().UserId, "ann@example.com");
  EXPECT_EQ(files.Settings().UploadWidth, 1600);
  EXPECT_EQ(files.Settings().UploadHeight, 1200);
  EXPECT_FALSE(files.Settings().TreatRawAndJpgAsSingleItem);
  EXPECT_TRUE(files.Settings().IncludeSubfolders);
}

TEST_F(AppSettings, OddStoredValuesFallBack) {
  // Each field falls back on its own. SortBy 2, -1 and 4 read as sbName, and SortOrder 2 reads as
  // ascending. A valid partner is still kept, so {0, 1} gives descending and {3, 1} gives capture
  // time.
  const struct { int sortBy, sortOrder; TVelkSortBy by; TVelkSortOrder order; } cases[] = {
      {2, 2, sbName, soAscending}, {-1, 0, sbName, soAscending}, {0, 1, sbName, soDescending},
      {4, 0, sbName, soAscending}, {3, 1, sbCaptureTime, soDescending}};
  for (const auto& c : cases) {
    store.WriteInteger(Key, "SortBy", c.sortBy);
    store.WriteInteger(Key, "SortOrder", c.sortOrder);
    const TAppSettings s = TAppSettings::Read(store);
    EXPECT_EQ(s.SortBy, c.by);
    EXPECT_EQ(s.SortOrder, c.order);
  }
  store.WriteString(Key, "Service", "Picasa");  // a name without a service of its own
  store.WriteString(Key, "UseLoadCache", "yes");  // unreadable as a number: default
  files.Settings() = TAppSettings::Read(store);
  EXPECT_EQ(files.Settings().Service, svNone);
  EXPECT_TRUE(files.Settings().UseLoadCache);
}

TEST_F(AppSettings, ClosingWritesItsValuesAndFirstRunOnlyOnce) {
  TAppSettings c;
  c.LastFolder = "/home/ann/Photos";
  c.UserId = "ann@example.com";
  c.SortBy = sbFileDate;
  c.SortOrder = soDescending;
  c.DontOverlayImage = true;
  c.GridCellSize = 224;
  c.ShowFilmstrip = true;
  c.GridFileNames = false;  // on unless the user takes the names away
  c.UploadWidth = 1234;  // an option: the options dialog writes it, closing does not
  // Write reports success as a bool. The AtClose group decides which fields go to the store.
  ASSERT_TRUE(c.Write(store, TSettingsGroup::AtClose));
  TAppSettings s = TAppSettings::Read(store);
  EXPECT_FALSE(s.FirstRun);
  EXPECT_EQ(s.LastFolder, "/home/ann/Photos");
  EXPECT_EQ(s.UserId, "ann@example.com");
  EXPECT_EQ(s.SortBy, sbFileDate);
  EXPECT_EQ(s.SortOrder, soDescending);
  EXPECT_TRUE(s.DontOverlayImage);
  EXPECT_EQ(s.GridCellSize, 224);
  EXPECT_TRUE(s.ShowFilmstrip);
  EXPECT_FALSE(s.GridFileNames);
  QTemporaryDir fresh;
  // A store with nothing in it reads GridFileNames as true, so the false read back above came from
  // the file.
  EXPECT_TRUE(TAppSettings::Read(TSettingsStore(fresh.filePath("Velkora.conf"))).GridFileNames);
  // That makes 19 names. Per the comment, the EXIF panel accounts for three and the window for
  // six, the last-pictures list is one, and the other nine are the values closing saves here.
  EXPECT_EQ(store.ValueNames(Key).size(), 9 + 3 + 6 + 1);  // with the EXIF panel's, the window's and the folders' last pictures
  // No name in the Never group may reach the store.
  for (const QString& never : TAppSettings::Names(TSettingsGroup::Never)) EXPECT_FALSE(store.ValueExists(Key, never));
  EXPECT_FALSE(store.ValueExists(Key, "UploadWidth"));
  // Capture time, the newest choice, is stored as 3; the numbers before it keep their meaning.
  c.SortBy = sbCaptureTime;
  ASSERT_TRUE(c.Write(store, TSettingsGroup::AtClose));
  // The enum is stored as its number, read back here through a -1 fallback that would show if the
  // value were missing.
  EXPECT_EQ(store.ReadInteger(Key, "SortBy", -1), 3);
  EXPECT_EQ(TAppSettings::Read(store).SortBy, sbCaptureTime);
  c.SortBy = sbFileDate;
  ASSERT_TRUE(c.Write(store, TSettingsGroup::AtClose));

  // Later runs leave FirstRun alone: a value set by hand stays.
  store.WriteInteger(Key, "FirstRun", 1);
  c.FirstRun = false;
  ASSERT_TRUE(c.Write(store, TSettingsGroup::AtClose));
  EXPECT_TRUE(TAppSettings::Read(store).FirstRun);
}

TEST_F(AppSettings, WindowStateExifPlaceAndTheFoldersLastPicturesComeBack) {
  TAppSettings c;
  // A first start: no place kept, maximised, the EXIF panel framed and never placed.
  EXPECT_LE(c.WindowWidth, 0);
  EXPECT_TRUE(c.WindowMaximized);
  EXPECT_FALSE(c.WindowFullScreen);
  EXPECT_EQ(c.ExifInfoBStyle, 5);
  EXPECT_EQ(c.ExifInfoTop, -1);
  EXPECT_EQ(c.ExifInfoLeft, -1);
  c.WindowLeft = -1800;  // on a screen left of the primary one
  c.WindowTop = 40;
  c.WindowWidth = 1200;
  c.WindowHeight = 800;
  c.WindowMaximized = false;
  c.WindowFullScreen = true;
  c.ExifInfoBStyle = 0;
  c.ExifInfoTop = 12;
  c.ExifInfoLeft = 34;
  // Sixty folders, f0 to f59, are kept in turn. Since the list holds 50, f0 to f9 drop out as the
  // oldest.
  for (int i = 0; i < 60; ++i) c.KeepLastPicture(QString("/p/f%1").arg(i), QString("/p/f%1/x.jpg").arg(i));
  // With its trailing slash this is still folder f10, so its entry is replaced and moves to the
  // front instead of adding a 51st.
  c.KeepLastPicture("/p/f10/", "/p/f10/y \"quoted\".jpg");  // one folder however it is written
  // This is 50, as the read-back below confirms.
  ASSERT_EQ(c.LastPictures.size(), TAppSettings::kLastPicturesKept);
  ASSERT_TRUE(c.Write(store, TSettingsGroup::AtClose));

  const TAppSettings r = TAppSettings::Read(store);
  EXPECT_EQ(QRect(r.WindowLeft, r.WindowTop, r.WindowWidth, r.WindowHeight), QRect(-1800, 40, 1200, 800));
  EXPECT_FALSE(r.WindowMaximized);
  EXPECT_TRUE(r.WindowFullScreen);
  EXPECT_EQ(r.ExifInfoBStyle, 0);
  EXPECT_EQ(r.ExifInfoTop, 12);
  EXPECT_EQ(r.ExifInfoLeft, 34);
  // The most recent first; the oldest ten went.
  EXPECT_EQ(r.LastPictures.size(), 50);
  EXPECT_EQ(r.LastPictures.first(), qMakePair(QString("/p/f10"), QString("/p/f10/y \"quoted\".jpg")));
  EXPECT_EQ(r.LastPictureOf("/p/f10"), "/p/f10/y \"quoted\".jpg");
  // A lookup with a trailing slash finds the same folder.
  EXPECT_EQ(r.LastPictureOf("/p/f59/"), "/p/f59/x.jpg");
  EXPECT_EQ(r.LastPictureOf("/p/f11"), "/p/f11/x.jpg");
  // f9 was among the ten oldest and is gone, while f10 survived only because it was kept again.
  EXPECT_EQ(r.LastPictureOf("/p/f9"), "");
  EXPECT_EQ(r.LastPictureOf("/p/f0"), "");

  // A list edited by hand into nonsense reads as none; a size set by hand is read.
  store.WriteString(Key, "LastPictures", "[{\"folder\": 3}, \"x\", {\"folder\": \"/a\"}");
  store.WriteInteger(Key, "ExifInfoWidth", 500);
  const TAppSettings odd = TAppSettings::Read(store);
  EXPECT_TRUE(odd.LastPictures.isEmpty());
  EXPECT_EQ(odd.ExifInfoWidth, 500);
  // These two names are removed when closing writes, yet Read still takes a value set by hand.
  EXPECT_EQ(TAppSettings::RemovedAtClose(), QStringList({"ExifInfoWidth", "ExifInfoHeight"}));
}

TEST_F(AppSettings, OptionsRoundTripAndAServiceIsWrittenOnlyOnceChosen) {
  TAppSettings o;
  ASSERT_TRUE(o.Write(store, TSettingsGroup::ByOptions));
  // With the default of no service, the ByOptions group writes no Service name at all.
  EXPECT_FALSE(store.ValueExists(Key, "Service"));
  o.Service = svDropbox;
  o.OriginalSize = true;
  o.UploadHeight = 777;
  o.InstantRating = true;
  o.UseLoadCache = false;
  o.OnlyUsePreviewImage = true;
  ASSERT_TRUE(o.Write(store, TSettingsGroup::ByOptions));
  // The stored name is capitalised. The lowercase form written by hand in an earlier test reads as
  // the same service.
  EXPECT_EQ(store.ReadString(Key, "Service"), "Nimbora");
  const TAppSettings r = TAppSettings::Read(store);
  EXPECT_EQ(r.Service, svDropbox);
  EXPECT_TRUE(r.OriginalSize);
  EXPECT_EQ(r.UploadHeight, 777);
  EXPECT_TRUE(r.InstantRating);
  EXPECT_FALSE(r.UseLoadCache);
  EXPECT_TRUE(r.OnlyUsePreviewImage);
  // Writing options leaves FirstRun unwritten, so reading still gives its default.
  EXPECT_TRUE(r.FirstRun);  // not an option
}

TEST(TempFiles, DeletedAtCloseWithoutFollowingLinks) {
  QTemporaryDir dir;
  const QString file = WriteFile(dir, "tmp1.jpg");
  const QString keep = WriteFile(dir, "target/keep.jpg");
  const QString link = dir.filePath("link");
  ASSERT_TRUE(QFile::link(dir.filePath("target"), link));
  const QString folder = dir.filePath("target");
  // A path that does not exist is passed along with the rest, and the other entries are still
  // handled.
  DeleteTempFiles({file, link, folder, dir.filePath("missing")});
  EXPECT_FALSE(QFileInfo::exists(file));
  // The link itself is removed.
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(keep));  // neither the link's target nor a real folder is emptied
}

}  // namespace
