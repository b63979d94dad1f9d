// The session as the program's one place of construction and ending, without a window.
#include "session/U_Session.h"

#include "session/U_BackgroundFileOperation.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ThumbnailService.h"
#include "platform/U_FolderWatcher.h"
#include "platform/U_SettingsStore.h"
#include "session/U_RatingClient.h"
#include "support/ImageFiles.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString Key = QString::fromLatin1(VelkoraKey);

TEST(Session, ReadsTheSettingsOnceAndWritesTheirClosingShare) {
  QTemporaryDir config, pictures;
  TSettingsStore store(config.filePath("Velkora.conf"));
  store.WriteInteger(Key, "SortBy", 1);
  store.WriteString(Key, "LastFolder", "/nowhere");
  TScriptedUserInterface ui;
  const QString handedOut = WriteFile(pictures, "handed-out.jpg");
  {
    TSession session(store, ui);
    // One settings object for the whole run: what the options change, the collection sees.
    EXPECT_EQ(&session.Files().Settings(), &session.Settings());
    EXPECT_EQ(session.Files().Settings().SortBy, sbFileDate);
    EXPECT_TRUE(session.Settings().FirstRun);
    session.TempFiles() << handedOut;
    session.SaveAtClose(pictures.path());
    EXPECT_FALSE(QFile::exists(handedOut));
  }
  const TAppSettings after = TAppSettings::Read(store);
  EXPECT_EQ(after.LastFolder, pictures.path());
  EXPECT_FALSE(after.FirstRun);
  EXPECT_EQ(after.SortBy, sbFileDate);
  EXPECT_EQ(ui.Count(), 0);
}

// Ending while pictures load and thumbnails are made: every worker stops, a second ending
// does nothing, and the parts go without a window having existed.
TEST(Session, EndsItsWorkersOnceWhileTheyRun) {
  QTemporaryDir config, pictures;
  QStringList files;
  for (int i = 0; i < 6; ++i)
    files << WriteFile(pictures, QStringLiteral("p%1.jpg").arg(i), EncodeJpeg(GradientPattern(3000, 2000)));
  TSettingsStore store(config.filePath("Velkora.conf"));
  TScriptedUserInterface ui;
  TSession session(store, ui);
  TThumbnailService& thumbnails = session.Thumbnails();
  EXPECT_EQ(&thumbnails, &session.Thumbnails());  // made once
  thumbnails.Want(files);
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnails.WorkersRunning() > 0; }, 5000));
  session.ShutDown();
  EXPECT_EQ(thumbnails.WorkersRunning(), 0);
  EXPECT_FALSE(session.FileOperation().Running());
  session.ShutDown();
  // A window that closes late writes nothing and starts nothing any more.
  session.Started();
  session.SaveAtClose(pictures.path());
  EXPECT_NE(TAppSettings::Read(store).LastFolder, pictures.path());
}

// The rating client and the folder watch follow what the collection opens: a folder is
// watched and names the group; a catalog (a file) is not watched.
TEST(Session, TheRatingClientAndTheWatchFollowTheOpenedFolder) {
  QTemporaryDir config, pictures;
  const QString catalog = WriteFile(pictures, "Main.lrcat");
  TSettingsStore store(config.filePath("Velkora.conf"));
  TScriptedUserInterface ui;
  TSession session(store, ui);
  session.Files().Init(pictures.path());
  EXPECT_TRUE(session.FolderWatch().Active());
  EXPECT_EQ(session.Rating().GroupName(), session.Rating().GenerateGroupId(pictures.path()));
  EXPECT_EQ(session.Rating().AlbumName(), QFileInfo(pictures.path()).fileName());
  session.Files().Init(catalog);
  EXPECT_FALSE(session.FolderWatch().Active());
  EXPECT_EQ(session.Rating().AlbumName(), "Main.lrcat");
  EXPECT_EQ(ui.Count(), 0);
}

}  // namespace
