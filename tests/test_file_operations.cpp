// Copying, moving and cleaning the pictures the rate-filter wizard selected, with their
// sidecars, on real files.
#include "collection/U_FileOperations.h"
#include "collection/U_ReplaceQuestion.h"

#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

const char kAttr[] = "user.velkora.test";

// What a copy must keep of a file.
struct TFacts {
  QByteArray Bytes;
  qint64 MtimeNs = 0, AtimeNs = 0;
  mode_t Mode = 0;
  QByteArray Attr;
  ino_t Inode = 0;
};

TFacts FactsOf(const QString& path) {
  TFacts f;
  const QByteArray name = QFile::encodeName(path);
  // Read before the times are taken: a read may move the access time.
  f.Bytes = ReadAll(path);
  struct stat st{};
  if (::stat(name.constData(), &st) != 0) return f;
  f.MtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  f.AtimeNs = st.st_atim.tv_sec * 1000000000LL + st.st_atim.tv_nsec;
  f.Mode = st.st_mode & 07777;
  f.Inode = st.st_ino;
  char value[256];
  const ssize_t n = ::getxattr(name.constData(), kAttr, value, sizeof value);
  if (n >= 0) f.Attr = QByteArray(value, n);
  return f;
}

// The facts a copy keeps, checked against those the source had before it was read.
void ExpectKept(const TFacts& original, const QString& copy, bool withAttr = true) {
  SCOPED_TRACE(copy.toStdString());
  const TFacts c = FactsOf(copy);
  EXPECT_TRUE(c.Bytes == original.Bytes) << c.Bytes.size() << " bytes instead of " << original.Bytes.size();
  EXPECT_EQ(c.MtimeNs, original.MtimeNs);
  EXPECT_EQ(c.AtimeNs, original.AtimeNs);
  EXPECT_EQ(c.Mode, original.Mode);
  if (withAttr) {
    EXPECT_EQ(c.Attr, original.Attr);
  }
}

// A picture file with its own mode, times (to the nanosecond) and an extended attribute.
QString MakeFile(const QString& path, const QByteArray& bytes, mode_t mode, qint64 seconds) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(bytes);
  f.close();
  const QByteArray name = QFile::encodeName(path);
  ::chmod(name.constData(), mode);
  ::setxattr(name.constData(), kAttr, path.toUtf8().constData(), static_cast<size_t>(path.toUtf8().size()), 0);
  // An access time after every other time of the file, which reads leave alone.
  const struct timespec times[2] = {{QDateTime::currentSecsSinceEpoch() + 3600, 123456789}, {seconds, 987654321}};
  ::utimensat(AT_FDCWD, name.constData(), times, 0);
  return path;
}

// Longer than one read of the copy, and different at every place.
QByteArray PictureBytes(int seed, int size = 2500000) {
  QByteArray bytes(size, Qt::Uninitialized);
  quint32 x = 2463534242u + static_cast<quint32>(seed);
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// Every entry of a folder, hidden ones (a left-over temporary copy) included.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool Exists(const QString& path) { return QFileInfo::exists(path); }

QString SystemText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

enum class TOp { Copy, Move, MoveByCopy };

const char* OpName(TOp op) {
  return op == TOp::Copy ? "copy" : op == TOp::Move ? "move" : "move by copy and delete";
}

class FileOperations : public ::testing::Test {
protected:
  QTemporaryDir src, dst;
  TScriptedUserInterface ui;

  void TearDown() override { SetMoveAlwaysCopies(false); }

  TFileOperationResult Run(TOp op, const QStringList& pictures, const QString& folder) {
    SetMoveAlwaysCopies(op == TOp::MoveByCopy);
    return op == TOp::Copy ? CopyPictures(pictures, folder, ui) : MovePictures(pictures, folder, ui);
  }
};

TEST_F(FileOperations, SidecarsOfBothNamingStyles) {
  const struct {
    const char* name;
    QStringList files;     // beside the picture
    QString picture;
    QStringList expected;
  } cases[] = {
      {"none", {}, "IMG_0001.CR2", {}},
      {"name.xmp", {"IMG_0001.xmp"}, "IMG_0001.CR2", {"IMG_0001.xmp"}},
      {"name.ext.xmp", {"IMG_0001.CR2.xmp"}, "IMG_0001.CR2", {"IMG_0001.CR2.xmp"}},
      {"both", {"IMG_0001.CR2.xmp", "IMG_0001.xmp"}, "IMG_0001.CR2", {"IMG_0001.xmp", "IMG_0001.CR2.xmp"}},
      {"other case is another file", {"IMG_0001.XMP"}, "IMG_0001.CR2", {}},
      {"no extension: one name", {"IMG_0001.xmp"}, "IMG_0001", {"IMG_0001.xmp"}},
      {"a folder is no sidecar", {"IMG_0001.xmp/"}, "IMG_0001.CR2", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    for (const QString& file : c.files) {
      if (file.endsWith('/')) QDir().mkpath(dir.filePath(file));
      else WriteFile(dir, file);
    }
    QStringList expected;
    for (const QString& e : c.expected) expected << dir.filePath(e);
    EXPECT_EQ(SidecarsOf(dir.filePath(c.picture)), expected);
  }
}

TEST_F(FileOperations, CopyTakesSidecarsAndKeepsBytesTimesModeAndAttributes) {
  const QString raw = MakeFile(src.filePath("IMG_0001.CR2"), PictureBytes(1), 0640, 1500000000);
  const QString xmp = MakeFile(src.filePath("IMG_0001.xmp"), "<x:xmpmeta/>", 0604, 1600000000);
  const QString rawXmp = MakeFile(src.filePath("IMG_0001.CR2.xmp"), "<x:xmpmeta b/>", 0600, 1650000000);
  const QString jpg = MakeFile(src.filePath("IMG_0002.JPG"), PictureBytes(2, 1000), 0444, 1400000000);
  QList<TFacts> before;
  for (const QString& file : {raw, xmp, rawXmp, jpg}) before << FactsOf(file);
  ASSERT_EQ(before[0].Attr, raw.toUtf8()) << "the test folder holds no user attributes";

  const QString folder = dst.filePath("Best/2024");  // made with its parents
  const TFileOperationResult r = CopyPictures({raw, jpg}, folder, ui);

  EXPECT_TRUE(r.Ok);
  EXPECT_FALSE(r.Cancelled);
  EXPECT_EQ(r.Pictures, 2);
  EXPECT_EQ(r.Skipped, 0);
  EXPECT_EQ(r.Error, QString());
  EXPECT_EQ(Entries(folder), QStringList({"IMG_0001.CR2", "IMG_0001.CR2.xmp", "IMG_0001.xmp", "IMG_0002.JPG"}));
  const QStringList names = {"IMG_0001.CR2", "IMG_0001.xmp", "IMG_0001.CR2.xmp", "IMG_0002.JPG"};
  for (int i = 0; i < names.size(); ++i) {
    ExpectKept(before[i], folder + "/" + names[i]);
    EXPECT_EQ(FactsOf(src.filePath(names[i])).Bytes, before[i].Bytes);  // the sources stay
  }
  EXPECT_EQ(ui.Count(), 0);  // nothing to replace, nothing to ask

  const TProgressRecord progress = ui.Progress();
  EXPECT_EQ(ui.ProgressDialogCount(), 1);
  EXPECT_EQ(progress.Title, "Copying pictures");
  EXPECT_EQ(progress.Line1, "Picture 2 of 2");
  EXPECT_EQ(progress.Line2History, QStringList({raw, jpg}));
  EXPECT_TRUE(progress.Line2Compacted);
  ASSERT_FALSE(progress.Progress.empty());
  EXPECT_EQ(progress.Progress.back(), std::make_pair(qint64(2), qint64(2)));
  EXPECT_EQ(progress.Starts, 1);
  EXPECT_EQ(progress.Stops, 1);
}

// A RAW file and its side JPEG share "name.xmp": it goes with the first, once, and the
// second finds nothing missing.
TEST_F(FileOperations, ASharedSidecarGoesOnceWithTheFirstPicture) {
  for (TOp op : {TOp::Copy, TOp::Move, TOp::MoveByCopy}) {
    SCOPED_TRACE(OpName(op));
    QTemporaryDir from, to;
    const QString raw = WriteFile(from, "DSC_7.NEF", "raw");
    const QString jpg = WriteFile(from, "DSC_7.jpg", "jpg");
    WriteFile(from, "DSC_7.xmp", "sidecar");
    const TFileOperationResult r = Run(op, {raw, jpg, raw}, to.path());  // listed twice, done once
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Pictures, 2);
    EXPECT_EQ(Entries(to.path()), QStringList({"DSC_7.NEF", "DSC_7.jpg", "DSC_7.xmp"}));
    EXPECT_EQ(ReadAll(to.filePath("DSC_7.xmp")), "sidecar");
    EXPECT_EQ(Entries(from.path()).size(), op == TOp::Copy ? 3 : 0);
    EXPECT_EQ(ui.Count(), 0);
  }
}

// The destination holds IMG_1 (with a sidecar) and IMG_2 already; IMG_3 is new. One
// question per picture; its answer holds for the picture's sidecar too.
TEST_F(FileOperations, ReplaceQuestion) {
  const struct {
    const char* name;
    QList<int> answers;
    QStringList expected;  // the destination's IMG_1.jpg, IMG_1.xmp, IMG_2.jpg, IMG_3.jpg
    int questions, pictures, skipped;
    bool cancelled;
  } cases[] = {
      {"replace, skip", {rbReplace, rbSkip}, {"new1", "newx", "old2", "new3"}, 2, 3, 1, false},
      {"skip, replace", {rbSkip, rbReplace}, {"old1", "oldx", "new2", "new3"}, 2, 3, 1, false},
      {"replace all", {rbReplaceAll}, {"new1", "newx", "new2", "new3"}, 1, 3, 0, false},
      {"skip all", {rbSkipAll}, {"old1", "oldx", "old2", "new3"}, 1, 3, 2, false},
      {"cancel", {TaskIdCancel}, {"old1", "oldx", "old2", "-"}, 1, 0, 0, true},
      {"replace, then cancel", {rbReplace, TaskIdCancel}, {"new1", "newx", "old2", "-"}, 2, 1, 0, true},
  };
  for (TOp op : {TOp::Copy, TOp::Move, TOp::MoveByCopy}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(OpName(op)) + ": " + c.name);
      QTemporaryDir from, to;
      ui.Clear();
      const QString one = WriteFile(from, "IMG_1.jpg", "new1");
      WriteFile(from, "IMG_1.xmp", "newx");
      const QString two = WriteFile(from, "IMG_2.jpg", "new2");
      const QString three = WriteFile(from, "IMG_3.jpg", "new3");
      WriteFile(to, "IMG_1.jpg", "old1");
      WriteFile(to, "IMG_1.xmp", "oldx");
      WriteFile(to, "IMG_2.jpg", "old2");
      for (int answer : c.answers) ui.QueueTaskResult(answer);

      const TFileOperationResult r = Run(op, {one, two, three}, to.path());

      EXPECT_EQ(r.Cancelled, c.cancelled);
      EXPECT_EQ(r.Ok, !c.cancelled);
      EXPECT_EQ(r.Pictures, c.pictures);
      EXPECT_EQ(r.Skipped, c.skipped);
      EXPECT_EQ(r.Error, QString());
      EXPECT_EQ(ui.Count(), c.questions);
      QStringList found;
      for (const char* name : {"IMG_1.jpg", "IMG_1.xmp", "IMG_2.jpg", "IMG_3.jpg"})
        found << (Exists(to.filePath(name)) ? QString::fromLatin1(ReadAll(to.filePath(name))) : "-");
      EXPECT_EQ(found, c.expected);
      EXPECT_EQ(Entries(to.path()).size(), c.expected.count("-") ? 3 : 4);  // no temporary files
      // A move takes the source away exactly when its copy arrived.
      const QStringList sources = {"IMG_1.jpg", "IMG_1.xmp", "IMG_2.jpg", "IMG_3.jpg"};
      for (int i = 0; i < sources.size(); ++i) {
        const bool arrived = c.expected[i].startsWith("new");
        EXPECT_EQ(Exists(from.filePath(sources[i])), op == TOp::Copy || !arrived) << sources[i].toStdString();
      }

      const TShownDialog first = ui.Shown().at(0);
      ASSERT_EQ(first.kind, TShownDialog::TaskDialog);
      EXPECT_EQ(first.Caption, "Velkora");
      EXPECT_EQ(first.Task.Title, "The destination folder already holds \"IMG_1.jpg\".");
      EXPECT_TRUE(first.Task.Content.startsWith(op == TOp::Copy ? "Replace it with the file being copied?"
                                                                : "Replace it with the file being moved?"))
          << first.Task.Content.toStdString();
      EXPECT_EQ(first.Task.Icon, TMsgIcon::Warning);
      EXPECT_EQ(first.Task.DefaultButton, rbSkip);
      QStringList buttons;
      for (const TTaskButton& b : first.Task.Buttons) buttons << b.Caption;
      EXPECT_EQ(buttons, QStringList({"Replace", "Skip", "Replace All", "Skip All", "Cancel"}));
      EXPECT_EQ(first.Task.Buttons.back().Id, TaskIdCancel);
    }
  }
}

// The folder a picture is in already holds it: nothing to ask, nothing to replace, and
// above all a move must not delete the only copy.
TEST_F(FileOperations, TheFolderThePictureIsInHoldsItAlready) {
  for (TOp op : {TOp::Copy, TOp::Move, TOp::MoveByCopy}) {
    SCOPED_TRACE(OpName(op));
    QTemporaryDir dir;
    const QString picture = WriteFile(dir, "IMG_5.jpg", "picture");
    WriteFile(dir, "IMG_5.xmp", "sidecar");
    const TFileOperationResult r = Run(op, {picture}, dir.path() + "/");
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Pictures, 1);
    EXPECT_EQ(ui.Count(), 0);
    EXPECT_EQ(ReadAll(picture), "picture");
    EXPECT_EQ(ReadAll(dir.filePath("IMG_5.xmp")), "sidecar");
    EXPECT_EQ(Entries(dir.path()).size(), 2);
  }
}

TEST_F(FileOperations, CancelBetweenPicturesLeavesNoPartialFile) {
  QStringList pictures;
  for (int i = 1; i <= 3; ++i) {
    pictures << MakeFile(src.filePath(QString("IMG_%1.CR2").arg(i)), PictureBytes(i), 0644, 1500000000);
    WriteFile(src, QString("IMG_%1.xmp").arg(i), "sidecar");
  }
  ui.CancelProgressAfterPolls(2);  // asked before each picture: the second question stops it
  const TFileOperationResult r = CopyPictures(pictures, dst.path(), ui);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Pictures, 1);
  EXPECT_EQ(r.Error, QString());
  EXPECT_EQ(Entries(dst.path()), QStringList({"IMG_1.CR2", "IMG_1.xmp"}));
  EXPECT_EQ(ReadAll(dst.filePath("IMG_1.CR2")), PictureBytes(1));
  EXPECT_TRUE(ui.Progress().CancelReported);
  EXPECT_EQ(ui.Progress().Stops, 1);
}

// Within one file system a move is a rename (the same inode arrives); between two, or
// forced, a copy that keeps everything, after which the source goes.
TEST_F(FileOperations, MoveKeepsTheDataAndTakesTheSourceAway) {
  QTemporaryDir shm(QStringLiteral("/dev/shm/velkora-XXXXXX"));
  struct stat a{}, b{};
  const bool otherDevice = shm.isValid() && ::stat(QFile::encodeName(shm.path()).constData(), &a) == 0 &&
                           ::stat(QFile::encodeName(dst.path()).constData(), &b) == 0 && a.st_dev != b.st_dev;
  const struct {
    const char* name;
    bool forceCopy, fromMemory, renamed;
  } rows[] = {
      {"rename within one file system", false, false, true},
      {"forced copy and delete", true, false, false},
      {"between file systems", false, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.fromMemory && !otherDevice) {
      std::cout << "[   INFO   ] no second file system: the move between two is covered by the forced copy only\n";
      continue;
    }
    QTemporaryDir local;
    const QString from = row.fromMemory ? shm.path() : local.path();
    const QString raw = MakeFile(from + "/IMG_9.CR2", PictureBytes(9), 0640, 1500000000);
    const QString xmp = MakeFile(from + "/IMG_9.CR2.xmp", "<x:xmpmeta/>", 0600, 1600000000);
    const TFacts rawBefore = FactsOf(raw), xmpBefore = FactsOf(xmp);
    const QString folder = dst.filePath(row.name);
    SetMoveAlwaysCopies(row.forceCopy);
    const TFileOperationResult r = MovePictures({raw}, folder, ui);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Pictures, 1);
    EXPECT_FALSE(Exists(raw));
    EXPECT_FALSE(Exists(xmp));
    EXPECT_EQ(Entries(folder), QStringList({"IMG_9.CR2", "IMG_9.CR2.xmp"}));
    // A tmpfs without user attributes hands the picture over without them.
    ExpectKept(rawBefore, folder + "/IMG_9.CR2", !rawBefore.Attr.isEmpty());
    ExpectKept(xmpBefore, folder + "/IMG_9.CR2.xmp", !xmpBefore.Attr.isEmpty());
    EXPECT_EQ(FactsOf(folder + "/IMG_9.CR2").Inode == rawBefore.Inode, row.renamed);
    EXPECT_EQ(ui.Progress().Title, "Moving pictures");
  }
}

// A destination that takes nothing: the sources stay, the reason names the file, no
// temporary file remains; the operation stops at the first failure.
TEST_F(FileOperations, AFailedCopyLeavesTheSourceAndReportsTheError) {
  for (TOp op : {TOp::Copy, TOp::Move, TOp::MoveByCopy}) {
    SCOPED_TRACE(OpName(op));
    QTemporaryDir from, to;
    const QString first = WriteFile(from, "IMG_1.jpg", PictureBytes(1));
    WriteFile(from, "IMG_1.xmp", "sidecar");
    const QString second = WriteFile(from, "IMG_2.jpg", "two");
    ASSERT_EQ(::chmod(QFile::encodeName(to.path()).constData(), 0555), 0);
    TFileOperationResult r;
    {
      const TWithoutPermissionOverride asUser;
      r = Run(op, {first, second}, to.path());
    }
    ::chmod(QFile::encodeName(to.path()).constData(), 0755);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Cancelled);
    EXPECT_EQ(r.Pictures, 0);
    EXPECT_EQ(r.Error, first + ": " + SystemText(EACCES));
    EXPECT_EQ(Entries(to.path()), QStringList());
    EXPECT_EQ(ReadAll(first), PictureBytes(1));
    EXPECT_EQ(Entries(from.path()).size(), 3);
    EXPECT_EQ(ui.Progress().Line2History, QStringList{first});  // stopped there
  }

  // A disk that fills up during the copy of a picture that is to replace another: the
  // old file stays whole, no half file appears, a move keeps its source.
  for (TOp op : {TOp::Copy, TOp::MoveByCopy}) {
    SCOPED_TRACE(std::string("full disk, ") + OpName(op));
    QTemporaryDir from, to;
    const QString picture = WriteFile(from, "IMG_1.jpg", PictureBytes(1));
    WriteFile(to, "IMG_1.jpg", "old");
    ui.QueueTaskResult(rbReplace);
    TFileOperationResult r;
    WithFileSizeLimit(100000, [&] { r = Run(op, {picture}, to.path()); });
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, picture + ": " + SystemText(EFBIG));
    EXPECT_EQ(Entries(to.path()), QStringList{"IMG_1.jpg"});
    EXPECT_EQ(ReadAll(to.filePath("IMG_1.jpg")), "old");
    EXPECT_EQ(ReadAll(picture), PictureBytes(1));
  }

  // A picture that vanished after the list was made stops the work after the ones before.
  const QString here = WriteFile(src, "IMG_1.jpg", "one");
  const QString gone = src.filePath("IMG_2.jpg");
  const TFileOperationResult r = CopyPictures({here, gone, WriteFile(src, "IMG_3.jpg")}, dst.path(), ui);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Pictures, 1);
  EXPECT_EQ(r.Error, gone + ": " + SystemText(ENOENT));
  EXPECT_EQ(Entries(dst.path()), QStringList{"IMG_1.jpg"});

  // A folder that cannot be made.
  WriteFile(dst, "file", "not a folder");
  const TFileOperationResult noFolder = CopyPictures({here}, dst.filePath("file/sub"), ui);
  EXPECT_FALSE(noFolder.Ok);
  EXPECT_TRUE(noFolder.Error.startsWith(dst.filePath("file/sub") + ": ")) << noFolder.Error.toStdString();
}

TEST_F(FileOperations, CleanPutsPicturesAndSidecarsIntoTheTrash) {
  QTemporaryDir data;
  const ScopedEnv dataHome("XDG_DATA_HOME", QFile::encodeName(data.path()));
  const QString raw = WriteFile(src, "day one/IMG_1.CR2", "raw");
  WriteFile(src, "day one/IMG_1.xmp", "x1");
  WriteFile(src, "day one/IMG_1.CR2.xmp", "x2");
  const QString jpg = WriteFile(src, "day one/IMG_2.jpg", "jpg");
  const QString folder = QFileInfo(src.filePath("day one")).canonicalFilePath();

  const TFileOperationResult r = CleanPictures({raw, jpg}, ui);

  EXPECT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(r.Pictures, 2);
  EXPECT_EQ(Entries(folder), QStringList());
  const QString trash = data.filePath("Trash");
  const QStringList names = {"IMG_1.CR2", "IMG_1.CR2.xmp", "IMG_1.xmp", "IMG_2.jpg"};
  EXPECT_EQ(Entries(trash + "/files"), names);
  const QByteArrayList contents = {"raw", "x2", "x1", "jpg"};
  for (int i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    EXPECT_EQ(ReadAll(trash + "/files/" + names[i]), contents[i]);
    const QList<QByteArray> lines = ReadAll(trash + "/info/" + names[i] + ".trashinfo").split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "[Trash Info]");
    EXPECT_EQ(lines[1], "Path=" + QFile::encodeName(folder + "/" + names[i]).toPercentEncoding("/"));
    EXPECT_TRUE(lines[2].startsWith("DeletionDate="));
  }
  EXPECT_EQ(ui.Progress().Title, "Moving pictures to the trash");
  EXPECT_EQ(ui.Count(), 0);

  // A file that cannot go to the trash is not deleted any other way.
  const QString kept = WriteFile(src, "locked/IMG_3.jpg", "three");
  ::chmod(QFile::encodeName(src.filePath("locked")).constData(), 0555);
  TFileOperationResult locked;
  {
    const TWithoutPermissionOverride asUser;
    locked = CleanPictures({kept}, ui);
  }
  ::chmod(QFile::encodeName(src.filePath("locked")).constData(), 0755);
  EXPECT_FALSE(locked.Ok);
  EXPECT_EQ(locked.Pictures, 0);
  EXPECT_EQ(locked.Error, kept + ": " + SystemText(EACCES));
  EXPECT_EQ(ReadAll(kept), "three");
}

}  // namespace
