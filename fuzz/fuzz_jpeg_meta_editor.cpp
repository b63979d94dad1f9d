// The JPEG metadata editor on arbitrary bytes: the walk, a read and a run of edits, each
// checked against what an edit may change. A successful edit changes the EXIF segment
// alone (or inserts one) and reads back; a failed one changes nothing and says why.
#include "loading/U_JpegMetaEditor.h"

#include <optional>

namespace {

// Traps rather than returns, so libFuzzer reports any failed check as a crash.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Runs one edit and checks it: a refused edit must leave the bytes and segment untouched and give
// an error; an accepted one clears the error, keeps the segment's start and its size within the
// editor's bounds, and a fresh parse of the result must find the same segment and, when checkValue
// is set, read expected for the tag.
template <typename TEdit>
void Step(TJpegMetaEditor& editor, TEdit edit, TExifDir dir, quint16 tag, std::optional<qint64> expected,
          bool checkValue) {
  const QByteArray before = editor.Data();
  const TJpegRange segment = editor.ExifSegment();
  if (!edit()) {
    Check(editor.Data() == before);
    Check(!editor.LastError().isEmpty());
    return;
  }
  // A reference into the editor's data, read before any further edit.
  const QByteArray& after = editor.Data();
  const TJpegRange now = editor.ExifSegment();
  Check(editor.LastError().isEmpty());
  Check(now.Offset == segment.Offset && now.Size >= 10);
  Check(now.Size <= TJpegMetaEditor::kMaxSegmentData + 4);
  Check(after.left(segment.Offset) == before.left(segment.Offset));
  Check(after.mid(now.Offset + now.Size) == before.mid(segment.Offset + segment.Size));
  const TJpegMetaEditor reread(after);
  Check(reread.Valid() && reread.HasExif());
  Check(reread.ExifSegment().Offset == now.Offset && reread.ExifSegment().Size == now.Size);
  if (checkValue) Check(reread.IntegerTag(dir, tag) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TJpegMetaEditor editor(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  // A valid parse and an empty error must go together.
  Check(editor.Valid() != !editor.LastError().isEmpty());
  const TExifDir ifd0 = TExifDir::Ifd0, exif = TExifDir::Exif, gps = TExifDir::Gps;
  // Always 1 to 9, worked from the current orientation: absent gives 0 % 9 + 1 = 1, a stored 6
  // gives 7.
  const quint32 turned = quint32(editor.IntegerTag(ifd0, 0x0112).value_or(0) % 9 + 1);

  Step(editor, [&] { return editor.SetIntegerTag(ifd0, 0x4746, 3); }, ifd0, 0x4746, 3, true);
  Step(editor, [&] { return editor.SetIntegerTag(ifd0, 0x4749, 50); }, ifd0, 0x4749, 50, true);
  Step(editor, [&] { return editor.SetIntegerTag(ifd0, 0x0112, turned); }, ifd0, 0x0112, turned, true);
  // A value above 16 bits: an accepted edit must read back the whole 70000.
  Step(editor, [&] { return editor.SetIntegerTag(ifd0, 0x0112, 70000); }, ifd0, 0x0112, 70000, true);
  // Text and rational edits are checked for layout only, so the tag and expected value are not
  // used.
  Step(editor, [&] { return editor.SetAsciiTag(exif, 0x9003, "2024:01:02 03:04:05"); }, exif, 0, {}, false);
  Step(editor, [&] { return editor.SetAsciiTag(ifd0, 0x010F, "Make"); }, ifd0, 0, {}, false);
  Step(editor,
       [&] {
         return editor.SetTag(gps, 0x0002, ttRational, 3, QByteArray(24, '\x01'));
       },
       gps, 0, {}, false);
  Step(editor, [&] { return editor.SetIntegerTag(exif, 0x8827, 400); }, exif, 0x8827, 400, true);
  // Removing a tag must leave nothing for IntegerTag to read.
  Step(editor, [&] { return editor.RemoveTag(ifd0, 0x4746); }, ifd0, 0x4746, std::nullopt, true);
  Step(editor, [&] { return editor.RemoveTag(gps, 0x0002); }, gps, 0x0002, std::nullopt, true);
  // Sets the removed tag again.
  Step(editor, [&] { return editor.SetIntegerTag(ifd0, 0x4746, 5); }, ifd0, 0x4746, 5, true);
  return 0;
}
