// Every kind of change to a picture file, through the one writer, on a real folder that is
// watched: the program's own write never comes back as another program's change while
// another program's change to another file at the same time still does; each picture
// changed is announced once, so that its copies are dropped; one result tells how it
// went, also when the file is read-only or missing. Then the main window's side: what
// the announcement drops and reloads.

#include "session/U_PictureWriter.h"

#include "Common/U_Desktop.h"
#include "app/U_ImageView.h"
#include "session/U_BackgroundFileOperation.h"
#include "collection/U_FileRating.h"
#include "collection/U_PictureListModel.h"
#include "session/U_RatingClient.h"
#include "session/U_ReplaceQuestion.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_JpegMetaEditor.h"
#include "loading/U_ExifMetadata.h"
#include "loading/U_ImageParams.h"
#include "loading/U_ThumbnailService.h"
#include "loading/U_XmpData.h"
#include "platform/U_FolderWatcher.h"
#include "session/U_RatingCommands.h"
#include "session/U_ViewLoader.h"
#include "support/MainWindowTest.h"
#include "support/ProofJpegs.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr quint16 kOrientation = 0x0112;
constexpr quint16 kRating = 0x4746;

using TAnnounced = std::pair<QString, TPictureChange>;

class PictureWriter : public ::testing::Test {
protected:
  QTemporaryDir dir;    // the open folder, watched
  QTemporaryDir away;   // another folder, not watched
  QTemporaryDir data;   // the desktop's trash lives here
  std::unique_ptr<ScopedEnv> dataHome;
  TScriptedUserInterface ui;
  TFolderWatcher watch;
  TBackgroundFileOperation operation{ui};
  TPictureWriter writer{&watch, &operation};
  QStringList reported;         // what the watch told
  std::vector<TAnnounced> announced;

  void SetUp() override {
    dataHome = std::make_unique<ScopedEnv>("XDG_DATA_HOME", QFile::encodeName(data.path()));
    watch.OnModified = [this](const QString& file) { reported << file; };
    QObject::connect(&writer, &TPictureWriter::PictureChanged,
                     [this](const QString& file, TPictureChange kind) { announced.push_back({file, kind}); });
    ASSERT_TRUE(watch.Start(dir.path()));
  }

  QString Camera(const QString& name) { return WriteFile(dir, name, CameraJpeg(true)); }
  // Another program writes a file of the watched folder.
  QString OtherProgramWrites() { return WriteFile(dir, "other.jpg", PlainJpeg()); }
  // Every notification of the system has arrived.
  void Settle() { QTest::qWait(300); }
  // The pictures a case made are in place; what the watch told of them is forgotten.
  void Ready() {
    Settle();
    reported.clear();
  }
  bool OperationEnded() {
    return QTest::qWaitFor([&] { return !writer.FileOperationRunning(); }, 20000);
  }
  int Orientation(const QString& path) {
    return int(TJpegMetaEditor(ReadAll(path)).IntegerTag(TExifDir::Ifd0, kOrientation).value_or(0));
  }
  // The rating the picture's files give, as a reload reads it.
  static int Stars(const QString& picture) {
    const bool sidecar = QFileInfo::exists(TRatingFiles{picture, {}}.Sidecar());
    return ReadFileRating({picture, {}}, {}, true, sidecar, nullptr).Marks.Rating;
  }
};

struct TKindCase {
  const char* Name;
  // Makes the pictures and runs the change, calling meanwhile while the files are paused
  // (for a change that runs here, just before it, whose notifications are then still to
  // be read), and returns its result.
  std::function<TPictureWriteResult(const std::function<void()>& meanwhile)> Run;
  TPictureChange Kind;
  QStringList Changed;  // the pictures announced, in order
  // What the files say afterwards.
  std::function<void()> Check;
};

TEST_F(PictureWriter, EveryKindOfChangeIsPausedAnnouncedAndReported) {
  const QByteArray rawBytes = NoiseBytes(7, 4096);
  // Waits for the background work and hands back its result.
  const auto inBackground = [this](TFileOperationKind kind, const QString& from, const QString& to,
                                   const std::function<void()>& meanwhile) {
    // Shared with the follow-up, which a stuck operation would run after this returned.
    const auto result = std::make_shared<TPictureWriteResult>();
    Ready();
    EXPECT_TRUE(writer.StartFileOperation(kind, {from}, to, [result](const TPictureWriteResult& r) { *result = r; }));
    meanwhile();
    EXPECT_TRUE(OperationEnded());
    return *result;
  };
  const std::vector<TKindCase> cases = {
      {"marks on a JPEG",
       [this](const auto& meanwhile) {
         const QString jpeg = Camera("a.jpg");
         Ready();
         meanwhile();
         return writer.WriteMarks({jpeg, {}}, TPictureMarks::Stars(4), true);
       },
       TPictureChange::Marks, {dir.filePath("a.jpg")},
       [this] { EXPECT_EQ(Stars(dir.filePath("a.jpg")), 4); }},
      {"marks on a RAW file with its sidecar and side JPEG",
       [&, this](const auto& meanwhile) {
         const QString raw = WriteFile(dir, "r.NEF", rawBytes);
         TXmpData sidecar(true);
         sidecar.SetXmpRating(1);
         EXPECT_TRUE(sidecar.UpdateRatings(raw, false));
         const QString side = Camera("r.jpg");
         Ready();
         meanwhile();
         return writer.WriteMarks({raw, side}, TPictureMarks::Stars(3), true);
       },
       TPictureChange::Marks, {dir.filePath("r.NEF"), dir.filePath("r.jpg")},
       [&, this] {
         EXPECT_EQ(Stars(dir.filePath("r.NEF")), 3);
         EXPECT_EQ(TJpegMetaEditor(ReadAll(dir.filePath("r.jpg"))).IntegerTag(TExifDir::Ifd0, kRating), 3);
         EXPECT_EQ(ReadAll(dir.filePath("r.NEF")), rawBytes);  // the RAW file itself is never written
       }},
      {"rotation",
       [this](const auto& meanwhile) {
         const QString jpeg = Camera("turn.jpg");
         Ready();
         meanwhile();
         return writer.Rotate(jpeg, false);
       },
       TPictureChange::Rotation, {dir.filePath("turn.jpg")},
       [this] { EXPECT_EQ(Orientation(dir.filePath("turn.jpg")), 6); }},
      {"metadata edit",
       [this](const auto& meanwhile) {
         const QString jpeg = Camera("meta.jpg");
         TMetadataChanges changes;
         changes.Exif = {{4, "Ann"}};
         Ready();
         meanwhile();
         return writer.WriteMetadata(jpeg, changes);
       },
       TPictureChange::Metadata, {dir.filePath("meta.jpg")},
       [this] {
         TImageParams params;
         ASSERT_TRUE(ReadMetadataFromFile(dir.filePath("meta.jpg"), params));
         EXPECT_EQ(params.EXIF_Field(4), "Ann");
       }},
      {"delete to the trash",
       [this](const auto& meanwhile) {
         const QString jpeg = Camera("gone.jpg");
         Ready();
         meanwhile();
         return writer.MoveToTrash({jpeg});
       },
       TPictureChange::Trash, {dir.filePath("gone.jpg")},
       [this] { EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone.jpg"))); }},
      {"copy into the watched folder, over a picture there",
       [&, this](const auto& meanwhile) {
         const QString from = WriteFile(away, "c.jpg", CameraJpeg(false));
         Camera("c.jpg");
         ui.QueueTaskResult(rbReplace);
         return inBackground(TFileOperationKind::Copy, from, dir.path(), meanwhile);
       },
       TPictureChange::Copy, {dir.filePath("c.jpg")},
       [this] {
         EXPECT_EQ(ReadAll(dir.filePath("c.jpg")), CameraJpeg(false));
         EXPECT_TRUE(QFileInfo::exists(away.filePath("c.jpg")));
       }},
      {"move out of the watched folder",
       [&, this](const auto& meanwhile) {
         return inBackground(TFileOperationKind::Move, Camera("m.jpg"), away.path(), meanwhile);
       },
       TPictureChange::Move, {dir.filePath("m.jpg"), away.filePath("m.jpg")},
       [this] {
         EXPECT_FALSE(QFileInfo::exists(dir.filePath("m.jpg")));
         EXPECT_EQ(ReadAll(away.filePath("m.jpg")), CameraJpeg(true));
       }},
      {"saved as, over another picture of the folder",
       [this](const auto& meanwhile) {
         const QString jpeg = Camera("saved.jpg");
         Ready();
         meanwhile();
         return writer.SaveAs(GradientPattern(20, 10), jpeg);
       },
       TPictureChange::SavedAs, {dir.filePath("saved.jpg")},
       [this] { EXPECT_EQ(QImage(dir.filePath("saved.jpg")).size(), QSize(20, 10)); }},
  };
  for (const TKindCase& c : cases) {
    SCOPED_TRACE(c.Name);
    announced.clear();
    QString other;
    const TPictureWriteResult result = c.Run([&] { other = OtherProgramWrites(); });
    EXPECT_TRUE(result.Ok);
    EXPECT_FALSE(result.Refused);
    EXPECT_EQ(result.Kind, c.Kind);
    EXPECT_EQ(result.Failure(), nullptr);
    Settle();
    EXPECT_TRUE(watch.Active());
    EXPECT_EQ(reported, QStringList{other});  // no picture, sidecar or temporary file of ours
    std::vector<TAnnounced> expected;
    for (const QString& file : c.Changed) expected.push_back({file, c.Kind});
    EXPECT_EQ(announced, expected);
    c.Check();
    ui.Clear();
  }
}

TEST_F(PictureWriter, AFailedChangeIsReportedPerFileAndAnnouncesNothing) {
  const QString locked = WriteFile(dir, "locked.jpg", CameraJpeg(true));
  ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
  const QString missing = dir.filePath("missing.jpg");
  const QByteArray lockedBytes = ReadAll(locked);
  TMetadataChanges changes;
  changes.Exif = {{4, "Ann"}};

  struct TFailure {
    const char* Name;
    std::function<TPictureWriteResult()> Run;
    bool ReadOnly;
    bool Refused;  // nothing applies: no file to turn
  };
  const std::vector<TFailure> cases = {
      {"marks, read-only", [&] { return writer.WriteMarks({locked, {}}, TPictureMarks::Stars(2), true); }, true, false},
      {"marks, missing", [&] { return writer.WriteMarks({missing, {}}, TPictureMarks::Stars(2), true); }, false, false},
      {"rotation, read-only", [&] { return writer.Rotate(locked, true); }, true, false},
      {"rotation, missing", [&] { return writer.Rotate(missing, true); }, false, true},
      {"metadata, read-only", [&] { return writer.WriteMetadata(locked, changes); }, true, false},
      {"metadata, missing", [&] { return writer.WriteMetadata(missing, changes); }, false, false},
      {"trash, missing", [&] { return writer.MoveToTrash({missing}); }, false, false},
  };
  for (const TFailure& c : cases) {
    SCOPED_TRACE(c.Name);
    announced.clear();
    const TPictureWriteResult result = c.Run();
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Refused, c.Refused);
    if (!c.Refused) {
      const TFileWriteOutcome* failed = result.Failure();
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->ReadOnly, c.ReadOnly);
      EXPECT_FALSE(failed->Error.isEmpty());
      EXPECT_TRUE(failed->File == locked || failed->File == missing) << failed->File.toStdString();
    }
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(ReadAll(locked), lockedBytes);
    EXPECT_FALSE(QFileInfo::exists(missing));
  }
  // Writing ratings into JPEG files is off: refused, nothing written.
  const QString plain = WriteFile(dir, "plain.jpg", CameraJpeg(true));
  const TPictureWriteResult off = writer.WriteMarks({plain, {}}, TPictureMarks::Stars(5), false);
  EXPECT_TRUE(off.Refused);
  EXPECT_FALSE(off.Ok);
  EXPECT_EQ(ReadAll(plain), CameraJpeg(true));

  // A batch names the picture that stopped it; the one done before it stays announced.
  const QString first = Camera("first.jpg");
  announced.clear();
  const TPictureWriteResult batch = writer.MoveToTrash({first, missing});
  EXPECT_FALSE(batch.Ok);
  ASSERT_EQ(batch.Files.size(), 2);
  EXPECT_TRUE(batch.Files[0].Ok);
  EXPECT_EQ(batch.Failure()->File, missing);
  EXPECT_EQ(announced, (std::vector<TAnnounced>{{first, TPictureChange::Trash}}));
  // A picture that cannot go does not keep the ones after it.
  const QString second = Camera("second.jpg");
  announced.clear();
  const TPictureWriteResult after = writer.MoveToTrash({missing, second});
  EXPECT_FALSE(after.Ok);
  ASSERT_EQ(after.Files.size(), 2);
  EXPECT_EQ(after.Failure()->File, missing);
  EXPECT_TRUE(after.Files[1].Ok);
  EXPECT_FALSE(QFileInfo::exists(second));
  EXPECT_EQ(announced, (std::vector<TAnnounced>{{second, TPictureChange::Trash}}));

  // A copy of a missing picture: the operation's account, nothing announced as written.
  announced.clear();
  TPictureWriteResult copied;
  ASSERT_TRUE(writer.StartFileOperation(TFileOperationKind::Copy, {missing}, away.path(),
                                        [&](const TPictureWriteResult& r) { copied = r; }, true));
  ASSERT_TRUE(OperationEnded());
  EXPECT_FALSE(copied.Ok);
  ASSERT_NE(copied.Failure(), nullptr);
  EXPECT_FALSE(copied.Operation.Error.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(away.filePath("missing.jpg")));
  ui.Clear();
  // The watch is not left paused by a failure.
  EXPECT_FALSE(watch.Paused(away.filePath("missing.jpg")));
  EXPECT_FALSE(watch.Paused(missing));
}

// The rating command over the writer: the texts the user reads, and the item's rating put
// back when the write fails.
TEST_F(PictureWriter, TheRatingCommandTellsTheUserAndRestoresTheRating) {
  TVelkFileList files;
  TRatingClient ratingClient{files, files.Settings(), &ui};
  TFolderWatcher watch;
  TPictureWriter own(&watch);
  TRatingCommands rate(files, ratingClient, own, &ui);
  TVelkFileItem* item = files.Add();
  item->SetFilename(WriteFile(dir, "locked.jpg", CameraJpeg(true)));
  ASSERT_EQ(::chmod(QFile::encodeName(item->Filename()).constData(), 0444), 0);
  EXPECT_FALSE(rate.OverrideRating(*item, TPictureMarks::Stars(4)));
  EXPECT_EQ(item->Marks(), TPictureMarks::Stars(0));
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_EQ(ui.Last().Text, "Unable to write file rating for \"locked.jpg\". File is read-only.");
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Error);
}

// --- the main window: what an announced change drops and reloads

class PictureWriterWindow : public TMainWindowTest {
protected:
  int loads = 0;  // pictures the loader delivered complete

  // Pictures of 96 x 48 with an EXIF block that says "upright".
  void Open(const QStringList& names) {
    for (const QString& n : names) WriteFile(dir, n, WithExif(EncodeJpeg(GradientPattern(96, 48)), CameraTiff(true).Build()));
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    ASSERT_TRUE(WaitShown());
    QObject::connect(w->Files(), &TVelkFileList::OnLoaded, [this](bool done, ELoadStatus) {
      if (done) ++loads;
    });
  }
  bool WaitShown() {
    return QTest::qWaitFor(
        [&] { return w->ViewLoader()->IsCurrentFileLoaded() && w->LastStatus() == stFullImage && !w->Files()->Loading(); },
        20000);
  }
  // The grid's thumbnail of the file, made and kept by the window's thumbnail service.
  bool ThumbnailKept(const QString& path) {
    w->Thumbnails()->Want({path});
    return QTest::qWaitFor([&] { return !w->Thumbnails()->Thumbnail(path).isNull(); }, 20000);
  }
};

TEST_F(PictureWriterWindow, ATurnAndAMetadataEditDropTheCopiesAndShowThePictureAgain) {
  ASSERT_NO_FATAL_FAILURE(Open({"a.jpg"}));
  const QString path = dir.filePath("a.jpg");
  ASSERT_TRUE(ThumbnailKept(path));
  ASSERT_EQ(w->View()->BitmapWidth(), 96);
  QSignalSpy cells(w->PictureModel(), &QAbstractItemModel::dataChanged);

  // The picture shown is the turned one.
  w->RotateCurrent(false);
  EXPECT_TRUE(w->Thumbnails()->Thumbnail(path).isNull());
  EXPECT_GE(cells.count(), 1);
  // Whichever stage shows it (a fresh thumbnail may be enough for so small a picture).
  ASSERT_TRUE(QTest::qWaitFor([&] { return loads >= 1 && !w->Files()->Loading(); }, 20000));
  EXPECT_EQ(w->View()->BitmapWidth(), 48);
  EXPECT_EQ(w->View()->BitmapHeight(), 96);
  EXPECT_EQ(ui.Count(), 0);

  ASSERT_TRUE(ThumbnailKept(path));
  loads = 0;
  TMetadataChanges changes;
  changes.Exif = {{4, "Ann"}};
  ASSERT_TRUE(w->PictureWriter()->WriteMetadata(path, changes).Ok);
  EXPECT_TRUE(w->Thumbnails()->Thumbnail(path).isNull());
  EXPECT_TRUE(QTest::qWaitFor([&] { return loads >= 1 && !w->Files()->Loading(); }, 20000));
}

TEST_F(PictureWriterWindow, NewMarksRedrawTheStarsButKeepThePicture) {
  ASSERT_NO_FATAL_FAILURE(Open({"a.jpg"}));
  const QString path = dir.filePath("a.jpg");
  ASSERT_TRUE(ThumbnailKept(path));
  w->SetCurrentRating(3);
  EXPECT_EQ(w->Files()->CurrentFile()->LocalRating(), 3);
  EXPECT_FALSE(w->Thumbnails()->Thumbnail(path).isNull());
  QTest::qWait(300);
  EXPECT_EQ(loads, 0);  // not decoded again: the pixels did not change
  EXPECT_EQ(w->PictureModel()->data(w->PictureModel()->index(0), TPictureListModel::RatingRole).toInt(), 3);
}

TEST_F(PictureWriterWindow, ADeletedPictureLeavesTheCachesAndTheFolder) {
  QTemporaryDir data;
  const ScopedEnv trash("XDG_DATA_HOME", QFile::encodeName(data.path()));
  ASSERT_NO_FATAL_FAILURE(Open({"a.jpg", "b.jpg"}));
  const QString path = dir.filePath("a.jpg");
  ASSERT_TRUE(ThumbnailKept(path));
  ui.QueueMessageResult(TMsgResult::Yes);
  w->DeleteCurrent();
  EXPECT_TRUE(w->Thumbnails()->Thumbnail(path).isNull());
  EXPECT_FALSE(QFileInfo::exists(path));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Files()->Count() == 1; }, 5000));
  EXPECT_EQ(Current(), "b.jpg");
}

}  // namespace
