/*
 * Open reads the key file through ReadKey and, when allowed, writes a new random key through
 * CreateKey or ReplaceFileContent; the resulting object holds only the key bytes. Encipher and
 * Decipher both go through Gcm, with a fresh nonce from RandomBytes per value and the caller's
 * context as authenticated data. The stored form is the prefix followed by Base64 of nonce, cipher
 * text and tag, which Decipher splits again by the fixed sizes.
 */
#include "platform/U_UserKeyCipher.h"

#include "platform/U_Gcrypt.h"
#include "platform/U_FileDescriptor.h"
#include "platform/U_SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gcrypt.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sizes in bytes. A 5-byte plain value becomes 12 + 5 + 16 = 33 bytes, which Base64 turns into 44
// characters after the prefix.
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr char kPrefix[] = "aes256gcm:";

QString SystemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

void SetError(QString* error, const QString& text) {
  if (error) *error = text;
}

// Missing and WrongSize let Open create or replace the key; Refused ends Open at once, with the
// text already in error.
enum class TRead { Ok, Missing, WrongSize, Refused };

TRead ReadKey(const QByteArray& path, QByteArray& key, QString* error) {
  // O_NOFOLLOW makes a symbolic link at the key's name fail to open, so it is Refused rather than
  // followed.
  TFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno == ENOENT) return TRead::Missing;
    SetError(error, QStringLiteral("The key file cannot be read: %1").arg(SystemError(errno)));
    return TRead::Refused;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    SetError(error, QStringLiteral("The key file is not a file of this user's own"));
    return TRead::Refused;
  }
  // The check and the chmod use the same descriptor as the fstat, so the file whose owner was
  // checked is the one made private.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.Get(), 0600) != 0) {
    SetError(error, QStringLiteral("The key file cannot be made private: %1").arg(SystemError(errno)));
    return TRead::Refused;
  }
  // A file that shrinks between fstat and read gives a zero-byte read, which also counts as
  // WrongSize.
  if (st.st_size != kKeySize) return TRead::WrongSize;
  key.resize(kKeySize);
  qsizetype got = 0;
  while (got < kKeySize) {
    const ssize_t n = ::read(fd.Get(), key.data() + got, static_cast<size_t>(kKeySize - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return TRead::WrongSize;
    got += n;
  }
  return TRead::Ok;
}

QByteArray RandomBytes(int size) {
  InitGcrypt();
  QByteArray bytes(size, '\0');
  gcry_randomize(bytes.data(), static_cast<size_t>(size), GCRY_STRONG_RANDOM);
  return bytes;
}

// A new key under path, complete before it has the name. False when another start of the
// program was quicker: its key stands and is read instead.
bool CreateKey(const QByteArray& path, const QByteArray& key, QString* error) {
  QByteArray temp = path + ".XXXXXX";
  // mkostemp replaces the six X's with a unique suffix and creates that file exclusively.
  TFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
  if (fd.Get() < 0) {
    SetError(error, QStringLiteral("The key file cannot be written: %1").arg(SystemError(errno)));
    return false;
  }
  // The fsync comes before the rename, so the key's name is given only to content that reached the
  // disk.
  if (!WriteAll(fd.Get(), key) || ::fsync(fd.Get()) != 0) {
    SetError(error, QStringLiteral("The key file cannot be written: %1").arg(SystemError(errno)));
    ::unlink(temp.constData());
    return false;
  }
  // EEXIST leaves error unset on purpose: Open reads that as a lost race and reads the other key
  // in its next round.
  const int renamed = RenameNoReplace(temp, path);
  if (renamed != 0) {
    ::unlink(temp.constData());
    if (renamed != EEXIST)
      SetError(error, QStringLiteral("The key file cannot be written: %1").arg(SystemError(renamed)));
    return false;
  }
  // The path comes from absoluteFilePath in Open, so it holds a slash.
  const QByteArray folder = path.left(path.lastIndexOf('/'));
  TFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) ::fsync(dir.Get());  // the name, too, survives a crash
  return true;
}

// Works on data in place. A setup error or a failed tag check on decipher returns false, and the
// caller then discards data.
bool Gcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& context,
         QByteArray& data, QByteArray& tag, bool encipher) {
  InitGcrypt();
  gcry_cipher_hd_t h = nullptr;
  if (gcry_cipher_open(&h, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0) != 0) return false;
  auto* p = reinterpret_cast<unsigned char*>(data.data());
  const auto n = static_cast<size_t>(data.size());
  bool ok = gcry_cipher_setkey(h, key.constData(), static_cast<size_t>(key.size())) == 0 &&
            gcry_cipher_setiv(h, nonce.constData(), static_cast<size_t>(nonce.size())) == 0 &&
            gcry_cipher_authenticate(h, context.constData(), static_cast<size_t>(context.size())) == 0;
  if (ok && encipher) {
    tag.resize(kTagSize);
    ok = gcry_cipher_encrypt(h, p, n, nullptr, 0) == 0 &&
         gcry_cipher_gettag(h, tag.data(), static_cast<size_t>(kTagSize)) == 0;
  } else if (ok) {
    ok = gcry_cipher_decrypt(h, p, n, nullptr, 0) == 0 &&
         gcry_cipher_checktag(h, tag.constData(), static_cast<size_t>(tag.size())) == 0;
  }
  gcry_cipher_close(h);
  return ok;
}

}  // namespace

QString TUserKeyCipher::DefaultKeyFile() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
  return base + QStringLiteral("/Zemaworks/Velkora.key");
}

std::optional<TUserKeyCipher> TUserKeyCipher::Open(const QString& keyFile, bool create, QString* error) {
  if (error) error->clear();
  const QByteArray path = QFile::encodeName(QFileInfo(keyFile).absoluteFilePath());
  // Two rounds at most: a key that another start made between our look and our write is
  // read in the second.
  for (int round = 0; round < 2; ++round) {
    QByteArray key;
    const TRead read = ReadKey(path, key, error);
    if (read == TRead::Ok) return TUserKeyCipher(key);
    if (read == TRead::Refused) return std::nullopt;
    if (!create) {
      SetError(error, read == TRead::Missing ? QStringLiteral("There is no key file")
                                             : QStringLiteral("The key file is damaged"));
      return std::nullopt;
    }
    // The folder is needed by both CreateKey and ReplaceFileContent.
    if (!MakePrivateFolders(path.left(path.lastIndexOf('/')))) {
      SetError(error, QStringLiteral("The key's folder cannot be made: %1").arg(SystemError(errno)));
      return std::nullopt;
    }
    key = RandomBytes(kKeySize);
    // A wrong-size file already holds the name, so CreateKey's no-replace rename would fail; it is
    // overwritten instead.
    if (read == TRead::WrongSize) {
      if (!ReplaceFileContent(QFile::decodeName(path), key, error, 0600)) return std::nullopt;
      return TUserKeyCipher(key);
    }
    if (CreateKey(path, key, error)) return TUserKeyCipher(key);
    // An empty error means CreateKey lost the race, so the loop reads the winner's key.
    if (error && !error->isEmpty()) return std::nullopt;
  }
  // Reached when the second round also found no key, so creation lost the race twice.
  SetError(error, QStringLiteral("The key file cannot be read"));
  return std::nullopt;
}

bool TUserKeyCipher::IsEnciphered(const QString& stored) { return stored.startsWith(QLatin1String(kPrefix)); }

QString TUserKeyCipher::Encipher(const QString& plain, const QString& context) const {
  // A new nonce per call, so the same plain value enciphered twice gives two different stored
  // texts.
  const QByteArray nonce = RandomBytes(kNonceSize);
  QByteArray data = plain.toUtf8();
  QByteArray tag;
  if (!Gcm(fKey, nonce, context.toUtf8(), data, tag, true)) return {};
  return QLatin1String(kPrefix) + QString::fromLatin1((nonce + data + tag).toBase64());
}

std::optional<QString> TUserKeyCipher::Decipher(const QString& stored, const QString& context) const {
  if (!IsEnciphered(stored)) return std::nullopt;
  // sizeof kPrefix - 1 is the prefix's 10 characters without the NUL. Any invalid Base64 character
  // makes decoding fail, so it reads as nothing.
  const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(sizeof kPrefix - 1)).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const QByteArray& bytes = *decoded;
  // Fewer than 28 bytes cannot hold nonce and tag; exactly 28 bytes is an empty plain value.
  if (bytes.size() < kNonceSize + kTagSize) return std::nullopt;
  QByteArray data = bytes.mid(kNonceSize, bytes.size() - kNonceSize - kTagSize);
  QByteArray tag = bytes.right(kTagSize);
  if (!Gcm(fKey, bytes.left(kNonceSize), context.toUtf8(), data, tag, false)) return std::nullopt;
  return QString::fromUtf8(data);
}
