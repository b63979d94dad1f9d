#pragma once
// The per-user settings store: a tree of keys such as
// "Software\Zemaworks\Velkora\Services\Dropbox" holding typed values, as the Windows
// registry does. It lives in one file, $XDG_CONFIG_HOME/Zemaworks/Velkora.conf, mode 0600,
// rewritten atomically on every change so that a crash or a full disk never leaves half a
// file. Key paths and value names are compared without regard to case and keep the case
// they were created with.
//
// Reading never fails: a missing value, one of another type or an unreadable file gives
// the default.
//
// The file is text, laid out like a registry export:
//
//   ; Velkora settings ...
//
//   [Software\Zemaworks\Velkora]
//   "LastFolder"="/home/ann/Pictures"
//   "SortBy"=dword:00000001
//   "Big"=qword:000000012a05f200
//   "TokenTime"=hex:00,00,00,00,00,00,00,80,ff,3f
//
// Strings escape \\, \", \r, \n, \t and other control characters as \xHH; "@" names the
// unnamed value. Lines that cannot be understood are skipped when reading and dropped at
// the next write.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

enum class TSettingsType { String, Integer, Int64, Binary };

struct TSettingsValue {
  std::variant<QString, int32_t, int64_t, QByteArray> Data;
  TSettingsType Type() const { return static_cast<TSettingsType>(Data.index()); }
};

// The key under which every setting of the program lives, and its service sub-keys.
inline constexpr const char* VelkoraKey = "Software\\Zemaworks\\Velkora";
QString ServiceKey(const QString& serviceName);  // VelkoraKey + "\Services\" + name

struct TSettingsCache;

// One value to write: its key, its name and the value.
struct TSettingsWrite {
  QString Key;
  QString Name;
  TSettingsValue Value;
};

template <class T>
TSettingsValue MakeSettingsValue(T data) {
  TSettingsValue v;
  v.Data = std::move(data);
  return v;
}

class TSettingsStore {
public:
  // The store in the user's configuration folder (XDG_CONFIG_HOME), or in the file given.
  TSettingsStore();
  explicit TSettingsStore(const QString& filePath);

  static QString DefaultPath();
  QString FilePath() const { return fPath; }

  // Writes return false when the file could not be replaced; the old file then stands.
  bool WriteString(const QString& key, const QString& name, const QString& value);
  bool WriteInteger(const QString& key, const QString& name, int32_t value);
  bool WriteBool(const QString& key, const QString& name, bool value);  // 0 or 1
  bool WriteInt64(const QString& key, const QString& name, int64_t value);
  bool WriteBinary(const QString& key, const QString& name, const QByteArray& value);
  // Several values of one key in a single replacement of the file: all or none.
  bool WriteValues(const QString& key, const QList<QPair<QString, TSettingsValue>>& values);
  // Values of any keys in a single replacement of the file: all or none.
  bool WriteBatch(const QList<TSettingsWrite>& writes);
  bool DeleteValue(const QString& key, const QString& name);
  // Several values of one key in a single replacement of the file; missing ones are passed
  // over.
  bool DeleteValues(const QString& key, const QStringList& names);
  bool DeleteKey(const QString& key);  // with all its sub-keys
  bool CreateKey(const QString& key);

  bool KeyExists(const QString& key) const;
  bool ValueExists(const QString& key, const QString& name) const;
  QStringList SubKeys(const QString& key) const;
  QStringList ValueNames(const QString& key) const;
  std::optional<TSettingsValue> ReadValue(const QString& key, const QString& name) const;

  // The reading rules of the program's settings.
  QString ReadString(const QString& key, const QString& name, const QString& def = {}) const;
  // Also taken from a 64-bit value, a binary value of 4 or 8 bytes (little-endian) or a
  // decimal string, when the number fits in 32 bits.
  int32_t ReadInteger(const QString& key, const QString& name, int32_t def) const;
  bool ReadBool(const QString& key, const QString& name, bool def) const;  // non-zero
  QByteArray ReadBinary(const QString& key, const QString& name, const QByteArray& def = {}) const;

private:
  QString fPath;
  // Shared by copies of this object: they name the same file.
  std::shared_ptr<TSettingsCache> fCache;
};
