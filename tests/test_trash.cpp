// Deleting a picture into the desktop trash, in the layout that file managers read back.
#include "platform/U_Trash.h"

#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the whole file, or the marker "<missing>" when it cannot be opened, so a failed
// comparison shows that the file was absent rather than empty.
QByteArray ReadOrMissing(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// lstat reads a link itself, not its target. The mask keeps only the permission, setuid, setgid
// and sticky bits, so the result compares directly with 0700. If lstat fails, st stays zeroed and
// the result is 0.
mode_t Mode(const QString& path) {
  struct stat st{};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 07777;
}

// ASSERT_EQ inside a void helper only returns from this helper, not from the calling test. The
// path goes into the failure message.
void Chmod(const QString& path, mode_t mode) {
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// The text the trash functions are expected to report for an errno value, read in the local 8-bit
// encoding.
QString SystemText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// The parts of a .trashinfo record the tests compare: the first line, and the raw, still
// percent-encoded values after Path= and DeletionDate=.
struct TTrashInfo {
  QByteArray Header, Path, DeletionDate;
};

// A missing file gives the header "<missing>" with an empty Path and DeletionDate. If a key
// appears twice, the later line wins.
TTrashInfo ReadInfo(const QString& path) {
  TTrashInfo info;
  const QList<QByteArray> lines = ReadOrMissing(path).split('\n');
  info.Header = lines.value(0);
  for (const QByteArray& line : lines) {
    // 5 and 13 are the lengths of "Path=" and "DeletionDate=".
    if (line.startsWith("Path=")) info.Path = line.mid(5);
    if (line.startsWith("DeletionDate=")) info.DeletionDate = line.mid(13);
  }
  return info;
}

// Each test gets a trash of its own: the run's data folder is shared by every suite.
class Trash : public ::testing::Test {
 protected:
  // dir holds the files to delete. data becomes XDG_DATA_HOME, so the home trash is data/Trash.
  QTemporaryDir dir;
  QTemporaryDir data;
  QByteArray fOldData;

  // Runs before each test body, so every MoveToTrash call in it resolves the home trash inside
  // this test's own data folder.
  void SetUp() override {
    fOldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
  }
  void TearDown() override { qputenv("XDG_DATA_HOME", fOldData); }

  // With no argument the result ends in "/", which is why HomeTrashDir() + "/" is compared with
  // it.
  QString TrashPath(const QString& sub = {}) const { return data.filePath("Trash/" + sub); }
  // Lists plain, hidden and system files sorted by name. A folder that was never made gives an
  // empty list.
  QStringList Entries(const QString& sub) const {
    return QDir(TrashPath(sub)).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
  }
  // The canonical place of a test file, as the record should name it.
  QString Original(const QString& path) const {
    // Only the folder is made canonical, because the file itself is gone after trashing and its
    // canonical path would be empty. A temporary folder reached through a link still matches the
    // recorded path this way.
    return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() + "/" +
           QFileInfo(path).fileName();
  }
};

TEST_F(Trash, HomeTrashHoldsTheFileAndAnEscapedRecord) {
  // A name with non-ASCII letters, a space, '%' and '+', each of which must be percent-encoded in
  // the record.
  const QString name = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e 100% a+b.jpg");
  const QString path = WriteFile(dir, "sub/" + name, "picture");
  QDateTime before = QDateTime::currentDateTime();
  // Drops the milliseconds so a deletion in the same second still passes deleted >= before. For
  // example, 12:00:00.700 becomes 12:00:00, and a record of 12:00:00 is not earlier.
  before = before.addMSecs(-before.time().msec());  // the record has whole seconds
  QString error;
  ASSERT_TRUE(MoveToTrash(path, &error)) << error.toStdString();

  EXPECT_FALSE(QFileInfo::exists(path));
  // The fixture's XDG_DATA_HOME must decide where the home trash is.
  EXPECT_EQ(TrashPath(), HomeTrashDir() + "/");
  EXPECT_EQ(ReadOrMissing(TrashPath("files/" + name)), "picture");
  EXPECT_EQ(Entries("info"), QStringList{name + ".trashinfo"});
  // The trash folder must be private to the user.
  EXPECT_EQ(Mode(TrashPath()), 0700u);

  const TTrashInfo info = ReadInfo(TrashPath("info/" + name + ".trashinfo"));
  EXPECT_EQ(info.Header, "[Trash Info]");
  // Only '/' and the unreserved characters stay as they are.
  EXPECT_TRUE(info.Path.endsWith("/sub/Gr%C3%BC%C3%9Fe%20100%25%20a%2Bb.jpg")) << info.Path.constData();
  // Decoding must give back the full absolute path, with canonical folders and the original file
  // name.
  EXPECT_EQ(QUrl::fromPercentEncoding(info.Path), Original(path));
  EXPECT_TRUE(info.Path.startsWith('/'));

  // Local time with whole seconds and no zone suffix.
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                  .match(QString::fromLatin1(info.DeletionDate)).hasMatch())
      << info.DeletionDate.constData();
  const QDateTime deleted = QDateTime::fromString(QString::fromLatin1(info.DeletionDate), Qt::ISODate);
  EXPECT_GE(deleted, before);
  EXPECT_LE(deleted, QDateTime::currentDateTime());
}

TEST_F(Trash, EqualNamesNeverReplaceAnEntry) {
  // Two files both named a.jpg from different folders, and a b.jpg whose name is already taken in
  // files/ by an entry that has no record.
  const QString first = WriteFile(dir, "x/a.jpg", "one");
  const QString second = WriteFile(dir, "y/a.jpg", "two");
  // A file left in files/ without its record by some other program.
  QDir().mkpath(TrashPath("files"));
  QFile stale(TrashPath("files/b.jpg"));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("stale");
  stale.close();
  const QString third = WriteFile(dir, "b.jpg", "three");

  QString error;
  for (const QString& path : {first, second, third})
    ASSERT_TRUE(MoveToTrash(path, &error)) << path.toStdString() << ": " << error.toStdString();

  const QStringList files = Entries("files");
  // Four entries: the stale b.jpg plus one per trashed file, so no trash name was reused.
  ASSERT_EQ(files.size(), 4) << files.join(", ").toStdString();
  EXPECT_EQ(ReadOrMissing(TrashPath("files/b.jpg")), "stale");
  // Only the three trashed files get records; the stale file gets none.
  EXPECT_EQ(Entries("info").size(), 3);
  // Every record names its own original and sits beside the file it describes.
  QMap<QString, QByteArray> byOrigin;
  for (const QString& record : Entries("info")) {
    // Strips ".trashinfo" (10 characters) to get the entry's name in files/.
    const QString trashName = record.chopped(QStringLiteral(".trashinfo").size());
    const QString origin = QUrl::fromPercentEncoding(ReadInfo(TrashPath("info/" + record)).Path);
    // A renamed entry keeps its extension.
    EXPECT_TRUE(trashName.endsWith(".jpg")) << trashName.toStdString();
    // Keyed by the decoded origin. Two records naming the same origin would collapse into one key,
    // and one of the checks below would then fail.
    byOrigin[origin] = ReadOrMissing(TrashPath("files/" + trashName));
  }
  EXPECT_EQ(byOrigin.value(Original(first)), "one");
  EXPECT_EQ(byOrigin.value(Original(second)), "two");
  EXPECT_EQ(byOrigin.value(Original(third)), "three");
}

TEST_F(Trash, ALinkIsTrashedNotItsTarget) {
  const QString target = WriteFile(dir, "target.jpg", "picture");
  const QString link = dir.filePath("link.jpg");
  ASSERT_TRUE(QFile::link(target, link));
  QString error;
  ASSERT_TRUE(MoveToTrash(link, &error)) << error.toStdString();
  EXPECT_EQ(ReadOrMissing(target), "picture");
  // The link itself is moved and still points at the untouched target.
  EXPECT_EQ(QFileInfo(TrashPath("files/link.jpg")).symLinkTarget(), target);
}

TEST_F(Trash, FailuresLeaveNoRecord) {
  QString error;
  // A missing file fails with the ENOENT text before any record is written.
  EXPECT_FALSE(MoveToTrash(dir.filePath("gone.jpg"), &error));
  EXPECT_EQ(error, SystemText(ENOENT));
  EXPECT_TRUE(Entries("info").isEmpty());

  // The folder may not lose the file: the record written first must go again.
  const QString path = WriteFile(dir, "locked/a.jpg", "picture");
  const QString folder = QFileInfo(path).absolutePath();
  // 0555 on the folder forbids removing its entries, so the move out of it fails after the record
  // has been written.
  Chmod(folder, 0555);
  // Starts true so that a call that never ran cannot pass as a failure.
  bool moved = true;
  {
    const TWithoutPermissionOverride asUser;
    error.clear();
    moved = MoveToTrash(path, &error);
  }
  // Writable again before the expectations, so a failed check still leaves a folder QTemporaryDir
  // can remove.
  Chmod(folder, 0755);
  EXPECT_FALSE(moved);
  // The reported error is the one from the failed move.
  EXPECT_EQ(error, SystemText(EACCES));
  EXPECT_EQ(ReadOrMissing(path), "picture");
  EXPECT_TRUE(Entries("info").isEmpty());
  // Both folders are empty, so the record written before the move was removed again.
  EXPECT_TRUE(Entries("files").isEmpty());
}

// A folder standing in for the top of another volume.
TEST(TrashVolume, SharedFolderOnlyWithStickyBitAndNoLink) {
  // The expected names use "UID" as a placeholder for the real user id. For example, ".Trash-UID"
  // becomes ".Trash-1000" for uid 1000.
  const QString uid = QString::number(::getuid());
  const struct {
    const char* name;
    std::function<void(const QString& top)> prepare;
    const char* expected;  // relative to the top; empty when no trash can be used
  } cases[] = {
      {"no .Trash", [](const QString&) {}, ".Trash-UID"},
      {"sticky .Trash",
       [](const QString& top) {
         QDir().mkdir(top + "/.Trash");
         Chmod(top + "/.Trash", 01777);
       },
       ".Trash/UID"},
      {".Trash without sticky bit",
       [](const QString& top) {
         QDir().mkdir(top + "/.Trash");
         Chmod(top + "/.Trash", 0777);
       },
       ".Trash-UID"},
      {".Trash a link to a sticky folder",
       [](const QString& top) {
         QDir().mkdir(top + "/elsewhere");
         Chmod(top + "/elsewhere", 01777);
         // The link's target has the sticky bit, yet a .Trash that is a link must still be passed
         // over.
         QFile::link(top + "/elsewhere", top + "/.Trash");
       },
       ".Trash-UID"},
      {".Trash a file",
       [](const QString& top) {
         QFile file(top + "/.Trash");
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
       },
       ".Trash-UID"},
      {"own folder a planted link",
       [uid](const QString& top) {
         QDir().mkdir(top + "/theirs");
         // The per-user folder already exists as a link to another folder. The expected result is
         // no trash, ENOTDIR, and nothing created inside theirs.
         QFile::link(top + "/theirs", top + "/.Trash-" + uid);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh top for each case, so no case sees another case's folders.
    QTemporaryDir top;
    c.prepare(top.path());
    QString error;
    const QString trash = VolumeTrashDir(top.path(), &error);
    const QString expected = QString::fromLatin1(c.expected).replace("UID", uid);
    if (expected.isEmpty()) {
      EXPECT_EQ(trash, QString());
      EXPECT_EQ(error, SystemText(ENOTDIR));
      EXPECT_TRUE(QDir(top.filePath("theirs")).isEmpty());
      continue;
    }
    EXPECT_EQ(trash, top.filePath(expected));
    EXPECT_TRUE(QFileInfo(trash).isDir());
    // Whichever folder is chosen ends up with mode 0700.
    EXPECT_EQ(Mode(trash), 0700u);
    // On fallback, nothing may be created inside a rejected .Trash.
    if (expected != ".Trash/" + uid) {
      EXPECT_FALSE(QFileInfo::exists(top.filePath(".Trash/" + uid)));
    }
    // In the link case, nothing may be written through the link into its target. In every other
    // case the folder does not exist and counts as empty.
    EXPECT_TRUE(QDir(top.filePath("elsewhere")).isEmpty());
  }

  // A volume the user may not write on has no trash for them.
  QTemporaryDir top;
  // The top cannot be written, so no per-user folder can be made there, and EACCES is expected.
  Chmod(top.path(), 0555);
  QString error, trash;
  {
    const TWithoutPermissionOverride asUser;
    trash = VolumeTrashDir(top.path(), &error);
  }
  Chmod(top.path(), 0755);
  EXPECT_EQ(trash, QString());
  EXPECT_EQ(error, SystemText(EACCES));
}

TEST(TrashVolume, RecordsThePathFromTheTop) {
  QTemporaryDir volume;
  // Canonical, so the file's path below the top is measured from the same spelling of the folder.
  const QString top = QFileInfo(volume.path()).canonicalFilePath();
  const QString path = WriteFile(volume, "sub dir/a b%.jpg", "picture");
  const QString trash = VolumeTrashDir(top);
  ASSERT_FALSE(trash.isEmpty());
  QString error;
  // With a top given, the record's Path is relative to the top: percent-encoded, with no leading
  // '/'.
  ASSERT_TRUE(MoveIntoTrashDir(path, trash, top, &error)) << error.toStdString();
  EXPECT_EQ(ReadOrMissing(trash + "/files/a b%.jpg"), "picture");
  EXPECT_EQ(ReadInfo(trash + "/info/a b%.jpg.trashinfo").Path, "sub%20dir/a%20b%25.jpg");

  // A file outside the volume is not recorded there.
  QTemporaryDir other;
  const QString outside = WriteFile(other, "c.jpg");
  // A file not below the top is refused; it stays in place and no record is written.
  EXPECT_FALSE(MoveIntoTrashDir(outside, trash, top, &error));
  EXPECT_TRUE(QFileInfo::exists(outside));
  EXPECT_FALSE(QFileInfo::exists(trash + "/info/c.jpg.trashinfo"));
}

}  // namespace
