#include "platform/U_ThumbnailCache.h"

#include "U_Version.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QBuffer>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace {

const char* const kFolders[] = {"normal", "large", "x-large", "xx-large"};
const int kFolderPixels[] = {128, 256, 512, 1024};

}  // namespace

TThumbnailCache::TFileFacts TThumbnailCache::Facts(const QString& path) {
  TFileFacts f;
  struct stat st{};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return f;
  f.Exists = true;
  f.MTime = static_cast<qint64>(st.st_mtime);
  f.Size = static_cast<qint64>(st.st_size);
  return f;
}

namespace {

using TFileFacts = TThumbnailCache::TFileFacts;

QString AbsolutePath(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

// Creates the folder and its missing parents with mode 0700 (the standard asks for it).
bool MakePrivateDir(const QString& dir) {
  if (QFileInfo(dir).isDir()) return true;
  const QString parent = QFileInfo(dir).absolutePath();
  if (parent != dir && !MakePrivateDir(parent)) return false;
  return ::mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || QFileInfo(dir).isDir();
}

// True when the entry's keys describe the file as it is now.
bool KeysMatch(const QImage& entry, const QString& uri, const TFileFacts& facts) {
  if (entry.text(QStringLiteral("Thumb::URI")) != uri) return false;
  bool ok = false;
  const qint64 mtime = entry.text(QStringLiteral("Thumb::MTime")).toLongLong(&ok);
  if (!ok || mtime != facts.MTime) return false;
  const QString size = entry.text(QStringLiteral("Thumb::Size"));
  return size.isEmpty() || size.toLongLong() == facts.Size;
}

// Reads an entry; a PNG whose keys do not match is not decoded further than its header
// chunks when they come before the pixels, as they do in every writer we know.
bool ReadEntry(const QString& entryPath, const QString& uri, const TFileFacts& facts,
               QImage& image) {
  QImageReader reader(entryPath, "png");
  if (!reader.canRead()) return false;
  const QString headerUri = reader.text(QStringLiteral("Thumb::URI"));
  if (!headerUri.isEmpty() && headerUri != uri) return false;
  QImage entry;
  if (!reader.read(&entry) || !KeysMatch(entry, uri, facts)) return false;
  image = entry;
  return true;
}

// The standard's keys go into tEXt chunks, which every reader knows: Qt's own writer would
// put a long Thumb::URI into a compressed zTXt chunk, which GLib does not read, and GNOME
// would then take our entries for invalid ones.
using TThumbKeys = QList<QPair<QByteArray, QByteArray>>;

quint32 Crc32(const QByteArray& bytes) {
  static const auto table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  quint32 c = 0xFFFFFFFFu;
  for (const char b : bytes) c = table[(c ^ uchar(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

QByteArray BigEndian32(quint32 v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = char(v >> (24 - 8 * i));
  return b;
}

// The PNG with the keys as tEXt chunks right after its header chunk.
QByteArray WithTextChunks(const QByteArray& png, const TThumbKeys& keys) {
  constexpr qsizetype kAfterHeader = 8 + 4 + 4 + 13 + 4;  // signature and the IHDR chunk
  if (png.size() < kAfterHeader || png.mid(12, 4) != "IHDR") return png;
  QByteArray chunks;
  for (const auto& [key, value] : keys) {
    const QByteArray data = "tEXt" + key + '\0' + value;
    chunks += BigEndian32(quint32(data.size() - 4)) + data + BigEndian32(Crc32(data));
  }
  return png.left(kAfterHeader) + chunks + png.mid(kAfterHeader);
}

// A temporary file beside the target, renamed over it: an entry is replaced in one step,
// and an entry that is out of date is replaced, not kept.
bool WriteAtomically(const QString& target, const QImage& image, const TThumbKeys& keys) {
  if (!MakePrivateDir(QFileInfo(target).absolutePath())) return false;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.setQuality(50);  // a middle zlib level: thumbnails are written once, read often
  if (!writer.write(image)) return false;
  png = WithTextChunks(png, keys);
  QByteArray temp = QFile::encodeName(target) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  qsizetype written = 0;
  while (written < png.size()) {
    const ssize_t n = ::write(fd, png.constData() + written, size_t(png.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += n;
  }
  const bool ok = ::close(fd) == 0 && written == png.size() &&
                  ::rename(temp.constData(), QFile::encodeName(target).constData()) == 0;
  if (!ok) ::unlink(temp.constData());
  return ok;
}

QImage ScaledToFit(const QImage& image, int size) {
  if (image.width() <= size && image.height() <= size) return image;
  return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

TThumbnailCache::TThumbnailCache(QString root) : fRoot(std::move(root)) {
  if (fRoot.isEmpty()) {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
    fRoot = cache + QStringLiteral("/thumbnails");
  }
}

QString TThumbnailCache::FileUri(const QString& path) {
  // g_filename_to_uri leaves letters, digits and !$&'()*+,-./:=@_~ as they are and escapes
  // every other byte of the UTF-8 path as %XX with upper-case hex digits.
  static const char kKept[] = "!$&'()*+,-./:=@_~";
  const QByteArray bytes = AbsolutePath(path).toUtf8();
  QByteArray out("file://");
  out.reserve(out.size() + bytes.size() * 3);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || (c != 0 && c < 128 && std::strchr(kKept, c))) {
      out.append(ch);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out.append('%').append(kHex[c >> 4]).append(kHex[c & 15]);
    }
  }
  return QString::fromLatin1(out);
}

QString TThumbnailCache::FolderForSize(int size) {
  for (int i = 0; i < 3; ++i)
    if (size <= kFolderPixels[i]) return QString::fromLatin1(kFolders[i]);
  return QString::fromLatin1(kFolders[3]);
}

int TThumbnailCache::FolderPixels(const QString& folder) {
  for (int i = 0; i < 4; ++i)
    if (folder == QLatin1String(kFolders[i])) return kFolderPixels[i];
  return 0;
}

QString TThumbnailCache::EntryPath(const QString& path, int size) const {
  const QByteArray md5 =
      QCryptographicHash::hash(FileUri(path).toLatin1(), QCryptographicHash::Md5).toHex();
  return fRoot + QLatin1Char('/') + FolderForSize(size) + QLatin1Char('/') + QString::fromLatin1(md5) +
         QStringLiteral(".png");
}

void TThumbnailCache::Remove(const QString& path) const {
  for (int size : kFolderPixels) QFile::remove(EntryPath(path, size));
  QFile::remove(FailurePath(path));
}

QString TThumbnailCache::FailurePath(const QString& path) const {
  const QByteArray md5 =
      QCryptographicHash::hash(FileUri(path).toLatin1(), QCryptographicHash::Md5).toHex();
  return fRoot + QStringLiteral("/fail/velkora-") + QStringLiteral(VELKORA_FILE_VERSION) +
         QLatin1Char('/') + QString::fromLatin1(md5) + QStringLiteral(".png");
}

bool TThumbnailCache::Lookup(const QString& path, int size, QImage& thumbnail) const {
  // Most look-ups of a folder seen for the first time miss: a miss costs one stat, not an
  // image reader (the grid asks for every cell it shows).
  const QString entry = EntryPath(path, size);
  if (!QFileInfo::exists(entry)) return false;
  const TFileFacts facts = Facts(path);
  if (!facts.Exists) return false;
  return ReadEntry(entry, FileUri(path), facts, thumbnail);
}

bool TThumbnailCache::Store(const QString& path, int size, const QImage& thumbnail,
                            QSize originalSize) const {
  return Store(path, size, thumbnail, originalSize, Facts(path));
}

bool TThumbnailCache::Store(const QString& path, int size, const QImage& thumbnail, QSize originalSize,
                            const TFileFacts& facts) const {
  if (!facts.Exists || thumbnail.isNull()) return false;
  QImage entry = ScaledToFit(thumbnail, FolderPixels(FolderForSize(size)));
  // Opaque thumbnails are stored without alpha: smaller files, faster reads.
  if (!entry.hasAlphaChannel() && entry.format() != QImage::Format_RGB888)
    entry.convertTo(QImage::Format_RGB888);
  TThumbKeys keys{{"Thumb::URI", FileUri(path).toLatin1()},
                  {"Thumb::MTime", QByteArray::number(facts.MTime)},
                  {"Thumb::Size", QByteArray::number(facts.Size)}};
  const QString mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
  if (!mime.isEmpty() && mime != QLatin1String("application/octet-stream")) keys.append({"Thumb::Mimetype", mime.toLatin1()});
  if (originalSize.isValid() && !originalSize.isEmpty()) {
    keys.append({"Thumb::Image::Width", QByteArray::number(originalSize.width())});
    keys.append({"Thumb::Image::Height", QByteArray::number(originalSize.height())});
  }
  keys.append({"Software", QByteArray("Velkora ") + VELKORA_FILE_VERSION});
  return WriteAtomically(EntryPath(path, size), entry, keys);
}

bool TThumbnailCache::StoreFailure(const QString& path) const { return StoreFailure(path, Facts(path)); }

bool TThumbnailCache::StoreFailure(const QString& path, const TFileFacts& facts) const {
  if (!facts.Exists) return false;
  QImage entry(1, 1, QImage::Format_ARGB32);
  entry.fill(Qt::transparent);
  return WriteAtomically(FailurePath(path), entry,
                         {{"Thumb::URI", FileUri(path).toLatin1()},
                          {"Thumb::MTime", QByteArray::number(facts.MTime)},
                          {"Thumb::Size", QByteArray::number(facts.Size)},
                          {"Software", QByteArray("Velkora ") + VELKORA_FILE_VERSION}});
}

bool TThumbnailCache::HasValidFailure(const QString& path) const {
  const TFileFacts facts = Facts(path);
  QImage entry;
  return facts.Exists && ReadEntry(FailurePath(path), FileUri(path), facts, entry);
}

bool TThumbnailCache::Create(const QString& path, int size, QImage& thumbnail,
                             const TThumbnailCreator& creator) const {
  // The file's stamp is taken before the thumbnail is made: a file that changes meanwhile is
  // not stored under its new stamp with a picture of its old content.
  const TFileFacts before = Facts(path);
  if (!creator || !before.Exists) return false;
  const int pixels = FolderPixels(FolderForSize(size));
  QImage made;
  QSize original;
  bool ok = false;
  try {
    ok = creator(path, pixels, made, original) && !made.isNull();
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    StoreFailure(path, before);
    return false;
  }
  made = ScaledToFit(made, pixels);
  Store(path, size, made, original, before);
  QFile::remove(FailurePath(path));
  thumbnail = made;
  return true;
}

bool TThumbnailCache::GetThumbnail(const QString& path, int size, unsigned flags,
                                   QImage& thumbnail, const TThumbnailCreator& creator) const {
  if (flags & tfSlowReclaim) return Create(path, size, thumbnail, creator);
  if (Lookup(path, size, thumbnail)) return true;
  // A larger folder's entry serves a smaller request.
  const int wanted = FolderPixels(FolderForSize(size));
  for (int i = 0; i < 4; ++i) {
    if (kFolderPixels[i] <= wanted) continue;
    QImage larger;
    if (Lookup(path, kFolderPixels[i], larger)) {
      thumbnail = ScaledToFit(larger, wanted);
      return true;
    }
  }
  if (flags & (tfInCacheOnly | tfFastExtract)) return false;
  if (HasValidFailure(path)) return false;
  return Create(path, size, thumbnail, creator);
}

int TThumbnailCache::ThumbnailRequest(const QString& path, int size,
                                      const TThumbnailCreator& creator) const {
  QImage thumbnail;
  if (GetThumbnail(path, size, tfInCacheOnly, thumbnail)) return 1;
  return GetThumbnail(path, size, tfExtract, thumbnail, creator) ? 0 : 2;
}
