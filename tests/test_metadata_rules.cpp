// The metadata editor's logic without its window: which rows may be edited and how, the
// texts of its date and time editors, the in-place text replacement, the XMP packet edited
// value by value, the EXIF, IPTC and XMP copies that follow edited values, and the IPTC
// resource rebuilt alone in the character set it declares.

#include "loading/U_ExifMetadata.h"
#include "loading/U_IptcBlock.h"
#include "loading/U_IptcText.h"
#include "loading/U_MetaEditRules.h"
#include "loading/U_MetadataCopies.h"
#include "loading/U_ReplaceInStream.h"
#include "loading/U_XmpCreateDate.h"
#include "loading/U_XmpPatch.h"
#include "loading/U_XmpSync.h"
#include "support/MetadataProof.h"
#include "support/ProofJpegs.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <gtest/gtest.h>

// Datasets in failure messages: record, number and the value's bytes.
void PrintTo(const TIptcRecord& r, std::ostream* os) {
  *os << r.Record << ":" << r.DataSet << "=" << r.Value.toHex().toStdString();
}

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
      // The offsets are edited with their dates.
      {TMetaType::Exif, 66, E::DateTime, true},  {TMetaType::Exif, 67, E::DateTime, true},
      {TMetaType::Exif, 68, E::DateTime, true},  {TMetaType::Exif, 69, E::None, false},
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

TEST(MetaEditRules, ExifOffsetsAndTheZoneChooser) {
  const struct {
    const char* Offset;
    const char* Caption;
    const char* Written;
  } cases[] = {
      {"+02:00", "+02:00", "+02:00"}, {"-05:30", "-05:30", "-05:30"}, {"+00:00", "±00:00", "+00:00"},
      {"", "No zone", ""},            {"2:00", "No zone", ""},        {"   :  ", "No zone", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Offset);
    EXPECT_EQ(ZoneCaptionOfExifOffset(c.Offset), QString::fromUtf8(c.Caption));
    EXPECT_EQ(ExifOffsetOfZoneCaption(QString::fromUtf8(c.Caption)), c.Written);
  }
  EXPECT_EQ(ExifOffsetField(efDateTimeOriginal), efOffsetTimeOriginal);
  EXPECT_EQ(ExifDateField(efOffsetTimeDigitized), efDateTimeDigitized);
  EXPECT_EQ(ExifDateField(efMake), -1);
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

// --- XMP dates

TEST(XmpDates, AnEditsPartsReplaceThoseOfTheOldDateInItsForm) {
  const auto at = [](int h, int m, int sec) { return std::optional<QTime>(QTime(h, m, sec)); };
  const std::optional<QDate> day = QDate(2021, 7, 8);
  const std::optional<QDateTime> ten = QDateTime(QDate(2019, 1, 1), QTime(10, 0));  // the clock before
  const struct {
    const char* Old;
    TXmpDateEdit Edit;
    const char* New;
  } cases[] = {
      {"2019-01-01T10:00:00", {day, at(9, 10, 11), {}, {}}, "2021-07-08T09:10:11"},
      // A zone the edit does not give stays with a date that read the same clock, and goes
      // with one that read another (UTC beside local time).
      {"2019-01-01T10:00:00+02:00", {day, at(9, 10, 11), {}, ten}, "2021-07-08T09:10:11+02:00"},
      {"2019-01-01T10:00:00.535Z", {day, at(9, 10, 11), {}, ten}, "2021-07-08T09:10:11Z"},
      {"2019-01-01T17:00:00Z", {day, at(9, 10, 11), {}, ten}, "2021-07-08T09:10:11"},
      {"2019-01-01T10:00:00+02:00", {day, at(9, 10, 11), {}, {}}, "2021-07-08T09:10:11"},
      {"2019-01-01T10:00:00+02:00", {day, at(9, 10, 11), "-03:00", {}}, "2021-07-08T09:10:11-03:00"},
      {"2019-01-01T10:00:00Z", {{}, {}, "+00:00", {}}, "2019-01-01T10:00:00Z"},
      {"2019-01-01T10:00:00Z", {{}, {}, "-05:00", {}}, "2019-01-01T10:00:00-05:00"},
      {"2019-01-01T10:00:00+02:00", {{}, {}, "", {}}, "2019-01-01T10:00:00"},
      {"2019-01-01T10:00", {{}, at(9, 10, 11), "+01:00", {}}, "2019-01-01T09:10:11+01:00"},
      // A date alone stays one, unless the edit gives a time; it carries no zone.
      {"2019-01-01", {day, {}, "+02:00", {}}, "2021-07-08"},
      {"2019-01-01", {{}, at(9, 10, 11), "+02:00", {}}, "2019-01-01T09:10:11+02:00"},
      {"2019", {day, {}, {}, {}}, "2021-07-08"},
      // Not an XMP date: replaced when the edit has a date, kept otherwise.
      {"2019:01:01 10:00:00", {day, at(9, 10, 11), {}, {}}, "2021-07-08T09:10:11"},
      {"yesterday", {{}, at(9, 10, 11), {}, {}}, "yesterday"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Old);
    EXPECT_EQ(XmpDateWith(c.Old, c.Edit), c.New);
  }
}

TEST(XmpDates, WhatExifAndIptcEditsGive) {
  TXmpDateEdit e = ExifDateEdit("2021:07:08 09:10:11", QString("+02:00"));
  EXPECT_EQ(e.Date, QDate(2021, 7, 8));
  EXPECT_EQ(e.Time, QTime(9, 10, 11));
  EXPECT_EQ(e.Zone, "+02:00");
  e = ExifDateEdit("    :  :     :  :  ", std::nullopt);  // a blank camera date gives nothing
  EXPECT_TRUE(e.IsEmpty());
  e = IptcDateEdit(QString("20210708"), QString("091011-0530"));
  EXPECT_EQ(e.Date, QDate(2021, 7, 8));
  EXPECT_EQ(e.Time, QTime(9, 10, 11));
  EXPECT_EQ(e.Zone, "-05:30");
  // A time without its zone says nothing of the zone.
  e = IptcDateEdit(std::nullopt, QString("091011"));
  EXPECT_EQ(e.Time, QTime(9, 10, 11));
  EXPECT_FALSE(e.Zone);
}

// --- the XMP packet, value by value

const QByteArray kDescriptions =
    "  <rdf:Description rdf:about=\"\" xmp:CreateDate=\"2019-01-01T10:00:00\" dc:format='image/jpeg'>\n"
    "   <dc:description><rdf:Alt><rdf:li xml:lang=\"de\">Alt</rdf:li>"
    "<rdf:li xml:lang=\"x-default\">Old &amp; grey</rdf:li></rdf:Alt></dc:description>\n"
    "   <dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>\n"
    "   <!-- a comment --><photoshop:City><![CDATA[Ba<se]]></photoshop:City>\n"
    "   <dc:creator><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><rdf:value>x</rdf:value></rdf:li></rdf:Seq></dc:creator>\n"
    "  </rdf:Description>\n"
    "  <rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\">\n"
    "   <xap:CreateDate>2019-01-01T10:00:00</xap:CreateDate>\n"
    "  </rdf:Description>";

TEST(XmpPatch, FindsEveryFormAndReadsTheStoredText) {
  const TXmpPatch patch(XmpPacket(kDescriptions));
  ASSERT_TRUE(patch.Valid());
  const QList<TXmpProperty> dates = patch.Find("http://ns.adobe.com/xap/1.0/", "CreateDate");
  ASSERT_EQ(dates.size(), 2);  // an attribute, and an element under another prefix
  EXPECT_TRUE(dates[0].Values.first().Attribute);
  EXPECT_FALSE(dates[1].Values.first().Attribute);
  EXPECT_EQ(dates[1].Values.first().Text, "2019-01-01T10:00:00");
  const QList<TXmpProperty> description = patch.Find("http://purl.org/dc/elements/1.1/", "description");
  ASSERT_EQ(description.size(), 1);
  EXPECT_EQ(description[0].Form, TXmpForm::Alternative);
  ASSERT_EQ(description[0].Values.size(), 2);
  EXPECT_EQ(description[0].Values[1].Lang, "x-default");
  EXPECT_EQ(description[0].Values[1].Text, "Old & grey");
  EXPECT_EQ(patch.Find("http://purl.org/dc/elements/1.1/", "subject").first().Form, TXmpForm::List);
  EXPECT_EQ(patch.Find("http://ns.adobe.com/photoshop/1.0/", "City").first().Values.first().Text, "Ba<se");
  // A structure is found but has no text to change.
  const QList<TXmpProperty> creator = patch.Find("http://purl.org/dc/elements/1.1/", "creator");
  ASSERT_EQ(creator.size(), 1);
  EXPECT_TRUE(creator.first().Values.isEmpty());
  // Namespaces are matched without regard to case, as the rating reader does.
  EXPECT_EQ(patch.Find("HTTP://ns.adobe.com/XAP/1.0/", "CreateDate").size(), 2);
  EXPECT_TRUE(patch.Find("http://ns.adobe.com/xap/1.0/", "ModifyDate").isEmpty());
}

TEST(XmpPatch, ReplacesOnlyTheValueAndPaddingKeepsTheSize) {
  const QByteArray packet = XmpPacket(kDescriptions);
  TXmpPatch patch(packet);
  const QList<TXmpProperty> dates = patch.Find("http://ns.adobe.com/xap/1.0/", "CreateDate");
  patch.Replace(dates[0].Values.first(), "2021-07-08T09:10:11+02:00");
  patch.Replace(dates[1].Values.first(), "2021\"<&>'");
  const TXmpValue caption = patch.Find("http://purl.org/dc/elements/1.1/", "description")[0].Values[1];
  patch.Replace(caption, "first");
  patch.Replace(caption, "Z\u00FCrich <Caf\u00E9>");  // the later replacement wins
  const QByteArray result = patch.Result();
  QByteArray expected = packet;
  expected.replace("<xap:CreateDate>2019-01-01T10:00:00", "<xap:CreateDate>2021\"&lt;&amp;&gt;'");
  expected.replace("xmp:CreateDate=\"2019-01-01T10:00:00\"", "xmp:CreateDate=\"2021-07-08T09:10:11+02:00\"");
  expected.replace("Old &amp; grey", "Z\xC3\xBCrich &lt;Caf\xC3\xA9&gt;");
  ASSERT_GT(expected.size(), packet.size());
  // The padding gave what the values took.
  const qsizetype trailer = expected.lastIndexOf("<?xpacket end");
  expected.remove(trailer - (expected.size() - packet.size()), expected.size() - packet.size());
  EXPECT_EQ(result, expected);
  EXPECT_EQ(TXmpPatch(result).Find("http://ns.adobe.com/xap/1.0/", "CreateDate")[1].Values.first().Text,
            "2021\"<&>'");

  // Shorter values give the padding back; without enough padding the packet grows.
  TXmpPatch shorter(packet);
  shorter.Replace(dates[1].Values.first(), "2021");
  EXPECT_EQ(shorter.Result().size(), packet.size());
  TXmpPatch tight(XmpPacket(kDescriptions, 2));
  tight.Replace(tight.Find("http://ns.adobe.com/xap/1.0/", "CreateDate")[1].Values.first(), QString(100, 'x'));
  EXPECT_EQ(tight.Result().size(), XmpPacket(kDescriptions, 2).size() + 100 - 19);
  // Attribute values escape what a reader would take for the end of the value or the tag.
  TXmpPatch attribute(packet);
  attribute.Replace(dates[0].Values.first(), "a\"b'c>d\ne");
  EXPECT_TRUE(attribute.Result().contains("xmp:CreateDate=\"a&quot;b&apos;c&gt;d&#10;e\""));
}

TEST(XmpPatch, WhatIsNotWellFormedIsLeftAlone) {
  for (const QByteArray& bad : {
           QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\"></x:xmpmeta>"),
           QByteArray("<!DOCTYPE x [<!ENTITY a \"b\">]><rdf:RDF/>"),
           QByteArray("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">&unknown;</rdf:RDF>"),
           QByteArray("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" a=\"1\"b=\"2\"/>"),
           QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><other/></x:xmpmeta>"),  // no rdf:RDF
           XmpPacket(kDescriptions).left(300),
       }) {
    SCOPED_TRACE(bad.toStdString());
    TXmpPatch patch(bad);
    EXPECT_FALSE(patch.Valid());
    EXPECT_TRUE(patch.Find("http://ns.adobe.com/xap/1.0/", "CreateDate").isEmpty());
    EXPECT_EQ(patch.Result(), bad);
  }
  // Deeper than any packet nests.
  QByteArray deep = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  EXPECT_FALSE(TXmpPatch(deep + "</rdf:RDF>").Valid());
}

// --- the XMP copies of edited values

// The capture date moved: xmp:CreateDate and photoshop:DateCreated follow it, each in its
// own place and form, while another property holding the same text before them stays.
TEST(XmpSync, CaptureDateReachesItsOwnCopiesOnly) {
  for (const bool attributes : {false, true}) {
    SCOPED_TRACE(attributes ? "attribute form" : "element form");
    const QByteArray descriptions =
        attributes ? "  <rdf:Description rdf:about=\"\" xmp:ModifyDate=\"2019-01-01T10:00:00\"\n"
                     "    photoshop:DateCreated=\"2019-01-01T10:00:00+02:00\" xmp:CreateDate=\"2019-01-01T10:00:00\"/>"
                   : "  <rdf:Description rdf:about=\"\">\n"
                     "   <xmp:ModifyDate>2019-01-01T10:00:00</xmp:ModifyDate>\n"
                     "   <photoshop:DateCreated>2019-01-01T10:00:00+02:00</photoshop:DateCreated>\n"
                     "   <xmp:CreateDate>2019-01-01T10:00:00</xmp:CreateDate>\n"
                     "  </rdf:Description>";
    const QByteArray packet = XmpPacket(descriptions);
    TImageParams before;
    before.SetEXIF_Field(efDateTimeOriginal, "2019:01:01 10:00:00");
    const TXmpSync sync =
        SyncXmpCopies(packet, {{TMetaType::Exif, efDateTimeOriginal, 0, {}, "2019:01:02 10:00:00"}}, before);
    ASSERT_TRUE(sync.Changed);
    QByteArray expected = packet;
    const qsizetype created = expected.indexOf("CreateDate");
    expected.replace(expected.indexOf("2019-01-01T10:00:00+02:00"), 19, "2019-01-02T10:00:00");
    expected.replace(expected.indexOf("2019-01-01T10:00:00", created), 19, "2019-01-02T10:00:00");
    EXPECT_EQ(sync.Packet, expected);
  }
}

TEST(XmpSync, TextsReachTheirCopiesAndListsAreMatchedByTheOldText) {
  const QByteArray packet = XmpPacket(
      "  <rdf:Description rdf:about=\"\" photoshop:City=\"Basel\">\n"
      "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">old caption</rdf:li></rdf:Alt></dc:description>\n"
      "   <dc:subject><rdf:Bag><rdf:li>two</rdf:li><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>\n"
      "  </rdf:Description>");
  const TXmpSync sync = SyncXmpCopies(packet, {{TMetaType::Iptc, 120, 0, "old caption", "new caption"},
                                               {TMetaType::Iptc, 25, 0, "one", "uno"},
                                               {TMetaType::Iptc, 25, 1, "two", "dos"},
                                               {TMetaType::Iptc, 25, 2, "two", "deux"},
                                               {TMetaType::Iptc, 90, 0, "Basel", "Bern"},
                                               {TMetaType::Iptc, 65, 0, "", "no XMP copy"}});
  EXPECT_TRUE(sync.IptcInSync);
  EXPECT_TRUE(sync.Packet.contains("photoshop:City=\"Bern\""));
  EXPECT_TRUE(sync.Packet.contains(">new caption</rdf:li>"));
  EXPECT_TRUE(sync.Packet.contains("<rdf:li>dos</rdf:li><rdf:li>uno</rdf:li><rdf:li>deux</rdf:li>"));

  // A keyword the list does not hold: the XMP no longer agrees with the IPTC.
  const TXmpSync missing = SyncXmpCopies(packet, {{TMetaType::Iptc, 25, 0, "three", "drei"}});
  EXPECT_FALSE(missing.Changed);
  EXPECT_FALSE(missing.IptcInSync);
  // Without the property in the packet there is nothing to disagree with.
  EXPECT_TRUE(SyncXmpCopies(packet, {{TMetaType::Iptc, 105, 0, "", "Headline"}}).IptcInSync);
  EXPECT_FALSE(SyncXmpCopies("<not xml", {{TMetaType::Iptc, 120, 0, "a", "b"}}).IptcInSync);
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

// --- copies EXIF and IPTC both hold

QString Joined(const QList<TExifTextEdit>& exif, const QList<TIptcTextEdit>& iptc) {
  QStringList parts;
  for (const TExifTextEdit& e : exif) parts << QStringLiteral("exif %1=%2").arg(e.Field).arg(e.Text);
  for (const TIptcTextEdit& e : iptc) parts << QStringLiteral("iptc %1=%2").arg(e.DataSet).arg(e.Text);
  return parts.join(", ");
}

// Where EXIF and IPTC held the same value, the copy not edited follows the edited one; where
// they differed, or both were edited, nothing is added.
TEST(MetadataCopies, AgreeingCopiesFollowTheEditedOne) {
  TImageParams agree;
  agree.SetEXIF_Field(efImageDescription, "Harbour");
  agree.SetEXIF_Field(efArtist, "Ann");
  agree.SetEXIF_Field(efDateTimeOriginal, "2019:01:01 10:00:00");
  agree.SetEXIF_Field(efOffsetTimeOriginal, "+01:00");
  agree.IPTC = {{2, 120, "Harbour"}, {2, 80, "Ann"}, {2, 80, "Bob"}, {2, 55, "20190101"}, {2, 60, "100000+0100"}};
  TImageParams differ = agree;
  differ.SetEXIF_Field(efImageDescription, "OLYMPUS DIGITAL CAMERA");
  differ.SetEXIF_Field(efDateTimeOriginal, "2019:01:01 10:00:01");
  const struct {
    const char* Name;
    const TImageParams& Before;
    QList<TExifTextEdit> Exif;
    QList<TIptcTextEdit> Iptc;
    const char* After;
  } cases[] = {
      {"EXIF caption", agree, {{efImageDescription, "Port"}}, {}, "exif 0=Port, iptc 120=Port"},
      {"IPTC caption", agree, {}, {{120, 0, "Port"}}, "exif 0=Port, iptc 120=Port"},
      {"both edited", agree, {{efImageDescription, "A"}}, {{120, 0, "B"}}, "exif 0=A, iptc 120=B"},
      {"different before", differ, {}, {{120, 0, "Port"}}, "iptc 120=Port"},
      // Two by-lines are no copy of one artist.
      {"artist", agree, {{efArtist, "Cy"}}, {}, "exif 4=Cy"},
      {"capture date", agree, {{efDateTimeOriginal, "2020:02:02 11:30:00"}}, {},
       "exif 8=2020:02:02 11:30:00, iptc 55=20200202, iptc 60=113000+0100"},
      {"capture zone", agree, {{efOffsetTimeOriginal, "+02:00"}}, {}, "exif 67=+02:00, iptc 60=100000+0200"},
      {"IPTC time", agree, {}, {{60, 0, "113000+0200"}},
       "exif 8=2019:01:01 11:30:00, exif 67=+02:00, iptc 60=113000+0200"},
      {"IPTC date", agree, {}, {{55, 0, "20200202"}}, "exif 8=2020:02:02 10:00:00, iptc 55=20200202"},
      {"dates a second apart", differ, {}, {{60, 0, "113000+0200"}}, "iptc 60=113000+0200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QList<TExifTextEdit> exif = c.Exif;
    QList<TIptcTextEdit> iptc = c.Iptc;
    AddAgreeingCopies(exif, iptc, c.Before);
    EXPECT_EQ(Joined(exif, iptc), c.After);
  }
}

// --- IPTC texts in their character set

TEST(IptcText, Latin1AsWindowsProgramsWroteIt) {
  EXPECT_EQ(IptcDecode("Z\xFCrich Caf\xE9", false), QString::fromUtf8("Zürich Café"));
  EXPECT_EQ(IptcDecode("Z\xC3\xBCrich", true), QString::fromUtf8("Zürich"));
  EXPECT_EQ(IptcDecode("Z\xC3\xBCrich", false), QString::fromUtf8("ZÃ¼rich"));  // undeclared: not UTF-8
  EXPECT_EQ(IptcDecode("\x80 \x81", false), QString::fromUtf8("€ \u0081"));
  const QByteArray bytes("Z\xFCrich \x80 \x81 \x9F \xFF");
  EXPECT_EQ(IptcLatin1(IptcDecode(bytes, false)), bytes);
  EXPECT_FALSE(IptcLatin1(QString::fromUtf8("Łódź")));
  EXPECT_FALSE(IptcLatin1(QString(QChar(0x0080))));
  EXPECT_EQ(IptcEncode(QString::fromUtf8("Łódź"), false), QString::fromUtf8("Łódź").toUtf8());
  EXPECT_EQ(IptcEncode(QString::fromUtf8("Café"), true), QString::fromUtf8("Café").toUtf8());
}

TEST(IptcText, LengthLimitsInTheBytesWritten) {
  EXPECT_EQ(IptcMaxBytes(120), 2000);
  EXPECT_EQ(IptcMaxBytes(25), 64);
  EXPECT_FALSE(IptcMaxBytes(0));  // the record version is a number
  EXPECT_TRUE(IptcLengthProblem(120, QString(2000, 'c'), false).isEmpty());
  EXPECT_EQ(IptcLengthProblem(120, QString(32767, 'c'), false),
            "IPTC keeps at most 2000 bytes for \"Caption\"; this text takes 32767.");
  // 64 letters are 64 bytes in Latin-1 and 128 in UTF-8.
  EXPECT_TRUE(IptcLengthProblem(25, QString(64, QChar(0xE9)), false).isEmpty());
  EXPECT_FALSE(IptcLengthProblem(25, QString(64, QChar(0xE9)), true).isEmpty());
}

QList<TIptcRecord> IptcOf(const QByteArray& jpeg) {
  QByteArray block;
  QList<TIptcRecord> sets;
  EXPECT_TRUE(FindJpegIptc(jpeg, block, nullptr));
  EXPECT_TRUE(ReadIptcBlock(block, sets));
  return sets;
}

// A Latin-1 block keeps Latin-1 while the new texts fit it; a text that does not makes it
// UTF-8, declared, with its other texts carried over; a declared block takes UTF-8.
TEST(IptcBlock, TextsInTheDeclaredCharacterSet) {
  const QByteArray latin1 = IptcDataSet(2, 0, QByteArray("\0\4", 2)) + IptcDataSet(2, 25, "K\xF6ln") +
                            IptcDataSet(2, 90, "Z\xFCrich") + IptcDataSet(2, 120, "Z\xFCrich Caf\xE9");
  const QByteArray base = CameraJpeg(true);
  QString error;

  QByteArray jpeg = JpegWithIptcAndXmp(base, latin1, {}, false);
  ASSERT_TRUE(EditJpegIptcTexts(jpeg, {{120, 0, QString::fromUtf8("Zürich Café 2024")}}, false, &error)) << error;
  EXPECT_EQ(jpeg, JpegWithIptcAndXmp(base, latin1.left(latin1.size() - 11 - 5) +
                                               IptcDataSet(2, 120, "Z\xFCrich Caf\xE9 2024"), {}, false));

  jpeg = JpegWithIptcAndXmp(base, latin1, {}, false);
  ASSERT_TRUE(EditJpegIptcTexts(jpeg, {{90, 0, QString::fromUtf8("Łódź")}}, false, &error)) << error;
  EXPECT_EQ(IptcOf(jpeg), (QList<TIptcRecord>{{1, 90, "\x1B%G"},
                                              {2, 0, QByteArray("\0\4", 2)},
                                              {2, 25, "K\xC3\xB6ln"},
                                              {2, 90, "\xC5\x81\xC3\xB3\x64\xC5\xBA"},
                                              {2, 120, "Z\xC3\xBCrich Caf\xC3\xA9"}}));

  // A declaration of another character set is replaced, in its place.
  jpeg = JpegWithIptcAndXmp(base, IptcDataSet(1, 90, "\x1B.A") + latin1, {}, false);
  ASSERT_TRUE(EditJpegIptcTexts(jpeg, {{25, 0, QString::fromUtf8("Gdańsk")}}, false, &error)) << error;
  EXPECT_EQ(IptcOf(jpeg).first(), (TIptcRecord{1, 90, "\x1B%G"}));
  EXPECT_EQ(IptcOf(jpeg).size(), 5);

  const QByteArray utf8 = IptcDataSet(1, 90, "\x1B%G") + IptcDataSet(2, 120, "Z\xC3\xBCrich");
  jpeg = JpegWithIptcAndXmp(base, utf8, {}, false);
  ASSERT_TRUE(EditJpegIptcTexts(jpeg, {{120, 0, QString::fromUtf8("Zürich Café")}}, false, &error)) << error;
  EXPECT_EQ(IptcOf(jpeg).last().Value, QString::fromUtf8("Zürich Café").toUtf8());

  // Too long for the dataset: refused, the file as it was.
  const QByteArray before = JpegWithIptcAndXmp(base, latin1, {}, false);
  jpeg = before;
  EXPECT_FALSE(EditJpegIptcTexts(jpeg, {{25, 0, QString(65, 'k')}}, false, &error));
  EXPECT_EQ(error, "IPTC keeps at most 64 bytes for \"Keywords\"; this text takes 65.");
  EXPECT_EQ(jpeg, before);
}

// The digest that says XMP agrees with IPTC is made current again only when it was current
// and the XMP copies were changed alike.
TEST(IptcBlock, DigestFollowsOnlyWhatWasAndStaysInSync) {
  const QByteArray block = IptcDataSet(2, 120, "caption");
  const QByteArray edited = IptcDataSet(2, 120, "new caption");
  const auto digestOf = [](const QByteArray& jpeg) {
    const qsizetype at = jpeg.indexOf(QByteArray("8BIM\x04\x25", 6));
    return jpeg.mid(at + 12, 16);
  };
  const QByteArray md5 = QCryptographicHash::hash(edited, QCryptographicHash::Md5);
  const QByteArray oldMd5 = QCryptographicHash::hash(block, QCryptographicHash::Md5);
  for (const bool inSync : {true, false}) {
    QByteArray jpeg = JpegWithIptcAndXmp(CameraJpeg(true), block, {}, true);
    ASSERT_TRUE(EditJpegIptcTexts(jpeg, {{120, 0, "new caption"}}, inSync, nullptr));
    EXPECT_EQ(digestOf(jpeg), inSync ? md5 : oldMd5);
  }
  // A digest that was stale stays so.
  QByteArray jpeg = JpegWithIptcAndXmp(CameraJpeg(true), block, {}, true);
  jpeg.replace(jpeg.indexOf(oldMd5), 16, QByteArray(16, 'x'));
  ASSERT_TRUE(EditJpegIptcTexts(jpeg, {{120, 0, "new caption"}}, true, nullptr));
  EXPECT_EQ(digestOf(jpeg), QByteArray(16, 'x'));
}

}  // namespace
