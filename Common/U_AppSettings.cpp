/*
 * Keeps every stored setting in one table of entries, each with a name, a writer group and three
 * closures that reset, read and write one member of TAppSettings. The constructor runs every
 * reset, Read runs every read on a fresh object and then adds the Shortcuts sub-key, and Writes
 * gathers one group's writes for a single batch. The folders' last pictures live in one member
 * stored as JSON text, cleaned and capped by the same rules on read and in KeepLastPicture. The
 * update checker's record and the removal of temporary files sit beside them.
 */
#include "Common/U_AppSettings.h"

#include "Common/U_DebugLog.h"
#include "platform/U_CredentialCipher.h"
#include "platform/U_SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

using TWriteList = QList<TSettingsWrite>;

// One stored value: Reset gives the member its default, Read replaces it from the store (the
// default when absent), and Write appends its write under the key; Group decides which Writes call
// includes it.
struct TSetting {
  const char* Name;
  TSettingsGroup Group;
  std::function<void(TAppSettings&)> Reset;
  std::function<void(TAppSettings&, const TSettingsStore&, const QString& key)> Read;
  std::function<void(const TAppSettings&, TWriteList&, const QString& key)> Write;
};

// Pairs a value with its name under key as one entry of a batch; the name is taken as Latin-1,
// which the table's ASCII names are.
TSettingsWrite Value(const QString& key, const char* name, TSettingsValue value) {
  return {key, QString::fromLatin1(name), std::move(value)};
}

// A bool is stored as the integer 1 or 0; reading goes through ReadBool with def for a missing
// value.
TSetting Bool(const char* name, bool TAppSettings::*member, bool def, TSettingsGroup group) {
  return {name, group, [=](TAppSettings& s) { s.*member = def; },
          [=](TAppSettings& s, const TSettingsStore& store, const QString& key) {
            s.*member = store.ReadBool(key, QString::fromLatin1(name), def);
          },
          [=](const TAppSettings& s, TWriteList& out, const QString& key) {
            out << Value(key, name, MakeSettingsValue(int32_t{s.*member ? 1 : 0}));
          }};
}

TSetting Integer(const char* name, int32_t TAppSettings::*member, int32_t def, TSettingsGroup group) {
  return {name, group, [=](TAppSettings& s) { s.*member = def; },
          [=](TAppSettings& s, const TSettingsStore& store, const QString& key) {
            s.*member = store.ReadInteger(key, QString::fromLatin1(name), def);
          },
          [=](const TAppSettings& s, TWriteList& out, const QString& key) {
            out << Value(key, name, MakeSettingsValue(s.*member));
          }};
}

// def is a function, so each reset and read builds a fresh default; trimmed strips the text read
// (stored or default), while writing sends the member unchanged.
TSetting Text(const char* name, QString TAppSettings::*member, QString (*def)(), TSettingsGroup group,
              bool trimmed = false) {
  return {name, group, [=](TAppSettings& s) { s.*member = def(); },
          [=](TAppSettings& s, const TSettingsStore& store, const QString& key) {
            const QString v = store.ReadString(key, QString::fromLatin1(name), def());
            s.*member = trimmed ? v.trimmed() : v;
          },
          [=](const TAppSettings& s, TWriteList& out, const QString& key) {
            out << Value(key, name, MakeSettingsValue(s.*member));
          }};
}

QString Empty() { return {}; }
// The defaults of the service address entries below.
QString GoogleMaps() { return QStringLiteral("https://www.google.com"); }
QString BingMaps() { return QStringLiteral("https://www.bing.com"); }
QString OpenStreetMap() { return QStringLiteral("https://www.openstreetmap.org"); }
QString DuckDuckGo() { return QStringLiteral("https://duckduckgo.com"); }
QString DropboxWeb() { return QStringLiteral("https://www.dropbox.com"); }
QString DropboxApi() { return QStringLiteral("https://api.dropboxapi.com"); }
QString DropboxContent() { return QStringLiteral("https://content.dropboxapi.com"); }
QString Twitter() { return QStringLiteral("http://twitter.com"); }
QString Facebook() { return QStringLiteral("http://www.facebook.com"); }
QString LinkedIn() { return QStringLiteral("http://www.linkedin.com"); }

// An enumeration stored as 0/1: 1 is one value, every other number the default.
template <class E>
TSetting OneOrDefault(const char* name, E TAppSettings::*member, E def, E one, TSettingsGroup group) {
  return {name, group, [=](TAppSettings& s) { s.*member = def; },
          [=](TAppSettings& s, const TSettingsStore& store, const QString& key) {
            // Reads with 0 as the default, so a missing value gives def; for SortOrder a stored 1
            // reads as soDescending, and 0, 2 or -1 read as soAscending.
            s.*member = store.ReadInteger(key, QString::fromLatin1(name), 0) == 1 ? one : def;
          },
          [=](const TAppSettings& s, TWriteList& out, const QString& key) {
            // Only one is written as 1; def and any other value of E are written as 0.
            out << Value(key, name, MakeSettingsValue(int32_t{s.*member == one ? 1 : 0}));
          }};
}

// The folders' last pictures as one text: a JSON array of {"folder", "picture"}, most
// recent first. Anything unreadable is passed over.
TSetting LastPicturesSetting(const char* name, TSettingsGroup group) {
  return {name, group, [](TAppSettings& s) { s.LastPictures.clear(); },
          [=](TAppSettings& s, const TSettingsStore& store, const QString& key) {
            s.LastPictures.clear();
            // Text that is not a JSON array gives an empty array, so a damaged or missing value
            // leaves the list empty instead of failing the start.
            const QJsonDocument doc = QJsonDocument::fromJson(store.ReadString(key, QString::fromLatin1(name)).toUtf8());
            for (const QJsonValue& entry : doc.array()) {
              const QString folder = entry[QLatin1String("folder")].toString();
              const QString picture = entry[QLatin1String("picture")].toString();
              // Entries lacking either field are dropped, as are later entries for a folder
              // already taken; folders are compared after cleanPath, so "/a/b/" repeats "/a/b",
              // and the first, most recent entry wins.
              if (folder.isEmpty() || picture.isEmpty() || !s.LastPictureOf(folder).isEmpty()) continue;
              s.LastPictures.append({QDir::cleanPath(folder), picture});
              // Stops at kLastPicturesKept, so a text holding 60 folders reads back as its first
              // 50.
              if (s.LastPictures.size() == TAppSettings::kLastPicturesKept) break;
            }
          },
          [=](const TAppSettings& s, TWriteList& out, const QString& key) {
            // Written in list order, so the most recent folder is still first when read back.
            QJsonArray array;
            for (const auto& [folder, picture] : s.LastPictures)
              array.append(QJsonObject{{QStringLiteral("folder"), folder}, {QStringLiteral("picture"), picture}});
            out << Value(key, name,
                         MakeSettingsValue(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact))));
          }};
}

// Built once, on first use; its order is the order of the reads, of each group's writes and of
// Names.
const std::vector<TSetting>& Table() {
  using G = TSettingsGroup;
  static const std::vector<TSetting> table = {
      // Written as false at the close of the first run only.
      {"FirstRun", G::AtClose, [](TAppSettings& s) { s.FirstRun = true; },
       [](TAppSettings& s, const TSettingsStore& store, const QString& key) {
         // A missing value means a first run.
         s.FirstRun = store.ReadBool(key, QStringLiteral("FirstRun"), true);
       },
       [](const TAppSettings& s, TWriteList& out, const QString& key) {
         // Writes 0 only while FirstRun is true, so the first close stores false and later closes
         // write nothing for it.
         if (s.FirstRun) out << Value(key, "FirstRun", MakeSettingsValue(int32_t{0}));
       }},
      Text("LastFolder", &TAppSettings::LastFolder, Empty, G::AtClose),
      Text("UserId", &TAppSettings::UserId, Empty, G::AtClose),
      // Only one service exists: a stored name at another index of the table means none.
      // An empty value leaves the choice open; the dialog writes a name only once chosen.
      {"Service", G::ByOptions, [](TAppSettings& s) { s.Service = svNone; },
       [](TAppSettings& s, const TSettingsStore& store, const QString& key) {
         const QString name = store.ReadString(key, QStringLiteral("Service"));
         // An empty name, or one that ServiceFromName does not map to svDropbox, reads as svNone.
         s.Service = !name.isEmpty() && ServiceFromName(name) == svDropbox ? svDropbox : svNone;
       },
       [](const TAppSettings& s, TWriteList& out, const QString& key) {
         // svNone adds no write.
         if (s.Service != svNone) out << Value(key, "Service", MakeSettingsValue(ServiceName(s.Service)));
       }},
      Bool("OriginalSize", &TAppSettings::OriginalSize, false, G::ByOptions),
      Integer("UploadWidth", &TAppSettings::UploadWidth, 800, G::ByOptions),
      Integer("UploadHeight", &TAppSettings::UploadHeight, 600, G::ByOptions),
      Bool("InstantRating", &TAppSettings::InstantRating, false, G::ByOptions),
      Bool("Overwrite", &TAppSettings::Overwrite, false, G::ByOptions),
      Bool("UseLoadCache", &TAppSettings::UseLoadCache, true, G::ByOptions),
      Bool("AlwaysAskForService", &TAppSettings::AlwaysAskForService, false, G::ByOptions),
      Bool("EnableGestures", &TAppSettings::EnableGestures, false, G::ByOptions),
      Bool("Precaching", &TAppSettings::Precaching, false, G::ByOptions),
      Bool("WriteRating", &TAppSettings::WriteRating, true, G::ByOptions),
      Bool("OnlyUsePreviewImage", &TAppSettings::OnlyUsePreviewImage, false, G::ByOptions),
      Bool("TreatRawAndJpgAsSingleItem", &TAppSettings::TreatRawAndJpgAsSingleItem, true, G::Never),
      Bool("DontOverlayImage", &TAppSettings::DontOverlayImage, false, G::AtClose),
      Bool("IncludeSubfolders", &TAppSettings::IncludeSubfolders, false, G::ByOptions),
      Bool("UploadGpsLocation", &TAppSettings::UploadGpsLocation, false, G::ByOptions),
      Integer("GridCellSize", &TAppSettings::GridCellSize, 160, G::AtClose),
      Bool("ShowFilmstrip", &TAppSettings::ShowFilmstrip, false, G::AtClose),
      Bool("GridFileNames", &TAppSettings::GridFileNames, true, G::AtClose),
      // 1 file date, 3 capture time (added later, after the unused 2), anything else name.
      {"SortBy", G::AtClose, [](TAppSettings& s) { s.SortBy = sbName; },
       [](TAppSettings& s, const TSettingsStore& store, const QString& key) {
         const int32_t stored = store.ReadInteger(key, QStringLiteral("SortBy"), 0);
         // A stored 0, 2 or any other number reads as sbName; writing maps sbName back to 0.
         s.SortBy = stored == 1 ? sbFileDate : stored == 3 ? sbCaptureTime : sbName;
       },
       [](const TAppSettings& s, TWriteList& out, const QString& key) {
         const int32_t stored = s.SortBy == sbFileDate ? 1 : s.SortBy == sbCaptureTime ? 3 : 0;
         out << Value(key, "SortBy", MakeSettingsValue(stored));
       }},
      OneOrDefault("SortOrder", &TAppSettings::SortOrder, soAscending, soDescending, G::AtClose),
      Integer("ExifInfoBStyle", &TAppSettings::ExifInfoBStyle, 5, G::AtClose),
      Integer("ExifInfoTop", &TAppSettings::ExifInfoTop, -1, G::AtClose),
      Integer("ExifInfoLeft", &TAppSettings::ExifInfoLeft, -1, G::AtClose),
      // Read only: closing removes them (RemovedAtClose).
      Integer("ExifInfoWidth", &TAppSettings::ExifInfoWidth, -1, G::Never),
      Integer("ExifInfoHeight", &TAppSettings::ExifInfoHeight, -1, G::Never),
      Integer("WindowLeft", &TAppSettings::WindowLeft, 0, G::AtClose),
      Integer("WindowTop", &TAppSettings::WindowTop, 0, G::AtClose),
      Integer("WindowWidth", &TAppSettings::WindowWidth, 0, G::AtClose),
      Integer("WindowHeight", &TAppSettings::WindowHeight, 0, G::AtClose),
      Bool("WindowMaximized", &TAppSettings::WindowMaximized, true, G::AtClose),
      Bool("WindowFullScreen", &TAppSettings::WindowFullScreen, false, G::AtClose),
      LastPicturesSetting("LastPictures", G::AtClose),
      Text("RatingServiceUrl", &TAppSettings::RatingServiceUrl, Empty, G::Never, true),
      Text("TokenPassPhrase", &TAppSettings::TokenPassPhrase, DefaultTokenPassPhrase, G::Never),
      Text("GoogleMapsUrl", &TAppSettings::GoogleMapsUrl, GoogleMaps, G::Never, true),
      Text("BingMapsUrl", &TAppSettings::BingMapsUrl, BingMaps, G::Never, true),
      Text("OpenStreetMapUrl", &TAppSettings::OpenStreetMapUrl, OpenStreetMap, G::Never, true),
      Text("DuckDuckGoUrl", &TAppSettings::DuckDuckGoUrl, DuckDuckGo, G::Never, true),
      Text("DropboxWebUrl", &TAppSettings::DropboxWebUrl, DropboxWeb, G::Never, true),
      Text("DropboxApiUrl", &TAppSettings::DropboxApiUrl, DropboxApi, G::Never, true),
      Text("DropboxContentUrl", &TAppSettings::DropboxContentUrl, DropboxContent, G::Never, true),
      Text("DropboxAppKey", &TAppSettings::DropboxAppKey, Empty, G::Never, true),
      Text("DropboxAppSecret", &TAppSettings::DropboxAppSecret, Empty, G::Never, true),
      Text("TwitterUrl", &TAppSettings::TwitterUrl, Twitter, G::Never, true),
      Text("FacebookUrl", &TAppSettings::FacebookUrl, Facebook, G::Never, true),
      Text("LinkedInUrl", &TAppSettings::LinkedInUrl, LinkedIn, G::Never, true),
      Text("UpdateUrl", &TAppSettings::UpdateUrl, Empty, G::Never, true),
      Text("UpdateInfoUrl", &TAppSettings::UpdateInfoUrl, Empty, G::Never, true),
      Text("UpdateDownloadUrl", &TAppSettings::UpdateDownloadUrl, Empty, G::Never, true),
      Text("StatsServiceUrl", &TAppSettings::StatsServiceUrl, Empty, G::Never, true),
      Text("StatsSalt", &TAppSettings::StatsSalt, DefaultStatsSalt, G::Never),
  };
  return table;
}

// The settings key every table value lives under, taken as Latin-1.
QString Key() { return QString::fromLatin1(VelkoraKey); }

}  // namespace

TAppSettings::TAppSettings() {
  // Runs every Reset, so each table member, LastPictures included, starts at its table default.
  for (const TSetting& setting : Table()) setting.Reset(*this);
}

TAppSettings TAppSettings::Read(const TSettingsStore& store) {
  TAppSettings s;
  const QString key = Key();
  // Every entry reads, whatever its group; a missing value takes its default inside each Read.
  for (const TSetting& setting : Table()) setting.Read(s, store, key);
  const QString shortcuts = ShortcutsKey();
  // Shortcuts are read by value name from their own sub-key, in the order ValueNames gives.
  for (const QString& name : store.ValueNames(shortcuts)) {
    const std::optional<TSettingsValue> value = store.ReadValue(shortcuts, name);
    // A value that is missing or not text is logged and skipped, leaving that command's default
    // keys.
    if (value && value->Type() == TSettingsType::String)
      s.Shortcuts << qMakePair(name, std::get<QString>(value->Data));
    else
      DebugLog(QStringLiteral("Shortcuts: %1 is not a text; its default keys stay").arg(name));
  }
  return s;
}

QString ShortcutsKey() { return Key() + QStringLiteral("\\Shortcuts"); }

QList<TSettingsWrite> TAppSettings::Writes(TSettingsGroup group) const {
  TWriteList out;
  const QString key = Key();
  for (const TSetting& setting : Table())
    if (setting.Group == group && group != TSettingsGroup::Never) setting.Write(*this, out, key);
  return out;
}

bool TAppSettings::Write(TSettingsStore& store, TSettingsGroup group) const {
  const TWriteList writes = Writes(group);
  // An empty group succeeds without touching the store; otherwise the whole group goes in one
  // WriteBatch, whose result is returned.
  return writes.isEmpty() || store.WriteBatch(writes);
}

QStringList TAppSettings::Names(TSettingsGroup group) {
  QStringList names;
  // Unlike Writes, this lists the Never group too when asked.
  for (const TSetting& setting : Table())
    if (setting.Group == group) names << QString::fromLatin1(setting.Name);
  return names;
}

QStringList TAppSettings::RemovedAtClose() {
  return {QStringLiteral("ExifInfoWidth"), QStringLiteral("ExifInfoHeight")};
}

QString TAppSettings::LastPictureOf(const QString& folder) const {
  // "/a/b/" and "/a/b" are one folder.
  const QString key = QDir::cleanPath(folder);
  // Returns the first match; reads and KeepLastPicture keep one entry per cleaned folder, so it is
  // the only one.
  for (const auto& [f, picture] : LastPictures)
    if (f == key) return picture;
  return {};
}

void TAppSettings::KeepLastPicture(const QString& folder, const QString& picture) {
  // An empty folder or picture changes nothing, just as the read drops such entries.
  if (folder.isEmpty() || picture.isEmpty()) return;
  const QString key = QDir::cleanPath(folder);
  // Removing the folder's old entry before prepending keeps one entry per folder; with 50 entries
  // and a new folder the list reaches 51, and its oldest, last entry goes.
  LastPictures.removeIf([&](const QPair<QString, QString>& entry) { return entry.first == key; });
  LastPictures.prepend({key, picture});
  while (LastPictures.size() > kLastPicturesKept) LastPictures.removeLast();
}

namespace {
// Value names of the update record, under the caller's key rather than the settings key.
const QString kLastCheck = QStringLiteral("NetUpdate_LastCheck");
const QString kLastVersion = QStringLiteral("NetUpdate_LastVersion");
}  // namespace

TUpdateCheckRecord TUpdateCheckRecord::Read(const TSettingsStore& store, const QString& key) {
  TUpdateCheckRecord record;
  // Present tells a recorded check from none; when it is absent, LastCheck stays 0 and LastVersion
  // stays empty.
  record.Present = store.ValueExists(key, kLastCheck);
  if (!record.Present) return record;
  // An 8-byte little-endian double; anything else reads as a check long ago.
  const QByteArray raw = store.ReadBinary(key, kLastCheck);
  // A value of any other length, or a NaN or infinite one, leaves LastCheck at 0.
  if (raw.size() == int(sizeof(double))) {
    double days = 0;
    std::memcpy(&days, raw.constData(), sizeof days);
    if (std::isfinite(days)) record.LastCheck = days;
  }
  record.LastVersion = store.ReadString(key, kLastVersion);
  return record;
}

bool TUpdateCheckRecord::Write(TSettingsStore& store, const QString& key, double lastCheck,
                               const QString& version) {
  // The double's bytes are stored as they lie in memory; the assert ties that to the little-endian
  // layout Read copies back.
  static_assert(std::endian::native == std::endian::little);
  const QByteArray raw(reinterpret_cast<const char*>(&lastCheck), sizeof lastCheck);
  // Both values go in one WriteValues call, so a check is recorded together with its version.
  return store.WriteValues(key, {{kLastCheck, MakeSettingsValue(raw)},
                                 {kLastVersion, MakeSettingsValue(version)}});
}
QString DefaultStatsSalt() { return QStringLiteral("Vk7-tessix.Ev3nts_20"); }

void DeleteTempFiles(const QStringList& paths) {
  for (const QString& path : paths) {
    const QFileInfo info(path);
    // A link, whatever it points to, is removed with unlink on its encoded name, so its target is
    // left in place.
    if (info.isSymLink()) {
      ::unlink(QFile::encodeName(path).constData());
    } else {
      QFile::remove(path);  // fails on a real folder, which is left alone
    }
  }
}
