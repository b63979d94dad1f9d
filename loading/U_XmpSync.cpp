#include "loading/U_XmpSync.h"

#include "Common/U_DebugLog.h"
#include "loading/U_ImageParams.h"
#include "loading/U_XmpCreateDate.h"
#include "loading/U_XmpPatch.h"

#include <QSet>
#include <optional>

namespace {

constexpr char kDc[] = "http://purl.org/dc/elements/1.1/";
constexpr char kPhotoshop[] = "http://ns.adobe.com/photoshop/1.0/";
constexpr char kIptcCore[] = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kExif[] = "http://ns.adobe.com/exif/1.0/";
constexpr char kTiff[] = "http://ns.adobe.com/tiff/1.0/";

struct TTextCopy {
  TMetaType Type;
  int Field;
  const char* Ns;
  const char* Local;
};

// Where XMP keeps the texts of EXIF and IPTC, as the IPTC Core schema maps them.
constexpr TTextCopy kTextCopies[] = {
    {TMetaType::Exif, efImageDescription, kDc, "description"},
    {TMetaType::Exif, efCopyright, kDc, "rights"},
    {TMetaType::Iptc, 5, kDc, "title"},
    {TMetaType::Iptc, 10, kPhotoshop, "Urgency"},
    {TMetaType::Iptc, 15, kPhotoshop, "Category"},
    {TMetaType::Iptc, 20, kPhotoshop, "SupplementalCategories"},
    {TMetaType::Iptc, 25, kDc, "subject"},
    {TMetaType::Iptc, 40, kPhotoshop, "Instructions"},
    {TMetaType::Iptc, 80, kDc, "creator"},
    {TMetaType::Iptc, 85, kPhotoshop, "AuthorsPosition"},
    {TMetaType::Iptc, 90, kPhotoshop, "City"},
    {TMetaType::Iptc, 92, kIptcCore, "Location"},
    {TMetaType::Iptc, 95, kPhotoshop, "State"},
    {TMetaType::Iptc, 100, kIptcCore, "CountryCode"},
    {TMetaType::Iptc, 101, kPhotoshop, "Country"},
    {TMetaType::Iptc, 103, kPhotoshop, "TransmissionReference"},
    {TMetaType::Iptc, 105, kPhotoshop, "Headline"},
    {TMetaType::Iptc, 110, kPhotoshop, "Credit"},
    {TMetaType::Iptc, 115, kPhotoshop, "Source"},
    {TMetaType::Iptc, 116, kDc, "rights"},
    {TMetaType::Iptc, 120, kDc, "description"},
    {TMetaType::Iptc, 122, kPhotoshop, "CaptionWriter"},
};

const TTextCopy* TextCopyOf(const TEditedValue& e) {
  for (const TTextCopy& c : kTextCopies)
    if (c.Type == e.Type && c.Field == e.Field) return &c;
  return nullptr;
}

class TSync {
 public:
  explicit TSync(const QByteArray& packet) : fPatch(packet) {}
  bool Valid() const { return fPatch.Valid(); }
  QByteArray Result() const { return fPatch.Result(); }
  bool Changed() const { return fPatch.Changed(); }

  // False when the packet carries the property but a copy could not take the text.
  bool SetText(const TTextCopy& copy, const TEditedValue& e) {
    bool ok = true;
    for (const TXmpProperty& p : fPatch.Find(copy.Ns, copy.Local)) {
      const TXmpValue* target = nullptr;
      if (p.Form == TXmpForm::List) {
        // The item that held the old text: the lists need not hold the same items in the
        // same order as the IPTC datasets.
        for (const TXmpValue& v : p.Values)
          if (!fUsedItems.contains(v.Begin) && v.Text == e.Old) {
            target = &v;
            break;
          }
        if (target) fUsedItems.insert(target->Begin);
      } else if (p.Form == TXmpForm::Alternative) {
        for (const TXmpValue& v : p.Values)
          if (v.Lang.compare(QLatin1String("x-default"), Qt::CaseInsensitive) == 0) target = &v;
        if (!target && !p.Values.isEmpty()) target = &p.Values.first();
      } else if (e.Occurrence == 0 && !p.Values.isEmpty()) {
        // A repeatable dataset with a single XMP value: only its first occurrence is the copy.
        target = &p.Values.first();
      } else if (e.Occurrence > 0) {
        continue;
      }
      if (!target) {
        ok = false;
        continue;
      }
      if (target->Text != e.New) fPatch.Replace(*target, e.New);
    }
    return ok;
  }

  // False when the packet carries the property but a copy is no date that can take it.
  bool SetDate(const char* ns, const char* local, const TXmpDateEdit& edit) {
    if (edit.IsEmpty()) return true;
    bool ok = true;
    for (const TXmpProperty& p : fPatch.Find(ns, local)) {
      if (p.Form != TXmpForm::Simple || p.Values.size() != 1) {
        ok = false;
        continue;
      }
      const TXmpValue& v = p.Values.first();
      const QString value = XmpDateWith(v.Text, edit);
      const bool createDate = QByteArrayView(local) == "CreateDate";
      if (createDate) DebugLog(QStringLiteral("OldDate = ") + v.Text);
      if (value == v.Text) continue;
      if (createDate) DebugLog(QStringLiteral("new value = ") + value);
      fPatch.Replace(v, value);
    }
    return ok;
  }

 private:
  TXmpPatch fPatch;
  QSet<qsizetype> fUsedItems;
};

std::optional<QString> EditOf(const QList<TEditedValue>& edits, TMetaType type, int field) {
  std::optional<QString> text;
  for (const TEditedValue& e : edits)
    if (e.Type == type && e.Field == field && e.Occurrence == 0) text = e.New;
  return text;
}

TXmpDateEdit ExifEdit(const QList<TEditedValue>& edits, int dateField, int offsetField, const TImageParams& before) {
  const std::optional<QString> date = EditOf(edits, TMetaType::Exif, dateField);
  std::optional<QString> offset = EditOf(edits, TMetaType::Exif, offsetField);
  // A new reading of a clock whose zone the file gives is in that zone.
  if (date && !offset && !before.EXIF_Field(offsetField).trimmed().isEmpty()) offset = before.EXIF_Field(offsetField).trimmed();
  return ExifDateEdit(date.value_or(QString()), offset, before.EXIF_Field(dateField));
}

}  // namespace

TXmpSync SyncXmpCopies(const QByteArray& packet, const QList<TEditedValue>& edits, const TImageParams& before) {
  TXmpSync result;
  result.Packet = packet;
  if (edits.isEmpty() || packet.isEmpty()) return result;
  TSync sync(packet);
  if (!sync.Valid()) {
    // What cannot be read cannot be said to agree.
    result.IptcInSync = std::none_of(edits.begin(), edits.end(),
                                     [](const TEditedValue& e) { return e.Type == TMetaType::Iptc; });
    return result;
  }
  for (const TEditedValue& e : edits) {
    const TTextCopy* copy = TextCopyOf(e);
    if (copy && !sync.SetText(*copy, e) && e.Type == TMetaType::Iptc) result.IptcInSync = false;
  }

  // The capture date: EXIF's with its offset, and IPTC's date and time, the later in the
  // list of edits deciding where both give a part.
  const TXmpDateEdit original = ExifEdit(edits, efDateTimeOriginal, efOffsetTimeOriginal, before);
  const TXmpDateEdit iptc = IptcDateEdit(EditOf(edits, TMetaType::Iptc, kIptcDateCreated),
                                         EditOf(edits, TMetaType::Iptc, kIptcTimeCreated));
  TXmpDateEdit created = original;
  created.Merge(iptc);
  if (!sync.SetDate(kPhotoshop, "DateCreated", created) && !iptc.IsEmpty()) result.IptcInSync = false;
  // xmp:CreateDate follows the capture date, as this program has always kept it.
  if (!original.IsEmpty()) DebugLog(QStringLiteral("xmp:CreateDate valid"));
  sync.SetDate(kXmp, "CreateDate", original);
  sync.SetDate(kExif, "DateTimeOriginal", original);
  const TXmpDateEdit modified = ExifEdit(edits, efDateTime, efOffsetTime, before);
  sync.SetDate(kXmp, "ModifyDate", modified);
  sync.SetDate(kTiff, "DateTime", modified);
  sync.SetDate(kExif, "DateTimeDigitized", ExifEdit(edits, efDateTimeDigitized, efOffsetTimeDigitized, before));

  result.Changed = sync.Changed();
  if (result.Changed) result.Packet = sync.Result();
  return result;
}
