// Copying, moving and cleaning a list of pictures with their sidecars, on real files: no
// picture is ever lost, overwritten or put beside another picture's sidecar.
#include "session/U_FileOperations.h"
#include "session/U_ReplaceQuestion.h"

#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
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


// name -> content of every file of a folder, for tables that say where each one went.
std::map<QString, QByteArray> Contents(const QString& folder) {
  std::map<QString, QByteArray> out;
  for (const QString& name : FolderEntries(folder)) out[name] = ReadAll(folder + "/" + name);
  return out;
}

// The checksums of every file under the folders, sorted: an operation that loses or
// damages nothing leaves the same list, wherever the files went.
QStringList Checksums(const QStringList& folders) {
  QStringList sums;
  for (const QString& folder : folders) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path.contains("/Trash/info/")) continue;  // the trash's own records
      sums << QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256).toHex();
    }
  }
  sums.sort();
  return sums;
}

QStringList Both(QStringList a, const QStringList& b) {
  a += b;
  a.sort();
  return a;
}

// Puts every file of a trash back where its record says it was, as a file manager's
// restore does; read here from the records alone.
int RestoreEverything(const QString& trash) {
  int restored = 0;
  for (const QString& info : QDir(trash + "/info").entryList(QDir::Files)) {
    QString original;
    for (const QByteArray& line : ReadAll(trash + "/info/" + info).split('\n'))
      if (line.startsWith("Path=")) original = QUrl::fromPercentEncoding(line.mid(5));
    const QString name = info.chopped(int(QStringLiteral(".trashinfo").size()));
    if (QFileInfo::exists(original) || !QFile::rename(trash + "/files/" + name, original)) continue;
    QFile::remove(trash + "/info/" + info);
    ++restored;
  }
  return restored;
}

bool Exists(const QString& path) { return QFileInfo::exists(path); }

QString SystemText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// The work's host as a test drives it: the replace question through the scripted user
// interface, a stop that a test triggers from what the work reports, and that report.
class TTestHost : public IFileOperationHost {
public:
  explicit TTestHost(TScriptedUserInterface& ui, bool moving = false) : fQuestion(ui, moving) {}

  // Checked at every report; true stops the work from then on.
  std::function<bool(const TFileOperationProgress&)> StopWhen;
  std::vector<TFileOperationProgress> Reports;

  bool StopRequested() override { return fStop; }
  TReplaceDecision AskReplace(const QString& existing, const QString& incoming) override {
    return fQuestion.Ask(existing, incoming);
  }
  void Progress(const TFileOperationProgress& progress) override {
    Reports.push_back(progress);
    if (StopWhen && StopWhen(progress)) fStop = true;
  }

private:
  TReplaceQuestion fQuestion;
  bool fStop = false;
};

enum class TOp { Copy, Move, MoveByCopy };

const char* OpName(TOp op) {
  return op == TOp::Copy ? "copy" : op == TOp::Move ? "move" : "move by copy and delete";
}

class FileOperations : public ::testing::Test {
protected:
  QTemporaryDir src, dst, data;
  TScriptedUserInterface ui;
  std::unique_ptr<ScopedEnv> dataHome;

  // Each test has a trash of its own.
  void SetUp() override { dataHome = std::make_unique<ScopedEnv>("XDG_DATA_HOME", QFile::encodeName(data.path())); }
  void TearDown() override {
    SetMoveAlwaysCopies(false);
    dataHome.reset();
  }
  QString Trash(const QString& sub = {}) const { return data.filePath("Trash/" + sub); }

  TFileOperationResult Run(TOp op, const QStringList& pictures, const QString& folder, TTestHost* given = nullptr) {
    SetMoveAlwaysCopies(op == TOp::MoveByCopy);
    TTestHost own(ui, op != TOp::Copy);
    TTestHost& host = given ? *given : own;
    return RunFileOperation(op == TOp::Copy ? TFileOperationKind::Copy : TFileOperationKind::Move, pictures, folder,
                            host);
  }
  TFileOperationResult Clean(const QStringList& pictures) {
    TTestHost host(ui);
    return RunFileOperation(TFileOperationKind::Clean, pictures, QString(), host);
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
  const QString raw = MakeFile(src.filePath("IMG_0001.CR2"), NoiseBytes(1), 0640, 1500000000);
  const QString xmp = MakeFile(src.filePath("IMG_0001.xmp"), "<x:xmpmeta/>", 0604, 1600000000);
  const QString rawXmp = MakeFile(src.filePath("IMG_0001.CR2.xmp"), "<x:xmpmeta b/>", 0600, 1650000000);
  const QString jpg = MakeFile(src.filePath("IMG_0002.JPG"), NoiseBytes(2, 1000), 0444, 1400000000);
  QList<TFacts> before;
  for (const QString& file : {raw, xmp, rawXmp, jpg}) before << FactsOf(file);
  ASSERT_EQ(before[0].Attr, raw.toUtf8()) << "the test folder holds no user attributes";

  const QString folder = dst.filePath("Best/2024");  // made with its parents
  TTestHost host(ui);
  const TFileOperationResult r = Run(TOp::Copy, {raw, jpg}, folder, &host);

  EXPECT_TRUE(r.Ok);
  EXPECT_FALSE(r.Cancelled);
  EXPECT_EQ(r.Total, 2);
  EXPECT_EQ(r.Done, 2);
  EXPECT_EQ(r.Skipped, 0);
  EXPECT_TRUE(r.Renamed.isEmpty());
  EXPECT_EQ(r.Error, QString());
  EXPECT_EQ(FolderEntries(folder), QStringList({"IMG_0001.CR2", "IMG_0001.CR2.xmp", "IMG_0001.xmp", "IMG_0002.JPG"}));
  const QStringList names = {"IMG_0001.CR2", "IMG_0001.xmp", "IMG_0001.CR2.xmp", "IMG_0002.JPG"};
  for (int i = 0; i < names.size(); ++i) {
    ExpectKept(before[i], folder + "/" + names[i]);
    EXPECT_EQ(FactsOf(src.filePath(names[i])).Bytes, before[i].Bytes);  // the sources stay
  }
  EXPECT_EQ(ui.Count(), 0);  // nothing to replace, nothing to ask

  // The reports name each file as it is worked on and count the bytes up to the total.
  ASSERT_FALSE(host.Reports.empty());
  QStringList files;
  for (const TFileOperationProgress& p : host.Reports)
    if (files.isEmpty() || files.back() != p.File) files << p.File;
  EXPECT_EQ(files, QStringList({raw, xmp, rawXmp, raw, jpg}));
  const qint64 total = NoiseBytes(1).size() + 12 + 14 + 1000;
  EXPECT_EQ(host.Reports.back().BytesTotal, total);
  EXPECT_EQ(host.Reports.back().BytesDone, total);
  EXPECT_EQ(host.Reports.back().Picture, 2);
  EXPECT_EQ(host.Reports.back().Pictures, 2);
}

// Pictures of one name from several folders (sub-folders, a catalog's folders) land in one
// folder: none overwrites another, none gets another's sidecar, and nobody is asked, since
// nothing there was the user's before.
TEST_F(FileOperations, NamesRepeatedInsideOneOperationGetFreeNames) {
  for (TOp op : {TOp::Copy, TOp::Move, TOp::MoveByCopy}) {
    SCOPED_TRACE(OpName(op));
    QTemporaryDir from, to;
    const QString a = WriteFile(from, "A/IMG_0001.jpg", "picture A");
    WriteFile(from, "A/IMG_0001.xmp", "sidecar A");
    const QString b = WriteFile(from, "B/IMG_0001.jpg", "picture B");
    WriteFile(from, "B/IMG_0001.jpg.xmp", "sidecar B");
    // A RAW file with its side JPEG and their shared sidecar keep one stem.
    const QString c = WriteFile(from, "C/img_0001.CR2", "raw C");
    const QString cJpg = WriteFile(from, "C/img_0001.jpg", "side jpeg C");
    WriteFile(from, "C/img_0001.xmp", "sidecar C");
    // A RAW file alone would read A's sidecar "IMG_0001.xmp" as its own.
    const QString d = WriteFile(from, "D/IMG_0001.NEF", "raw D");
    const QStringList before = Checksums({from.path()});

    const TFileOperationResult r = Run(op, {a, b, c, cJpg, d}, to.path());

    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Done, 5);
    EXPECT_EQ(ui.Count(), 0);
    const std::map<QString, QByteArray> expected = {
        {"IMG_0001.jpg", "picture A"},         {"IMG_0001.xmp", "sidecar A"},
        {"IMG_0001 (2).jpg", "picture B"},     {"IMG_0001 (2).jpg.xmp", "sidecar B"},
        {"img_0001 (3).CR2", "raw C"},         {"img_0001 (3).jpg", "side jpeg C"},
        {"img_0001 (3).xmp", "sidecar C"},     {"IMG_0001 (4).NEF", "raw D"},
    };
    EXPECT_EQ(Contents(to.path()), expected);
    ASSERT_EQ(r.Renamed.size(), 4);
    EXPECT_EQ(r.Renamed[0].Source, b);
    EXPECT_EQ(r.Renamed[0].Target, to.filePath("IMG_0001 (2).jpg"));
    EXPECT_EQ(r.Renamed[2].Source, cJpg);
    EXPECT_EQ(r.Renamed[2].Target, to.filePath("img_0001 (3).jpg"));
    EXPECT_EQ(Checksums({from.path(), to.path()}), op == TOp::Copy ? Both(before, before) : before);
    if (op == TOp::Copy) {
      EXPECT_EQ(Checksums({to.path()}), before);
    }
  }
}

// The destination holds IMG_1 (with a sidecar) and IMG_2 already; IMG_3 is new. One
// question per picture; its answer holds for the picture's sidecar too. What is replaced
// goes to the trash with its sidecars, and comes back from there whole.
TEST_F(FileOperations, ReplaceQuestion) {
  const struct {
    const char* name;
    QList<int> answers;
    QStringList expected;  // the destination's IMG_1.jpg, IMG_1.xmp, IMG_2.jpg, IMG_3.jpg
    int questions, done, skipped, replaced;
    bool cancelled;
  } cases[] = {
      {"replace, skip", {rbReplace, rbSkip}, {"new1", "newx", "old2", "new3"}, 2, 2, 1, 1, false},
      {"skip, replace", {rbSkip, rbReplace}, {"old1", "oldx", "new2", "new3"}, 2, 2, 1, 1, false},
      {"replace all", {rbReplaceAll}, {"new1", "newx", "new2", "new3"}, 1, 3, 0, 2, false},
      {"skip all", {rbSkipAll}, {"old1", "oldx", "old2", "new3"}, 1, 1, 2, 0, false},
      {"cancel", {TaskIdCancel}, {"old1", "oldx", "old2", "-"}, 1, 0, 0, 0, true},
      {"replace, then cancel", {rbReplace, TaskIdCancel}, {"new1", "newx", "old2", "-"}, 2, 1, 0, 1, true},
  };
  for (TOp op : {TOp::Copy, TOp::Move, TOp::MoveByCopy}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(OpName(op)) + ": " + c.name);
      QTemporaryDir from, to, trashHome;
      const ScopedEnv trashHere("XDG_DATA_HOME", QFile::encodeName(trashHome.path()));
      ui.Clear();
      const QString one = WriteFile(from, "IMG_1.jpg", "new1");
      WriteFile(from, "IMG_1.xmp", "newx");
      const QString two = WriteFile(from, "IMG_2.jpg", "new2");
      const QString three = WriteFile(from, "IMG_3.jpg", "new3");
      WriteFile(to, "IMG_1.jpg", "old1");
      WriteFile(to, "IMG_1.xmp", "oldx");
      WriteFile(to, "IMG_2.jpg", "old2");
      const QStringList before = Checksums({from.path(), to.path()});
      for (int answer : c.answers) ui.QueueTaskResult(answer);

      const TFileOperationResult r = Run(op, {one, two, three}, to.path());

      EXPECT_EQ(r.Cancelled, c.cancelled);
      EXPECT_EQ(r.Ok, !c.cancelled);
      EXPECT_EQ(r.Done, c.done);
      EXPECT_EQ(r.Skipped, c.skipped);
      EXPECT_EQ(r.Replaced, c.replaced);
      EXPECT_TRUE(r.Renamed.isEmpty());
      EXPECT_EQ(r.Error, QString());
      EXPECT_EQ(ui.Count(), c.questions);
      QStringList found;
      for (const char* name : {"IMG_1.jpg", "IMG_1.xmp", "IMG_2.jpg", "IMG_3.jpg"})
        found << (Exists(to.filePath(name)) ? QString::fromLatin1(ReadAll(to.filePath(name))) : "-");
      EXPECT_EQ(found, c.expected);
      EXPECT_EQ(FolderEntries(to.path()).size(), c.expected.count("-") ? 3 : 4);  // no temporary files
      // A move takes the source away exactly when its copy arrived.
      const QStringList sources = {"IMG_1.jpg", "IMG_1.xmp", "IMG_2.jpg", "IMG_3.jpg"};
      for (int i = 0; i < sources.size(); ++i) {
        const bool arrived = c.expected[i].startsWith("new");
        EXPECT_EQ(Exists(from.filePath(sources[i])), op == TOp::Copy || !arrived) << sources[i].toStdString();
      }
      // Nothing is lost: every file is in the destination, the source or the trash.
      const QString trash = trashHome.filePath("Trash");
      const QStringList after = Checksums({from.path(), to.path(), trash});
      if (op == TOp::Copy) {
        for (const QString& sum : before) EXPECT_TRUE(after.contains(sum));
      } else {
        EXPECT_EQ(after, before);
      }
      // The replaced ones come back from the trash, as they were, beside the new ones
      // moved out of the way.
      if (c.replaced > 0) {
        for (const char* name : {"IMG_1.jpg", "IMG_1.xmp", "IMG_2.jpg"})
          if (ReadAll(to.filePath(name)).startsWith("new")) QFile::rename(to.filePath(name), to.filePath(name) + ".new");
        EXPECT_EQ(RestoreEverything(trash), c.expected[0] == "new1" ? 2 + (c.expected[2] == "new2")
                                                                     : 1);
        EXPECT_EQ(ReadAll(to.filePath("IMG_1.jpg")), "old1");
        EXPECT_EQ(ReadAll(to.filePath("IMG_1.xmp")), "oldx");
        EXPECT_EQ(ReadAll(to.filePath("IMG_2.jpg")), "old2");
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

// What is already in the destination decides between a question, a free name and nothing:
// a picture is never put beside a sidecar that is not its own, and never keeps one after
// replacing a picture.
TEST_F(FileOperations, WhatTheDestinationHoldsAlready) {
  const struct {
    const char* name;
    QStringList there;    // files in the destination, each holding "old " + its name
    QStringList sources;  // files of the source folder, each holding "new " + its name
    QString picture;      // the one listed
    int answer;           // to the question, 0: none expected
    QStringList expected; // the destination afterwards: name=content
    QStringList trashed;  // names in the trash
  } cases[] = {
      {"a replaced picture takes its sidecars of both namings to the trash",
       {"X.jpg", "X.xmp", "X.jpg.xmp"}, {"X.jpg"}, "X.jpg", rbReplace,
       {"X.jpg=new X.jpg"}, {"X.jpg", "X.jpg.xmp", "X.xmp"}},
      {"the new sidecar replaces the old one",
       {"X.jpg", "X.xmp"}, {"X.jpg", "X.xmp"}, "X.jpg", rbReplace,
       {"X.jpg=new X.jpg", "X.xmp=new X.xmp"}, {"X.jpg", "X.xmp"}},
      {"skipped: everything there stays",
       {"X.jpg", "X.xmp"}, {"X.jpg"}, "X.jpg", rbSkip,
       {"X.jpg=old X.jpg", "X.xmp=old X.xmp"}, {}},
      {"a sidecar alone there would be read by the new picture",
       {"X.xmp"}, {"X.jpg"}, "X.jpg", 0,
       {"X (2).jpg=new X.jpg", "X.xmp=old X.xmp"}, {}},
      {"a picture's own sidecar name too",
       {"X.jpg.xmp"}, {"X.jpg"}, "X.jpg", 0,
       {"X (2).jpg=new X.jpg", "X.jpg.xmp=old X.jpg.xmp"}, {}},
      {"the new sidecar would be read by a picture there",
       {"X.CR2"}, {"X.jpg", "X.xmp"}, "X.jpg", 0,
       {"X (2).jpg=new X.jpg", "X (2).xmp=new X.xmp", "X.CR2=old X.CR2"}, {}},
      {"a free name is free in every extension",
       {"X.xmp", "X (2).png"}, {"X.jpg"}, "X.jpg", 0,
       {"X (2).png=old X (2).png", "X (3).jpg=new X.jpg", "X.xmp=old X.xmp"}, {}},
      {"another picture of the stem without a sidecar stays beside it",
       {"X.CR2"}, {"X.jpg"}, "X.jpg", 0,
       {"X.CR2=old X.CR2", "X.jpg=new X.jpg"}, {}},
  };
  for (TOp op : {TOp::Copy, TOp::Move}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(OpName(op)) + ": " + c.name);
      QTemporaryDir from, to, trashHome;
      const ScopedEnv trashHere("XDG_DATA_HOME", QFile::encodeName(trashHome.path()));
      ui.Clear();
      for (const QString& name : c.there) WriteFile(to, name, "old " + name.toUtf8());
      for (const QString& name : c.sources) WriteFile(from, name, "new " + name.toUtf8());
      if (c.answer) ui.QueueTaskResult(c.answer);

      const TFileOperationResult r = Run(op, {from.filePath(c.picture)}, to.path());

      EXPECT_TRUE(r.Ok) << r.Error.toStdString();
      EXPECT_EQ(ui.Count(), c.answer ? 1 : 0);
      QStringList found;
      for (const auto& [name, bytes] : Contents(to.path())) found << name + "=" + QString::fromUtf8(bytes);
      EXPECT_EQ(found, c.expected);
      EXPECT_EQ(FolderEntries(trashHome.filePath("Trash/files")), c.trashed);
      for (const QString& name : c.trashed)
        EXPECT_EQ(ReadAll(trashHome.filePath("Trash/files/" + name)), "old " + name.toUtf8());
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
    EXPECT_EQ(r.Done, 1);
    EXPECT_EQ(ui.Count(), 0);
    EXPECT_EQ(ReadAll(picture), "picture");
    EXPECT_EQ(ReadAll(dir.filePath("IMG_5.xmp")), "sidecar");
    EXPECT_EQ(FolderEntries(dir.path()).size(), 2);
  }
}

// Three pictures with sidecars, the stop coming in the middle of the second picture's
// copy: the first is wholly done, the second and third wholly where they were, and no
// part of the second is left in the destination.
void ExpectStopInTheMiddle(TScriptedUserInterface& ui, TOp op, const QString& from, const QString& to) {
  QStringList pictures;
  for (int i = 1; i <= 3; ++i) {
    pictures << MakeFile(from + QString("/IMG_%1.CR2").arg(i), NoiseBytes(i), 0644, 1500000000);
    MakeFile(from + QString("/IMG_%1.xmp").arg(i), "sidecar " + QByteArray::number(i), 0644, 1500000000);
  }
  const QStringList before = Checksums({from});
  TTestHost host(ui, op != TOp::Copy);
  // Past the first megabyte of the second picture.
  host.StopWhen = [&](const TFileOperationProgress& p) {
    return p.File == pictures[1] && p.BytesCopied > NoiseBytes(1).size() + (1 << 20);
  };
  SetMoveAlwaysCopies(op == TOp::MoveByCopy);
  const TFileOperationResult r =
      RunFileOperation(op == TOp::Copy ? TFileOperationKind::Copy : TFileOperationKind::Move, pictures, to, host);
  SetMoveAlwaysCopies(false);

  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Done, 1);
  EXPECT_EQ(r.Error, QString());
  EXPECT_EQ(FolderEntries(to), QStringList({"IMG_1.CR2", "IMG_1.xmp"}));
  EXPECT_EQ(ReadAll(to + "/IMG_1.CR2"), NoiseBytes(1));
  const QStringList left = op == TOp::Copy ? QStringList{"IMG_1.CR2", "IMG_1.xmp", "IMG_2.CR2", "IMG_2.xmp",
                                                         "IMG_3.CR2", "IMG_3.xmp"}
                                           : QStringList{"IMG_2.CR2", "IMG_2.xmp", "IMG_3.CR2", "IMG_3.xmp"};
  EXPECT_EQ(FolderEntries(from), left);
  const QStringList after = Checksums({from, to});
  EXPECT_EQ(after, op == TOp::Copy ? Both(before, Checksums({to})) : before);
}

TEST_F(FileOperations, AStopInTheMiddleOfAPictureTakesItBack) {
  for (TOp op : {TOp::Copy, TOp::MoveByCopy}) {
    SCOPED_TRACE(OpName(op));
    QTemporaryDir from, to;
    ExpectStopInTheMiddle(ui, op, from.path(), to.path());
  }
}

TEST_F(FileOperations, AStopInTheMiddleOfAMoveToAnotherDevice) {
  TScratchMount disk(64 << 20);
  if (!disk.Mounted()) GTEST_SKIP() << "a second file system could not be mounted: " << disk.Why().toStdString();
  QTemporaryDir local;
  SCOPED_TRACE("from another device");
  ExpectStopInTheMiddle(ui, TOp::Move, disk.Path(), local.path());
  SCOPED_TRACE("to another device");
  QTemporaryDir local2;
  TScratchMount target(64 << 20);
  ASSERT_TRUE(target.Mounted());
  ExpectStopInTheMiddle(ui, TOp::Move, local2.path(), target.Path());
}

// Within one file system a move is a rename (the same inode arrives); between two, or
// forced, a copy that keeps everything and is read back, after which the source goes.
TEST_F(FileOperations, MoveKeepsTheDataAndTakesTheSourceAway) {
  TScratchMount disk(64 << 20);
  const struct {
    const char* name;
    bool forceCopy, fromOtherDevice, renamed;
  } rows[] = {
      {"rename within one file system", false, false, true},
      {"forced copy and delete", true, false, false},
      {"between file systems", false, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.fromOtherDevice && !disk.Mounted()) {
      std::cout << "[   INFO   ] no second file system (" << disk.Why().toStdString()
                << "): the move between two is covered by the forced copy only\n";
      continue;
    }
    QTemporaryDir local;
    const QString from = row.fromOtherDevice ? disk.Path() : local.path();
    const QString raw = MakeFile(from + "/IMG_9.CR2", NoiseBytes(9), 0640, 1500000000);
    const QString xmp = MakeFile(from + "/IMG_9.CR2.xmp", "<x:xmpmeta/>", 0600, 1600000000);
    const TFacts rawBefore = FactsOf(raw), xmpBefore = FactsOf(xmp);
    const QString folder = dst.filePath(row.name);
    SetMoveAlwaysCopies(row.forceCopy);
    TTestHost host(ui, true);
    const TFileOperationResult r = RunFileOperation(TFileOperationKind::Move, {raw}, folder, host);
    SetMoveAlwaysCopies(false);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Done, 1);
    EXPECT_FALSE(Exists(raw));
    EXPECT_FALSE(Exists(xmp));
    EXPECT_EQ(FolderEntries(folder), QStringList({"IMG_9.CR2", "IMG_9.CR2.xmp"}));
    // A tmpfs without user attributes hands the picture over without them.
    ExpectKept(rawBefore, folder + "/IMG_9.CR2", !rawBefore.Attr.isEmpty());
    ExpectKept(xmpBefore, folder + "/IMG_9.CR2.xmp", !xmpBefore.Attr.isEmpty());
    EXPECT_EQ(FactsOf(folder + "/IMG_9.CR2").Inode == rawBefore.Inode, row.renamed);
    EXPECT_EQ(host.Reports.back().BytesCopied, row.renamed ? 0 : NoiseBytes(9).size() + 12);
  }
}

// A sidecar shared with a picture that is not in the list stays with that picture: a move
// copies it, a clean leaves it. Copies take it as always.
TEST_F(FileOperations, ASharedSidecarStaysWithThePictureLeftBehind) {
  for (const TFileOperationKind kind : {TFileOperationKind::Move, TFileOperationKind::Clean}) {
    QTemporaryDir from, to;
    const QString jpg = WriteFile(from, "DSC_7.jpg", "jpg");
    WriteFile(from, "DSC_7.NEF", "raw");
    WriteFile(from, "DSC_7.xmp", "sidecar");
    WriteFile(from, "DSC_7.jpg.xmp", "own");
    TTestHost host(ui, true);
    const TFileOperationResult r = RunFileOperation(kind, {jpg}, to.path(), host);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(FolderEntries(from.path()), QStringList({"DSC_7.NEF", "DSC_7.xmp"}));
    if (kind == TFileOperationKind::Move) {
      const std::map<QString, QByteArray> expected = {
          {"DSC_7.jpg", "jpg"}, {"DSC_7.jpg.xmp", "own"}, {"DSC_7.xmp", "sidecar"}};
      EXPECT_EQ(Contents(to.path()), expected);
    } else {
      EXPECT_EQ(FolderEntries(Trash("files")), QStringList({"DSC_7.jpg", "DSC_7.jpg.xmp"}));
    }
  }

  // Listed together (the RAW file and its side JPEG), the shared sidecar goes once.
  const QString raw = WriteFile(src, "DSC_8.NEF", "raw");
  const QString jpg = WriteFile(src, "DSC_8.jpg", "jpg");
  WriteFile(src, "DSC_8.xmp", "sidecar");
  const TFileOperationResult r = Run(TOp::Move, {raw, jpg, raw}, dst.path());  // listed twice, done once
  EXPECT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(r.Total, 2);
  EXPECT_EQ(r.Done, 2);
  EXPECT_EQ(FolderEntries(dst.path()), QStringList({"DSC_8.NEF", "DSC_8.jpg", "DSC_8.xmp"}));
  EXPECT_EQ(FolderEntries(src.path()), QStringList());
}

// A destination that takes nothing: the sources stay, the reason names the file, no
// temporary file remains; the operation stops at the first failure.
TEST_F(FileOperations, AFailedCopyLeavesTheSourceAndReportsTheError) {
  for (TOp op : {TOp::Copy, TOp::Move, TOp::MoveByCopy}) {
    SCOPED_TRACE(OpName(op));
    QTemporaryDir from, to;
    const QString first = WriteFile(from, "IMG_1.jpg", NoiseBytes(1));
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
    EXPECT_EQ(r.Done, 0);
    EXPECT_EQ(r.Error, first + ": " + SystemText(EACCES));
    EXPECT_EQ(FolderEntries(to.path()), QStringList());
    EXPECT_EQ(ReadAll(first), NoiseBytes(1));
    EXPECT_EQ(FolderEntries(from.path()).size(), 3);
  }

  // A file size limit reached during the copy of a picture that is to replace another:
  // the old file stays whole and out of the trash, no half file appears, a move keeps its
  // source.
  for (TOp op : {TOp::Copy, TOp::MoveByCopy}) {
    SCOPED_TRACE(std::string("limit, ") + OpName(op));
    QTemporaryDir from, to;
    const QString picture = WriteFile(from, "IMG_1.jpg", NoiseBytes(1));
    WriteFile(to, "IMG_1.jpg", "old");
    ui.QueueTaskResult(rbReplace);
    TFileOperationResult r;
    WithFileSizeLimit(100000, [&] { r = Run(op, {picture}, to.path()); });
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, picture + ": " + SystemText(EFBIG));
    EXPECT_EQ(FolderEntries(to.path()), QStringList{"IMG_1.jpg"});
    EXPECT_EQ(ReadAll(to.filePath("IMG_1.jpg")), "old");
    EXPECT_EQ(ReadAll(picture), NoiseBytes(1));
    EXPECT_EQ(FolderEntries(Trash("files")), QStringList());
  }

  // A picture that vanished after the list was made stops the work after the ones before.
  const QString here = WriteFile(src, "IMG_1.jpg", "one");
  const QString gone = src.filePath("IMG_2.jpg");
  const TFileOperationResult r = Run(TOp::Copy, {here, gone, WriteFile(src, "IMG_3.jpg")}, dst.path());
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Done, 1);
  EXPECT_EQ(r.Error, gone + ": " + SystemText(ENOENT));
  EXPECT_EQ(FolderEntries(dst.path()), QStringList{"IMG_1.jpg"});

  // A folder that cannot be made, and one that is not a full path.
  WriteFile(dst, "file", "not a folder");
  const TFileOperationResult noFolder = Run(TOp::Copy, {here}, dst.filePath("file/sub"));
  EXPECT_FALSE(noFolder.Ok);
  EXPECT_TRUE(noFolder.Error.startsWith(dst.filePath("file/sub") + ": ")) << noFolder.Error.toStdString();
  const TFileOperationResult relative = Run(TOp::Copy, {here}, "Best");
  EXPECT_FALSE(relative.Ok);
  EXPECT_EQ(relative.Error, "\"Best\" is not a full folder path.");
}

// A full disk: the pictures that fit arrive whole, the one that does not leaves nothing
// behind, and a move keeps it at its source.
TEST_F(FileOperations, AFullDiskStopsWithWholePicturesOnly) {
  for (TOp op : {TOp::Copy, TOp::Move}) {
    SCOPED_TRACE(OpName(op));
    TScratchMount disk(1 << 20);
    if (!disk.Mounted()) GTEST_SKIP() << "a small file system could not be mounted: " << disk.Why().toStdString();
    QTemporaryDir from;
    QStringList pictures;
    for (int i = 1; i <= 3; ++i) {
      pictures << WriteFile(from, QString("IMG_%1.jpg").arg(i), NoiseBytes(i, 400000));
      WriteFile(from, QString("IMG_%1.xmp").arg(i), "sidecar");
    }
    const QStringList before = Checksums({from.path()});
    const TFileOperationResult r = Run(op, pictures, disk.Path());
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Done, 2);
    EXPECT_EQ(r.Error, pictures[2] + ": " + SystemText(ENOSPC));
    EXPECT_EQ(FolderEntries(disk.Path()), QStringList({"IMG_1.jpg", "IMG_1.xmp", "IMG_2.jpg", "IMG_2.xmp"}));
    EXPECT_EQ(ReadAll(disk.FilePath("IMG_2.jpg")), NoiseBytes(2, 400000));
    EXPECT_EQ(FolderEntries(from.path()).size(), op == TOp::Copy ? 6 : 2);
    EXPECT_EQ(Checksums({from.path(), disk.Path()}), op == TOp::Copy ? Both(before, Checksums({disk.Path()})) : before);
  }
}

TEST_F(FileOperations, CleanPutsPicturesAndSidecarsIntoTheTrash) {
  const QString raw = WriteFile(src, "day one/IMG_1.CR2", "raw");
  WriteFile(src, "day one/IMG_1.xmp", "x1");
  WriteFile(src, "day one/IMG_1.CR2.xmp", "x2");
  const QString jpg = WriteFile(src, "day one/IMG_2.jpg", "jpg");
  const QString folder = QFileInfo(src.filePath("day one")).canonicalFilePath();
  const QStringList before = Checksums({src.path()});

  const TFileOperationResult r = Clean({raw, jpg});

  EXPECT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(r.Done, 2);
  EXPECT_EQ(FolderEntries(folder), QStringList());
  const QStringList names = {"IMG_1.CR2", "IMG_1.CR2.xmp", "IMG_1.xmp", "IMG_2.jpg"};
  EXPECT_EQ(FolderEntries(Trash("files")), names);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QList<QByteArray> lines = ReadAll(Trash("info/") + name + ".trashinfo").split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "[Trash Info]");
    EXPECT_EQ(lines[1], "Path=" + QFile::encodeName(folder + "/" + name).toPercentEncoding("/"));
    EXPECT_TRUE(lines[2].startsWith("DeletionDate="));
  }
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_EQ(RestoreEverything(Trash()), 4);
  EXPECT_EQ(Checksums({src.path()}), before);

  // A file that cannot go to the trash is not deleted any other way.
  const QString kept = WriteFile(src, "locked/IMG_3.jpg", "three");
  ::chmod(QFile::encodeName(src.filePath("locked")).constData(), 0555);
  TFileOperationResult locked;
  {
    const TWithoutPermissionOverride asUser;
    locked = Clean({kept});
  }
  ::chmod(QFile::encodeName(src.filePath("locked")).constData(), 0755);
  EXPECT_FALSE(locked.Ok);
  EXPECT_EQ(locked.Done, 0);
  EXPECT_EQ(locked.Error, kept + ": " + SystemText(EACCES));
  EXPECT_EQ(ReadAll(kept), "three");
}

TEST(FileOperationReport, SaysWhatWasDoneAndWhatWasNot) {
  TFileOperationResult ok;
  ok.Ok = true;
  ok.Total = ok.Done = 3;
  TFileOperationResult renamed = ok;
  renamed.Renamed = {{"/p/B/IMG_0001.jpg", "/best/IMG_0001 (2).jpg"}};
  renamed.Skipped = 1;
  renamed.Done = 2;
  renamed.Replaced = 2;
  TFileOperationResult cancelled;
  cancelled.Cancelled = true;
  cancelled.Total = 5;
  cancelled.Done = 2;
  TFileOperationResult failed;
  failed.Total = 4;
  failed.Done = 1;
  failed.Error = "/p/IMG_2.jpg: No space left on device";
  const struct {
    TFileOperationKind kind;
    TFileOperationResult result;
    bool quiet;
    QString text;
    TMsgIcon icon;
  } cases[] = {
      {TFileOperationKind::Copy, ok, false, "3 images have been copied.", TMsgIcon::Information},
      {TFileOperationKind::Clean, ok, true, "", TMsgIcon::Information},
      {TFileOperationKind::Move, renamed, false,
       "2 images have been moved.\n\n"
       "1 image was skipped: the file of its name in the destination folder was kept.\n\n"
       "2 images in the destination folder were replaced; they are in the trash, with their sidecars.\n\n"
       "1 image got a new name, because its name was taken:\n/p/B/IMG_0001.jpg \u2192 IMG_0001 (2).jpg",
       TMsgIcon::Information},
      {TFileOperationKind::Copy, cancelled, false,
       "Copying was cancelled: 2 of 5 images have been copied.",
       TMsgIcon::Information},
      {TFileOperationKind::Clean, cancelled, true,
       "Cleaning was cancelled: 2 of 5 images have been deleted; the others are where they were.",
       TMsgIcon::Information},
      {TFileOperationKind::Move, failed, false,
       "Error moving files.\n\n1 of 4 images have been moved before it; the others are where they were.\n"
       "/p/IMG_2.jpg: No space left on device",
       TMsgIcon::Warning},
  };
  for (const auto& c : cases) {
    const TFileOperationReport report = ReportFileOperation(c.kind, c.result, c.quiet);
    EXPECT_EQ(report.Text, c.text);
    EXPECT_EQ(report.Icon, c.icon);
  }
  // A long list of new names is cut short.
  TFileOperationResult many = ok;
  for (int i = 0; i < 12; ++i) many.Renamed << TRenamedPicture{QString("/a/%1.jpg").arg(i), "/b/x.jpg"};
  EXPECT_TRUE(ReportFileOperation(TFileOperationKind::Copy, many).Text.endsWith("\nand 2 more."));
}

}  // namespace
