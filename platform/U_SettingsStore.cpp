/*
 * Keeps settings in one text file of sections such as [Software\Velkora] holding lines such as
 * "Width"=dword:00000400, with backslash-separated key paths and value names matched
 * case-insensitively but kept in the case they were created with. Reads parse the whole file into
 * a tree of keys and reuse it while the file's stamp and this process's write counter stay the
 * same. Every change is a locked read-modify-write: Modify takes a lock on a side file, rereads
 * and parses the file, applies one change function, then rewrites the whole file through
 * ReplaceFileContent and refreshes the cache.
 */
#include "platform/U_SettingsStore.h"

#include "platform/U_FileDescriptor.h"
#include "platform/U_SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace VelkoraSettingsFile {

// One key. Its values are written back in the vector's order, so a new value goes last.
struct TKeyNode {
  QString Path;  // with the case it was created with
  std::vector<std::pair<QString, TSettingsValue>> Values;  // in order of creation
};
// Case-folded key path -> key.
using TKeyTree = std::map<QString, TKeyNode>;

// What identifies one version of the file on disk; a failed stat leaves the default stamp, so two
// looks at a missing file compare equal.
struct TFileStamp {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified{};
  timespec Changed{};

  // Nanoseconds count too, since writes can land within the same second.
  bool operator==(const TFileStamp& o) const {
    return Exists == o.Exists && Device == o.Device && Inode == o.Inode && Size == o.Size &&
           Modified.tv_sec == o.Modified.tv_sec && Modified.tv_nsec == o.Modified.tv_nsec &&
           Changed.tv_sec == o.Changed.tv_sec && Changed.tv_nsec == o.Changed.tv_nsec;
  }
};

}  // namespace VelkoraSettingsFile

using namespace VelkoraSettingsFile;

// The tree last read or written, the stamp of the file it came from and the write counter at that
// time, all guarded by Lock. Tree points to const, so a reader keeps using its tree after a writer
// replaces it.
struct TSettingsCache {
  std::mutex Lock;
  std::shared_ptr<const TKeyTree> Tree;
  TFileStamp Stamp;
  uint64_t Generation = 0;
};

namespace {

// File time stamps tick only every few milliseconds and a freed inode number may come
// back at once, so two quick writes of equal size could look alike to a cache. Every write
// made by this process bumps this counter, which makes such a pair tell apart at least
// within the process.
std::atomic<uint64_t> gWriteGeneration{1};

// The leading ';' makes Parse skip this line when the file is read back.
constexpr const char* kFileHeader =
    "; Velkora settings. The program rewrites this whole file on every change.\n";

// Keys and value names are compared in this folded form only; the tree's map is keyed by it.
QString Fold(const QString& s) { return s.toCaseFolded(); }

// The parts of a key path; nothing when it names no key or holds a character that a
// section line of the file could not carry.
std::optional<QStringList> SplitKey(const QString& key) {
  // Empty parts vanish, so "Software\\Velkora\" and "\Software\Velkora" both give ["Software",
  // "Velkora"].
  const QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return std::nullopt;
  // A control character, newline among them, would split the section line or be trimmed away when
  // the file is read back.
  for (const QString& part : parts)
    for (const QChar c : part)
      if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
  return parts;
}

// Creates every ancestor as its own entry, so each parent key exists even without values. Each
// level is built on the parent's stored case: with "Software" already present, parts ["SOFTWARE",
// "New"] find "software", take "Software", and create "Software\New".
TKeyNode& EnsureKey(TKeyTree& tree, const QStringList& parts) {
  TKeyNode* node = nullptr;
  QString path;
  for (const QString& part : parts) {
    path = node ? node->Path + u'\\' + part : part;
    auto [it, inserted] = tree.try_emplace(Fold(path));
    if (inserted) it->second.Path = path;
    node = &it->second;
    path = node->Path;
  }
  // parts must not be empty; callers pass SplitKey's result, which never is.
  return *node;
}

// The key is normalised like a written one, so "a\\b\" finds "a\b"; a key SplitKey rejects finds
// nothing.
const TKeyNode* FindKey(const TKeyTree& tree, const QString& key) {
  const auto parts = SplitKey(key);
  if (!parts) return nullptr;
  const auto it = tree.find(Fold(parts->join(u'\\')));
  return it == tree.end() ? nullptr : &it->second;
}

// A linear scan by folded name; end() when no value has that name.
auto FindValue(std::vector<std::pair<QString, TSettingsValue>>& values, const QString& name) {
  const QString folded = Fold(name);
  return std::find_if(values.begin(), values.end(),
                      [&](const auto& v) { return Fold(v.first) == folded; });
}

// A new name is appended, keeping the order of creation in the file.
void SetValue(TKeyNode& node, const QString& name, const TSettingsValue& value) {
  const auto it = FindValue(node.Values, name);
  if (it != node.Values.end())
    it->second = value;  // the name keeps the case it was created with
  else
    node.Values.emplace_back(name, value);
}

// The argument's type picks the alternative of Data that is set, so an int32_t becomes a dword and
// an int64_t a qword.
template <class T>
TSettingsValue MakeValue(const T& data) {
  TSettingsValue v;
  v.Data.emplace<T>(data);
  return v;
}

// ---- Text form -------------------------------------------------------------------------

QByteArray Quote(const QString& s) {
  // Backslash, quote, CR, LF and tab get letter escapes; other control bytes become \x with two
  // lowercase digits (byte 0x1b gives \x1b). Bytes of 0x80 and up pass unchanged, so UTF-8 text
  // stays readable; ParseQuoted undoes every escape.
  const QByteArray utf8 = s.toUtf8();
  QByteArray out;
  out.reserve(utf8.size() + 2);
  out += '"';
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
        else
          out += ch;
    }
  }
  out += '"';
  return out;
}

// Integers are written as unsigned hexadecimal of fixed width: int32 -1 gives dword:ffffffff,
// which the parser turns back into -1. Binary {0x01, 0xab} gives hex:01,ab, and an empty array
// gives hex: with nothing after it.
QByteArray FormatValue(const TSettingsValue& value) {
  switch (value.Type()) {
    case TSettingsType::String:
      return Quote(std::get<QString>(value.Data));
    case TSettingsType::Integer:
      return "dword:" + QByteArray::number(static_cast<uint32_t>(std::get<int32_t>(value.Data)), 16)
                            .rightJustified(8, '0');
    case TSettingsType::Int64:
      return "qword:" +
             QByteArray::number(static_cast<qulonglong>(std::get<int64_t>(value.Data)), 16)
                 .rightJustified(16, '0');
    case TSettingsType::Binary:
      return "hex:" + std::get<QByteArray>(value.Data).toHex(',');
  }
  // Reached only for a type outside the four cases; the line then has nothing after '=' and Parse
  // drops it.
  return {};
}

// Sections come in folded-path order, not creation order; a key precedes its own subkeys because a
// prefix sorts first. A key without values still gets its section, so empty keys survive a
// rewrite.
QByteArray Serialize(const TKeyTree& tree) {
  QByteArray out = kFileHeader;
  for (const auto& [folded, node] : tree) {
    out += "\n[" + node.Path.toUtf8() + "]\n";
    for (const auto& [name, value] : node.Values) {
      // An empty name is written as @, which ParseValueLine reads back as the empty name.
      out += name.isEmpty() ? QByteArray("@") : Quote(name);
      out += '=';
      out += FormatValue(value);
      out += '\n';
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// maxDigits bounds the shift: 16 digits fill exactly 64 bits, so no digit is lost. Empty text, a
// 0x prefix or any other character fails.
std::optional<uint64_t> ParseHex(QByteArrayView text, qsizetype maxDigits) {
  if (text.isEmpty() || text.size() > maxDigits) return std::nullopt;
  uint64_t v = 0;
  for (const char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return v;
}

// Each comma-separated piece is trimmed and must hold one or two hex digits: "1, ab" gives {0x01,
// 0xab}, while "01," fails as a whole on its empty last piece. Empty text is an empty array.
std::optional<QByteArray> ParseBytes(QByteArrayView text) {
  QByteArray out;
  if (text.isEmpty()) return out;
  for (const QByteArrayView piece : QByteArray(text.data(), text.size()).split(',')) {
    const auto b = ParseHex(piece.trimmed(), 2);
    if (!b) return std::nullopt;
    out += static_cast<char>(*b);
  }
  return out;
}

// A quoted string starting at pos; pos ends after the closing quote.
std::optional<QString> ParseQuoted(QByteArrayView line, qsizetype& pos) {
  // Fails unless pos is at an opening quote; on success pos is past the closing quote.
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
  QByteArray bytes;
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      ++pos;
      return QString::fromUtf8(bytes);
    }
    if (c != '\\') {
      bytes += c;
      continue;
    }
    // A backslash ending the line has nothing to escape.
    if (++pos >= line.size()) return std::nullopt;
    switch (line[pos]) {
      case '\\': bytes += '\\'; break;
      case '"': bytes += '"'; break;
      case 'r': bytes += '\r'; break;
      case 'n': bytes += '\n'; break;
      case 't': bytes += '\t'; break;
      case 'x': {
        // The two digits and at least one more character, the closing quote, must follow the x.
        if (pos + 2 >= line.size()) return std::nullopt;
        const auto b = ParseHex(line.sliced(pos + 1, 2), 2);
        if (!b) return std::nullopt;
        bytes += static_cast<char>(*b);
        // pos stops on the second digit; the loop's step moves past it.
        pos += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;  // no closing quote
}

void SkipBlanks(QByteArrayView line, qsizetype& pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
}

// The name is quoted or @ for the empty name, blanks may surround '=', and the value is either a
// quoted string filling the rest of the line or type:data. Example: "Width"=dword:00000400 gives
// ("Width", Integer 1024).
std::optional<std::pair<QString, TSettingsValue>> ParseValueLine(QByteArrayView line) {
  qsizetype pos = 0;
  QString name;
  if (line.startsWith('@')) {
    pos = 1;
  } else {
    auto quoted = ParseQuoted(line, pos);
    if (!quoted) return std::nullopt;
    name = *quoted;
  }
  SkipBlanks(line, pos);
  if (pos >= line.size() || line[pos] != '=') return std::nullopt;
  ++pos;
  SkipBlanks(line, pos);
  const QByteArrayView rest = line.sliced(pos);

  if (rest.startsWith('"')) {
    qsizetype p = 0;
    auto text = ParseQuoted(rest, p);
    // Anything but blanks after the closing quote rejects the line.
    if (!text || !rest.sliced(p).trimmed().isEmpty()) return std::nullopt;
    return std::pair{name, MakeValue(*text)};
  }
  const qsizetype colon = rest.indexOf(':');
  if (colon < 0) return std::nullopt;
  // The type is lowercased, so DWORD: reads like dword:.
  const QByteArray type = rest.first(colon).trimmed().toByteArray().toLower();
  const QByteArrayView data = rest.sliced(colon + 1).trimmed();
  if (type == "dword") {
    // Up to 8 digits, read as unsigned and then taken as signed: ffffffff gives -1.
    if (auto v = ParseHex(data, 8))
      return std::pair{name, MakeValue(static_cast<int32_t>(static_cast<uint32_t>(*v)))};
  } else if (type == "qword") {
    if (auto v = ParseHex(data, 16)) return std::pair{name, MakeValue(static_cast<int64_t>(*v))};
  } else if (type == "hex") {
    if (auto v = ParseBytes(data)) return std::pair{name, MakeValue(*v)};
  }
  // An unknown type or data that does not parse drops the line.
  return std::nullopt;
}

// Lenient on purpose: a hand-edited or damaged file still yields every line that makes
// sense, and reading settings must never stop the program.
TKeyTree Parse(const QByteArray& text) {
  TKeyTree tree;
  TKeyNode* current = nullptr;  // values before the first section, or after a bad one, are dropped
  // Trimming each line also removes a trailing CR, so files with CRLF line ends read the same.
  for (const QByteArrayView raw : text.split('\n')) {
    const QByteArrayView line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
    if (line.startsWith('[')) {
      current = nullptr;
      // "[]" and a line with no closing bracket are skipped, leaving current null so their values
      // are dropped.
      if (!line.endsWith(']') || line.size() < 3) continue;
      if (const auto parts = SplitKey(QString::fromUtf8(line.sliced(1, line.size() - 2))))
        current = &EnsureKey(tree, *parts);
      continue;
    }
    if (!current) continue;
    // A name repeated later overwrites the earlier value but keeps its first place; lines that do
    // not parse are skipped.
    if (auto value = ParseValueLine(line)) SetValue(*current, value->first, value->second);
  }
  return tree;
}

// ---- File access -----------------------------------------------------------------------

TFileStamp StampOf(const struct stat& st) {
  TFileStamp s;
  s.Exists = true;
  s.Device = st.st_dev;
  s.Inode = st.st_ino;
  s.Size = st.st_size;
  s.Modified = st.st_mtim;
  s.Changed = st.st_ctim;
  return s;
}

// stat follows a symbolic link; any failure gives the default stamp with Exists false.
TFileStamp StampOfPath(const QByteArray& path) {
  struct stat st {};
  if (::stat(path.constData(), &st) != 0) return {};
  return StampOf(st);
}

// Appends to out until end of file; an interrupted read is retried, any other error fails.
bool ReadAll(int fd, QByteArray& out) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer, n);
  }
}

enum class TReadResult { Missing, Read, Failed };

// Reads the file through one descriptor, so that the stamp belongs to the bytes read.
TReadResult ReadFile(const QByteArray& path, QByteArray& content, TFileStamp& stamp) {
  TFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
  // Only a missing file counts as Missing; any other failure to open, such as denied access, is
  // Failed.
  if (fd.Get() < 0) return errno == ENOENT ? TReadResult::Missing : TReadResult::Failed;
  struct stat st {};
  // A directory or other non-regular file is Failed, not read.
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return TReadResult::Failed;
  stamp = StampOf(st);
  return ReadAll(fd.Get(), content) ? TReadResult::Read : TReadResult::Failed;
}

// The counter is loaded before the stat: if this process writes after that point, Modify stores a
// newer generation, the comparison fails and the file is read again instead of trusting a stamp
// taken before the write.
std::shared_ptr<const TKeyTree> CachedTree(const QString& path, TSettingsCache& cache) {
  const uint64_t generation = gWriteGeneration.load();
  const QByteArray native = QFile::encodeName(path);
  const TFileStamp now = StampOfPath(native);
  std::lock_guard guard(cache.Lock);
  if (cache.Tree && cache.Generation == generation && cache.Stamp == now) return cache.Tree;

  QByteArray content;
  TFileStamp stamp;
  const TReadResult result = ReadFile(native, content, stamp);
  // Missing and Failed both cache an empty tree. After Missing the stored stamp is the default
  // one, equal to a later stamp of the still-missing file, so the cache holds; once the file
  // appears the stamps differ and it is read.
  auto tree = std::make_shared<const TKeyTree>(result == TReadResult::Read ? Parse(content)
                                                                            : TKeyTree());
  cache.Tree = tree;
  cache.Stamp = stamp;
  cache.Generation = generation;
  return tree;
}

// Applies one change under the lock, to the file as it is now, and replaces the file.
// change() returns false when it left the tree as it was; nothing is written then.
bool Modify(const QString& path, TSettingsCache& cache,
            const std::function<bool(TKeyTree&)>& change) {
  const QFileInfo info(path);
  const QByteArray native = QFile::encodeName(info.absoluteFilePath());
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  // MakePrivateFolders runs before anything else; when it returns false the change ends unwritten.
  if (!MakePrivateFolders(folder)) return false;

  // Other processes of the program (and other store objects in this one) write the same
  // file; the lock keeps one from losing the changes of another.
  TFd lock(::open((native + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // The lock file sits beside the settings file and is never removed; flock is retried only when a
  // signal interrupts it.
  if (lock.Get() < 0) return false;
  while (::flock(lock.Get(), LOCK_EX) != 0)
    if (errno != EINTR) return false;

  QByteArray content;
  TFileStamp stamp;
  // Read again under the lock rather than taken from the cache, so changes another process made
  // since are kept.
  const TReadResult result = ReadFile(native, content, stamp);
  // A file that exists but cannot be read is not rewritten: its contents would be lost.
  if (result == TReadResult::Failed) return false;
  TKeyTree tree = result == TReadResult::Read ? Parse(content) : TKeyTree();
  // An unchanged tree still counts as success; neither the file nor the cache is touched.
  if (!change(tree)) return true;

  // The settings file always gets mode 0600, whatever its permissions were.
  if (!ReplaceFileContent(info.absoluteFilePath(), Serialize(tree), nullptr, 0600)) return false;

  const uint64_t generation = ++gWriteGeneration;
  std::lock_guard guard(cache.Lock);
  cache.Tree = std::make_shared<const TKeyTree>(std::move(tree));
  // Stamped while the file lock is still held, so no writer that takes the lock can have changed
  // the file since the rename; the next CachedTree then reuses this tree.
  cache.Stamp = StampOfPath(native);
  cache.Generation = generation;
  return true;
}

}  // namespace

QString ServiceKey(const QString& serviceName) {
  return QString::fromLatin1(VelkoraKey) + QStringLiteral("\\Services\\") + serviceName;
}

TSettingsStore::TSettingsStore() : TSettingsStore(DefaultPath()) {}

// Each store has its own cache; stores on the same path still see each other's writes through the
// stamp check.
TSettingsStore::TSettingsStore(const QString& filePath)
    : fPath(filePath), fCache(std::make_shared<TSettingsCache>()) {}

// An empty standard location falls back to .config in the home folder.
QString TSettingsStore::DefaultPath() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/Zemaworks/Velkora.conf");
}

// Each write method is one locked rewrite of the whole file.
bool TSettingsStore::WriteString(const QString& key, const QString& name, const QString& value) {
  return WriteValues(key, {{name, MakeValue(value)}});
}

bool TSettingsStore::WriteInteger(const QString& key, const QString& name, int32_t value) {
  return WriteValues(key, {{name, MakeValue(value)}});
}

// Stored as dword 1 or 0; ReadBool takes any nonzero integer as true.
bool TSettingsStore::WriteBool(const QString& key, const QString& name, bool value) {
  return WriteInteger(key, name, value ? 1 : 0);
}

bool TSettingsStore::WriteInt64(const QString& key, const QString& name, int64_t value) {
  return WriteValues(key, {{name, MakeValue(value)}});
}

bool TSettingsStore::WriteBinary(const QString& key, const QString& name, const QByteArray& value) {
  return WriteValues(key, {{name, MakeValue(value)}});
}

// All values go into one rewrite; a name given twice ends with its last value. A key SplitKey
// rejects fails before the file is touched.
bool TSettingsStore::WriteValues(const QString& key,
                                 const QList<QPair<QString, TSettingsValue>>& values) {
  const auto parts = SplitKey(key);
  if (!parts) return false;
  return Modify(fPath, *fCache, [&](TKeyTree& tree) {
    TKeyNode& node = EnsureKey(tree, *parts);
    for (const auto& [name, value] : values) SetValue(node, name, value);
    return true;
  });
}

// Every key is checked first, so one bad key writes nothing; the rest go into a single rewrite.
bool TSettingsStore::WriteBatch(const QList<TSettingsWrite>& writes) {
  QList<QStringList> keys;
  for (const TSettingsWrite& w : writes) {
    const auto parts = SplitKey(w.Key);
    if (!parts) return false;
    keys << *parts;
  }
  return Modify(fPath, *fCache, [&](TKeyTree& tree) {
    for (qsizetype i = 0; i < writes.size(); ++i) SetValue(EnsureKey(tree, keys[i]), writes[i].Name, writes[i].Value);
    return true;
  });
}

// A missing key or value leaves the tree unchanged, so the call returns true without writing.
bool TSettingsStore::DeleteValue(const QString& key, const QString& name) {
  const auto parts = SplitKey(key);
  if (!parts) return false;
  return Modify(fPath, *fCache, [&](TKeyTree& tree) {
    const auto node = tree.find(Fold(parts->join(u'\\')));
    if (node == tree.end()) return false;
    auto& values = node->second.Values;
    const auto it = FindValue(values, name);
    if (it == values.end()) return false;
    values.erase(it);
    return true;
  });
}

// True without writing when none of the names exists.
bool TSettingsStore::DeleteValues(const QString& key, const QStringList& names) {
  const auto parts = SplitKey(key);
  if (!parts) return false;
  return Modify(fPath, *fCache, [&](TKeyTree& tree) {
    const auto node = tree.find(Fold(parts->join(u'\\')));
    if (node == tree.end()) return false;
    auto& values = node->second.Values;
    bool changed = false;
    for (const QString& name : names) {
      const auto it = FindValue(values, name);
      if (it == values.end()) continue;
      values.erase(it);
      changed = true;
    }
    return changed;
  });
}

// Removes the key and every key below it by folded prefix: "a\b" takes "a\b\c" too but not "a\bc".
// Its parents stay.
bool TSettingsStore::DeleteKey(const QString& key) {
  const auto parts = SplitKey(key);
  if (!parts) return false;
  const QString folded = Fold(parts->join(u'\\'));
  const QString below = folded + u'\\';
  return Modify(fPath, *fCache, [&](TKeyTree& tree) {
    return std::erase_if(tree, [&](const auto& entry) {
             return entry.first == folded || entry.first.startsWith(below);
           }) > 0;
  });
}

// An existing key means no write, and the result is still true.
bool TSettingsStore::CreateKey(const QString& key) {
  const auto parts = SplitKey(key);
  if (!parts) return false;
  return Modify(fPath, *fCache, [&](TKeyTree& tree) {
    const size_t before = tree.size();
    EnsureKey(tree, *parts);
    return tree.size() != before;
  });
}

bool TSettingsStore::KeyExists(const QString& key) const {
  return FindKey(*CachedTree(fPath, *fCache), key) != nullptr;
}

bool TSettingsStore::ValueExists(const QString& key, const QString& name) const {
  return ReadValue(key, name).has_value();
}

// Direct children only: the folded path must start with the key's and contain no further
// backslash. Names come in the child's stored case, in folded-path order.
QStringList TSettingsStore::SubKeys(const QString& key) const {
  const auto tree = CachedTree(fPath, *fCache);
  const TKeyNode* node = FindKey(*tree, key);
  if (!node) return {};
  const QString below = Fold(node->Path) + u'\\';
  QStringList names;
  for (const auto& [folded, child] : *tree)
    if (folded.startsWith(below) && folded.indexOf(u'\\', below.size()) < 0)
      names << child.Path.mid(below.size());
  return names;
}

// Names in stored case and order of creation; an unknown key gives an empty list.
QStringList TSettingsStore::ValueNames(const QString& key) const {
  const auto tree = CachedTree(fPath, *fCache);
  const TKeyNode* node = FindKey(*tree, key);
  QStringList names;
  if (node)
    for (const auto& value : node->Values) names << value.first;
  return names;
}

// The value name is matched case-insensitively.
std::optional<TSettingsValue> TSettingsStore::ReadValue(const QString& key,
                                                        const QString& name) const {
  const auto tree = CachedTree(fPath, *fCache);
  const TKeyNode* node = FindKey(*tree, key);
  if (!node) return std::nullopt;
  const QString folded = Fold(name);
  for (const auto& [valueName, value] : node->Values)
    if (Fold(valueName) == folded) return value;
  return std::nullopt;
}

// Only a String value counts; other types give def without conversion.
QString TSettingsStore::ReadString(const QString& key, const QString& name,
                                   const QString& def) const {
  const auto v = ReadValue(key, name);
  return v && v->Type() == TSettingsType::String ? std::get<QString>(v->Data) : def;
}

// Converts what fits: a qword within int32 range, 4 or 8 bytes read little-endian (00 04 00 00
// gives 1024), or a decimal string such as " 42 ". A qword of 0x100000000 or text like "abc" gives
// def.
int32_t TSettingsStore::ReadInteger(const QString& key, const QString& name, int32_t def) const {
  const auto v = ReadValue(key, name);
  if (!v) return def;
  const auto fits = [](int64_t i) {
    return i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max();
  };
  switch (v->Type()) {
    case TSettingsType::Integer:
      return std::get<int32_t>(v->Data);
    case TSettingsType::Int64: {
      const int64_t i = std::get<int64_t>(v->Data);
      return fits(i) ? static_cast<int32_t>(i) : def;
    }
    case TSettingsType::Binary: {
      const QByteArray& b = std::get<QByteArray>(v->Data);
      if (b.size() == 4) return qFromLittleEndian<qint32>(b.constData());
      if (b.size() == 8) {
        const int64_t i = qFromLittleEndian<qint64>(b.constData());
        return fits(i) ? static_cast<int32_t>(i) : def;
      }
      return def;
    }
    case TSettingsType::String: {
      bool ok = false;
      const int i = std::get<QString>(v->Data).trimmed().toInt(&ok, 10);
      return ok ? i : def;
    }
  }
  return def;
}

// A missing or unconvertible value gives def; "2" reads as true.
bool TSettingsStore::ReadBool(const QString& key, const QString& name, bool def) const {
  return ReadInteger(key, name, def ? 1 : 0) != 0;
}

// Only a Binary value counts; a dword is not turned into bytes here.
QByteArray TSettingsStore::ReadBinary(const QString& key, const QString& name,
                                      const QByteArray& def) const {
  const auto v = ReadValue(key, name);
  return v && v->Type() == TSettingsType::Binary ? std::get<QByteArray>(v->Data) : def;
}
