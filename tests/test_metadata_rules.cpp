// The metadata editor's logic without its window: which rows may be edited and how, the
// texts of its date and time editors, the in-place text replacement, the XMP creation date
// that follows an edited capture date, and the IPTC resource rebuilt alone.

#include "loading/U_ExifMetadata.h"
#include "loading/U_IptcBlock.h"
#include "loading/U_MetaEditRules.h"
#include "loading/U_ReplaceInStream.h"
#include "loading/U_XmpCreateDate.h"
#include "support/ProofJpegs.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

TEST(MetaEditRules, EditorAndMenuPerRow) {
  using E = TMetaEditor;
  const struct {
    TMetaType Type;
    int Field;
    E Editor;
    bool Menu;
  } cases[] = {
      {TMetaType::Exif, 0, E::Text, true},       {TMetaType::Exif, 1, E::Text, true},
      {TMetaType::Exif, 6, E::Text, true},       {TMetaType::Exif, 7, E::DateTime, true},
      {TMetaType::Exif, 8, E::DateTime, true},   {TMetaType::Exif, 9, E::DateTime, true},
      {TMetaType::Exif, 10, E::None, false},     {TMetaType::Exif, 47, E::None, false},
      {TMetaType::Exif, 48, E::Text, true},      {TMetaType::Exif, 49, E::Text, true},
      {TMetaType::Exif, 50, E::None, false},     {TMetaType::Exif, 51, E::Text, true},
      {TMetaType::Exif, 52, E::Text, true},      {TMetaType::Exif, 53, E::None, false},
      {TMetaType::Iptc, 55, E::Date, true},      {TMetaType::Iptc, 60, E::Time, true},
      {TMetaType::Iptc, 25, E::Text, true},      {TMetaType::Iptc, 120, E::Text, true},
      {TMetaType::Iptc, 0, E::None, false},  // the binary record version
      {TMetaType::General, -1, E::None, false},  {TMetaType::Xmp, -1, E::None, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Type) << ":" << c.Field);
    EXPECT_EQ(MetaEditorFor(c.Type, c.Field), c.Editor);
    EXPECT_EQ(MetaEditMenuVisible(c.Type, c.Field), c.Menu);
  }
}

TEST(MetaEditRules, TimeZoneMenuHas26EntriesAroundPlusMinusZero) {
  const QStringList zones = TimeZoneCaptions();
  ASSERT_EQ(zones.size(), 26);
  EXPECT_EQ(zones.first(), "-12:00");
  EXPECT_EQ(zones[11], "-01:00");
  EXPECT_EQ(zones[12], QString::fromUtf8("±00:00"));
  EXPECT_EQ(zones[13], "+01:00");
  EXPECT_EQ(zones.last(), "+13:00");
}

TEST(MetaEditRules, IptcTimeWithAndWithoutZone) {
  const struct {
    const char* Text;
    QTime Time;
    const char* Zone;
    const char* Written;  // what the editor writes back for the same time and zone
  } cases[] = {
      {"143005+0200", QTime(14, 30, 5), "+02:00", "143005+0200"},
      {"143005-0530", QTime(14, 30, 5), "-05:30", "143005-0530"},
      {"143005", QTime(14, 30, 5), "±00:00", "143005+0000"},
      {"143005 0000", QTime(14, 30, 5), "±00:00", "143005+0000"},
      {"143005x0200", QTime(14, 30, 5), "±00:00", "143005+0000"},
      {"143005+02:0", QTime(14, 30, 5), "±00:00", "143005+0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const TIptcTime t = ParseIptcTime(QString::fromLatin1(c.Text));
    EXPECT_EQ(t.Time, c.Time);
    EXPECT_EQ(t.Zone, QString::fromUtf8(c.Zone));
    EXPECT_EQ(FormatIptcTime(t.Time, t.Zone), c.Written);
  }
  EXPECT_FALSE(ParseIptcTime("256161").Time.isValid());
}

TEST(MetaEditRules, IptcDateDigits) {
  EXPECT_EQ(ParseIptcDate("20190315"), QDate(2019, 3, 15));
  EXPECT_FALSE(ParseIptcDate("2019").isValid());
  EXPECT_FALSE(ParseIptcDate("2019xx15").isValid());
  EXPECT_EQ(FormatIptcDate(QDate(2007, 4, 9)), "20070409");
}

TEST(MetaEditRules, ExifDatesInTheLocaleFormatReadBack) {
  for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German),
                                QLocale(QLocale::Japanese), QLocale::c()}) {
    SCOPED_TRACE(locale.name().toStdString());
    const QString shown = ExifDateToDisplay("2019:01:31 22:05:09", locale);
    EXPECT_NE(shown, "2019:01:31 22:05:09");
    EXPECT_TRUE(shown.contains("2019")) << shown.toStdString();  // never a two-digit year
    EXPECT_EQ(DisplayToExifDate(shown, locale), "2019:01:31 22:05:09") << shown.toStdString();
  }
  // A date the camera left blank is shown as it is and opens no editor.
  EXPECT_EQ(ExifDateToDisplay("    :  :     :  :  ", QLocale::c()), "    :  :     :  :  ");
  EXPECT_FALSE(ParseDisplayDateTime("    :  :     :  :  ", QLocale::c()).isValid());
}

// --- in-place replacement

QByteArray Replaced(QByteArray data, const QString& search, const QString& replace, bool wide, int flags,
                    bool* result = nullptr) {
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadWrite);
  const bool r = ReplaceInStream(&buffer, search, replace, wide, flags);
  if (result) *result = r;
  return data;
}

TEST(ReplaceInStream, Rules) {
  const QByteArray two = "a 2019-01-01T10:00:00 b 2019-01-01T10:00:00";
  bool r = false;
  EXPECT_EQ(Replaced(two, "2019-01-01T10:00:00", "2020-02-02T11:11:11", false, 0, &r),
            "a 2020-02-02T11:11:11 b 2019-01-01T10:00:00");
  EXPECT_TRUE(r);
  EXPECT_EQ(Replaced(two, "2019-01-01T10:00:00", "2020-02-02T11:11:11", false, rsReplaceAll),
            "a 2020-02-02T11:11:11 b 2020-02-02T11:11:11");
  // Case is ignored in the search only: the replacement is written as given.
  EXPECT_EQ(Replaced("x<XMP:CreateDate>", "<xmp:createdate>", "<xmp:modifydate>", false, rsIgnoreCase),
            "x<xmp:modifydate>");
  EXPECT_EQ(Replaced("x<XMP:CreateDate>", "<xmp:createdate>", "<xmp:modifydate>", false, 0, &r), "x<XMP:CreateDate>");
  EXPECT_FALSE(r);
  // A stream no longer than the text is not searched.
  EXPECT_EQ(Replaced("<XMP:CreateDate>", "<xmp:createdate>", "<xmp:modifydate>", false, rsIgnoreCase, &r),
            "<XMP:CreateDate>");
  EXPECT_FALSE(r);
  // Texts of different length would move the bytes behind them: refused.
  EXPECT_EQ(Replaced(two, "2019", "20190", false, rsReplaceAll, &r), two);
  EXPECT_FALSE(r);
  EXPECT_EQ(Replaced(QByteArray("x\0a\0b\0y", 7), "ab", "cd", true, 0), QByteArray("x\0c\0d\0y", 7));
  EXPECT_FALSE(ReplaceInStream(nullptr, "a", "b", false, 0));
}

TEST(ReplaceInStream, ChunkBoundary) {
  QByteArray data(2 * ReplaceChunkSize + 100, '.');
  // Across the end of the first chunk, and wholly in the second chunk.
  data.replace(ReplaceChunkSize - 3, 6, "needle");
  data.replace(ReplaceChunkSize + 50, 6, "needle");
  const QByteArray all = Replaced(data, "needle", "thread", false, rsReplaceAll);
  EXPECT_EQ(all.mid(ReplaceChunkSize - 3, 6), "thread");
  EXPECT_EQ(all.mid(ReplaceChunkSize + 50, 6), "thread");
  EXPECT_EQ(all.size(), data.size());
  // Only the first occurrence: the search ends after the first chunk, so a text that
  // starts in it but ends beyond is not found.
  bool r = true;
  EXPECT_EQ(Replaced(data, "needle", "thread", false, 0, &r), data);
  EXPECT_FALSE(r);
  QByteArray early = data;
  early.replace(10, 6, "NEEDLE");
  const QByteArray first = Replaced(early, "needle", "thread", false, rsIgnoreCase);
  EXPECT_EQ(first.mid(10, 6), "thread");
  EXPECT_EQ(first.mid(ReplaceChunkSize - 3, 6), "needle");
}

// --- the XMP creation date

TEST(XmpCreateDate, OnlyNineteenCharactersAreCorrected) {
  const QByteArray packet = "<rdf:Description><xmp:CreateDate>2019-01-01T10:00:00</xmp:CreateDate>";
  TXmpDateCorrection c = XmpCreateDateCorrection(packet, "2021:07:08 09:10:11");
  EXPECT_TRUE(c.Valid);
  EXPECT_TRUE(c.Needed());
  EXPECT_EQ(c.Old, "2019-01-01T10:00:00");
  EXPECT_EQ(c.New, "2021-07-08T09:10:11");
  EXPECT_FALSE(XmpCreateDateCorrection(packet, "2019:01:01 10:00:00").Needed());
  // Upper-case tags are found as well.
  EXPECT_TRUE(XmpCreateDateCorrection(packet.toUpper(), "2021:07:08 09:10:11").Valid);
  // A zone or a fraction makes it longer: left alone.
  EXPECT_FALSE(XmpCreateDateCorrection("<xmp:CreateDate>2019-01-01T10:00:00+02:00</xmp:CreateDate>",
                                       "2021:07:08 09:10:11").Needed());
  EXPECT_FALSE(XmpCreateDateCorrection("<xmp:CreateDate>2019-01-01T10:00:00.5</xmp:CreateDate>",
                                       "2021:07:08 09:10:11").Needed());
  // Without an EXIF date there is nothing to put there.
  c = XmpCreateDateCorrection(packet, "");
  EXPECT_TRUE(c.Valid);
  EXPECT_FALSE(c.Needed());
  EXPECT_FALSE(XmpCreateDateCorrection("xmp:CreateDate=\"2019-01-01T10:00:00\"", "2021:07:08 09:10:11").Valid);
}

// --- the IPTC resource

QByteArray DataSet(int record, int number, const QByteArray& value) {
  return QByteArray(1, char(0x1C)) + char(record) + char(number) + char(value.size() >> 8) + char(value.size() & 0xFF) + value;
}

QByteArray Resource(quint16 id, const QByteArray& data, const QByteArray& name = {}) {
  QByteArray r = "8BIM";
  r += char(id >> 8);
  r += char(id & 0xFF);
  r += char(name.size()) + name;
  if (r.size() % 2) r += '\0';
  const quint32 n = quint32(data.size());
  r += char(n >> 24);
  r += char((n >> 16) & 0xFF);
  r += char((n >> 8) & 0xFF);
  r += char(n & 0xFF);
  r += data;
  if (data.size() % 2) r += '\0';
  return r;
}

QByteArray IptcData() {
  return DataSet(1, 90, "\x1B%G") + DataSet(2, 0, QByteArray("\0\4", 2)) + DataSet(2, 25, "one") +
         DataSet(2, 25, "two") + DataSet(2, 55, "20190101") + DataSet(2, 60, "143005+0200") + DataSet(2, 120, "cap");
}

QByteArray Photoshop(const QByteArray& resources) { return Segment(0xED, QByteArray("Photoshop 3.0\0", 14) + resources); }

QByteArray JpegWithIptc(const QByteArray& iptc) {
  const QByteArray jpeg = CameraJpeg(true);
  const QByteArray resources = Resource(0x03ED, QByteArray(16, 'r'), "res") + Resource(0x0404, iptc) +
                               Resource(0x0425, QByteArray(16, 'd'));
  return jpeg.left(2) + Photoshop(resources) + Segment(0xFE, "a comment") + jpeg.mid(2);
}

TEST(IptcBlock, EditsOnlyTheIptcResource) {
  const QByteArray iptc = IptcData();
  QByteArray jpeg = JpegWithIptc(iptc);
  QString error;
  ASSERT_TRUE(EditJpegIptc(jpeg, {{2, 25, 1, "second keyword, longer"}, {2, 60, 0, "091011-0500"}}, &error))
      << error.toStdString();
  const QByteArray newIptc = DataSet(1, 90, "\x1B%G") + DataSet(2, 0, QByteArray("\0\4", 2)) +
                             DataSet(2, 25, "one") + DataSet(2, 25, "second keyword, longer") +
                             DataSet(2, 55, "20190101") + DataSet(2, 60, "091011-0500") + DataSet(2, 120, "cap");
  EXPECT_EQ(jpeg, JpegWithIptc(newIptc));  // the resources around it, the comment and the rest as they were

  TImageParams params;
  ASSERT_TRUE(ReadMetadataFromMemory(reinterpret_cast<const uchar*>(jpeg.constData()), size_t(jpeg.size()), params));
  QList<QByteArray> keywords;
  for (const TIptcRecord& r : params.IPTC)
    if (r.Record == 2 && r.DataSet == 25) keywords << r.Value;
  EXPECT_EQ(keywords, (QList<QByteArray>{"one", "second keyword, longer"}));
}

TEST(IptcBlock, RefusesWhatItCannotEditSafely) {
  const QByteArray original = JpegWithIptc(IptcData());
  QString error;
  QByteArray jpeg = original;
  EXPECT_FALSE(EditJpegIptc(jpeg, {{2, 120, 0, "ok"}, {2, 25, 2, "no third keyword"}}, &error));
  EXPECT_EQ(jpeg, original);
  EXPECT_FALSE(error.isEmpty());
  // IPTC in two segments (as programs split a large block): not rebuilt from one of them.
  jpeg = original.left(2) + Photoshop(Resource(0x0404, DataSet(2, 5, "x"))) + original.mid(2);
  const QByteArray split = jpeg;
  EXPECT_FALSE(EditJpegIptc(jpeg, {{2, 5, 0, "y"}}, &error));
  EXPECT_EQ(jpeg, split);
  // Growing beyond a segment's size.
  jpeg = original;
  EXPECT_FALSE(EditJpegIptc(jpeg, {{2, 120, 0, QByteArray(70000, 'c')}}, &error));
  EXPECT_EQ(jpeg, original);
  jpeg = CameraJpeg(true);
  EXPECT_FALSE(EditJpegIptc(jpeg, {{2, 120, 0, "x"}}, &error));
}

}  // namespace
