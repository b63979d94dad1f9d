// The metadata dialog on real files: what it writes is proven with exiftool and exiv2 (the
// edited values read back, every other value and every other segment as before), a failed
// save leaves the file as it was, and its keys behave as a user expects.

#include "app/F_Main.h"
#include "support/TestWindow.h"
#include "app/dialogs/F_Metadata.h"
#include "app/panels/F_Exif.h"
#include "collection/U_VelkFileList.h"
#include "session/U_ViewLoader.h"
#include "loading/U_ExifMetadata.h"
#include "loading/U_IptcText.h"
#include "loading/U_MetadataSave.h"
#include "platform/U_FolderWatcher.h"
#include "platform/U_SettingsStore.h"
#include "session/U_PictureWriter.h"
#include "support/MetadataProof.h"
#include "support/ProofJpegs.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr quint16 kArtist = 0x013B;
constexpr quint16 kDateTimeOriginal = 0x9003;

QString Fixture(const QString& name) { return FixturesDir() + "/jpeg/" + name; }

// The allowed places of an EXIF edit: the entries of the edited tags, their values, the
// block's tail where what does not fit is appended, and the first directory's offset.
QList<TByteRange> EditRanges(const QByteArray& jpeg, const QList<QPair<TExifDir, quint16>>& tags) {
  const QByteArray tiff = ExifTiffBlock(jpeg);
  QList<TByteRange> ranges{{4, 8}, {TiffTailStart(tiff), kToTheEnd}};
  for (const auto& [dir, tag] : tags) {
    if (const auto entry = TiffEntryRange(tiff, dir, tag)) ranges.append(*entry);
    if (const auto value = TiffValueRange(tiff, dir, tag)) ranges.append(*value);
    // A directory that gains an entry is written anew at the end; its pointer changes.
    if (const auto pointer = TiffEntryRange(tiff, TExifDir::Ifd0, dir == TExifDir::Exif ? 0x8769 : 0x8825))
      ranges.append(*pointer);
  }
  return ranges;
}

class MetadataSave : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveExifTool() || !HaveExiv2()) GTEST_SKIP() << "exiftool or exiv2 not installed";
  }
};

// Camera and agency files: the artist, the capture date and the IPTC time with its zone
// edited together. exiftool reads the new values; the IPTC by-line, which held the same
// name as the artist, follows it, and the XMP copies follow them all; the digest that said
// XMP agreed with IPTC says so again; everything else reads as before. Only the EXIF, XMP
// and Photoshop segments differ.
TEST_F(MetadataSave, RealFilesChangeOnlyTheEditedValues) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  const struct {
    const char* Name;
    QMap<QString, QJsonValue> XmpCopies;
  } files[] = {
      {"IMG_5910.jpg",
       {{"XMP-photoshop:DateCreated", "2021:07:08 09:10:11+02:00"}, {"XMP-xmp:CreateDate", "2021:07:08 09:10:11"}}},
      // The XMP creation date read another clock than the capture date (2005 against 2007):
      // its zone goes with its old reading.
      {"iptc-staff-photographer-example.jpg",
       {{"XMP-photoshop:DateCreated", "2021:07:08 09:10:11+02:00"}, {"XMP-xmp:CreateDate", "2021:07:08 09:10:11"}}},
      // XMP's copy of the EXIF date read the same clock and keeps its zone; the creation date
      // in UTC read another.
      {"exiv2-bug937.jpg",
       {{"XMP-photoshop:DateCreated", "2021:07:08 09:10:11+02:00"},
        {"XMP-xmp:CreateDate", "2021:07:08 09:10:11"},
        {"XMP-exif:DateTimeOriginal", "2021:07:08 09:10:11-06:00"}}},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.Name);
    const QByteArray original = ReadAll(Fixture(file.Name));
    QTemporaryDir dir, proof;
    const QString path = WriteFile(dir, "photo.jpg", original);
    TMetadataChanges changes;
    changes.Exif = {{4, "Ann Example"}, {8, "2021:07:08 09:10:11"}};
    changes.Iptc = {{60, 0, "091011+0200"}};
    QString error;
    ASSERT_TRUE(SaveMetadataChanges(path, changes, &error)) << error.toStdString();
    QMap<QString, QJsonValue> expected{{"IFD0:Artist", "Ann Example"},
                                       {"ExifIFD:DateTimeOriginal", "2021:07:08 09:10:11"},
                                       {"IPTC:TimeCreated", "09:10:11+02:00"},
                                       {"IPTC:By-line", "Ann Example"},
                                       {"XMP-dc:Creator", "Ann Example"}};
    expected.insert(file.XmpCopies);
    // Values exiftool derives from the edited ones, and the digest of the IPTC data.
    const QStringList derived{"Composite:DateTimeCreated", "Composite:SubSecDateTimeOriginal",
                              "File:CurrentIPTCDigest", "Composite:DateTimeOriginal", "Photoshop:IPTCDigest"};
    const QStringList problems =
        ProveJpegEdits(proof.path(), original,
                       {{"edited", ReadAll(path), expected, derived,
                         EditRanges(original, {{TExifDir::Ifd0, kArtist}, {TExifDir::Exif, kDateTimeOriginal}}),
                         true, {}, true}});
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    // The packet's padding took what the dates grew by.
    EXPECT_EQ(JpegXmpPacket(ReadAll(path)).size(), JpegXmpPacket(original).size());
    // A digest that was current is current again; a stale one stays stale.
    const TExifToolValues before = ExifToolValues({Fixture(file.Name)}).first();
    const TExifToolValues after = ExifToolValues({path}).first();
    EXPECT_EQ(after.value("Photoshop:IPTCDigest") == after.value("File:CurrentIPTCDigest"),
              before.value("Photoshop:IPTCDigest") == before.value("File:CurrentIPTCDigest"));
  }
}

// EXIF texts edited in every camera JPEG of the fixtures and in built files that show the
// faults such a write can make (no EXIF at all, a big-endian block, a Canon-style maker note
// with offsets from the TIFF header, IPTC, ICC and XMP before EXIF): only the edited values
// change, and every segment but the EXIF one stays byte for byte.
TEST_F(MetadataSave, EveryFixtureAndOddFileChangesOnlyItsEditedExifValues) {
  QList<QPair<QString, QByteArray>> files = {{"built: no EXIF", PlainJpeg()},
                                             {"built: big-endian camera EXIF", CameraJpeg(false)},
                                             {"built: Canon-style maker note", JpegWithMakerNote()},
                                             {"built: segments in an unusual order", JpegWithSegmentsInUnusualOrder()}};
  if (!FixturesDir().isEmpty())
    for (const QString& name : QDir(FixturesDir() + "/jpeg").entryList({"*.jpg"}, QDir::Files))
      files.append({name, ReadAll(Fixture(name))});
  for (const auto& [name, original] : files) {
    SCOPED_TRACE(name.toStdString());
    QTemporaryDir dir, proof;
    const QString path = WriteFile(dir, "photo.jpg", original);
    TMetadataChanges changes;
    changes.Exif = {{4, "Ann Example"}, {8, "2021:07:08 09:10:11"}};
    QString error;
    ASSERT_TRUE(SaveMetadataChanges(path, changes, &error)) << error.toStdString();
    const QMap<QString, QJsonValue> expected{{"IFD0:Artist", "Ann Example"},
                                             {"ExifIFD:DateTimeOriginal", "2021:07:08 09:10:11"}};
    // What follows from the edits: derived values, a new EXIF segment in a file without
    // one, the IPTC copies that agreed with the edited values and the XMP copies (their
    // values are proven above).
    const QStringList derived{"Composite:DateTimeCreated", "Composite:SubSecDateTimeOriginal",
                              "Composite:DateTimeOriginal", "ExifTool:Warning",
                              "File:ExifByteOrder", "XMP-photoshop:DateCreated", "XMP-xmp:CreateDate",
                              "XMP-exif:DateTimeOriginal", "IPTC:By-line", "IPTC:DateCreated", "IPTC:TimeCreated",
                              "XMP-dc:Creator", "File:CurrentIPTCDigest", "Photoshop:IPTCDigest"};
    const QStringList problems = ProveJpegEdits(
        proof.path(), original,
        {{"edited", ReadAll(path), expected, derived,
          EditRanges(original, {{TExifDir::Ifd0, kArtist}, {TExifDir::Exif, kDateTimeOriginal}}), true, {}, true}});
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
  }
}

// --- the dialog

class MetadataDialog : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }

  void Open(const QString& path) {
    dialog = std::make_unique<TfrmMetadata>(ui);
    dialog->Execute(path, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }
  QTreeWidget* List() const { return dialog->IEMetaListView1(); }
  // Closes the date editor with Enter, as the user does.
  void PressInDialog(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

  TScriptedUserInterface ui;
  std::unique_ptr<TfrmMetadata> dialog;
  QTemporaryDir dir;
};

// The capture date edited through the date editor reaches EXIF and its XMP copies, each in
// its own place and form: photoshop:DateCreated holding the same text before xmp:CreateDate
// takes the new date as well, and xmp:ModifyDate holding it too stays. Every other byte of
// the packet, and every other segment, stays as it was.
TEST_F(MetadataDialog, CaptureDateReachesItsXmpCopiesInPlace) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool not installed";
  const QByteArray elements =
      "  <rdf:Description rdf:about=\"\">\n"
      "   <xmp:ModifyDate>2024-05-06T07:08:09</xmp:ModifyDate>\n"
      "   <photoshop:DateCreated>2024-05-06T07:08:09+02:00</photoshop:DateCreated>\n"
      "   <xmp:CreateDate>2024-05-06T07:08:09</xmp:CreateDate>\n"
      "  </rdf:Description>";
  const QByteArray attributes =
      "  <rdf:Description rdf:about=\"\" xmp:ModifyDate=\"2024-05-06T07:08:09\"\n"
      "    photoshop:DateCreated=\"2024-05-06T07:08:09+02:00\" xmp:CreateDate=\"2024-05-06T07:08:09.5Z\"/>";
  for (const QByteArray& descriptions : {elements, attributes}) {
    SCOPED_TRACE(descriptions.toStdString());
    const QByteArray packet = XmpPacket(descriptions);
    const QByteArray original = JpegWithIptcAndXmp(CameraJpeg(true), {}, packet, false);
    const QString path = WriteFile(dir, "dated.jpg", original);
    Open(path);
    QTreeWidgetItem* row = dialog->RowItem(TMetaType::Exif, 8);
    ASSERT_NE(row, nullptr);
    dialog->EditRow(row);
    ASSERT_TRUE(dialog->DateTimePicker() && dialog->DateTimePicker()->isVisible());
    EXPECT_EQ(dialog->DateTimePicker()->dateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    dialog->DateTimePicker()->setDateTime(QDateTime(QDate(2024, 5, 7), QTime(7, 8, 9)));
    PressInDialog(Qt::Key_Return);
    EXPECT_FALSE(dialog->DateTimePicker()->isVisible());
    EXPECT_TRUE(dialog->isVisible());  // Enter ended the edit, it did not press OK
    EXPECT_TRUE(dialog->btApply()->isEnabled());
    QTest::mouseClick(dialog->btApply(), Qt::LeftButton);
    EXPECT_EQ(ui.Count(), 0) << ui.Last().Text.toStdString();
    EXPECT_FALSE(dialog->btApply()->isEnabled());

    const TExifToolValues after = ExifToolValues({path}).first();
    EXPECT_EQ(after.value("ExifIFD:DateTimeOriginal").toString(), "2024:05:07 07:08:09");
    EXPECT_EQ(after.value("XMP-photoshop:DateCreated").toString(), "2024:05:07 07:08:09+02:00");
    EXPECT_EQ(after.value("XMP-xmp:CreateDate").toString(),
              descriptions == elements ? "2024:05:07 07:08:09" : "2024:05:07 07:08:09Z");
    EXPECT_EQ(after.value("XMP-xmp:ModifyDate").toString(), "2024:05:06 07:08:09");
    const QByteArray written = ReadAll(path);
    EXPECT_EQ(DiffOutsideExif(original, written, true), "");
    // The packet: the two dates' own bytes changed, nothing else, in the same size.
    QByteArray expected = packet;
    const qsizetype created = expected.indexOf("DateCreated");
    expected.replace(expected.indexOf("2024-05-06", created), 10, "2024-05-07");
    expected.replace(expected.indexOf("2024-05-06", expected.indexOf("CreateDate")), 10, "2024-05-07");
    if (descriptions == attributes) expected.replace("07:08:09.5Z", "07:08:09Z").insert(expected.lastIndexOf("<?xpacket"), "  ");
    EXPECT_EQ(JpegXmpPacket(written), expected);
  }
}

TEST_F(MetadataDialog, IptcTimeOpensWithItsZoneAndWritesTheChosenOne) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  const QString path = WriteFile(dir, "agency.jpg", ReadAll(Fixture("iptc-staff-photographer-example.jpg")));
  Open(path);
  QTreeWidgetItem* row = dialog->RowItem(TMetaType::Iptc, 60);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(1), "110315-0600");
  dialog->EditRow(row);
  ASSERT_TRUE(dialog->DateTimePicker()->isVisible());
  EXPECT_EQ(dialog->DateTimePicker()->time(), QTime(11, 3, 15));
  ASSERT_TRUE(dialog->TimezoneButton() && dialog->TimezoneButton()->isVisible());
  EXPECT_EQ(dialog->TimezoneButton()->text(), "-06:00");
  EXPECT_EQ(dialog->TimezoneButton()->x(), dialog->DateTimePicker()->geometry().right() + 3);
  EXPECT_EQ(dialog->TimeZoneMenu()->actions().size(), 26);
  // Closed unchanged: the row keeps its text and nothing is to be saved.
  dialog->CloseDateEditor(true);
  EXPECT_EQ(row->text(1), "110315-0600");
  EXPECT_FALSE(dialog->ListModified());
  EXPECT_FALSE(dialog->TimezoneButton()->isVisible());

  dialog->EditRow(row);
  dialog->TimeZoneMenu()->actions()[14]->trigger();  // "+02:00"
  EXPECT_EQ(dialog->TimezoneButton()->text(), "+02:00");
  dialog->CloseDateEditor(true);
  EXPECT_EQ(row->text(1), "110315+0200");
  ASSERT_TRUE(dialog->Apply());
  TImageParams params;
  ASSERT_TRUE(ReadMetadataFromFile(path, params));
  bool found = false;
  for (const TIptcRecord& r : params.IPTC) found = found || (r.DataSet == 60 && r.Value == "110315+0200");
  EXPECT_TRUE(found);
}

TEST_F(MetadataDialog, EnterEscapeAndCtrlAWithAndWithoutAnOpenEditor) {
  const QString path = WriteFile(dir, "camera.jpg", CameraJpeg(true));
  Open(path);
  QTreeWidgetItem* make = dialog->RowItem(TMetaType::Exif, 2);
  ASSERT_NE(make, nullptr);
  const int rows = [&] {
    int n = 0;
    for (QTreeWidgetItemIterator it(List()); *it; ++it) n += dialog->RowOf(*it) != nullptr;
    return n;
  }();

  // Escape in the text editor drops the edit and leaves the dialog open.
  dialog->EditRow(make);
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, List());
  QTest::keyClicks(editor, "Other");
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);  // selects the editor's text, not the rows
  EXPECT_LE(List()->selectedItems().size(), 1);
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(make->text(1), "Velkora Optics");
  EXPECT_FALSE(dialog->btApply()->isEnabled());

  // Enter keeps it, and Apply becomes available.
  dialog->EditRow(make);
  editor = QApplication::focusWidget();
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, "Other Optics");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(make->text(1), "Other Optics");
  EXPECT_TRUE(dialog->btApply()->isEnabled());

  // Without an editor Ctrl+A selects every row, and Escape closes the dialog unsaved.
  QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(List()->selectedItems().size(), rows);
  QTest::keyClick(List(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(ReadAll(path), CameraJpeg(true));
}

TEST_F(MetadataDialog, OnlyTheRowsTheRulesAllowOpenAnEditor) {
  const QString path = WriteFile(dir, "camera.jpg", CameraJpeg(true));
  Open(path);
  // The exposure time is not editable, neither by request nor from the menu.
  QTreeWidgetItem* exposure = dialog->RowItem(TMetaType::Exif, 10);
  ASSERT_NE(exposure, nullptr);
  List()->setCurrentItem(exposure);
  dialog->PopupMenu1Popup();
  EXPECT_FALSE(dialog->mnuEdit()->isVisible());
  dialog->EditRow(exposure);
  EXPECT_EQ(QApplication::focusWidget(), List());
  EXPECT_FALSE(dialog->DateTimePicker() && dialog->DateTimePicker()->isVisible());
  QTreeWidgetItem* dateTime = dialog->RowItem(TMetaType::Exif, 7);
  List()->setCurrentItem(dateTime);
  dialog->PopupMenu1Popup();
  EXPECT_TRUE(dialog->mnuEdit()->isVisible());
  dialog->mnuEdit()->trigger();
  ASSERT_TRUE(dialog->DateTimePicker()->isVisible());
  // Escape drops the date editor's change.
  dialog->DateTimePicker()->setDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
  PressInDialog(Qt::Key_Escape);
  EXPECT_FALSE(dialog->DateTimePicker()->isVisible());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->ListModified());
}

TEST_F(MetadataDialog, TiffIsShownReadOnly) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  const QString path = WriteFile(dir, "scan.tiff", ReadAll(FixturesDir() + "/tiff/Reagan.tiff"));
  Open(path);
  EXPECT_FALSE(dialog->CanEdit());
  int edited = 0;
  for (QTreeWidgetItemIterator it(List()); *it; ++it) {
    if (!dialog->RowOf(*it)) continue;
    dialog->EditRow(*it);
    edited += QApplication::focusWidget() != List() || (dialog->DateTimePicker() && dialog->DateTimePicker()->isVisible());
  }
  EXPECT_EQ(edited, 0);
  EXPECT_NE(dialog->RowItem(TMetaType::General, -1), nullptr);
}

// --- IPTC texts, the XMP copies and what reconciling readers make of them

QByteArray IptcBlockOf(const QByteArray& jpeg) {
  QByteArray block;
  FindJpegIptc(jpeg, block, nullptr);
  return block;
}

// An IPTC caption edited as a user does, in a file that declares UTF-8, in one that declares
// nothing (Latin-1), and in one that wrote UTF-8 without declaring it (which exiftool and
// this program show as Latin-1). exiftool reads back what the list showed, exiv2 reads the
// bytes the file declares, and only the edited dataset's bytes changed.
TEST_F(MetadataDialog, IptcTextsRoundTripInTheirCharacterSet) {
  if (!HaveExifTool() || !HaveExiv2()) GTEST_SKIP() << "exiftool or exiv2 not installed";
  const QByteArray version = IptcDataSet(2, 0, QByteArray("\0\4", 2));
  const struct {
    const char* Name;
    QByteArray Declaration;  // 1:90, or none
    QByteArray Keyword;      // 2:25 as stored
    QByteArray Caption;      // 2:120 as stored
    const char* Shown;       // the caption as the list shows it
    const char* Typed;       // appended, or (starting with "=") typed in its place
    QByteArray Written;      // the caption's bytes after the edit
    QByteArray KeywordAfter; // the keyword's bytes after the edit
  } cases[] = {
      {"Latin-1", {}, "K\xF6ln", "Z\xFCrich Caf\xE9", "Zürich Café", " 2024", "Z\xFCrich Caf\xE9 2024", "K\xF6ln"},
      {"declared UTF-8", "\x1B%G", "K\xC3\xB6ln", "Z\xC3\xBCrich Caf\xC3\xA9", "Zürich Café", " 2024",
       "Z\xC3\xBCrich Caf\xC3\xA9 2024", "K\xC3\xB6ln"},
      {"undeclared UTF-8", {}, "K\xC3\xB6ln", "Z\xC3\xBCrich", "ZÃ¼rich", " 2024", "Z\xC3\xBCrich 2024", "K\xC3\xB6ln"},
      // A letter Latin-1 lacks: the block is declared UTF-8, its other texts carried over.
      {"Latin-1 given a Polish name", {}, "K\xF6ln", "Z\xFCrich", "Zürich", "=Łódź", "\xC5\x81\xC3\xB3\x64\xC5\xBA",
       "K\xC3\xB6ln"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QByteArray declaration = c.Declaration.isEmpty() ? QByteArray() : IptcDataSet(1, 90, c.Declaration);
    const QByteArray original = JpegWithIptcAndXmp(
        CameraJpeg(true), declaration + version + IptcDataSet(2, 25, c.Keyword) + IptcDataSet(2, 120, c.Caption), {},
        false);
    const QString path = WriteFile(dir, "caption.jpg", original);
    Open(path);
    QTreeWidgetItem* caption = dialog->RowItem(TMetaType::Iptc, 120);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(1), QString::fromUtf8(c.Shown));
    dialog->EditRow(caption);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    const QString typed = QString::fromUtf8(c.Typed);
    if (typed.startsWith('=')) {
      editor->setText(typed.mid(1));
    } else {
      QTest::keyClick(editor, Qt::Key_End);
      QTest::keyClicks(editor, typed);
    }
    QTest::keyClick(editor, Qt::Key_Return);
    const QString shown = caption->text(1);
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(ui.Count(), 0) << ui.Last().Text;

    const QByteArray written = ReadAll(path);
    const bool utf8 = !c.Declaration.isEmpty() || typed.startsWith('=');
    EXPECT_EQ(IptcBlockOf(written), (utf8 ? IptcDataSet(1, 90, "\x1B%G") : QByteArray()) + version +
                                        IptcDataSet(2, 25, c.KeywordAfter) + IptcDataSet(2, 120, c.Written));
    EXPECT_EQ(DiffOutsideExif(original, written, false, true), "");
    const TExifToolValues values = ExifToolValues({path}).first();
    EXPECT_EQ(values.value("IPTC:Caption-Abstract").toString(), shown);
    EXPECT_EQ(values.value("IPTC:Keywords").toString(), IptcDecode(c.Keyword, !c.Declaration.isEmpty()));
    EXPECT_EQ(Exiv2RawValue(path, "Iptc.Application2.Caption"), c.Written);
    EXPECT_EQ(Exiv2RawValue(path, "Iptc.Envelope.CharacterSet"), utf8 ? QByteArray("\x1B%G") : QByteArray());
    // The dialog, reading the file again, shows what was typed.
    EXPECT_EQ(dialog->RowItem(TMetaType::Iptc, 120)->text(1), shown);
  }
}

// Caption, keyword and time edited in IPTC in a file whose XMP holds copies of them: readers
// that reconcile the three by the Metadata Working Group's rules read the edited values,
// whether the Photoshop digest says the XMP agrees with IPTC or there is no digest at all
// (both make them prefer XMP, which the old program left as it was).
TEST_F(MetadataDialog, IptcEditsShowUnderMwgReading) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool not installed";
  const QByteArray iptc = IptcDataSet(2, 0, QByteArray("\0\4", 2)) + IptcDataSet(2, 25, "harbour") +
                          IptcDataSet(2, 25, "boats") + IptcDataSet(2, 55, "20190101") +
                          IptcDataSet(2, 60, "100000+0100") + IptcDataSet(2, 120, "Old harbour");
  const QByteArray packet = XmpPacket(
      "  <rdf:Description rdf:about=\"\" photoshop:DateCreated=\"2019-01-01T10:00:00+01:00\">\n"
      "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Old harbour</rdf:li></rdf:Alt></dc:description>\n"
      "   <dc:subject><rdf:Bag><rdf:li>harbour</rdf:li><rdf:li>boats</rdf:li></rdf:Bag></dc:subject>\n"
      "  </rdf:Description>");
  for (const bool digest : {true, false}) {
    SCOPED_TRACE(digest ? "with the digest" : "without a digest");
    const QString path = WriteFile(dir, "harbour.jpg", JpegWithIptcAndXmp(PlainJpeg(), iptc, packet, digest));
    ASSERT_EQ(MwgValues(path).value("Description").toString(), "Old harbour");
    Open(path);
    const auto type = [&](QTreeWidgetItem* row, const QString& text) {
      dialog->EditRow(row);
      auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      ASSERT_NE(editor, nullptr);
      editor->setText(text);
      QTest::keyClick(editor, Qt::Key_Return);
    };
    type(dialog->RowItem(TMetaType::Iptc, 120), "New harbour");
    type(dialog->RowItem(TMetaType::Iptc, 25, 1), "ships");
    dialog->EditRow(dialog->RowItem(TMetaType::Iptc, 60));
    ASSERT_TRUE(dialog->DateTimePicker()->isVisible());
    dialog->DateTimePicker()->setTime(QTime(11, 30, 0));
    dialog->TimeZoneMenu()->actions()[14]->trigger();  // "+02:00"
    PressInDialog(Qt::Key_Return);
    ASSERT_TRUE(dialog->Apply());

    const QMap<QString, QJsonValue> mwg = MwgValues(path);
    EXPECT_EQ(mwg.value("Description").toString(), "New harbour");
    EXPECT_EQ(mwg.value("Keywords").toVariant().toStringList(), (QStringList{"harbour", "ships"}));
    EXPECT_EQ(mwg.value("DateTimeOriginal").toString(), "2019:01:01 11:30:00+02:00");
    const TExifToolValues values = ExifToolValues({path}).first();
    EXPECT_EQ(values.value("XMP-dc:Description").toString(), "New harbour");
    EXPECT_EQ(values.value("IPTC:TimeCreated").toString(), "11:30:00+02:00");
    EXPECT_TRUE(ExifToolWarnings(values).isEmpty()) << ExifToolWarnings(values).join('\n');
  }
}

// The agency's own file keeps its caption in EXIF, IPTC and XMP alike. Edited in IPTC, the
// caption reaches the other two, and reconciling readers (which take EXIF first) read it.
TEST_F(MetadataDialog, CaptionEditedInIptcShowsUnderMwgReadingOfARealFile) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool not installed";
  const QByteArray original = ReadAll(Fixture("iptc-staff-photographer-example.jpg"));
  const QString path = WriteFile(dir, "agency.jpg", original);
  Open(path);
  dialog->EditRow(dialog->RowItem(TMetaType::Iptc, 120));
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->setText(QString::fromUtf8("Jim Moore sets onions by hand in Watseka, Illinois."));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(dialog->Apply());
  const QString caption = QString::fromUtf8("Jim Moore sets onions by hand in Watseka, Illinois.");
  EXPECT_EQ(MwgValues(path).value("Description").toString(), caption);
  const TExifToolValues after = ExifToolValues({path}).first();
  EXPECT_EQ(after.value("IFD0:ImageDescription").toString(), caption);
  EXPECT_EQ(after.value("XMP-dc:Description").toString(), caption);
  EXPECT_EQ(dialog->RowItem(TMetaType::Exif, efImageDescription)->text(1), caption);
  // Its digest was current and is again: nothing else of the IPTC or XMP was touched.
  EXPECT_TRUE(ExifToolWarnings(after).isEmpty()) << ExifToolWarnings(after).join('\n');
  const QStringList changed = ChangedKeys(ExifToolValues({Fixture("iptc-staff-photographer-example.jpg")}).first(), after);
  EXPECT_EQ(changed, (QStringList{"File:CurrentIPTCDigest", "IFD0:ImageDescription", "IPTC:Caption-Abstract",
                                  "Photoshop:IPTCDigest", "XMP-dc:Description"}));
}

// The capture date takes a zone: OffsetTimeOriginal, which the file did not have, is
// written with the date, and the XMP copy of the date carries the zone as well.
TEST_F(MetadataDialog, CaptureDateTakesItsZone) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool not installed";
  const QByteArray original = JpegWithIptcAndXmp(
      CameraJpeg(true), {},
      XmpPacket("  <rdf:Description rdf:about=\"\" photoshop:DateCreated=\"2024-05-06T07:08:09\"/>"), false);
  const QString path = WriteFile(dir, "zone.jpg", original);
  Open(path);
  EXPECT_EQ(dialog->RowItem(TMetaType::Exif, efOffsetTimeOriginal), nullptr);
  // The offset's own row would open the same editor; the date's does here.
  dialog->EditRow(dialog->RowItem(TMetaType::Exif, efDateTimeOriginal));
  ASSERT_TRUE(dialog->TimezoneButton() && dialog->TimezoneButton()->isVisible());
  EXPECT_EQ(dialog->TimezoneButton()->text(), "No zone");
  dialog->TimeZoneMenu()->actions()[14]->trigger();  // "+02:00"
  PressInDialog(Qt::Key_Return);
  QTreeWidgetItem* offset = dialog->RowItem(TMetaType::Exif, efOffsetTimeOriginal);
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->text(1), "+02:00");
  EXPECT_TRUE(dialog->btApply()->isEnabled());
  ASSERT_TRUE(dialog->Apply());

  const TExifToolValues values = ExifToolValues({path}).first();
  EXPECT_EQ(values.value("ExifIFD:OffsetTimeOriginal").toString(), "+02:00");
  EXPECT_EQ(values.value("ExifIFD:DateTimeOriginal").toString(), "2024:05:06 07:08:09");
  EXPECT_EQ(values.value("XMP-photoshop:DateCreated").toString(), "2024:05:06 07:08:09+02:00");
  EXPECT_EQ(MwgValues(path).value("DateTimeOriginal").toString(), "2024:05:06 07:08:09+02:00");

  // Opened again from its own row, the zone shows and an unchanged close writes nothing.
  QTreeWidgetItem* written = dialog->RowItem(TMetaType::Exif, efOffsetTimeOriginal);
  ASSERT_NE(written, nullptr);
  dialog->EditRow(written);
  ASSERT_TRUE(dialog->DateTimePicker()->isVisible());
  EXPECT_EQ(dialog->TimezoneButton()->text(), "+02:00");
  PressInDialog(Qt::Key_Return);
  EXPECT_FALSE(dialog->ListModified());
  // The time of the last change offers a zone only where the file has one.
  dialog->EditRow(dialog->RowItem(TMetaType::Exif, efDateTime));
  ASSERT_TRUE(dialog->DateTimePicker()->isVisible());
  EXPECT_FALSE(dialog->TimezoneButton()->isVisible());
  PressInDialog(Qt::Key_Escape);
}

// A caption longer than IPTC allows is refused with the limit named; the row keeps its
// value and the text comes back in the editor to be shortened.
TEST_F(MetadataDialog, IptcLengthLimitIsTold) {
  const QString path = WriteFile(dir, "long.jpg", JpegWithIptcAndXmp(CameraJpeg(true), IptcDataSet(2, 120, "short"), {}, false));
  const QByteArray original = ReadAll(path);
  Open(path);
  QTreeWidgetItem* caption = dialog->RowItem(TMetaType::Iptc, 120);
  dialog->EditRow(caption);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->setMaxLength(40000);
  const QString tooLong(32767, 'c');
  editor->setText(tooLong);
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui.Count() == 1; }, 5000));
  EXPECT_EQ(ui.Last().Text, "IPTC keeps at most 2000 bytes for \"Caption\"; this text takes 32767.\r\n"
                            "Shorten the text; the field keeps its old value until then.");
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Warning);
  EXPECT_EQ(caption->text(1), "short");
  EXPECT_FALSE(dialog->ListModified());
  editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), tooLong);
  // Shortened to the limit, it is taken.
  editor->setText(QString(2000, 'c'));
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(caption->text(1), QString(2000, 'c'));
  EXPECT_TRUE(dialog->ListModified());
  EXPECT_EQ(ui.Count(), 1);
  EXPECT_EQ(ReadAll(path), original);
}

// --- layout and keys

// Long XMP names: the name column stops at its cap, and the date editor with its zone
// button stays inside the list, following its row when the list scrolls.
TEST_F(MetadataDialog, EditorsStayInsideTheListWithLongNames) {
  QByteArray properties;
  for (int i = 0; i < 40; ++i)
    properties += QStringLiteral("   <photoshop:AVeryLongPropertyNameThatNoColumnWouldShowWhole%1>x"
                                 "</photoshop:AVeryLongPropertyNameThatNoColumnWouldShowWhole%1>\n")
                      .arg(i)
                      .toUtf8();
  const QString path = WriteFile(
      dir, "long.jpg",
      JpegWithIptcAndXmp(CameraJpeg(true), {}, XmpPacket("  <rdf:Description rdf:about=\"\">\n" + properties + "  </rdf:Description>"),
                         false));
  Open(path);
  QHeaderView* header = List()->header();
  EXPECT_EQ(header->sectionSize(0), dialog->NameColumnCap());
  EXPECT_GT(header->sectionSize(1), 0);
  const QRect view = List()->viewport()->rect();
  EXPECT_GE(view.width() - header->sectionSize(0), view.width() / 2);

  QTreeWidgetItem* row = dialog->RowItem(TMetaType::Exif, efDateTimeOriginal);
  dialog->EditRow(row);
  QDateTimeEdit* picker = dialog->DateTimePicker();
  QToolButton* zone = dialog->TimezoneButton();
  ASSERT_TRUE(picker->isVisible() && zone->isVisible());
  EXPECT_TRUE(view.contains(picker->geometry())) << picker->geometry().x() << "+" << picker->geometry().width();
  EXPECT_TRUE(view.contains(zone->geometry().adjusted(0, 1, 0, -1)));
  EXPECT_EQ(zone->x(), picker->geometry().right() + 3);
  const auto centredOnRow = [&] {
    const QRect r = List()->visualItemRect(row);
    return qAbs(picker->geometry().center().y() - r.center().y()) <= 1;
  };
  EXPECT_TRUE(centredOnRow());
  picker->setDateTime(QDateTime(QDate(2020, 2, 2), QTime(2, 2, 2)));
  // One step down: the editor goes along with its row.
  List()->verticalScrollBar()->setValue(List()->verticalScrollBar()->value() + 1);
  ASSERT_TRUE(picker->isVisible());
  EXPECT_TRUE(centredOnRow());
  // The row scrolled away: the editor closes, keeping its value.
  List()->verticalScrollBar()->setValue(List()->verticalScrollBar()->maximum());
  EXPECT_FALSE(picker->isVisible());
  EXPECT_FALSE(zone->isVisible());
  EXPECT_EQ(row->text(1), DisplayDateTime(QDateTime(QDate(2020, 2, 2), QTime(2, 2, 2)), QLocale()));
}

// Type-to-find looks at the names, also after an edit left the value column current.
TEST_F(MetadataDialog, TypeToFindSearchesNames) {
  const QString path = WriteFile(dir, "camera.jpg", CameraJpeg(true));
  Open(path);
  QTreeWidgetItem* make = dialog->RowItem(TMetaType::Exif, efMake);
  dialog->EditRow(make);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(QApplication::focusWidget(), List());
  QTest::qWait(QApplication::keyboardInputInterval() + 50);  // a new search, not the rest of an old one
  QTest::keyClicks(List(), "Mo");
  ASSERT_NE(List()->currentItem(), nullptr);
  EXPECT_EQ(List()->currentItem()->text(0), "Model");
}

// Closed and destroyed with the date editor open and the focus in it: the focus moving
// away as the children go reaches no part of the dialog that is gone already. (Built with
// VELKORA_ASAN, the undefined-behaviour checks stop the run at such a call.)
TEST_F(MetadataDialog, DestroyedWithItsEditorOpen) {
  const QString path = WriteFile(dir, "camera.jpg", CameraJpeg(true));
  for (const bool closeFirst : {false, true}) {
    Open(path);
    dialog->EditRow(dialog->RowItem(TMetaType::Exif, efDateTimeOriginal));
    ASSERT_TRUE(dialog->DateTimePicker()->hasFocus());
    if (closeFirst) dialog->close();
    dialog.reset();
    QApplication::processEvents();
  }
  EXPECT_EQ(ReadAll(path), CameraJpeg(true));
}

// A save that fails leaves the file byte for byte as it was, says why, and keeps Apply.
TEST_F(MetadataDialog, FailedSaveLeavesTheFileUntouched) {
  const QByteArray original = JpegWithIptcAndXmp(
      CameraJpeg(true), {}, XmpPacket("<rdf:Description><xmp:CreateDate>2019-01-01T10:00:00</xmp:CreateDate></rdf:Description>"),
      false);
  const QString path = WriteFile(dir, "locked.jpg", original);
  Open(path);
  QTreeWidgetItem* row = dialog->RowItem(TMetaType::Exif, 8);
  dialog->EditRow(row);
  dialog->DateTimePicker()->setDateTime(QDateTime(QDate(2021, 7, 8), QTime(9, 10, 11)));
  dialog->CloseDateEditor(true);
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
  QTest::mouseClick(dialog->btOK(), Qt::LeftButton);
  EXPECT_TRUE(dialog->isVisible());  // the edits are not lost with the dialog
  EXPECT_TRUE(dialog->btApply()->isEnabled());
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_TRUE(ui.Last().Text.startsWith("Unable to save the metadata of \"locked.jpg\"."));
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Error);
  EXPECT_EQ(ReadAll(path), original);

  // An edit that cannot be made fails before anything is written, though the others could.
  ::chmod(QFile::encodeName(path).constData(), 0644);
  TMetadataChanges changes;
  changes.Exif = {{4, "Ann"}};
  changes.Iptc = {{120, 0, "no IPTC in this file"}};
  QString error;
  EXPECT_FALSE(SaveMetadataChanges(path, changes, &error));
  EXPECT_EQ(ReadAll(path), original);
}

// Through the picture writer: the folder watch keeps running, and the program's own write
// is not taken for another program's change.
TEST(MetadataWrite, TheProgramsOwnSaveIsNotReportedByTheFolderWatch) {
  QTemporaryDir dir;
  const QString path = WriteFile(dir, "photo.jpg", CameraJpeg(true));
  TScriptedUserInterface ui;
  TVelkFileList files;
  TFolderWatcher watch;
  TPictureWriter writer(&watch);
  QStringList reported;
  watch.OnModified = [&](const QString& f) { reported << f; };
  ASSERT_TRUE(watch.Start(dir.path()));
  TMetadataChanges changes;
  changes.Exif = {{4, "Ann"}};
  ASSERT_TRUE(writer.WriteMetadata(path, changes).Ok);
  EXPECT_TRUE(watch.Active());
  QTest::qWait(100);
  EXPECT_TRUE(reported.isEmpty());
  TImageParams params;
  ASSERT_TRUE(ReadMetadataFromFile(path, params));
  EXPECT_EQ(params.EXIF_Field(4), "Ann");
}

// The picture menu's command opens one dialog for the shown picture, modeless, without the
// prompt page when the picture carries no prompt.
TEST(MetadataCommand, OpensOneDialogForTheShownPicture) {
  QTemporaryDir dir, config;
  WriteFile(dir, "a.jpg", CameraJpeg(true));
  TSettingsStore store(config.filePath("Velkora.conf"));
  TScriptedUserInterface ui;
  TTestWindow w(store, QStringList{dir.path()}, ui);
  w.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Files()->CurrentFile() && w.ViewLoader()->IsCurrentFileLoaded() && !w.ViewLoader()->Loading(); }, 20000));
  QAction* command = nullptr;
  for (QAction* a : w.PictureMenu()->actions())
    if (a->text() == "Metadata") command = a;
  ASSERT_NE(command, nullptr);
  ASSERT_TRUE(command->isEnabled());
  command->trigger();
  command->trigger();
  const QList<TfrmMetadata*> dialogs = w.findChildren<TfrmMetadata*>();
  ASSERT_EQ(dialogs.size(), 1);
  TfrmMetadata* d = dialogs.first();
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(d->isModal());
  EXPECT_TRUE(d->CanEdit());
  EXPECT_FALSE(d->PageControl1()->isTabVisible(1));
  ASSERT_NE(d->RowItem(TMetaType::Exif, 2), nullptr);
  EXPECT_EQ(d->RowItem(TMetaType::Exif, 2)->text(1), "Velkora Optics");

  // Open, it follows the pictures shown; the EXIF panel's "All Metadata..." opens it too.
  WriteFile(dir, "b.jpg", CameraJpeg(true));
  w.ReloadFolder();
  ASSERT_TRUE(w.Files()->NextFile());
  ASSERT_TRUE(QTest::qWaitFor([&] { return d->Path().endsWith("b.jpg"); }, 20000));
  d->hide();
  w.ExifPanel()->PanelMenu()->actions().first()->trigger();
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(w.findChildren<TfrmMetadata*>().size(), 1);
}

}  // namespace
