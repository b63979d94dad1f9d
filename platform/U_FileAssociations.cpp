#include "platform/U_FileAssociations.h"

#include "platform/U_ExtensionTable.h"
#include "platform/U_SafeFile.h"
#include "platform/U_SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <optional>

namespace {

const QString kBackupName = QStringLiteral("velkora_backup");
const QByteArray kDefaultsGroup = QByteArrayLiteral("Default Applications");

QString BackupKey(const QString& extension) {
  return QStringLiteral("Software\\Classes\\.") + extension;
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback under
// the home folder.
QString BaseFolder(const char* variable, const QString& fallback) {
  const QString value = qEnvironmentVariable(variable);
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return QDir::homePath() + QLatin1Char('/') + fallback;
}

// The folders desktop entries are looked up in, the one that wins first: $XDG_DATA_HOME,
// then each of $XDG_DATA_DIRS. Relative entries are ignored, as the base directory rules
// ask.
QStringList DataFolders() {
  QStringList folders{BaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share"))};
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share/:/usr/share/");
  for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(dir)) folders << QDir::cleanPath(dir);
  return folders;
}

// The file the desktop takes for a desktop id: the first applications folder holding it.
QString FindApplication(const QString& desktopId) {
  for (const QString& folder : DataFolders()) {
    const QString path = folder + QLatin1String("/applications/") + desktopId;
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

// Undoes the escapes of a desktop entry's string values.
QString UnescapeDesktopString(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != QLatin1Char('\\') || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i].unicode()) {
      case 's': out += QLatin1Char(' '); break;
      case 'n': out += QLatin1Char('\n'); break;
      case 't': out += QLatin1Char('\t'); break;
      case 'r': out += QLatin1Char('\r'); break;
      default: out += text[i];
    }
  }
  return out;
}

// The keys of a desktop entry's [Desktop Entry] group (no locale variants), unescaped.
QHash<QString, QString> ReadDesktopEntry(const QString& path) {
  QHash<QString, QString> keys;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return keys;
  bool inGroup = false;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.startsWith('[')) {
      inGroup = line == "[Desktop Entry]";
    } else if (inGroup && !line.startsWith('#')) {
      const qsizetype eq = line.indexOf('=');
      if (eq <= 0) continue;
      const QString key = QString::fromUtf8(line.left(eq).trimmed());
      if (!keys.contains(key)) keys.insert(key, UnescapeDesktopString(QString::fromUtf8(line.mid(eq + 1).trimmed())));
    }
  }
  return keys;
}

// The program of an Exec= value: its first argument, unquoted as the desktop entry rules
// quote it.
QString ExecProgram(const QString& exec) {
  QString program;
  qsizetype i = 0;
  while (i < exec.size() && exec[i].isSpace()) ++i;
  if (i < exec.size() && exec[i] == QLatin1Char('"')) {
    for (++i; i < exec.size() && exec[i] != QLatin1Char('"'); ++i) {
      if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) ++i;
      program += exec[i];
    }
  } else {
    for (; i < exec.size() && !exec[i].isSpace(); ++i) program += exec[i];
  }
  return program;
}

// The first desktop id of a mimeapps.list value ("a.desktop;b.desktop;"): the default.
QString FirstDesktopId(const QString& value) {
  const QStringList ids = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (const QString& id : ids)
    if (!id.trimmed().isEmpty()) return id.trimmed();
  return {};
}

// Either of our entries: the format's generated one or the installed launcher.
bool IsOurId(const QString& id, const TFileFormat& format) {
  return id.compare(format.DesktopId(), Qt::CaseInsensitive) == 0 ||
         id.compare(kLauncherDesktopId, Qt::CaseInsensitive) == 0;
}

bool IsOurs(const QString& value, const TFileFormat& format) {
  return IsOurId(FirstDesktopId(value), format);
}

// The escapes of a desktop entry's string values.
QString EscapeDesktopString(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '\\': out += QLatin1String("\\\\"); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\t': out += QLatin1String("\\t"); break;
      case '\r': out += QLatin1String("\\r"); break;
      default: out += c;
    }
  }
  if (out.startsWith(QLatin1Char(' '))) out.replace(0, 1, QLatin1String("\\s"));
  return out;
}

// The previous defaults of one extension, "<mime type>=<value>" a line.
using TBackups = QList<QPair<QString, QString>>;

TBackups ParseBackups(const QString& text) {
  TBackups backups;
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    backups.append({line.left(eq), line.mid(eq + 1)});
  }
  return backups;
}

std::optional<QString> TakeBackup(TBackups& backups, const QString& mime) {
  for (qsizetype i = 0; i < backups.size(); ++i) {
    if (backups[i].first == mime) {
      const QString value = backups[i].second;
      backups.removeAt(i);
      return value;
    }
  }
  return std::nullopt;
}

void PutBackup(TBackups& backups, const QString& mime, const QString& value) {
  TakeBackup(backups, mime);
  backups.append({mime, value});
}

TBackups ReadBackups(const TSettingsStore& store, const QString& extension) {
  return ParseBackups(store.ReadString(BackupKey(extension), kBackupName));
}

bool WriteBackups(TSettingsStore& store, const QString& extension, const TBackups& backups) {
  if (backups.isEmpty()) {
    return !store.ValueExists(BackupKey(extension), kBackupName) ||
           store.DeleteValue(BackupKey(extension), kBackupName);
  }
  QStringList lines;
  for (const auto& [mime, value] : backups) lines << mime + QLatin1Char('=') + value;
  return store.WriteString(BackupKey(extension), kBackupName, lines.join(QLatin1Char('\n')));
}

// mimeapps.list, edited line by line so that everything we do not set stays byte for byte.
class TMimeAppsList {
public:
  // False when the file is there but cannot be read; a missing file is an empty list.
  bool Load(const QString& path, QString* error) {
    fPath = path;
    fLines.clear();
    fFinalNewline = false;
    QFile file(path);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
      *error = path + QLatin1String(": ") + file.errorString();
      return false;
    }
    QByteArray content = file.readAll();
    if (content.isEmpty()) return true;
    fFinalNewline = content.endsWith('\n');
    if (fFinalNewline) content.chop(1);
    fLines = content.split('\n');
    return true;
  }

  bool Save(QString* error) const {
    if (!QDir().mkpath(QFileInfo(fPath).absolutePath())) {
      *error = QFileInfo(fPath).absolutePath() + QLatin1String(": cannot create the folder");
      return false;
    }
    QByteArray content = fLines.join('\n');
    if (fFinalNewline) content += '\n';
    QString why;
    if (ReplaceFileContent(fPath, content, &why)) return true;
    *error = fPath + QLatin1String(": ") + why;
    return false;
  }

  // The value set for the MIME type in [Default Applications], trimmed; empty when none.
  QString Default(const QString& mime) const {
    const QList<qsizetype> lines = KeyLines(mime);
    return lines.isEmpty() ? QString() : QString::fromUtf8(ValueOf(fLines[lines.first()]));
  }

  void SetDefault(const QString& mime, const QString& value) {
    const QByteArray line = mime.toUtf8() + '=' + value.toUtf8();
    const QList<qsizetype> lines = KeyLines(mime);
    if (!lines.isEmpty()) {
      // In place, keeping a carriage return the line ended with; a repeated key goes.
      QByteArray& old = fLines[lines.first()];
      old = old.endsWith('\r') ? line + '\r' : line;
      for (qsizetype i = lines.size() - 1; i > 0; --i) fLines.removeAt(lines[i]);
      return;
    }
    qsizetype header = -1;
    for (qsizetype i = 0; i < fLines.size() && header < 0; ++i)
      if (GroupOf(fLines[i]) == kDefaultsGroup) header = i;
    if (header < 0) {
      if (!fLines.isEmpty() && !fLines.last().trimmed().isEmpty()) fLines.append(QByteArray());
      fLines.append('[' + kDefaultsGroup + ']');
      fLines.append(line);
    } else {
      // After the group's last entry, so that comments and blank lines before the next
      // group stay where they are.
      qsizetype at = header + 1;
      for (qsizetype i = header + 1; i < fLines.size() && !GroupOf(fLines[i]); ++i)
        if (IsEntry(fLines[i])) at = i + 1;
      fLines.insert(at, line);
    }
    fFinalNewline = true;
  }

  // Whether any value of [Default Applications] lists the desktop id, first or later.
  bool NamesAsDefault(const QString& desktopId) const {
    bool inDefaults = false;
    for (const QByteArray& line : fLines) {
      if (const auto group = GroupOf(line)) {
        inDefaults = *group == kDefaultsGroup;
      } else if (inDefaults && IsEntry(line)) {
        for (const QString& id : QString::fromUtf8(ValueOf(line)).split(QLatin1Char(';')))
          if (id.trimmed().compare(desktopId, Qt::CaseInsensitive) == 0) return true;
      }
    }
    return false;
  }

  void RemoveDefault(const QString& mime) {
    const QList<qsizetype> lines = KeyLines(mime);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) fLines.removeAt(lines[i]);
  }

private:
  // The group a header line opens ("" for an empty name), or none for other lines.
  static std::optional<QByteArray> GroupOf(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (!t.startsWith('[')) return std::nullopt;
    const qsizetype close = t.indexOf(']');
    return close < 0 ? t.mid(1) : t.mid(1, close - 1);
  }
  static bool IsEntry(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    return !t.isEmpty() && !t.startsWith('#') && t.contains('=');
  }
  static QByteArray KeyOf(const QByteArray& line) { return line.left(line.indexOf('=')).trimmed(); }
  static QByteArray ValueOf(const QByteArray& line) { return line.mid(line.indexOf('=') + 1).trimmed(); }

  // The entries for the MIME type in every [Default Applications] group, in file order.
  QList<qsizetype> KeyLines(const QString& mime) const {
    const QByteArray key = mime.toUtf8();
    QList<qsizetype> found;
    bool inDefaults = false;
    for (qsizetype i = 0; i < fLines.size(); ++i) {
      if (const auto group = GroupOf(fLines[i])) {
        inDefaults = *group == kDefaultsGroup;
      } else if (inDefaults && IsEntry(fLines[i]) && KeyOf(fLines[i]) == key) {
        found.append(i);
      }
    }
    return found;
  }

  QString fPath;
  QList<QByteArray> fLines;
  bool fFinalNewline = false;
};

}  // namespace

const QString kLauncherDesktopId = QStringLiteral("com.zemaworks.Velkora.desktop");

QString TFileFormat::Identifier() const {
  return QStringLiteral("Velkora.") + Extensions.value(0);
}

QString TFileFormat::DesktopId() const { return Identifier() + QLatin1String(".desktop"); }

QString TFileFormat::FirstColumn() const { return Extensions.value(0).toUpper(); }

QString TFileFormat::SecondColumn() const {
  return QStringLiteral("%1 (%2)").arg(Description,
                                       QLatin1String("*.") + Extensions.join(QLatin1String("; *.")));
}

namespace {

// Who makes the cameras of the RAW types that the named rows leave out; a type missing
// here is still listed, as a camera RAW image.
QString RawMaker(const QString& extension) {
  static const QHash<QString, QString> makers{
      {"erf", "Epson"},    {"3pr", "Hasselblad"}, {"fff", "Hasselblad"}, {"dcr", "Kodak"},
      {"kdc", "Kodak"},    {"rwl", "Leica"},      {"mef", "Mamiya"},     {"nrw", "Nikon"},
      {"rw2", "Panasonic"}, {"x3f", "Sigma"},     {"srw", "Samsung"},    {"cs1", "Sinar"},
      {"arw", "Sony"},     {"sr2", "Sony"},       {"srf", "Sony"}};
  const QString maker = makers.value(extension);
  return maker.isEmpty() ? QStringLiteral("Camera Raw Image") : maker + QLatin1String(" Raw Image");
}

}  // namespace

const QList<TFileFormat>& FileFormats() {
  static const QList<TFileFormat> formats = [] {
    const char* const table[][2] = {
        {"jpg;jpeg;jfif", "JPEG Image"},
        {"png", "Portable Network Graphics"},
        {"bmp", "Bitmap Image"},
        {"gif", "GIF Image"},
        {"cr2;cr3;crw", "Canon Raw Image"},
        {"nef", "Nikon Raw Image"},
        {"dng", "Digital Negative Picture"},
        {"mrw", "Minolta Raw Image"},
        {"orf", "Olympus Raw Image"},
        {"pef", "Pentax Raw Image"},
        {"psd", "Photoshop Image"},
        {"raf", "Fuji Raw Image"},
        {"tif;tiff", "TIFF Image"},
        {"webp", "WebP Image"},
    };
    QList<TFileFormat> list;
    QStringList named;
    for (const auto& [extensions, description] : table) {
      list.append({QString::fromLatin1(extensions).split(QLatin1Char(';')), QString::fromLatin1(description)});
      named += list.last().Extensions;
    }
    // Every other RAW type the viewer opens, one row per maker in the order of the
    // extension table, the rows by their first column: the list cannot miss a type again.
    QList<TFileFormat> more;
    for (const QString& dotted : RawExtensionTable()) {
      const QString extension = dotted.mid(1);
      if (named.contains(extension)) continue;
      const QString description = RawMaker(extension);
      // One maker's types share a row; a type of no known maker has its own.
      auto same = std::find_if(more.begin(), more.end(),
                               [&](const TFileFormat& f) { return f.Description == description; });
      if (same == more.end() || description == QLatin1String("Camera Raw Image"))
        more.append({{extension}, description});
      else
        same->Extensions << extension;
    }
    std::sort(more.begin(), more.end(),
              [](const TFileFormat& a, const TFileFormat& b) { return a.Extensions[0] < b.Extensions[0]; });
    return list + more;
  }();
  return formats;
}

bool CanAssociate(const TFileFormat& format) {
  return std::any_of(format.Extensions.begin(), format.Extensions.end(),
                     [](const QString& extension) { return !MimeTypesOfExtension(extension).isEmpty(); });
}

QStringList MimeTypesOfExtension(const QString& extension) {
  static const QMimeDatabase database;
  QStringList names;
  for (const QMimeType& type : database.mimeTypesForFileName(QLatin1String("x.") + extension))
    if (!type.isDefault() && !names.contains(type.name())) names << type.name();
  return names;
}

QString DesktopExecLine(const QString& program) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`()");
  bool quote = program.isEmpty();
  for (const QChar c : program) quote = quote || reserved.contains(c);
  QString argument;
  if (quote) {
    argument = QLatin1Char('"');
    for (const QChar c : program) {
      if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
          c == QLatin1Char('\\'))
        argument += QLatin1Char('\\');
      argument += c;
    }
    argument += QLatin1Char('"');
  } else {
    argument = program;
  }
  // A literal percent sign would start a field code.
  argument.replace(QLatin1Char('%'), QLatin1String("%%"));
  return EscapeDesktopString(argument) + QLatin1String(" %f");
}

TFileAssociations::TFileAssociations(TSettingsStore& store, const QString& programPath)
    : fStore(store), fProgram(programPath) {}

QString TFileAssociations::ApplicationsFolder() const {
  return BaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QLatin1String("/applications");
}

QString TFileAssociations::MimeAppsFile() const {
  return BaseFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1String("/mimeapps.list");
}

QString TFileAssociations::DesktopEntryPath(const TFileFormat& format) const {
  return ApplicationsFolder() + QLatin1Char('/') + format.DesktopId();
}

bool TFileAssociations::Fail(const QString& why) {
  fLastError = why;
  return false;
}

QString TFileAssociations::InstalledLauncher() const {
  const QString path = FindApplication(kLauncherDesktopId);
  if (path.isEmpty()) return {};
  // The first one found hides any other, even when it is hidden itself.
  const QHash<QString, QString> keys = ReadDesktopEntry(path);
  if (keys.value(QStringLiteral("Hidden")) == QLatin1String("true")) return {};
  const QString tryExec = keys.value(QStringLiteral("TryExec"));
  if (!tryExec.isEmpty() && QStandardPaths::findExecutable(tryExec).isEmpty()) return {};
  const QString program = ExecProgram(keys.value(QStringLiteral("Exec")));
  if (program.isEmpty() || QStandardPaths::findExecutable(program).isEmpty()) return {};
  return path;
}

QString TFileAssociations::DefaultEntryId(const TFileFormat& format) const {
  return InstalledLauncher().isEmpty() ? format.DesktopId() : kLauncherDesktopId;
}

bool TFileAssociations::IsAssociated(const TFileFormat& format) const {
  TMimeAppsList list;
  QString error;
  if (!list.Load(MimeAppsFile(), &error)) return false;
  bool any = false;
  for (const QString& extension : format.Extensions) {
    for (const QString& mime : MimeTypesOfExtension(extension)) {
      const QString id = FirstDesktopId(list.Default(mime));
      // A default naming an entry that is gone (a generated one deleted, the package
      // removed) opens nothing.
      if (!IsOurId(id, format) || FindApplication(id).isEmpty()) return false;
      any = true;
    }
  }
  return any;
}

bool TFileAssociations::WriteDesktopEntry(const TFileFormat& format) {
  QStringList mimes;
  for (const QString& extension : format.Extensions)
    for (const QString& mime : MimeTypesOfExtension(extension))
      if (!mimes.contains(mime)) mimes << mime;

  // "Open With" lists entries by Name: the program's, not the file type's.
  QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Velkora\n");
  text += QLatin1String("Comment=") + EscapeDesktopString(format.Description) + QLatin1Char('\n');
  text += QLatin1String("Exec=") + DesktopExecLine(fProgram) + QLatin1Char('\n');
  text += QLatin1String("Icon=velkora\n");
  if (!mimes.isEmpty()) text += QLatin1String("MimeType=") + mimes.join(QLatin1Char(';')) + QLatin1String(";\n");
  text += QLatin1String("NoDisplay=true\nTerminal=false\n");
  const QByteArray content = text.toUtf8();

  const QString path = DesktopEntryPath(format);
  QFile current(path);
  if (current.open(QIODevice::ReadOnly) && current.readAll() == content) return true;
  current.close();
  if (!QDir().mkpath(ApplicationsFolder()))
    return Fail(ApplicationsFolder() + QLatin1String(": cannot create the folder"));
  QString why;
  if (!ReplaceFileContent(path, content, &why)) return Fail(path + QLatin1String(": ") + why);
  fEntriesChanged = true;
  return true;
}

bool TFileAssociations::RemoveUnusedDesktopEntry(const TFileFormat& format) {
  const QString path = DesktopEntryPath(format);
  if (!QFileInfo::exists(path)) return true;
  TMimeAppsList list;
  QString error;
  if (!list.Load(MimeAppsFile(), &error)) return Fail(error);
  // Still the default of a type we could not hand back: it must go on opening it.
  if (list.NamesAsDefault(format.DesktopId())) return true;
  QFile entry(path);
  if (!entry.remove()) return Fail(path + QLatin1String(": ") + entry.errorString());
  fEntriesChanged = true;
  return true;
}

bool TFileAssociations::AssociateExtension(const TFileFormat& format, const QString& extension,
                                           const QString& entryId) {
  const QStringList mimes = MimeTypesOfExtension(extension);
  if (mimes.isEmpty()) return true;
  TMimeAppsList list;
  QString error;
  if (!list.Load(MimeAppsFile(), &error)) return Fail(error);

  const TBackups before = ReadBackups(fStore, extension);
  TBackups backups = before;
  bool edited = false;
  for (const QString& mime : mimes) {
    const QString current = list.Default(mime);
    if (IsOurs(current, format)) {
      // Already ours: the backup taken when we took the type stays; only the entry
      // named may change, between the launcher and the generated one.
      if (FirstDesktopId(current) == entryId) continue;
    } else if (current.isEmpty()) {
      TakeBackup(backups, mime);
    } else {
      PutBackup(backups, mime, current);
    }
    list.SetDefault(mime, entryId + QLatin1Char(';'));
    edited = true;
  }
  if (!edited) return true;
  // The previous owners are safe before the types change hands.
  if (backups != before && !WriteBackups(fStore, extension, backups))
    return Fail(fStore.FilePath() + QLatin1String(": cannot keep the previous default of .") + extension);
  if (!list.Save(&error)) {
    if (backups != before) WriteBackups(fStore, extension, before);
    return Fail(error);
  }
  return true;
}

bool TFileAssociations::ReleaseExtension(const TFileFormat& format, const QString& extension) {
  const QStringList mimes = MimeTypesOfExtension(extension);
  if (mimes.isEmpty()) return true;
  TMimeAppsList list;
  QString error;
  if (!list.Load(MimeAppsFile(), &error)) return Fail(error);

  // This extension's backups first: another extension of the format with the same MIME
  // type may hold the previous owner when this one's association failed.
  QStringList owners{extension};
  for (const QString& other : format.Extensions)
    if (other != extension) owners << other;
  QList<TBackups> backups;
  for (const QString& owner : owners) backups << ReadBackups(fStore, owner);
  const QList<TBackups> before = backups;

  bool edited = false;
  for (const QString& mime : mimes) {
    if (!IsOurs(list.Default(mime), format)) continue;
    std::optional<QString> previous;
    for (TBackups& ownerBackups : backups) {
      const auto value = TakeBackup(ownerBackups, mime);
      if (!previous) previous = value;
    }
    if (previous && !FirstDesktopId(*previous).isEmpty())
      list.SetDefault(mime, *previous);
    else
      list.RemoveDefault(mime);
    edited = true;
  }
  if (!edited) return true;
  if (!list.Save(&error)) return Fail(error);
  bool ok = true;
  for (qsizetype i = 0; i < owners.size(); ++i)
    if (backups[i] != before[i] && !WriteBackups(fStore, owners[i], backups[i]))
      ok = Fail(fStore.FilePath() + QLatin1String(": cannot drop the previous default of .") + owners[i]);
  return ok;
}

bool TFileAssociations::Associate(const TFileFormat& format) {
  fLastError.clear();
  // A type the desktop's MIME database does not know cannot be pointed anywhere; an entry
  // for it would only add a "Velkora" that opens nothing.
  if (!CanAssociate(format)) return true;
  const bool viaLauncher = !InstalledLauncher().isEmpty();
  if (!viaLauncher && !WriteDesktopEntry(format)) return false;
  const QString entryId = viaLauncher ? kLauncherDesktopId : format.DesktopId();
  bool ok = true;
  for (const QString& extension : format.Extensions)
    ok = AssociateExtension(format, extension, entryId) && ok;
  // A generated entry from a run without the launcher would offer a second "Velkora".
  // Failing to remove it takes nothing from the association just made.
  if (viaLauncher) {
    const QString error = fLastError;
    RemoveUnusedDesktopEntry(format);
    fLastError = error;
  }
  return ok;
}

bool TFileAssociations::Release(const TFileFormat& format) {
  fLastError.clear();
  bool ok = true;
  for (const QString& extension : format.Extensions)
    ok = ReleaseExtension(format, extension) && ok;
  // Left behind, the entry would still claim the types through its MimeType=.
  return RemoveUnusedDesktopEntry(format) && ok;
}

void TFileAssociations::RegisterFileFormats(bool all, const QList<bool>& checked) {
  fEntriesChanged = false;
  const QList<TFileFormat>& formats = FileFormats();
  for (qsizetype i = 0; i < formats.size(); ++i) {
    if (all || checked.value(i, false))
      Associate(formats[i]);
    else
      Release(formats[i]);
  }
  if (fEntriesChanged) RefreshDesktopDatabase();
}

void TFileAssociations::RefreshDesktopDatabase() const {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  const QString folder = ApplicationsFolder();
  if (tool.isEmpty() || !QFileInfo(folder).isDir()) return;
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(tool, {folder});
  if (!process.waitForStarted(3000)) return;
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(1000);
    return;
  }
  // Once the last entry offering a type is gone, the tool leaves a cache that lists
  // nothing; it goes too, so that handing every type back leaves no file of ours.
  QFile cache(folder + QLatin1String("/mimeinfo.cache"));
  if (!cache.open(QIODevice::ReadOnly)) return;
  for (const QByteArray& line : cache.readAll().split('\n')) {
    const QByteArray text = line.trimmed();
    if (!text.isEmpty() && text != "[MIME Cache]") return;
  }
  cache.close();
  cache.remove();
}
