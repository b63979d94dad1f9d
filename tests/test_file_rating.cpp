// The personal rating in the picture's files, read back by exiftool.
#include "collection/U_VelkFileList.h"

#include "loading/U_XmpData.h"
#include "platform/U_FolderWatcher.h"
#include "session/U_CollectionWatch.h"
#include "session/U_FolderOpener.h"
#include "session/U_PictureWriter.h"
#include "session/U_RatingClient.h"
#include "session/U_RatingCommands.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Returns an empty string when exiftool is not on the PATH; SetUp uses that to skip every test in
// the fixture.
QString ExifTool() { return QStandardPaths::findExecutable("exiftool"); }

// Reads one tag as exiftool prints it: -s3 prints only the value, -n gives numbers rather than
// words, and -a keeps duplicate tags. A missing tag yields an empty string, which several checks
// rely on.
QString Tag(const QString& file, const QString& tag) {
  QProcess p;
  p.start(ExifTool(), {"-a", "-s3", "-n", "-" + tag, file});
  p.waitForFinished(20000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Succeeds only if exiftool finishes within 20 s with exit code 0; -overwrite_original keeps
// exiftool from leaving a backup copy beside the file.
bool RunExifTool(const QStringList& args) {
  QProcess p;
  p.start(ExifTool(), QStringList{"-q", "-overwrite_original"} + args);
  return p.waitForFinished(20000) && p.exitCode() == 0;
}

// Writes a small 32×24 JPEG at quality 90 through Qt. The second half of
// JpegGetsItsPacketAndExifTagWithoutReencoding treats this file as having no XMP packet.
QString MakeJpeg(const QTemporaryDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  QImage img(32, 24, QImage::Format_RGB32);
  img.fill(Qt::darkYellow);
  img.save(path, "JPEG", 90);
  return path;
}

class FileRating : public ::testing::Test {
protected:
  // Members are built in declaration order, so files and ui exist before ratingClient takes them,
  // and watch exists before writer and rate are built on it.
  QTemporaryDir dir;
  TScriptedUserInterface ui;
  TVelkFileList files;
  TRatingClient ratingClient{files, files.Settings(), &ui};
  TFolderWatcher watch;
  TPictureWriter writer{&watch};
  TRatingCommands rate{files, ratingClient, writer, &ui};

  FileRating() { WatchCollection(watch, files); }  // as the session ties them

  void SetUp() override {
    if (ExifTool().isEmpty()) GTEST_SKIP() << "exiftool not installed";
  }

  // Adds an item by file name alone, without a folder scan, so no side JPEG is paired unless the
  // test calls SetSideJpeg.
  TVelkFileItem* Item(const QString& path) {
    TVelkFileItem* item = files.Add();
    item->SetFilename(path);
    return item;
  }
};

TEST_F(FileRating, RawFilesGetASidecarAndTheirSideJpegIsRatedToo) {
  // Cameras spell the twin in capitals; the folder scan pairs it whatever its case.
  const QString raw = WriteFile(dir, "IMG_1.NEF", "raw");
  // A NEF and a JPG share one base name, so the scan collapses them into the single item checked
  // below.
  const QString side = MakeJpeg(dir, "IMG_1.JPG");
  TFolderOpener opener(files, ratingClient, ui);
  ASSERT_TRUE(opener.BrowseFolder(dir.path(), false, false));
  ASSERT_EQ(files.Count(), 1);
  TVelkFileItem* item = files.GetItem(0);
  EXPECT_EQ(item->SideJpeg(), side);
  ASSERT_TRUE(rate.OverrideRating(*item, TPictureMarks::Stars(4)));
  const QString sidecar = dir.filePath("IMG_1.xmp");
  // Four stars appear as Rating 4 and RatingPercent 75 in the sidecar; the side JPEG gets the EXIF
  // tag as well.
  EXPECT_EQ(Tag(sidecar, "XMP-xmp:Rating"), "4");
  EXPECT_EQ(Tag(sidecar, "XMP-microsoft:RatingPercent"), "75");
  EXPECT_EQ(Tag(side, "EXIF:Rating"), "4");

  // Down to rejected: the sidecar says -1 and 0 percent; the JPEG loses its EXIF tag.
  rate.OverrideRating(*item, TPictureMarks::Stars(0));
  // From 0 stars, RateDown goes to -1, meaning rejected; a second RateDown stays at -1 but still
  // returns true and writes.
  EXPECT_TRUE(rate.RateDown(*item));
  EXPECT_EQ(item->LocalRating(), -1);
  EXPECT_TRUE(rate.RateDown(*item));  // stays rejected, still written
  EXPECT_EQ(item->LocalRating(), -1);
  EXPECT_EQ(Tag(sidecar, "XMP-xmp:Rating"), "-1");
  EXPECT_EQ(Tag(sidecar, "XMP-microsoft:RatingPercent"), "0");
  EXPECT_EQ(Tag(side, "EXIF:Rating"), "");
  EXPECT_EQ(ui.Count(), 0);

  // The side JPEG gives its rating to the RAW file, and a side JPEG that cannot be written
  // is reported although the RAW file's own rating was saved.
  ASSERT_TRUE(RunExifTool({"-XMP-xmp:Rating=2", side}));
  // With the sidecar gone and the local rating reset to 0, loading falls back to the side JPEG's
  // XMP rating of 2.
  QFile::remove(dir.filePath("IMG_1.xmp"));
  item->SetLocalRating(0);
  item->LoadFileRating(nullptr, false);
  EXPECT_EQ(item->LocalRating(), 2);
  // Making the side JPEG read-only lets the test check that the sidecar is still written with 5
  // while exactly one error names the JPEG.
  ASSERT_EQ(::chmod(QFile::encodeName(side).constData(), 0444), 0);
  EXPECT_TRUE(rate.OverrideRating(*item, TPictureMarks::Stars(5)));
  EXPECT_EQ(Tag(dir.filePath("IMG_1.xmp"), "XMP-xmp:Rating"), "5");
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_EQ(ui.Last().Text, "Unable to write file rating for \"IMG_1.JPG\". File is read-only.");
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Error);
}

TEST_F(FileRating, JpegGetsItsPacketAndExifTagWithoutReencoding) {
  const QString path = MakeJpeg(dir, "a.JPG");
  ASSERT_TRUE(RunExifTool({"-XMP-dc:Title=Sch\xC3\xB6n", path}));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();
  TVelkFileItem* item = Item(path);
  // The rating is already 5, so RateUp keeps it at 5 and still writes all three tags.
  item->SetLocalRating(5);
  EXPECT_TRUE(rate.RateUp(*item));
  EXPECT_EQ(item->LocalRating(), 5);
  EXPECT_EQ(Tag(path, "XMP-xmp:Rating"), "5");
  // At five stars the percent value is 99, not 100.
  EXPECT_EQ(Tag(path, "XMP-microsoft:RatingPercent"), "99");
  EXPECT_EQ(Tag(path, "EXIF:Rating"), "5");
  EXPECT_EQ(Tag(path, "XMP-dc:Title"), "Sch\xC3\xB6n");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray after = f.readAll();
  // The tail from the last FF DA marker (the JPEG start of scan) must be unchanged, showing that
  // only metadata segments were rewritten. The next check confirms the file still decodes.
  EXPECT_TRUE(after.endsWith(before.mid(before.lastIndexOf("\xFF\xDA"))));
  EXPECT_FALSE(QImage(path).isNull());

  // A JPEG without a packet gets only the EXIF tag.
  const QString plain = MakeJpeg(dir, "b.jpg");
  TVelkFileItem* second = Item(plain);
  EXPECT_TRUE(rate.OverrideRating(*second, TPictureMarks::Stars(2)));
  EXPECT_EQ(Tag(plain, "EXIF:Rating"), "2");
  // No XMP packet is created inside a plain JPEG and no sidecar is made for it.
  EXPECT_EQ(Tag(plain, "XMP-xmp:Rating"), "");
  EXPECT_FALSE(QFile::exists(dir.filePath("b.xmp")));
}

TEST_F(FileRating, RefusalsRestoreTheRating) {
  const QString path = MakeJpeg(dir, "a.jpg");
  TVelkFileItem* item = Item(path);
  // With WriteRating off, the override is refused: it returns false, the rating goes back to 0,
  // and an information message is shown instead of an error.
  files.Settings().WriteRating = false;
  EXPECT_FALSE(rate.OverrideRating(*item, TPictureMarks::Stars(3)));
  EXPECT_EQ(item->LocalRating(), 0);
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_EQ(ui.Last().Text, "Write rating for local files is disabled");
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Information);

  files.Settings().WriteRating = true;
  // A read-only file makes RateUp fail with an error; the rating is restored and no EXIF tag
  // appears.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
  EXPECT_FALSE(rate.RateUp(*item));
  EXPECT_EQ(item->LocalRating(), 0);
  EXPECT_EQ(ui.Last().Text, "Unable to write file rating for \"a.jpg\". File is read-only.");
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Error);
  EXPECT_EQ(Tag(path, "EXIF:Rating"), "");

  // A sidecar that does not load: nothing is written, the message has no detail.
  const QString raw = WriteFile(dir, "c.NEF", "raw");
  // The sidecar holds text that is not XML, so loading it fails and the message carries no reason
  // line.
  WriteFile(dir, "c.xmp", "not xml <<<");
  EXPECT_FALSE(rate.OverrideRating(*Item(raw), TPictureMarks::Stars(2)));
  EXPECT_EQ(ui.Last().Text, "Unable to write file rating for \"c.NEF\".");

  // Crafted packets nested too deep, in a sidecar and in a JPEG: refused with the reason,
  // the files left as they were.
  const auto packet = [](int levels) {
    QByteArray open, close;
    for (int i = 0; i < levels; ++i) {
      open += "<a>";
      close += "</a>";
    }
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\">" + open + close + "</rdf:Description></rdf:RDF></x:xmpmeta>";
  };
  const QString deepRaw = WriteFile(dir, "d.NEF", "raw");
  const QByteArray sidecarBytes = packet(100000);
  const QString deepSidecar = WriteFile(dir, "d.xmp", sidecarBytes);
  const QString deepJpeg = MakeJpeg(dir, "e.jpg");
  QFile jpeg(deepJpeg);
  ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
  QByteArray jpegBytes = jpeg.readAll();
  jpeg.close();
  // As deep as a JPEG segment's 64 KB allow.
  const QByteArray segment = "http://ns.adobe.com/xap/1.0/" + QByteArray(1, '\0') + packet(9000);
  // Inserts an APP1 segment right after the two-byte start marker. Its big-endian length counts
  // the two length bytes themselves, hence the +2.
  jpegBytes.insert(2, QByteArray("\xFF\xE1", 2) + char((segment.size() + 2) >> 8) +
                          char((segment.size() + 2) & 0xFF) + segment);
  ASSERT_TRUE(jpeg.open(QIODevice::WriteOnly));
  jpeg.write(jpegBytes);
  jpeg.close();
  const QString reason = "The XMP data is nested more than 256 levels deep.";
  // Each case names the picture to rate, the file that must stay byte-for-byte unchanged, and its
  // expected bytes: the RAW's sidecar in one case, and the JPEG itself in the other.
  for (const auto& [picture, file, bytes] : {std::tuple{deepRaw, deepSidecar, sidecarBytes},
                                             std::tuple{deepJpeg, deepJpeg, jpegBytes}}) {
    TVelkFileItem* deep = Item(picture);
    EXPECT_FALSE(rate.OverrideRating(*deep, TPictureMarks::Stars(4)));
    EXPECT_EQ(deep->LocalRating(), 0);
    // The failure message and its reason are joined by "\r\n".
    EXPECT_EQ(ui.Last().Text.toStdString(),
              ("Unable to write file rating for \"" + QFileInfo(picture).fileName() + "\".\r\n" + reason).toStdString());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == bytes) << file.toStdString();
  }
}

TEST_F(FileRating, AFullDiskLeavesThePictureIntact) {
  const QString path = MakeJpeg(dir, "full.jpg");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();
  bool ok = true;
  // The rating write runs inside WithFileSizeLimit with the picture's current size as the limit.
  // The test then expects a failure, the original bytes, one message, and no other file left in
  // the folder.
  WithFileSizeLimit(before.size(), [&] { ok = rate.OverrideRating(*Item(path), TPictureMarks::Stars(3)); });

  EXPECT_FALSE(ok);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_TRUE(ui.Last().Text.startsWith("Unable to write file rating for \"full.jpg\".\r\n"))
      << ui.Last().Text.toStdString();
  // Only the picture remains, so no partly written or temporary file may be left behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"full.jpg"}));
}

TEST_F(FileRating, LoadPrecedence) {
  const QString ms = MakeJpeg(dir, "ms.jpg");
  ASSERT_TRUE(RunExifTool({"-XMP-microsoft:RatingPercent=60", ms}));
  TVelkFileItem* msItem = Item(ms);
  msItem->LoadFileRating(nullptr, false);
  // A RatingPercent of 60 with no xmp:Rating loads as 3 stars.
  EXPECT_EQ(msItem->LocalRating(), 3);

  // The EXIF tag counts only when neither XMP rating exists.
  const QString both = MakeJpeg(dir, "both.jpg");
  ASSERT_TRUE(RunExifTool({"-XMP-xmp:Rating=0", "-EXIF:Rating=4", both}));
  TVelkFileItem* bothItem = Item(both);
  bothItem->LoadFileRating(nullptr, false);
  // XMP Rating 0 wins over EXIF 4, because EXIF is read only when no XMP rating exists.
  EXPECT_EQ(bothItem->LocalRating(), 0);
  const QString exifOnly = MakeJpeg(dir, "exif.jpg");
  ASSERT_TRUE(RunExifTool({"-EXIF:Rating=4", exifOnly}));
  TVelkFileItem* exifItem = Item(exifOnly);
  exifItem->LoadFileRating(nullptr, false);
  EXPECT_EQ(exifItem->LocalRating(), 4);

  // Embedded 2, sidecar 5: a first load keeps 2, a reload takes the sidecar's 5.
  const QString emb = MakeJpeg(dir, "emb.jpg");
  ASSERT_TRUE(RunExifTool({"-XMP-xmp:Rating=2", emb}));
  TXmpData sidecar(true);
  sidecar.SetXmpRating(5);
  // Writes a sidecar rated 5 beside a JPEG whose embedded packet says 2.
  ASSERT_TRUE(sidecar.UpdateRatings(emb, false));
  TVelkFileItem* embItem = Item(emb);
  embItem->LoadFileRating(nullptr, false);
  EXPECT_EQ(embItem->LocalRating(), 2);
  EXPECT_TRUE(embItem->HasSidecar());
  // The reload flag makes the sidecar's rating replace the embedded one.
  embItem->LoadFileRating(nullptr, true);
  EXPECT_EQ(embItem->LocalRating(), 5);

  // A RAW file without sidecar takes its side JPEG's rating.
  const QString raw = WriteFile(dir, "r.CR2", "raw");
  const QString rawJpeg = MakeJpeg(dir, "r.jpg");
  ASSERT_TRUE(RunExifTool({"-XMP-xmp:Rating=1", rawJpeg}));
  TVelkFileItem* rawItem = Item(raw);
  rawItem->SetSideJpeg(rawJpeg);
  // No sidecar exists, so the RAW item takes the rating from the side JPEG set just above.
  rawItem->LoadFileRating(nullptr, false);
  EXPECT_EQ(rawItem->LocalRating(), 1);
}

TEST_F(FileRating, VotesOfInstantRatingAndOverride) {
  const QString raw = WriteFile(dir, "v.NEF", "raw");
  TVelkFileItem* item = Item(raw);
  // With InstantRating on, RateUp counts a vote for the user instead of changing stars; the stars
  // drop to 0 and 0 is written to the sidecar.
  files.Settings().InstantRating = true;
  item->SetLocalRating(3);
  EXPECT_TRUE(rate.RateUp(*item));
  EXPECT_EQ(item->VotesMe(), 1);
  EXPECT_EQ(item->RatingMe(), 1);
  EXPECT_EQ(item->VotesAll(), 1);
  EXPECT_EQ(item->LocalRating(), 0);  // the vote replaces the stars
  EXPECT_EQ(Tag(dir.filePath("v.xmp"), "XMP-xmp:Rating"), "0");

  files.Settings().InstantRating = false;
  // The counters are set so that the user's rating is 1 and the total is 3. Overriding to 3 stars
  // moves both by 2 (1→3 and 3→5), while the vote counts stay at 2 and 5.
  item->SetCounters(2, 1, 5, 3);
  EXPECT_TRUE(rate.OverrideRating(*item, TPictureMarks::Stars(3)));
  EXPECT_EQ(item->RatingMe(), 3);
  EXPECT_EQ(item->VotesMe(), 2);
  EXPECT_EQ(item->VotesAll(), 5);
  EXPECT_EQ(item->RatingAll(), 5);  // the user's vote moved by 2, and so did the sum
}

TEST_F(FileRating, ChangesByOtherProgramsAreReloadedOwnWritesAreNot) {
  const QString path = MakeJpeg(dir, "w.jpg");
  TVelkFileItem* item = Item(path);
  files.Init(dir.path());  // starts watching the folder
  ASSERT_TRUE(watch.Active());
  int changes = 0;
  // Counts every OnFileChanged signal, whether it comes from the rating command or from the folder
  // watcher.
  QObject::connect(&files, &TVelkFileList::OnFileChanged, [&] { ++changes; });

  ASSERT_TRUE(rate.OverrideRating(*item, TPictureMarks::Stars(2)));
  EXPECT_EQ(changes, 1);
  // Gives the watcher 300 ms to report the write; the count must not rise, so the program's own
  // write is not reloaded.
  QTest::qWait(300);
  EXPECT_EQ(changes, 1);  // our own write came back as nothing

  ASSERT_TRUE(RunExifTool({"-XMP-xmp:Rating=4", path}));  // replaces the file by a rename
  EXPECT_TRUE(QTest::qWaitFor([&] { return item->LocalRating() == 4; }, 5000));
  // A rewrite may produce more than one watcher event, hence at least 2 rather than exactly 2.
  EXPECT_GE(changes, 2);

  // A known sidecar changed by another program.
  const QString sidecar = dir.filePath("w.xmp");
  TXmpData xmp(true);
  xmp.SetXmpRating(1);
  ASSERT_TRUE(xmp.UpdateRatings(path, false));
  // Reloading makes the item aware of the new sidecar, so later changes to that sidecar are
  // watched and reloaded.
  item->LoadFileRating(nullptr, true);
  ASSERT_TRUE(item->HasSidecar());
  ASSERT_TRUE(RunExifTool({"-XMP-xmp:Rating=5", sidecar}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return item->LocalRating() == 5; }, 5000));
}

}  // namespace
