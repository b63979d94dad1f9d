// What a rating key and a turn do to a JPEG, proven through the commands themselves: the
// rating written by the rating command (XMP packet and EXIF tags), the turn by the picture
// writer the window's rotation calls. exiftool and exiv2 read every value as before but the ones meant to
// change; every segment but the EXIF and XMP ones, and the compressed picture, stay byte
// for byte; the EXIF block differs only in the changed entries and what was appended.

#include "platform/U_FolderWatcher.h"
#include "session/U_RatingClient.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ExifRotate.h"
#include "loading/U_JpegMetaEditor.h"
#include "support/ImageFiles.h"
#include "support/MetadataProof.h"
#include "support/ProofJpegs.h"
#include "support/ScriptedUserInterface.h"
#include "session/U_PictureWriter.h"
#include "session/U_RatingCommands.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr quint16 kRating = 0x4746;
constexpr quint16 kRatingPercent = 0x4749;
constexpr quint16 kOrientation = 0x0112;
constexpr quint16 kUserComment = 0x9286;

// A camera JPEG whose XMP packet repeats the orientation and carries both ratings, with no
// padding to grow into: the rewritten packet needs a larger segment.
QByteArray JpegWithTightXmp() {
  const QByteArray packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0/\" "
      "xmp:Rating=\"1\" tiff:Orientation=\"1\"><MicrosoftPhoto:Rating>1</MicrosoftPhoto:Rating>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  const QByteArray jpeg = CameraJpeg(true);
  const QByteArray exifEnd = jpeg.left(2 + 2 + (uchar(jpeg[4]) << 8 | uchar(jpeg[5])));
  return exifEnd + Segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + packet) + jpeg.mid(exifEnd.size());
}

// A camera JPEG whose EXIF segment is a few bytes short of the 64 KB limit.
QByteArray JpegWithFullExif() {
  const qsizetype base = ExifTiffBlock(CameraJpeg(true)).size();
  const QByteArray comment = QByteArray("ASCII\0\0\0", 8) + QByteArray(65533 - 6 - base - 40, 'c');
  return WithExif(PlainJpeg(), CameraTiff(true).Undefined(TTiffBuilder::ExifIfd, kUserComment, comment).Build());
}

struct TCase {
  QString Name;
  QByteArray Jpeg;
  QStringList MayChange = {};  // what exiftool reads differently after any write, and why
};

class WriteProof : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveExifTool() || !HaveExiv2()) GTEST_SKIP() << "exiftool or exiv2 not installed";
  }

  // Every rating from 0 to 5, rejected and 3 again, each by the item's command on the file
  // the previous one left; then four quarter turns of the original by the rotation.
  void Prove(const TCase& c) {
    SCOPED_TRACE(c.Name.toStdString());
    QTemporaryDir dir, proof;
    const QString path = WriteFile(dir, "photo.jpg", c.Jpeg);
    const QByteArray tiff = ExifTiffBlock(c.Jpeg);
    QList<TByteRange> ranges{{4, 8}, {TiffTailStart(tiff), kToTheEnd}};
    for (const quint16 tag : {kRating, kRatingPercent, kOrientation})
      if (const auto entry = TiffEntryRange(tiff, TExifDir::Ifd0, tag)) ranges.append(*entry);
    QStringList mayChange = c.MayChange;
    if (tiff.isEmpty()) mayChange.append("File:ExifByteOrder");
    const QList<TJpegSegmentBytes> segments = JpegSegments(c.Jpeg);
    const bool hasXmp = std::any_of(segments.begin(), segments.end(), [](const auto& s) {
      return s.Marker == 0xE1 && s.Bytes.mid(4).startsWith(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29));
    });
    const TExifToolValues original = ExifToolValues({path}).first();
    const bool xmpOrientation = original.contains("XMP-tiff:Orientation");
    // A packet without the desktop photo rating gets it in the namespace the Windows tools
    // write (with its final slash), which exiftool calls incorrect in a minor warning.
    QStringList warnings;
    if (hasXmp && !std::any_of(original.keyBegin(), original.keyEnd(),
                               [](const QString& k) { return k.startsWith("XMP-microsoft:"); })) {
      warnings << "[minor] Fixed incorrect URI for xmlns:MicrosoftPhoto";
      mayChange << "ExifTool:Warning";
    }

    TScriptedUserInterface ui;
    TVelkFileList files;
    TRatingClient ratingClient{files, files.Settings(), &ui};
    TFolderWatcher watch;
    TPictureWriter writer(&watch);
    TRatingCommands rate(files, ratingClient, writer, &ui);
    TVelkFileItem* item = files.Add();
    item->SetFilename(path);
    QList<TProofStep> steps;
    const int kPercent[] = {0, 1, 25, 50, 75, 99};
    for (const int stars : {0, 1, 2, 3, 4, 5, -1, 3}) {
      ASSERT_TRUE(rate.OverrideRating(*item, TPictureMarks::Stars(stars))) << ui.Last().Text.toStdString();
      const int percent = stars < 0 ? 0 : kPercent[stars];
      QMap<QString, QJsonValue> expected{{"IFD0:Rating", stars < 0 ? QJsonValue() : QJsonValue(stars)},
                                         {"IFD0:RatingPercent", stars < 0 ? QJsonValue() : QJsonValue(percent)}};
      if (hasXmp) {
        expected.insert("XMP-xmp:Rating", stars);
        expected.insert("XMP-microsoft:RatingPercent", percent);
        // Every copy of a rating changes with it (older namespaces, several descriptions).
        for (const QString& key : original.keys())
          if (key.startsWith("XMP-microsoft:RatingPercent#")) expected.insert(key, percent);
          else if (key.startsWith("XMP-xmp:Rating#")) expected.insert(key, stars);
      }
      steps.append({QStringLiteral("rating%1_%2").arg(steps.size()).arg(stars), ReadAll(path), expected, mayChange,
                    ranges, true, warnings});
    }
    ASSERT_EQ(ui.Count(), 0);
    ASSERT_TRUE(QFile::remove(path));
    WriteFile(dir, "photo.jpg", c.Jpeg);
    for (int turn = 1; turn <= 4; ++turn) {
      const int old = int(TJpegMetaEditor(ReadAll(path)).IntegerTag(TExifDir::Ifd0, kOrientation).value_or(0));
      const TPictureWriteResult written = writer.Rotate(path, false);
      ASSERT_TRUE(written.Ok) << (written.Failure() ? written.Failure()->Error.toStdString() : "refused");
      const int turned = RotatedOrientation(old, false);
      QMap<QString, QJsonValue> expected{{"IFD0:Orientation", OrientationName(turned)}};
      if (xmpOrientation) expected.insert("XMP-tiff:Orientation", OrientationName(turned));
      steps.append({QStringLiteral("turn%1").arg(turn), ReadAll(path), expected, mayChange, ranges, true});
    }
    EXPECT_EQ(ProveJpegEdits(proof.path(), c.Jpeg, steps).join("\n").toStdString(), "");
  }
};

TEST_F(WriteProof, CameraFilesChangeOnlyTheirRatingOrOrientation) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "no fixtures";
  // FocalLength's value runs six bytes past the block's end (exiftool warns "Bad offset for
  // ExifIFD FocalLength"); once the block grows it is whole and reads as 0 mm.
  const QMap<QString, QStringList> mayChange{
      {"exiv2-bug855.jpg", {"ExifIFD:FocalLength", "Composite:FocalLength35efl", "ExifTool:Warning"}}};
  const QStringList names = QDir(FixturesDir() + "/jpeg").entryList({"*.jpg"}, QDir::Files, QDir::Name);
  ASSERT_FALSE(names.isEmpty());
  for (const QString& name : names) Prove({name, ReadAll(FixturesDir() + "/jpeg/" + name), mayChange.value(name)});
}

TEST_F(WriteProof, BuiltFilesChangeOnlyTheirRatingOrOrientation) {
  const TCase cases[] = {
      {"no EXIF, no XMP", PlainJpeg()},
      {"EXIF without a rating, no XMP", CameraJpeg(false)},
      {"XMP with the orientation, no padding", JpegWithTightXmp()},
      {"maker note after IFD0's values", JpegWithMakerNote()},
      // The packet before the EXIF segment grows, so the thumbnail lies further into the file
      // (its offset inside the EXIF block is the same).
      {"IPTC, ICC and XMP before EXIF", JpegWithSegmentsInUnusualOrder(), {"IFD1:ThumbnailOffset"}},
  };
  for (const TCase& c : cases) Prove(c);
}

TEST_F(WriteProof, AnExifSegmentWithoutRoomRefusesTheRatingAndKeepsTheFile) {
  QTemporaryDir dir;
  const QByteArray full = JpegWithFullExif();
  ASSERT_GT(JpegSegments(full).first().Bytes.size(), 65000);
  const QString path = WriteFile(dir, "full.jpg", full);
  TScriptedUserInterface ui;
  TVelkFileList files;
  TRatingClient ratingClient{files, files.Settings(), &ui};
  TFolderWatcher watch;
  TPictureWriter writer(&watch);
  TRatingCommands rate(files, ratingClient, writer, &ui);
  TVelkFileItem* item = files.Add();
  item->SetFilename(path);
  EXPECT_FALSE(rate.OverrideRating(*item, TPictureMarks::Stars(4)));
  EXPECT_EQ(item->LocalRating(), 0);
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_TRUE(ui.Last().Text.startsWith("Unable to write file rating for \"full.jpg\".\r\n")) << ui.Last().Text;
  EXPECT_GT(ui.Last().Text.size(), 50);  // with the reason
  EXPECT_EQ(ReadAll(path), full);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"full.jpg"}));

  // A turn changes the orientation where it is stored and still fits.
  const TPictureWriteResult turned = writer.Rotate(path, false);
  ASSERT_TRUE(turned.Ok) << (turned.Failure() ? turned.Failure()->Error.toStdString() : "refused");
  EXPECT_EQ(TJpegMetaEditor(ReadAll(path)).IntegerTag(TExifDir::Ifd0, kOrientation), 6);
  EXPECT_EQ(ReadAll(path).size(), full.size());
}

}  // namespace
