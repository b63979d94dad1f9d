/*
 * Tests the folder opener: which file names it accepts, how it scans folders and subfolders, which
 * picture it shows first, how it reopens and reloads folders, and how command-line arguments
 * become a path and a launch verb. Each fixture test builds a TFolderOpener over a shared
 * TVelkFileList and TRatingClient, records the opener's signals as strings through TOpenerRecord,
 * and records each StartPrecacher signal as one line. Tests that construct extra openers call
 * Listen on each of them, because a recorder only hears the openers it has been connected to.
 */
#include "session/U_FolderOpener.h"

#include "Common/U_CommandLine.h"
#include "collection/U_VelkFileList.h"
#include "session/U_RatingClient.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What openers tell the window, in order.
class TOpenerRecord {
public:
  QStringList calls;
  void Listen(TFolderOpener& opener) {
    QObject::connect(&opener, &TFolderOpener::ShowNoFiles, [this] { calls << "NoFiles"; });
    QObject::connect(&opener, &TFolderOpener::ShowFolderPath, [this](const QString& path) { calls << "Path " + path; });
    QObject::connect(&opener, &TFolderOpener::ShowSelectPrompt, [this] { calls << "Select"; });
    QObject::connect(&opener, &TFolderOpener::HideInformationLabel, [this] { calls << "HideInfo"; });
    QObject::connect(&opener, &TFolderOpener::SetRateButtonsVisible,
                     [this](bool v) { calls << QString("RateButtons %1").arg(v); });
    QObject::connect(&opener, &TFolderOpener::ShowScores, [this](bool v) { calls << QString("Scores %1").arg(v); });
    QObject::connect(&opener, &TFolderOpener::ShowLoadStatus, [this] { calls << "LoadStatus"; });
  }
};

// Each case lists names in scan order, the pairing setting, and the names expected back in their
// input order. With pairing on, a RAW file hides its JPEG twin whatever their order or case.
TEST(AcceptedPictureNames, RawStandsForItsJpegTwinInEitherOrder) {
  const struct {
    QStringList names;
    bool pairing;
    QStringList accepted;
  } cases[] = {
      {{"IMG_1.CR2", "IMG_1.JPG"}, true, {"IMG_1.CR2"}},
      {{"IMG_1.JPG", "IMG_1.CR2"}, true, {"IMG_1.CR2"}},
      {{"IMG_1.jpg", "IMG_1.CR2"}, true, {"IMG_1.CR2"}},
      {{"IMG_1.CR2", "IMG_1.JPG"}, false, {"IMG_1.CR2", "IMG_1.JPG"}},
      {{"IMG_2.NEF", "IMG_2.jpeg"}, true, {"IMG_2.NEF", "IMG_2.jpeg"}},
      {{"a.png", "a.NEF", "a.txt", "b.jpg"}, true, {"a.png", "a.NEF", "b.jpg"}},
      // A JPEG's twin is looked up only for RAW files.
      {{"c.tif", "c.jpg"}, true, {"c.tif", "c.jpg"}},
      // Twins differing only in case, on a file system that keeps both.
      {{"d.jpg", "d.NEF", "d.JPG"}, true, {"d.NEF"}},
      {{"e.jpg.txt", "E.NEF"}, true, {"E.NEF"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AcceptedPictureNames(c.names, c.pairing), c.accepted) << c.names.join(",").toStdString();
}

class FolderOpener : public ::testing::Test {
protected:
  QTemporaryDir dir;
  TScriptedUserInterface ui;
  TVelkFileList files;
  TRatingClient ratingClient{files, files.Settings(), &ui};
  TOpenerRecord view;
  TFolderOpener opener{files, ratingClient, ui};
  // Each precacher start is recorded as the folder relative to the temporary one ("." for itself),
  // the number of files, and the thumbs flag printed as 1 or 0.
  QStringList precached;  // one line per precacher start: folder and its file count

  void SetUp() override {
    view.Listen(opener);
    files.Settings().TreatRawAndJpgAsSingleItem = true;
    QObject::connect(&opener, &TFolderOpener::StartPrecacher, [this](const QString& folder,
                                                                      const std::vector<TScannedFile>& f, bool thumbs) {
      precached << QString("%1 %2 %3").arg(QDir(dir.path()).relativeFilePath(folder)).arg(f.size()).arg(thumbs);
      // Every scanned entry handed to the precacher must carry the same path as its item.
      for (const TScannedFile& s : f) EXPECT_EQ(s.Item->Filename(), s.Path);
    });
  }

  // Lists the items relative to the temporary folder, in list order.
  QStringList Names() const {
    QStringList names;
    for (int i = 0; i < files.Count(); ++i) names << QDir(dir.path()).relativeFilePath(files.GetItem(i)->Filename());
    return names;
  }
};

TEST_F(FolderOpener, ScansSupportedVisibleFilesSortedAndPaired) {
  for (const char* n : {"img10.jpg", "img2.JPG", "img2.NEF", "notes.txt", ".hidden.jpg", "IMG1.png"})
    WriteFile(dir, n);
  WriteFile(dir, "sub/inner.jpg");
  files.Settings().Precaching = true;
  EXPECT_TRUE(opener.BrowseFolder(dir.path(), false, true));
  // The expected order is case-insensitive and numeric-aware (img2 before img10). The hidden file,
  // the text file and the subfolder are skipped, and img2.JPG is folded into img2.NEF.
  EXPECT_EQ(Names(), QStringList({"IMG1.png", "img2.NEF", "img10.jpg"}));
  EXPECT_EQ(opener.CurrentFolder(), dir.path());
  EXPECT_EQ(files.CurrentIndex(), 0);
  // One precacher starts for the folder itself, with three files and thumbs flag 1, in the test
  // that turns Precaching on.
  EXPECT_EQ(precached, QStringList({". 3 1"}));
  EXPECT_TRUE(view.calls.contains("HideInfo"));
  EXPECT_TRUE(view.calls.contains("Path " + dir.path()));
  EXPECT_TRUE(view.calls.contains("RateButtons 1"));
  EXPECT_TRUE(view.calls.contains("Scores 0"));
}

TEST_F(FolderOpener, SubfoldersAreScannedDepthFirstEachWithItsPrecacher) {
  WriteFile(dir, "top.jpg");
  WriteFile(dir, "a/mid.jpg");
  WriteFile(dir, "a/b/deep.jpg");
  WriteFile(dir, "a/b/deep.NEF");
  WriteFile(dir, ".hiddenfolder/secret.jpg");
  WriteFile(dir, "empty/readme.txt");
  // A link from a/b back to a makes a cycle; the scan must still end, with each real folder
  // visited once.
  ASSERT_TRUE(QFile::link(dir.filePath("a"), dir.filePath("a/b/loop")));  // a cycle
  EXPECT_TRUE(opener.BrowseFolder(dir.path(), true, true));
  EXPECT_EQ(Names(), QStringList({"a/b/deep.NEF", "a/mid.jpg", "top.jpg"}));
  // Only the set of precachers is checked, not the order in which they start.
  precached.sort();
  // Every visited folder starts a precacher, the one without pictures too.
  EXPECT_EQ(precached, QStringList({". 1 0", "a 1 0", "a/b 1 0", "empty 0 0"}));
  EXPECT_EQ(opener.CurrentFolder(), dir.path());
}

TEST_F(FolderOpener, EmptyAndMissingFolders) {
  WriteFile(dir, "readme.txt");
  EXPECT_FALSE(opener.BrowseFolder(dir.path(), false, true));
  EXPECT_TRUE(view.calls.contains("NoFiles"));
  // A folder with no pictures returns false yet still becomes the current folder.
  EXPECT_EQ(opener.CurrentFolder(), dir.path());  // a folder without pictures still opened

  view.calls.clear();
  EXPECT_FALSE(opener.BrowseFolder(dir.filePath("gone"), false, false));
  // For a missing folder the opener asks for a selection and shows no files, keeps the previous
  // folder, and shows no message box.
  EXPECT_EQ(view.calls, QStringList({"Select", "NoFiles"}));
  EXPECT_EQ(opener.CurrentFolder(), dir.path());
  EXPECT_EQ(ui.Count(), 0);
}

TEST_F(FolderOpener, OpenPathOfAFolderOrAPicture) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg", ".h.jpg"}) WriteFile(dir, n);
  opener.OpenPath(dir.path());
  // Opening the folder counts as handled and lists three pictures, because the hidden one is left
  // out.
  EXPECT_TRUE(opener.FileHandled());
  EXPECT_EQ(files.Count(), 3);

  TFolderOpener second(files, ratingClient, ui);
  view.Listen(second);
  second.OpenPath(dir.filePath("B.JPG").replace("B.JPG", "b.jpg"));
  EXPECT_TRUE(second.FileHandled());
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "b.jpg");
  EXPECT_EQ(ui.Count(), 0);

  // A hidden picture is not among the scanned ones: the folder shows from the first.
  TFolderOpener third(files, ratingClient, ui);
  view.Listen(third);
  // A hidden picture is never scanned, so opening it gives a warning with the "Velkora" caption
  // and the folder shows from its first picture.
  third.OpenPath(dir.filePath(".h.jpg"));
  EXPECT_EQ(ui.Last().Text, QString("File \"%1\" cannot be loaded.").arg(dir.filePath(".h.jpg")));
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Warning);
  EXPECT_EQ(ui.Last().Caption, "Velkora");
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "a.jpg");
}

TEST_F(FolderOpener, FirstPictureToShowIsTheOneOpeningShowsFirst) {
  for (const char* n : {"img10.jpg", "img2.JPG", "img2.NEF", "img9.png", "notes.txt", ".h.jpg", "zz.jpg"})
    WriteFile(dir, n);
  WriteFile(dir, "sub/a.jpg");
  const struct {
    const char* path;  // relative to the folder; "" for the folder itself
    bool descending, pairing, subfolders, byDate, previewOnly;
    bool guessed;  // else no guess: finding the first picture takes more than the names
  } cases[] = {
      {"", false, true, false, false, false, true},
      {"", true, true, false, false, false, true},
      {"", false, false, false, false, false, true},
      {"img9.png", false, true, false, false, false, true},
      {"", false, true, true, false, false, false},
      {"", false, true, false, true, false, false},
      {"", false, true, false, false, true, false},
      {".h.jpg", false, true, false, false, false, false},
      {"notes.txt", false, true, false, false, false, false},
  };
  // When a guess is expected, a fresh opener must show exactly the guessed picture. Otherwise
  // FirstPictureToShow must return an empty string, because subfolders, date sorting, preview-only
  // mode or an unlisted file leave the names alone insufficient.
  for (const auto& c : cases) {
    const QString path = *c.path ? dir.filePath(c.path) : dir.path();
    files.Settings().SortOrder = c.descending ? soDescending : soAscending;
    files.Settings().SortBy = c.byDate ? sbFileDate : sbName;
    files.Settings().OnlyUsePreviewImage = c.previewOnly;
    files.Settings().TreatRawAndJpgAsSingleItem = c.pairing;
    files.Settings().IncludeSubfolders = c.subfolders;
    const QString guess = FirstPictureToShow(path, files.Settings());
    SCOPED_TRACE(QString("%1 descending %2 pairing %3").arg(c.path).arg(c.descending).arg(c.pairing).toStdString());
    if (!c.guessed) {
      EXPECT_EQ(guess, QString());
      continue;
    }
    TFolderOpener fresh(files, ratingClient, ui);
    view.Listen(fresh);
    fresh.OpenPath(path);
    ASSERT_NE(files.CurrentFile(), nullptr);
    EXPECT_EQ(guess, files.CurrentFile()->Filename());
  }
  // A missing folder gives no guess.
  EXPECT_EQ(FirstPictureToShow(dir.filePath("gone"), files.Settings()), QString());
}

// A folder opens again at the picture it was left at, found also by the guess made at the
// start; one that went leaves the folder's first.
TEST_F(FolderOpener, AFolderOpensAtThePictureItWasLeftAt) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) WriteFile(dir, n);
  WriteFile(dir, "other/x.jpg");
  TFolderOpener opener(files, ratingClient, ui);
  view.Listen(opener);
  opener.OpenPath(dir.path());
  ASSERT_TRUE(files.NextFile());
  ASSERT_TRUE(files.NextFile());
  opener.OpenPath(dir.filePath("other"));  // leaving the folder keeps its picture
  // Leaving for another folder stores c.jpg, reached by two NextFile calls from a.jpg, as that
  // folder's last picture.
  EXPECT_EQ(files.Settings().LastPictureOf(dir.path()), dir.filePath("c.jpg"));
  files.Settings().SortBy = sbFileDate;  // no guess from the names, but the remembered picture is one
  EXPECT_EQ(FirstPictureToShow(dir.path(), files.Settings()), dir.filePath("c.jpg"));
  files.Settings().SortBy = sbName;
  files.Clear();
  ASSERT_TRUE(opener.BrowseFolder(dir.path(), false, true));
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "c.jpg");
  // A picture named wins.
  opener.OpenPath(dir.filePath("b.jpg"));
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "b.jpg");
  opener.OpenPath(dir.filePath("other"));
  ASSERT_TRUE(QFile::remove(dir.filePath("b.jpg")));
  // The remembered b.jpg is gone, so both the guess and the reopened folder fall back to a.jpg.
  EXPECT_EQ(FirstPictureToShow(dir.path(), files.Settings()), dir.filePath("a.jpg"));
  opener.OpenPath(dir.path());
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "a.jpg");
}

TEST_F(FolderOpener, OpenPathFailures) {
  WriteFile(dir, "a.jpg");
  const QString txt = WriteFile(dir, "notes.txt");
  const QString catalog = WriteFile(dir, "Main.lrcat");
  opener.OpenPath(dir.path());
  ASSERT_EQ(files.Count(), 1);

  TFolderOpener fresh(files, ratingClient, ui);
  view.Listen(fresh);
  // A missing file leaves the list as it was and is not handled.
  fresh.OpenPath(dir.filePath("missing.jpg"));
  EXPECT_EQ(ui.Last().Text, QString("File \"%1\" not found.").arg(dir.filePath("missing.jpg")));
  EXPECT_EQ(files.Count(), 1);  // unchanged
  EXPECT_FALSE(fresh.FileHandled());

  // An unsupported file clears the list; together with the missing file this makes three messages.
  for (const QString& p : {txt, catalog}) {
    fresh.OpenPath(p);
    EXPECT_EQ(ui.Last().Text, QString("File \"%1\" is not supported.").arg(p));
    EXPECT_EQ(files.Count(), 0);  // cleared
  }
  EXPECT_FALSE(fresh.FileHandled());
  EXPECT_EQ(ui.Count(), 3);
}

TEST_F(FolderOpener, ReloadKeepsTheCurrentPicture) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) WriteFile(dir, n);
  opener.BrowseFolder(dir.path(), false, true);
  // Index 2 is c.jpg; after aa.jpg is added, c.jpg sits at index 3 but must stay current.
  files.SelectIndex(2);
  WriteFile(dir, "aa.jpg");
  view.calls.clear();
  opener.ReloadFolder();
  EXPECT_EQ(files.Count(), 4);
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "c.jpg");

  files.FirstFile();
  // The current picture is already first, so only the display is refreshed, and the LoadStatus
  // signal shows it.
  opener.ReloadFolder();  // the same picture stays first: only the display is refreshed
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "a.jpg");
  EXPECT_TRUE(view.calls.contains("LoadStatus"));

  files.SelectIndex(3);
  // The current picture is deleted, so the reload falls back to the first picture.
  QFile::remove(dir.filePath("c.jpg"));
  opener.ReloadFolder();
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "a.jpg");
}

// Turning "Include subfolders" on or off reloads the folder that is open: its own
// pictures and its sub-folders', never one sub-folder alone, whose scan ends first.
TEST_F(FolderOpener, ReloadWithOrWithoutSubfoldersStaysOnTheOpenedFolder) {
  for (const char* n : {"top.jpg", "a/inner.jpg", "a/deeper/deep.jpg", "b/other.jpg"}) WriteFile(dir, n);
  const QString top = dir.path();
  opener.BrowseFolder(top, false, true);
  const QString group = ratingClient.GroupName();
  // Toggling on, off and on again must always keep the top folder current, keep the rating
  // client's group name, and list either the whole tree or the top folder's pictures only.
  for (const bool subfolders : {true, false, true}) {
    files.Settings().IncludeSubfolders = subfolders;
    view.calls.clear();
    opener.ReloadFolder();
    EXPECT_EQ(opener.CurrentFolder(), top) << subfolders;
    EXPECT_EQ(view.calls.filter("Path ").last(), "Path " + top) << subfolders;
    EXPECT_EQ(ratingClient.GroupName(), group) << subfolders;
    EXPECT_EQ(Names(), subfolders ? QStringList({"a/deeper/deep.jpg", "a/inner.jpg", "b/other.jpg", "top.jpg"})
                                  : QStringList({"top.jpg"}))
        << subfolders;
  }
}

TEST(CommandLine, PathAndLaunchVerb) {
  // Surrounding spaces and an "/open=" prefix are removed. A path that does not exist and holds
  // "=" is cut after the "=", so " /home/…/a=b.jpg" gives "b.jpg".
  EXPECT_EQ(CommandLinePath({}), "");
  EXPECT_EQ(CommandLinePath({"/open=/home/ann/Pictures "}), "/home/ann/Pictures");
  EXPECT_EQ(CommandLinePath({" /home/ann/a=b.jpg"}), "b.jpg");
  EXPECT_EQ(CommandLinePath({"  /home/ann/x.jpg  ", "-verb=edit"}), "/home/ann/x.jpg");
  // The verb switch may start with "-" or "/" or with nothing, is matched in any case, and allows
  // spaces around the name, the "=" and the value; "--verb" is not recognised.
  for (const char* v : {"-verb=edit", "/VERB=edit", "verb= edit ", " -Verb =edit"})
    EXPECT_EQ(LaunchVerb({"/p", v}), "edit") << v;
  EXPECT_EQ(LaunchVerb({"--verb=edit"}), "");
  EXPECT_EQ(LaunchVerb({"/p"}), "");
  // As the first argument, the switch is also taken as the path to open.
  EXPECT_EQ(CommandLinePath({"-verb=edit"}), "edit");

  // A name that holds "=" and exists is taken whole; the rule is for switches.
  QTemporaryDir dir;
  const QString file = WriteFile(dir, "x=1.jpg");
  ASSERT_TRUE(QDir(dir.path()).mkdir("2024=Rome"));
  const QString folder = dir.filePath("2024=Rome");
  // Names containing "=" that exist on disk are returned whole, trimmed of spaces, and also when
  // they follow "/open=".
  EXPECT_EQ(CommandLinePath({file}), file);
  EXPECT_EQ(CommandLinePath({" " + folder + " "}), folder);
  EXPECT_EQ(CommandLinePath({"/open=" + folder}), folder);
  EXPECT_EQ(CommandLinePath({dir.filePath("y=2.jpg")}), "2.jpg");  // no such file: cut
}

}  // namespace
