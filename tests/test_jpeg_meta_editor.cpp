// The byte-level JPEG metadata editor: its walk over damaged files, where each kind of
// value lands, and the proof with exiftool and exiv2 that a rating or a rotation changes
// nothing else, on camera files and on files built to show each fault.
#include "loading/U_JpegMetaEditor.h"

#include "loading/U_ExifRotate.h"
#include "support/ImageFiles.h"
#include "support/MetadataProof.h"
#include "support/ProofJpegs.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Tag ids for the editor's calls; the directory is named separately at each call, so the same id
// is looked up only in the directory passed with it.
constexpr quint16 kRating = 0x4746;
constexpr quint16 kRatingPercent = 0x4749;
constexpr quint16 kOrientation = 0x0112;
constexpr quint16 kMake = 0x010F;
constexpr quint16 kDateTime = 0x0132;
constexpr quint16 kDateTimeOriginal = 0x9003;
constexpr quint16 kExposureTime = 0x829A;
constexpr quint16 kUserComment = 0x9286;
// GPSVersionID has tag id zero, so a zero id is a real GPS tag here and not a marker for "no tag".
constexpr quint16 kGpsVersion = 0x0000;
constexpr quint16 kGpsLatitudeRef = 0x0001;

using TB = TTiffBuilder;

// Turns the problem lists into std::string so that a failed EXPECT_EQ against "" prints the whole
// text.
std::string Text(const QString& s) { return s.toStdString(); }

// What breaks the proof, one problem a line.
std::string Proof(const QString& folder, const QByteArray& original, const QList<TProofStep>& steps) {
  // ProveJpegEdits returns one problem per entry. Joining them makes an empty list compare equal
  // to "", and a failure shows every problem at once.
  return ProveJpegEdits(folder, original, steps).join("\n").toStdString();
}

// Tests that need exiftool and exiv2 skip without them.
bool SkipWithoutTools() { return !HaveExifTool() || !HaveExiv2(); }

// --- The walk over the segments ---------------------------------------------------------

TEST(JpegMetaEditorWalk, DamagedFilesAreRefusedAndLeftAlone) {
  // CameraJpeg holds its EXIF segment right after SOI: 2 bytes of SOI, 2 of marker, 2 of length
  // and 6 of "Exif\0\0" put the TIFF byte-order mark at bytes 12 and 13, which the "damaged TIFF
  // header" case overwrites. sos is the first FF DA marker, and the cuts around it break the file
  // just before the picture data.
  const QByteArray jpeg = CameraJpeg(true);
  const qsizetype sos = jpeg.indexOf("\xFF\xDA");
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty", {}},
      {"not a JPEG", "GIF89a and so on, not a JPEG at all"},
      {"only SOI", "\xFF\xD8"},
      {"cut inside a length field", QByteArray("\xFF\xD8\xFF\xE1\x00", 5)},
      {"length below its own size", QByteArray("\xFF\xD8\xFF\xE1\x00\x01" "Exif\0\0II*\0", 16)},
      {"length past the end", jpeg.left(40)},
      {"garbage between segments", jpeg.left(sos) + "x" + jpeg.mid(sos)},
      {"ends before the picture data", jpeg.left(sos)},
      {"end of image before the picture data", jpeg.left(sos) + "\xFF\xD9"},
      {"damaged TIFF header", jpeg.left(12) + "XX" + jpeg.mid(14)},
      {"EXIF segment too short for a TIFF header",
       QByteArray("\xFF\xD8", 2) + Segment(0xE1, QByteArray("Exif\0\0II", 8)) + jpeg.mid(sos)},
  };
  // Each damaged file must be refused by every call, even RemoveTag, which on a valid file without
  // EXIF succeeds. A reason must be set, and Data() must stay byte for byte the input, so a
  // refusal never writes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TJpegMetaEditor editor(c.bytes);
    EXPECT_FALSE(editor.Valid());
    EXPECT_FALSE(editor.LastError().isEmpty());
    EXPECT_FALSE(editor.IntegerTag(TExifDir::Ifd0, kOrientation).has_value());
    EXPECT_FALSE(editor.SetIntegerTag(TExifDir::Ifd0, kRating, 3));
    EXPECT_FALSE(editor.RemoveTag(TExifDir::Ifd0, kRating));
    EXPECT_FALSE(editor.LastError().isEmpty());
    EXPECT_EQ(editor.Data(), c.bytes);
  }
}

TEST(JpegMetaEditorWalk, FillBytesAndStandaloneMarkersAreWalkedOver) {
  const QByteArray plain = PlainJpeg();
  // WithExif on a bare SOI, then dropping those two SOI bytes, leaves the EXIF APP1 segment alone,
  // ready to be spliced anywhere.
  const QByteArray exif = WithExif(QByteArray("\xFF\xD8", 2), CameraTiff(true).Build()).mid(2);
  // Fill bytes before the EXIF marker and a marker without length after it.
  const QByteArray jpeg = plain.left(20) + "\xFF\xFF\xFF" + exif + "\xFF\x01" + plain.mid(20);
  TJpegMetaEditor editor(jpeg);
  ASSERT_TRUE(editor.Valid()) << editor.LastError();
  // 23 is the 20 kept bytes plus the three FF fill bytes, so the reported offset is where the
  // segment's own bytes begin, after the fill.
  EXPECT_EQ(editor.ExifSegment().Offset, 23);
  EXPECT_EQ(editor.IntegerTag(TExifDir::Ifd0, kOrientation), 1);
  ASSERT_TRUE(editor.SetIntegerTag(TExifDir::Ifd0, kRating, 4)) << editor.LastError();
  const QByteArray& out = editor.Data();
  // Only the segment may change. The 23 bytes before it and the tail after the old segment, which
  // starts with the standalone FF 01 marker, must be identical. The tail's length is the total
  // minus 23 minus the old segment's size.
  EXPECT_EQ(out.left(23), jpeg.left(23));
  const qsizetype tail = jpeg.size() - 23 - exif.size();
  EXPECT_EQ(out.right(tail), jpeg.right(tail));
  // A fresh editor on the output must still find the segment past the fill and the marker without
  // a length, and read the new rating.
  EXPECT_EQ(TJpegMetaEditor(out).IntegerTag(TExifDir::Ifd0, kRating), 4);
}

// --- Where values land ------------------------------------------------------------------

TEST(JpegMetaEditor, IntegerTagsKeepTheirStoredTypeWhenTheValueFits) {
  // Each case stores the rating with a given type and values, records what IntegerTag reads from
  // it, writes a new value and gives the type the entry must hold afterwards. For example, 70000
  // does not fit a SHORT, so the entry turns into a LONG with count 1.
  const struct {
    const char* name;
    quint16 type;
    QList<quint32> stored;
    qint64 read;  // what IntegerTag gives for the stored value
    quint32 value;
    quint16 typeAfter;
  } cases[] = {
      {"SLONG stays SLONG", ttSLong, {1}, 1, 5, ttSLong},
      {"SHORT grows to LONG", ttShort, {1}, 1, 70000, ttLong},
      {"BYTE grows to SHORT", ttByte, {3}, 3, 300, ttShort},
      {"negative SSHORT", ttSShort, {0xFFFF}, -1, 40000, ttShort},
      {"LONG stays LONG", ttLong, {7}, 7, 2, ttLong},
      {"two SHORTs become one", ttShort, {4, 5}, 4, 9, ttShort},
      {"three SHORTs stored outside the entry", ttShort, {6, 7, 8}, 6, 3, ttShort},
      {"not an integer becomes SHORT", ttRational, {1, 2}, -999, 6, ttShort},
  };
  // Both byte orders run ("II" little, "MM" big), because the expected entry bytes are built with
  // Ordered in the block's own order.
  for (const bool little : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (little ? " II" : " MM"));
      const QByteArray jpeg =
          WithExif(PlainJpeg(), CameraTiff(little).Numbers(TB::Ifd0, kRating, c.type, c.stored).Build());
      TJpegMetaEditor editor(jpeg);
      // value_or(-999) turns "no integer read" into -999. The RATIONAL case expects exactly that,
      // and the negative SSHORT 0xFFFF must read as -1.
      EXPECT_EQ(editor.IntegerTag(TExifDir::Ifd0, kRating).value_or(-999), c.read);
      ASSERT_TRUE(editor.SetIntegerTag(TExifDir::Ifd0, kRating, c.value)) << editor.LastError();
      EXPECT_EQ(editor.IntegerTag(TExifDir::Ifd0, kRating), qint64(c.value));

      // An unchanged block size shows that every new value fits into its 12-byte entry, even where
      // the old value (three SHORTs, 6 bytes) lay outside it. That old outside value is left as it
      // was, because only the entry itself may differ.
      const QByteArray before = ExifTiffBlock(jpeg), after = ExifTiffBlock(editor.Data());
      const auto entry = TiffEntryRange(before, TExifDir::Ifd0, kRating);
      ASSERT_TRUE(entry);
      EXPECT_EQ(after.size(), before.size());
      EXPECT_EQ(Text(DiffOutside(before, after, {*entry})), "");
      // An entry is tag (2 bytes), type (2), count (4) and value (4). Begin+2 therefore covers the
      // type and the count, which must be the expected type and 1.
      EXPECT_EQ(after.mid(entry->Begin + 2, 6),
                Ordered(little, c.typeAfter, 2) + Ordered(little, 1, 4));
    }
  }
}

TEST(JpegMetaEditor, AsciiValuesGoIntoTheEntryTheirOldPlaceOrTheEnd) {
  const struct {
    const char* name;
    QByteArray old;
    QByteArray text;
    bool appended;
  } cases[] = {
      {"short enough for the entry", "Velkora Optics", "Nik", false},
      {"same length in the old place", "2024:05:06 07:08:09", "2025:12:31 23:59:58", false},
      {"shorter in the old place", "Velkora Optics", "Canon", false},
      {"longer than the old place", "Canon", "Velkora Optics Ltd.", true},
      {"from the entry to outside", "Nik", "Velkora", true},
  };
  for (const bool little : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (little ? " II" : " MM"));
      // A stray byte after the block makes its end odd: appended values must still start
      // on a word boundary.
      const QByteArray tiff = TB(little).Ascii(TB::Ifd0, kMake, c.old).Short(TB::Ifd0, kOrientation, 1).Build() + "z";
      const QByteArray jpeg = WithExif(PlainJpeg(), tiff);
      TJpegMetaEditor editor(jpeg);
      ASSERT_TRUE(editor.SetAsciiTag(TExifDir::Ifd0, kMake, c.text)) << editor.LastError();
      const QByteArray after = ExifTiffBlock(editor.Data());
      const auto entry = TiffEntryRange(tiff, TExifDir::Ifd0, kMake);
      // Allowed to differ: Make's entry, its old outside value when there is one, and anything
      // from the old block's end on.
      QList<TByteRange> allowed{*entry, {tiff.size(), kToTheEnd}};
      // TiffValueRange has nothing when the old text plus its NUL fits the entry's 4 bytes, as
      // with "Nik".
      if (const auto oldValue = TiffValueRange(tiff, TExifDir::Ifd0, kMake)) allowed.append(*oldValue);
      EXPECT_EQ(Text(DiffOutside(tiff, after, allowed)), "");
      // Appending happens exactly when the new text plus its NUL is longer than the old place.
      // "Canon" takes 6 bytes and its replacement takes 20, so it must append. "Nik" lived in the
      // entry and "Velkora" needs 8 bytes, so it also appends.
      EXPECT_EQ(after.size() > tiff.size(), c.appended);

      // The stored ASCII value counts its terminating NUL. Up to 4 bytes it sits zero-padded in
      // the entry's value field at Begin+8, and no outside value may exist.
      const QByteArray stored = c.text + '\0';
      const auto value = TiffValueRange(after, TExifDir::Ifd0, kMake);
      if (stored.size() <= 4) {
        EXPECT_FALSE(value);
        EXPECT_EQ(after.mid(entry->Begin + 8, 4), stored + QByteArray(4 - stored.size(), '\0'));
      } else {
        ASSERT_TRUE(value);
        EXPECT_EQ(value->Begin % 2, 0);
        EXPECT_EQ(after.mid(value->Begin, stored.size()), stored);
        // What is left of a longer old value is cleared, not left to be read after the NUL.
        if (!c.appended) {
          // For example, "Velkora Optics" is 14 characters and "Canon" is 5, so the 9 bytes after
          // "Canon\0" in the old place must all be zero.
          EXPECT_EQ(after.mid(value->Begin + stored.size(), c.old.size() - c.text.size()),
                    QByteArray(c.old.size() - c.text.size(), '\0'));
        }
      }
    }
  }
}

TEST(JpegMetaEditor, ExifAndGpsDirectoriesAreEditedAndCreatedLikeIfd0) {
  if (SkipWithoutTools()) GTEST_SKIP() << "exiftool or exiv2 not installed";
  QTemporaryDir dir;
  // A big-endian camera file whose TIFF block already has Exif and GPS directories. onlyIfd0 has
  // IFD0 with Orientation alone, so editing it must create both directories.
  const QByteArray camera = CameraJpeg(false);
  const QByteArray onlyIfd0 = WithExif(PlainJpeg(), TB(true).Short(TB::Ifd0, kOrientation, 6).Build());
  const QByteArray tiff = ExifTiffBlock(camera);
  // Exif and GPS directories are re-pointed; DateTimeOriginal keeps its length and its
  // place, GPSVersionID fits its entry.
  const QList<TByteRange> cameraRanges{
      *TiffEntryRange(tiff, TExifDir::Ifd0, 0x8769), *TiffEntryRange(tiff, TExifDir::Ifd0, 0x8825),
      *TiffValueRange(tiff, TExifDir::Exif, kDateTimeOriginal),
      *TiffEntryRange(tiff, TExifDir::Gps, kGpsVersion), {TiffTailStart(tiff), kToTheEnd}};

  TJpegMetaEditor edit(camera);
  ASSERT_TRUE(edit.SetAsciiTag(TExifDir::Exif, kDateTimeOriginal, "2001:02:03 04:05:06"));
  ASSERT_TRUE(edit.SetTag(TExifDir::Gps, kGpsVersion, ttByte, 4, QByteArray("\x02\x02\x00\x00", 4)));
  ASSERT_TRUE(edit.SetAsciiTag(TExifDir::Gps, 0x001D, "2001:02:03")) << edit.LastError();  // GPSDateStamp
  // edited is copied before the removal, so removed holds the three edits plus the dropped
  // ExposureTime. This is why the second step expects the same three values again.
  const QByteArray edited = edit.Data();
  ASSERT_TRUE(edit.RemoveTag(TExifDir::Exif, kExposureTime));
  const QByteArray removed = edit.Data();

  TJpegMetaEditor create(onlyIfd0);
  ASSERT_TRUE(create.SetAsciiTag(TExifDir::Exif, kDateTimeOriginal, "2001:02:03 04:05:06"));
  // GPS tag 2 gets three RATIONALs, 43/1, 28/1 and 281/100, given as big-endian bytes although
  // this block is little-endian. The expected "43 deg 28' 2.81\"" shows the values land in the
  // block's own order.
  ASSERT_TRUE(create.SetTag(TExifDir::Gps, 0x0002, ttRational, 3,
                            BigEndian32(43) + BigEndian32(1) + BigEndian32(28) + BigEndian32(1) +
                                BigEndian32(281) + BigEndian32(100)));
  const QByteArray onlyTiff = ExifTiffBlock(onlyIfd0);
  // Bytes 4 to 8 of the TIFF header hold IFD0's offset, which changes once IFD0 is written again
  // at the tail.
  const QList<TByteRange> onlyRanges{{4, 8}, {TiffTailStart(onlyTiff), kToTheEnd}};

  // Each step gives a name, the edited file, the values exiftool must read (a null QJsonValue
  // meaning absent), the composite tags derived from them that may change, and the byte ranges
  // that may differ.
  EXPECT_EQ(Proof(dir.path(), camera,
                           {{"edited", edited,
                             {{"ExifIFD:DateTimeOriginal", "2001:02:03 04:05:06"},
                              {"GPS:GPSVersionID", "2.2.0.0"},
                              {"GPS:GPSDateStamp", "2001:02:03"}},
                             {"Composite:SubSecDateTimeOriginal", "Composite:GPSDateTime"},
                             cameraRanges},
                            {"removed", removed,
                             {{"ExifIFD:DateTimeOriginal", "2001:02:03 04:05:06"},
                              {"GPS:GPSVersionID", "2.2.0.0"},
                              {"GPS:GPSDateStamp", "2001:02:03"},
                              {"ExifIFD:ExposureTime", QJsonValue()}},
                             {"Composite:SubSecDateTimeOriginal", "Composite:GPSDateTime",
                              "Composite:ShutterSpeed"},
                             cameraRanges}}),
            "");
  EXPECT_EQ(Proof(dir.path(), onlyIfd0,
                           {{"created", create.Data(),
                             {{"ExifIFD:DateTimeOriginal", "2001:02:03 04:05:06"},
                              {"GPS:GPSLatitude", "43 deg 28' 2.81\""}},
                             {"Composite:GPSLatitude", "Composite:SubSecDateTimeOriginal"},
                             onlyRanges}}),
            "");
}

TEST(JpegMetaEditor, AJpegWithoutExifGetsASegmentAfterSoiAndJfif) {
  const QByteArray jfif = PlainJpeg();
  const QByteArray bare = WithoutApp0(jfif);
  // The end of the first APP0 is 2 bytes of SOI, 2 of marker and then the length, which counts its
  // own 2 bytes. A length of 16 gives 20.
  const qsizetype app0 = 4 + (uchar(jfif[4]) << 8 | uchar(jfif[5]));
  // Segment adds marker and length to the 6 data bytes, so the JFXX segment is 10 bytes long and
  // the EXIF segment goes at app0 + 10.
  const QByteArray jfxx = jfif.left(app0) + Segment(0xE0, QByteArray("JFXX\0\x13", 6)) + jfif.mid(app0);
  // Only APP0 segments right after SOI count: one after a comment is not skipped.
  const QByteArray late = bare.left(2) + Segment(0xFE, "c") + jfif.mid(2, app0 - 2) + bare.mid(2);
  const struct {
    const char* name;
    QByteArray jpeg;
    qsizetype at;
  } cases[] = {{"JFIF", jfif, app0}, {"no APP0", bare, 2}, {"JFIF and JFXX", jfxx, app0 + 10},
               {"APP0 after a comment", late, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TJpegMetaEditor editor(c.jpeg);
    ASSERT_TRUE(editor.Valid());
    EXPECT_FALSE(editor.HasExif());
    // Without EXIF, removing a tag that cannot exist succeeds and leaves the bytes unchanged,
    // unlike the refusal of damaged files.
    EXPECT_TRUE(editor.RemoveTag(TExifDir::Ifd0, kRating));
    EXPECT_EQ(editor.Data(), c.jpeg);
    ASSERT_TRUE(editor.SetIntegerTag(TExifDir::Ifd0, kOrientation, 6));
    EXPECT_EQ(editor.ExifSegment().Offset, c.at);
    const QByteArray& out = editor.Data();
    EXPECT_EQ(out.left(c.at), c.jpeg.left(c.at));
    // Apart from the inserted segment, whose length is ExifSegment().Size, the file is the input
    // unchanged on both sides.
    EXPECT_EQ(out.mid(c.at + editor.ExifSegment().Size), c.jpeg.mid(c.at));
    EXPECT_EQ(TJpegMetaEditor(out).IntegerTag(TExifDir::Ifd0, kOrientation), 6);
  }
}

TEST(JpegMetaEditor, RepeatedEditsDoNotMakeTheFileGrow) {
  for (const QByteArray& start : {CameraJpeg(true), PlainJpeg()}) {
    QByteArray jpeg = start;
    qsizetype firstRound = 0;
    // Each round sets every rating from reject to 5 with a quarter turn after each, and every edit
    // starts a fresh editor on the previous output.
    for (int round = 0; round < 3; ++round) {
      for (int stars = -1; stars <= 5; ++stars) {
        TJpegMetaEditor editor(jpeg);
        const bool ok = stars < 0 ? editor.RemoveTag(TExifDir::Ifd0, kRating) &&
                                        editor.RemoveTag(TExifDir::Ifd0, kRatingPercent)
                                  : editor.SetIntegerTag(TExifDir::Ifd0, kRating, quint32(stars)) &&
                                        editor.SetIntegerTag(TExifDir::Ifd0, kRatingPercent, quint32(stars * 20));
        ASSERT_TRUE(ok) << editor.LastError();
        // The current orientation, or 0 when absent, turned one step by RotatedOrientation, so the
        // turns keep cycling across edits.
        const int turned = RotatedOrientation(int(editor.IntegerTag(TExifDir::Ifd0, kOrientation).value_or(0)), false);
        ASSERT_TRUE(editor.SetIntegerTag(TExifDir::Ifd0, kOrientation, quint32(turned)));
        jpeg = editor.Data();
      }
      if (round == 0) firstRound = jpeg.size();
      // The size is taken after round 0, when the IFD0 copy has been appended. Rounds 1 and 2 must
      // end at exactly that size.
      EXPECT_EQ(jpeg.size(), firstRound) << "round " << round;
    }
    // One copy of IFD0 at the end and nothing else added: the first rating appended it,
    // every later one replaced it there.
    const QByteArray block = ExifTiffBlock(jpeg);
    EXPECT_EQ(TiffTailStart(block), TiffDirOffset(block, TExifDir::Ifd0));
    // The new IFD0 may sit at most one pad byte past the original block's end, or at 8, right
    // after the TIFF header, when the start had no EXIF and therefore an empty block.
    EXPECT_LE(TiffDirOffset(block, TExifDir::Ifd0), std::max<qsizetype>(ExifTiffBlock(start).size() + 1, 8));
  }
}

TEST(JpegMetaEditor, AFullSegmentTakesChangesInPlaceAndRefusesGrowth) {
  const auto build = [](qsizetype comment) {
    return TB(true)
        .Short(TB::Ifd0, kOrientation, 1)
        .Short(TB::Ifd0, kRating, 1)
        .Short(TB::Ifd0, kRatingPercent, 1)
        .Undefined(TB::ExifIfd, kUserComment, QByteArray("ASCII\0\0\0", 8) + QByteArray(comment, 'c'))
        .Build();
  };
  // The block size minus the 100 comment bytes gives everything else, so the next call can aim for
  // an exact total.
  const qsizetype overhead = build(100).size() - 100;
  // Five bytes short of the limit: too little for any new directory or value.
  const QByteArray tiff = build(TJpegMetaEditor::kMaxSegmentData - 6 - 5 - overhead);
  const QByteArray jpeg = WithExif(PlainJpeg(), tiff);
  ASSERT_EQ(tiff.size() + 6, TJpegMetaEditor::kMaxSegmentData - 5);

  TJpegMetaEditor editor(jpeg);
  ASSERT_TRUE(editor.Valid());
  // A new 20-byte DateTime value cannot fit, and the message must contain 65533.
  EXPECT_FALSE(editor.SetAsciiTag(TExifDir::Ifd0, kDateTime, "2024:01:01 00:00:00"));
  EXPECT_TRUE(editor.LastError().contains("65533")) << editor.LastError();
  // With no room, the removal, a new GPS directory and a text that cannot fit Orientation's entry
  // are all refused, and after the four refusals Data() is still the input.
  EXPECT_FALSE(editor.RemoveTag(TExifDir::Ifd0, kRating));
  EXPECT_FALSE(editor.SetIntegerTag(TExifDir::Gps, kGpsLatitudeRef, 1));
  EXPECT_FALSE(editor.SetAsciiTag(TExifDir::Ifd0, kOrientation, "a text too long for the entry"));
  EXPECT_EQ(editor.Data(), jpeg);

  // 5, 99 and 8 all fit the existing SHORT entries, so they are written in place and the file
  // keeps its size. The empty LastError after these successes shows a success clears the earlier
  // refusal's reason.
  ASSERT_TRUE(editor.SetIntegerTag(TExifDir::Ifd0, kRating, 5)) << editor.LastError();
  ASSERT_TRUE(editor.SetIntegerTag(TExifDir::Ifd0, kRatingPercent, 99));
  ASSERT_TRUE(editor.SetIntegerTag(TExifDir::Ifd0, kOrientation, 8));
  EXPECT_TRUE(editor.LastError().isEmpty());
  EXPECT_EQ(editor.Data().size(), jpeg.size());
  if (SkipWithoutTools()) GTEST_SKIP() << "exiftool or exiv2 not installed";
  QTemporaryDir dir;
  QList<TByteRange> ranges;
  for (quint16 tag : {kOrientation, kRating, kRatingPercent}) ranges.append(*TiffEntryRange(tiff, TExifDir::Ifd0, tag));
  EXPECT_EQ(Proof(dir.path(), jpeg,
                           {{"full", editor.Data(),
                             {{"IFD0:Rating", 5}, {"IFD0:RatingPercent", 99}, {"IFD0:Orientation", "Rotate 270 CW"}},
                             {},
                             ranges}}),
            "");
}

// A value or a directory cut off by the end of the block (as in files whose writer got
// the size wrong) must not take in the bytes an edit appends: they are completed with
// zero bytes instead, and what is appended goes after them.
TEST(JpegMetaEditor, AppendedBytesStayOutOfWhatTheBlockEndCutsOff) {
  const QByteArray full = TB(false)
                              .Short(TB::Ifd0, kOrientation, 1)
                              .Ascii(TB::ExifIfd, kDateTimeOriginal, "2024:05:06 07:08:09")
                              .Rational(TB::ExifIfd, 0x920A, 50, 1)
                              .Build();
  // A big-endian block whose Exif directory holds DateTimeOriginal and a rational. Each case cuts
  // it short so that something lies partly past the end.
  const qsizetype exif = TiffDirOffset(full, TExifDir::Exif);
  const struct {
    const char* name;
    qsizetype cut;         // the size left of the block
    qsizetype appendFrom;  // the end of what was cut off
  } cases[] = {
      {"a rational's last six bytes", full.size() - 6, full.size()},
      {"the Exif directory's second entry", exif + 2 + 12 + 5, exif + 2 + 2 * 12 + 4},
      // Big-endian: the count's first byte, 0, counts no entries.
      {"the Exif directory's entry count", exif + 1, exif + 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray tiff = full.left(c.cut);
    TJpegMetaEditor editor(WithExif(PlainJpeg(), tiff));
    ASSERT_TRUE(editor.SetIntegerTag(TExifDir::Ifd0, kRating, 2)) << editor.LastError();
    ASSERT_TRUE(editor.SetIntegerTag(TExifDir::Ifd0, kRatingPercent, 25));
    const QByteArray after = ExifTiffBlock(editor.Data());
    const qsizetype ifd0 = TiffDirOffset(after, TExifDir::Ifd0);
    // The appended IFD0 must begin after the end of what was cut off, and the gap from the cut to
    // there must be zero bytes.
    EXPECT_GE(ifd0, c.appendFrom);
    EXPECT_EQ(after.mid(tiff.size(), c.appendFrom - tiff.size()), QByteArray(c.appendFrom - tiff.size(), '\0'));
    EXPECT_EQ(editor.IntegerTag(TExifDir::Ifd0, kRatingPercent), 25);
  }
}

// Blocks built to mislead a reader: every edit either succeeds and reads back, or fails
// with a reason and leaves the data as it was.
TEST(JpegMetaEditor, HostileBlocksNeverLeadOutsideTheData) {
  const QByteArray base = TB(true)
                              .Short(TB::Ifd0, kOrientation, 3)
                              .Ascii(TB::Ifd0, kMake, "Velkora Optics")
                              .Ascii(TB::ExifIfd, kDateTimeOriginal, "2024:05:06 07:08:09")
                              .Build();
  const qsizetype ifd0 = TiffDirOffset(base, TExifDir::Ifd0);
  const qsizetype exif = TiffDirOffset(base, TExifDir::Exif);
  // Begin is the start of the 12-byte entry. +2 is its type and +8 its value or offset, which the
  // cases below patch.
  const qsizetype pointer = TiffEntryRange(base, TExifDir::Ifd0, 0x8769)->Begin;
  const qsizetype make = TiffEntryRange(base, TExifDir::Ifd0, kMake)->Begin;
  // Overwrites bytes in a copy of base, so every case starts from the same block.
  const auto patched = [&](qsizetype at, const QByteArray& bytes) {
    QByteArray b = base;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  const auto le32 = [](quint32 v) { return Ordered(true, v, 4); };
  const auto le16 = [](quint32 v) { return Ordered(true, v, 2); };
  // IFD0 at 20 ends the block; the Exif pointer aims 12 bytes before it, where a count
  // of 3 makes an "Exif directory" that covers IFD0 and ends the block too.
  const QByteArray overlapping = QByteArray("II*\0", 4) + le32(20) + le16(3) + QByteArray(10, '\0') +
                                 le16(2) + le16(kOrientation) + le16(ttShort) + le32(1) + le32(3) +
                                 le16(0x8769) + le16(ttLong) + le32(1) + le32(8) + le32(0);
  const struct {
    const char* name;
    QByteArray tiff;
    bool ifd0Editable;
    bool exifEditable;
  } cases[] = {
      {"IFD0 past the end", patched(4, le32(0x7FFFFFF0)), false, false},
      {"IFD0 inside the header", patched(4, le32(4)), false, false},
      {"IFD0 entry count past the end", patched(ifd0, Ordered(true, 0xFFFF, 2)), false, false},
      {"Exif pointer past the end", patched(pointer + 8, le32(0xFFFFFFFF)), true, false},
      {"Exif pointer of text type", patched(pointer + 2, Ordered(true, ttAscii, 2)), true, false},
      {"Exif pointer to IFD0", patched(pointer + 8, le32(quint32(ifd0))), true, true},
      {"Exif directory's next link to itself", patched(exif + 2 + 12, le32(quint32(exif))), true, true},
      {"value count that overflows", patched(make + 4, le32(0xFFFFFFFF)), true, true},
      {"value offset at the top of the range", patched(make + 8, le32(0xFFFFFFFC)), true, true},
      {"Exif directory overlapping IFD0 at the end", overlapping, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray jpeg = WithExif(PlainJpeg(), c.tiff);
    // Each directory gets its own editor on the same file, so the expected results are independent
    // of the other directory's edits.
    for (const TExifDir dir : {TExifDir::Ifd0, TExifDir::Exif}) {
      const bool editable = dir == TExifDir::Ifd0 ? c.ifd0Editable : c.exifEditable;
      TJpegMetaEditor editor(jpeg);
      ASSERT_TRUE(editor.Valid());
      // The edits run in order on one editor, each with the tag to read back and its expected
      // value. After the Make edit the rating must still be 4, after the removal it must be
      // absent, and 70000 needs a LONG.
      const struct {
        std::function<bool()> edit;
        quint16 tag;
        std::optional<qint64> value;
      } edits[] = {
          {[&] { return editor.SetIntegerTag(dir, kRating, 4); }, kRating, 4},
          {[&] { return editor.SetAsciiTag(dir, kMake, "A longer make than before"); }, kRating, 4},
          {[&] { return editor.RemoveTag(dir, kRating); }, kRating, std::nullopt},
          {[&] { return editor.SetIntegerTag(dir, kOrientation, 70000); }, kOrientation, 70000},
      };
      for (const auto& e : edits) {
        const QByteArray before = editor.Data();
        const bool ok = e.edit();
        // The flags say per case which directory can be edited at all. Every edit in that
        // directory must agree with its flag.
        EXPECT_EQ(ok, editable) << editor.LastError();
        if (!ok) {
          EXPECT_FALSE(editor.LastError().isEmpty());
          EXPECT_EQ(editor.Data(), before);
          continue;
        }
        // Only the EXIF segment may differ, and a fresh editor must parse the result and read the
        // expected value.
        EXPECT_EQ(Text(DiffOutsideExif(before, editor.Data())), "");
        const TJpegMetaEditor reread(editor.Data());
        EXPECT_TRUE(reread.Valid());
        EXPECT_EQ(reread.IntegerTag(dir, e.tag), e.value);
        // Editing one directory leaves the other's values as they were.
        if (dir != TExifDir::Ifd0 || e.tag != kOrientation) {
          EXPECT_EQ(reread.IntegerTag(TExifDir::Ifd0, kOrientation), 3);
        }
      }
    }
  }
}

// --- The proof: a rating and a rotation change nothing else -----------------------------

struct TProofCase {
  QString Name;
  QByteArray Jpeg;
  // What exiftool reads differently from this file after any edit, and why.
  QStringList MayChange = {};
};

// Every rating from 0 to 5, then rejected (no tag) and rated again, each as a command of
// its own on the file the previous one left; then four quarter turns. Each result is
// compared with the original.
void ProveRatingsAndTurns(const TProofCase& c) {
  SCOPED_TRACE(c.Name.toStdString());
  QTemporaryDir dir;
  const QByteArray tiff = ExifTiffBlock(c.Jpeg);
  // The ranges allowed to differ are the header's IFD0 offset, everything from the tail on, and
  // the Rating, RatingPercent and Orientation entries where the file has them.
  QList<TByteRange> ranges{{4, 8}, {TiffTailStart(tiff), kToTheEnd}};
  for (const quint16 tag : {kRating, kRatingPercent, kOrientation})
    if (const auto entry = TiffEntryRange(tiff, TExifDir::Ifd0, tag)) ranges.append(*entry);
  QStringList mayChange = c.MayChange;
  // A file without EXIF gets a block from its first edit, so exiftool then reports a byte order it
  // did not report before.
  if (tiff.isEmpty()) mayChange.append("File:ExifByteOrder");

  QList<TProofStep> steps;
  QByteArray jpeg = c.Jpeg;
  // The percent written with each star count, indexed by stars 0 to 5.
  const int kPercent[] = {0, 1, 25, 50, 75, 99};
  // -1 stands for a rejection, which removes both tags. The final 3 rates the rejected file again.
  for (const int stars : {0, 1, 2, 3, 4, 5, -1, 3}) {
    TJpegMetaEditor editor(jpeg);
    const bool ok = stars < 0 ? editor.RemoveTag(TExifDir::Ifd0, kRating) &&
                                    editor.RemoveTag(TExifDir::Ifd0, kRatingPercent)
                              : editor.SetIntegerTag(TExifDir::Ifd0, kRating, quint32(stars)) &&
                                    editor.SetIntegerTag(TExifDir::Ifd0, kRatingPercent,
                                                         quint32(kPercent[stars]));
    ASSERT_TRUE(ok) << editor.LastError();
    jpeg = editor.Data();
    // Every step is compared with the original file, not with the step before, and a null
    // QJsonValue expects the tag to be absent.
    steps.append({QStringLiteral("rating%1_%2").arg(steps.size()).arg(stars), jpeg,
                  {{"IFD0:Rating", stars < 0 ? QJsonValue() : QJsonValue(stars)},
                   {"IFD0:RatingPercent", stars < 0 ? QJsonValue() : QJsonValue(kPercent[stars])}},
                  mayChange, ranges});
  }
  // The turns start again from the original, so step n expects the orientation after n quarter
  // turns.
  jpeg = c.Jpeg;
  for (int turn = 1; turn <= 4; ++turn) {
    TJpegMetaEditor editor(jpeg);
    const int turned = RotatedOrientation(int(editor.IntegerTag(TExifDir::Ifd0, kOrientation).value_or(0)), false);
    ASSERT_TRUE(editor.SetIntegerTag(TExifDir::Ifd0, kOrientation, quint32(turned))) << editor.LastError();
    jpeg = editor.Data();
    steps.append({QStringLiteral("turn%1").arg(turn), jpeg,
                  {{"IFD0:Orientation", OrientationName(turned)}}, mayChange, ranges});
  }
  EXPECT_EQ(Proof(dir.path(), c.Jpeg, steps), "");
}

TEST(JpegMetaEditorProof, CameraFilesChangeOnlyTheirRatingOrOrientation) {
  if (SkipWithoutTools()) GTEST_SKIP() << "exiftool or exiv2 not installed";
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "no fixtures";
  // FocalLength's value runs six bytes past the block's end, and exiftool warns "Bad
  // offset for ExifIFD FocalLength". Once the block grows (a rejection, which removes the
  // SLONG rating in place of changing it), the value is whole and both tools read it as
  // 0 mm from the zero bytes put before anything appended; the warning goes away.
  const QMap<QString, QStringList> mayChange{
      {"exiv2-bug855.jpg",
       {"ExifIFD:FocalLength", "Composite:FocalLength35efl", "ExifTool:Warning"}}};
  // Sorted by name, so the files are proved in a stable order.
  const QStringList files = QDir(FixturesDir() + "/jpeg").entryList({"*.jpg"}, QDir::Files, QDir::Name);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& name : files)
    ProveRatingsAndTurns({name, ReadAll(FixturesDir() + "/jpeg/" + name), mayChange.value(name)});
}

TEST(JpegMetaEditorProof, BuiltFilesChangeOnlyTheirRatingOrOrientation) {
  if (SkipWithoutTools()) GTEST_SKIP() << "exiftool or exiv2 not installed";
  // Each built file shows one situation: no EXIF, either byte order, an IFD0 already moved once,
  // SLONG ratings, a maker note, or unusual segment order.
  const TProofCase cases[] = {
      {"no EXIF, JFIF", PlainJpeg()},
      {"no EXIF, no APP0", WithoutApp0(PlainJpeg())},
      {"EXIF without rating, little-endian", CameraJpeg(true)},
      {"EXIF without rating, big-endian", CameraJpeg(false)},
      {"IFD0 rewritten once already", WithExif(PlainJpeg(), WithIfd0RewrittenOnce(CameraTiff(true).Build()))},
      {"rating stored as SLONG",
       WithExif(PlainJpeg(), CameraTiff(false).Numbers(TB::Ifd0, kRating, ttSLong, {4})
                                 .Numbers(TB::Ifd0, kRatingPercent, ttSLong, {75}).Build())},
      {"maker note after IFD0's values", JpegWithMakerNote()},
      {"IPTC, ICC and XMP before EXIF", JpegWithSegmentsInUnusualOrder()},
  };
  for (const TProofCase& c : cases) ProveRatingsAndTurns(c);
}

// The built files hold what their cases claim, so that the proof above shows something.
TEST(JpegMetaEditorProof, BuiltFilesHoldWhatTheirCasesNeed) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool not installed";
  QTemporaryDir dir;
  const QString maker = WriteFile(dir, "maker.jpg", JpegWithMakerNote());
  const QString order = WriteFile(dir, "order.jpg", JpegWithSegmentsInUnusualOrder());
  const QString once = WriteFile(dir, "once.jpg", WithExif(PlainJpeg(), WithIfd0RewrittenOnce(CameraTiff(true).Build())));
  // ExifToolValues answers in the order of the paths, so 0 is the maker note file, 1 the segment
  // order file and 2 the rewritten IFD0 file.
  const QList<TExifToolValues> values = ExifToolValues({maker, order, once});
  EXPECT_EQ(Text(values[0].value("Canon:CanonImageType").toString()), "VELKORA MAKERNOTE IMAGE TYPE");
  EXPECT_EQ(Text(values[0].value("Canon:OwnerName").toString()), "Velkora Owner");
  EXPECT_EQ(Text(values[1].value("IPTC:TimeCreated").toString()), "13:18:08");
  EXPECT_EQ(values[1].value("XMP-xmp:Rating").toInt(), 2);
  EXPECT_TRUE(values[1].contains("ICC-header:ProfileVersion"));
  // exiftool shows a thumbnail as text starting "(Binary data", which shows IFD1 carries one.
  EXPECT_EQ(Text(values[1].value("IFD1:ThumbnailImage").toString().left(12)), "(Binary data");
  EXPECT_EQ(Text(values[2].value("IFD0:Software").toString()), "Vk1");
  EXPECT_EQ(Text(values[2].value("IFD0:Make").toString()), "Velkora Optics");
  // None of the built files may draw a warning from exiftool, so warnings seen in the proof come
  // from the edits.
  for (const auto& v : values) EXPECT_EQ(Text(ExifToolWarnings(v).join(" | ")), "");
}

}  // namespace
