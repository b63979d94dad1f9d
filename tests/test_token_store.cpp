// The stored service tokens: the extended-float time, the Blowfish cipher of earlier
// versions (checked against libgcrypt and a published Blowfish vector), the user's own key
// and its cipher, and the token store on a real settings file: where no keyring runs, in a
// D-Bus session of the test's own with and without gnome-keyring, locked and hung, and
// under the main window.
#include "online/U_OAuth.h"
#include "online/U_TokenStore.h"
#include "session/U_TokenStoreKeeper.h"

#include "Common/U_AppSettings.h"
#include "Common/U_Desktop.h"  // the window test's fixture needs it first
#include "online/U_Dropbox.h"
#include "platform/U_CredentialCipher.h"
#include "platform/U_SecretStore.h"
#include "platform/U_SettingsStore.h"
#include "platform/U_TokenTime.h"
#include "platform/U_UserKeyCipher.h"
#include "session/U_Session.h"
#include "session/U_UploadSession.h"
#include "support/ImageFiles.h"
#include "support/MainWindowTest.h"
#include "support/PrivateKeyring.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <future>
#include <latch>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// ---- TokenTime ---------------------------------------------------------------------------

struct TEncoding {
  double Value;
  const char* Hex;  // the 10 bytes, in file order
};

// Each case is checked in both directions. The decoded double is compared bit for bit, so 0.0 and
// -0.0 are told apart. Input that is not exactly 10 bytes long must be refused, and the output
// must be left as it was.
TEST(TokenTime, KnownEncodingsBothWays) {
  const double inf = std::numeric_limits<double>::infinity();
  const TEncoding cases[] = {
      {1.0, "0000000000000080ff3f"},
      {0.0, "00000000000000000000"},
      {-0.0, "00000000000000000080"},
      {-2.5, "00000000000000a000c0"},
      {45000.75, "0000000000c0c8af0e40"},
      {0.1, "00d0ccccccccccccfb3f"},
      {inf, "0000000000000080ff7f"},
      {-inf, "0000000000000080ffff"},
      {std::numeric_limits<double>::max(), "00f8fffffffffffffe43"},
      {std::numeric_limits<double>::min(), "0000000000000080013c"},
      {std::numeric_limits<double>::denorm_min(), "0000000000000080cd3b"},
  };
  for (const TEncoding& c : cases) {
    SCOPED_TRACE(c.Hex);
    const QByteArray bytes = QByteArray::fromHex(c.Hex);
    EXPECT_EQ(EncodeExtended80(c.Value).toHex(), bytes.toHex());
    // 12345 is a sentinel. A decode that reported success without writing would leave it there,
    // and the bit comparison below would fail.
    double back = 12345;
    ASSERT_TRUE(DecodeExtended80(bytes, back));
    // Bit patterns rather than values are compared because -0.0 == 0.0 as doubles, so a lost sign
    // would pass a plain value check.
    EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(c.Value));
  }
  // NaN has no single expected byte pattern here, so the only check is that what comes back is
  // still some NaN.
  double nan = 0;
  ASSERT_TRUE(DecodeExtended80(EncodeExtended80(std::nan("")), nan));
  EXPECT_TRUE(std::isnan(nan));
  double untouched = 7;
  // Lengths 9 and 11 sit on either side of the required 10. Both must return false and leave
  // untouched at 7.
  EXPECT_FALSE(DecodeExtended80(QByteArray(9, '\0'), untouched));
  EXPECT_FALSE(DecodeExtended80(QByteArray(11, '\0'), untouched));
  EXPECT_EQ(untouched, 7);
}

// Mantissa is the whole 64-bit lower part, leading bit included, as the cases write it. Top is the
// 16-bit field whose 0x8000 bit is the sign, as the negative cases show.
struct TDecoding {
  const char* Label;
  uint64_t Mantissa;
  int Top;  // sign and exponent field
  double Expected;
};

// Worked case: with Top 0x3fff and mantissa 0x8000000000000400, a double keeps the upper 53 of the
// 64 mantissa bits. The 11 dropped bits are 0x400, exactly half of 0x800. The kept part is even,
// so the tie goes down to 1.0. With 0x401 the dropped bits are just over half, so the value rounds
// up to the next double.
TEST(TokenTime, DecodingRoundsToTheNearestDouble) {
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const TDecoding cases[] = {
      {"half an ulp above 1 ties to even, down", 0x8000000000000400, 0x3fff, 1.0},
      {"just above half an ulp rounds up", 0x8000000000000401, 0x3fff, std::nextafter(1.0, 2.0)},
      {"half an ulp above an odd mantissa ties up", 0x8000000000000c00, 0x3fff,
       1.0 + 2 * std::ldexp(1.0, -52)},
      {"rounding carries into the exponent", 0xfffffffffffffc00, 0x3fff, 2.0},
      {"too big for a double", 0x8000000000000000, 0x3fff + 1024, inf},
      {"rounds up to infinity", 0xfffffffffffffc00, 0x3fff + 1023, inf},
      {"negative, too big", 0x8000000000000000, 0x8000 | (0x3fff + 2000), -inf},
      {"subnormal double", 0x8000000000000000, 0x3fff - 1030, std::ldexp(1.0, -1030)},
      {"half the smallest subnormal ties to zero", 0x8000000000000000, 0x3fff - 1075, 0.0},
      {"above half the smallest subnormal", 0x8000000000000001, 0x3fff - 1075, tiny},
      {"three halves of the smallest subnormal tie to two", 0xc000000000000000, 0x3fff - 1074,
       2 * tiny},
      {"far below every double", 0xffffffffffffffff, 0x0001, 0.0},
      {"extended denormal", 0x0000000000000001, 0x0000, 0.0},
      {"unnormal is read by value", 0x4000000000000000, 0x3fff, 0.5},
      {"zero mantissa with an exponent", 0, 0x8000 | 0x3fff, -0.0},
  };
  for (const TDecoding& c : cases) {
    SCOPED_TRACE(c.Label);
    QByteArray bytes(10, '\0');
    // The mantissa goes little-endian into bytes 0 to 7, then the sign-and-exponent field into
    // bytes 8 and 9, the same order as the stored 10 bytes.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(c.Mantissa >> (8 * i));
    bytes[8] = static_cast<char>(c.Top & 0xff);
    bytes[9] = static_cast<char>(c.Top >> 8);
    // Same sentinel idea as above: a success that wrote nothing would not match any expected
    // pattern.
    double value = 12345;
    ASSERT_TRUE(DecodeExtended80(bytes, value));
    EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(c.Expected));
  }
}

// The x87 unit of the machine, where there is one, is an independent reference for both
// directions; elsewhere the round trip still has to hold.
constexpr bool kX87 = std::numeric_limits<long double>::digits == 64 &&
                      std::numeric_limits<long double>::max_exponent == 16384;

// The fixed seed makes every run draw the same values, so a failure can be repeated. Each double
// must survive the round trip bit for bit. Where the machine has an 80-bit long double, the
// encoding must also equal that type's own first 10 bytes.
TEST(TokenTime, ManyValuesAgreeWithTheMachinesExtendedFloat) {
  QRandomGenerator random(20240229);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns reach every exponent, subnormals and NaNs included.
    const double d = i % 2 ? std::bit_cast<double>(random.generate64())
                           : random.bounded(1.0) * 60000.0;  // dates near our time
    // Any double, NaN and subnormals included, must encode without error, so the decode that
    // follows always has bytes to read.
    const QByteArray bytes = EncodeExtended80(d);
    double back = 0;
    ASSERT_TRUE(DecodeExtended80(bytes, back));
    // A NaN's payload is not checked, only that it stays a NaN; the exact comparison is skipped
    // for it.
    if (std::isnan(d)) {
      EXPECT_TRUE(std::isnan(back));
      continue;
    }
    // Streaming d prints the failing value, since the loop index alone would not show which value
    // broke.
    ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(d)) << d;
    if constexpr (kX87) {
      // Every double fits exactly in the 64-bit mantissa and wider exponent, so this conversion is
      // exact. Its stored bytes are therefore the reference encoding.
      const long double wide = d;
      ASSERT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(&wide), 10)) << d;
    }
  }
  // This second loop goes the other way. Most random extended values lie between two doubles, so
  // it compares the decoder's rounding with the machine's own long double to double conversion.
  if constexpr (kX87) {
    // Extended values between doubles, also around the ends of the double range.
    for (int i = 0; i < 20000; ++i) {
      // Odd passes draw any field from 0 to 0x7ffe, never the all-ones 0x7fff. Even passes stay
      // within 1100 below and 1050 above 0x3fff, which spans the double range, its subnormals and
      // a margin on each side.
      const int field = i % 2 ? static_cast<int>(random.bounded(0x7fff))
                              : 0x3fff - 1100 + static_cast<int>(random.bounded(2150));
      uint64_t mantissa = random.generate64();
      // The leading bit is cleared for field 0 and set for every other field. Each pattern is then
      // a denormal or a normal extended number, never the unnormal form that the decoding test
      // reads on its own.
      mantissa = field == 0 ? mantissa & ~(uint64_t{1} << 63) : mantissa | (uint64_t{1} << 63);
      long double wide = 0;
      std::memcpy(&wide, &mantissa, 8);
      // Every third value is made negative.
      const uint16_t top = static_cast<uint16_t>(field | (i % 3 == 0 ? 0x8000 : 0));
      // The two top bytes go right after the 8 mantissa bytes, giving the same 10-byte layout the
      // decoder reads.
      std::memcpy(reinterpret_cast<char*>(&wide) + 8, &top, 2);
      double value = 0;
      ASSERT_TRUE(DecodeExtended80(QByteArray(reinterpret_cast<const char*>(&wide), 10), value));
      // The reference is the machine's own narrowing conversion. The message prints mantissa and
      // top in hex, so a failing case can be rebuilt as a TDecoding entry.
      ASSERT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(static_cast<double>(wide)))
          << std::hex << mantissa << " " << top;
    }
  }
}

// ---- Token cipher ------------------------------------------------------------------------

// Raw Blowfish ECB from libgcrypt, with the key given directly.
QByteArray GcryptBlowfish(const QByteArray& key, QByteArray data, bool encipher) {
  // The data is taken by value and enciphered in place, so the caller's array is unchanged.
  // Failures are reported through EXPECT and do not stop the function, so it still returns the
  // data. ECB works on whole 8-byte blocks, and every caller passes whole blocks.
  gcry_cipher_hd_t h = nullptr;
  EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0), 0u);
  EXPECT_EQ(gcry_cipher_setkey(h, key.constData(), static_cast<size_t>(key.size())), 0u);
  // Passing nullptr and 0 as the input buffer tells libgcrypt to transform the output buffer in
  // place.
  auto* p = reinterpret_cast<unsigned char*>(data.data());
  const auto n = static_cast<size_t>(data.size());
  EXPECT_EQ(encipher ? gcry_cipher_encrypt(h, p, n, nullptr, 0)
                     : gcry_cipher_decrypt(h, p, n, nullptr, 0),
            0u);
  gcry_cipher_close(h);
  return data;
}

// The key derivation done a second way: MD5 from libgcrypt over the UTF-16LE bytes.
QByteArray KeyOf(const QString& passPhrase) {
  // The UTF-16LE bytes are built by hand, low byte first, so host byte order plays no part. A
  // character outside the BMP arrives as two surrogate units and gives four bytes. The 16-byte MD5
  // digest is used directly as a 128-bit Blowfish key.
  QByteArray utf16le;
  for (const char16_t c : passPhrase.toStdU16String()) {
    utf16le += static_cast<char>(c & 0xff);
    utf16le += static_cast<char>(c >> 8);
  }
  QByteArray digest(16, '\0');
  gcry_md_hash_buffer(GCRY_MD_MD5, digest.data(), utf16le.constData(),
                      static_cast<size_t>(utf16le.size()));
  return digest;
}

TEST(CredentialCipher, BlowfishWithA128BitKeyIsTheStandardOne) {
  // Use of the library through our cipher makes sure it is initialised first.
  (void)TCredentialCipher(DefaultTokenPassPhrase()).EncipherBytes("x");
  // Schneier's variable-key vector for the 16-byte key.
  EXPECT_EQ(GcryptBlowfish(QByteArray::fromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F"),
                           QByteArray::fromHex("FEDCBA9876543210"), true)
                .toHex(),
            "93142887ee3be15c");
  EXPECT_EQ(GcryptBlowfish(QByteArray(8, '\0'), QByteArray(8, '\0'), true).toHex(),
            "4ef997456198dd78");
}

// The default pass phrase must be 11 printable ASCII characters. For n plain bytes, the cipher
// text is the next multiple of 8 above n, so there is always at least one padding byte: n=7 gives
// 8, n=8 gives 16, n=0 gives 8.
TEST(CredentialCipher, CipherTextLayoutForEveryRemainder) {
  const QString phrase = DefaultTokenPassPhrase();
  ASSERT_EQ(phrase.size(), 11);
  ASSERT_TRUE(QRegularExpression("^[\\x21-\\x7e]{11}$").match(phrase).hasMatch());
  const TCredentialCipher cipher(phrase);
  for (const int n : {0, 1, 7, 8, 9, 15, 16, 17, 200}) {
    SCOPED_TRACE(n);
    QByteArray plain(n, '\0');
    // Bytes from 0xa0 upward are never zero, so the zero fill after them cannot be mistaken for
    // plain text.
    for (int i = 0; i < n; ++i) plain[i] = static_cast<char>(0xa0 + i);
    const QByteArray encrypted = cipher.EncipherBytes(plain);
    ASSERT_EQ(encrypted.size(), 8 * (n / 8 + 1));

    // Deciphering with the independently derived key shows that the cipher's key is MD5 over the
    // pass phrase's UTF-16LE bytes.
    const QByteArray raw = GcryptBlowfish(KeyOf(phrase), encrypted, false);
    EXPECT_EQ(raw.left(n), plain);
    // Between the plain text and the last byte there are only zeros. Worked case n=9: 16 bytes
    // hold 9 plain bytes, 6 zeros, and a final byte of 9 % 8 = 1.
    EXPECT_EQ(raw.mid(n, raw.size() - n - 1), QByteArray(raw.size() - n - 1, '\0'));
    EXPECT_EQ(static_cast<int>(raw.back()), n % 8);

    QByteArray back;
    // The cipher's own DecipherBytes must undo the padding and give back exactly the n bytes.
    ASSERT_TRUE(cipher.DecipherBytes(encrypted, back));
    EXPECT_EQ(back, plain);
  }
}

// The fixture holds a cipher under the default pass phrase. Marker enciphers an empty token and
// deciphers it raw, leaving exactly what EncryptToken puts before a token's bytes. Stored
// enciphers arbitrary bytes with no marker, so cases can build stored values that skip or alter
// it.
class CredentialCipherTokens : public ::testing::Test {
protected:
  TCredentialCipher fCipher{DefaultTokenPassPhrase()};

  // The marker is whatever an empty token enciphers to.
  QByteArray Marker() const {
    QByteArray plain;
    // The stored token is Base64 text, so it is decoded to bytes before the raw decipher.
    EXPECT_TRUE(fCipher.DecipherBytes(QByteArray::fromBase64(fCipher.EncryptToken({}).toLatin1()),
                                      plain));
    return plain;
  }
  QString Stored(const QByteArray& plain) const {
    return QString::fromLatin1(fCipher.EncipherBytes(plain).toBase64());
  }
};

// The marker must be four ASCII letters. Each stored token must be standard Base64, decoding to
// the padded size of 4 marker bytes plus the token's UTF-8 bytes. Worked cases: 7 'a's give 11
// bytes, padded to 16. The 200-character token gives 204 bytes, and 8 * (204 / 8 + 1) = 208.
TEST_F(CredentialCipherTokens, TokensOfEveryLengthRoundTripAsStandardBase64) {
  const QByteArray marker = Marker();
  ASSERT_TRUE(QRegularExpression("^[A-Za-z]{4}$").match(QString::fromLatin1(marker)).hasMatch());
  QStringList tokens = {QString(), QString(7, u'a'), QString(8, u'b'), QString(9, u'c'),
                        QString::fromUtf8("jeton-été-日本-😀")};
  QString longToken;
  // Codes from '!' through 'z' are all one-byte ASCII, so the long token's UTF-8 length equals its
  // 200 characters.
  for (int i = 0; i < 200; ++i) longToken += QChar(u'!' + i % 90);
  tokens << longToken;
  const QRegularExpression base64("^[A-Za-z0-9+/]*={0,2}$");
  for (const QString& token : tokens) {
    SCOPED_TRACE(token.toStdString());
    const QString stored = fCipher.EncryptToken(token);
    EXPECT_TRUE(base64.match(stored).hasMatch());
    // The size uses the UTF-8 length, not the QString length, because the accented, Japanese and
    // emoji characters take several bytes each.
    const auto bytes = 4 + token.toUtf8().size();
    EXPECT_EQ(QByteArray::fromBase64(stored.toLatin1()).size(), 8 * (bytes / 8 + 1));
    EXPECT_EQ(fCipher.DecryptToken(stored), token);
  }
}

// Every case must read as an empty string from DecryptToken and as nothing from TryDecryptToken.
// Only TryDecryptToken can tell "unreadable" apart from a token that really is empty.
TEST_F(CredentialCipherTokens, AnythingWrongReadsAsAnEmptyToken) {
  QByteArray otherMarker = Marker();
  // A marker that differs only in the case of one letter must still be refused, so the marker
  // check is case-sensitive.
  otherMarker[0] = static_cast<char>(otherMarker[0] ^ 0x20);  // the letter's other case
  // This is a whole block whose last byte is 8, enciphered properly. Only the count check can
  // refuse it, since a valid count is n % 8 and therefore at most 7.
  QByteArray badCount(8, '\0');
  badCount[7] = 8;
  const QString good = fCipher.EncryptToken("secret");
  const struct {
    const char* Label;
    QString Stored;
  } cases[] = {
      {"empty", QString()},
      {"not Base64", "not base64!"},
      {"Base64 with a stray character", good.left(4) + "*" + good.mid(4)},
      {"not a whole block", QString::fromLatin1(QByteArray("seven b").toBase64())},
      {"count byte above 7", QString::fromLatin1(GcryptBlowfish(KeyOf(DefaultTokenPassPhrase()),
                                                                badCount, true)
                                                     .toBase64())},
      {"no marker", Stored("secret")},
      {"another marker", Stored(otherMarker + "secret")},
      {"plain text of a token", "sl.ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"another pass phrase", TCredentialCipher("Other phrase").EncryptToken("secret")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(fCipher.DecryptToken(c.Stored), QString());
    // TryDecryptToken's result converts to false for each of these, meaning nothing readable was
    // found.
    EXPECT_FALSE(fCipher.TryDecryptToken(c.Stored));
  }
  EXPECT_EQ(fCipher.DecryptToken(good), "secret");
  // The marker alone is an empty token, which is not the same as nothing readable.
  EXPECT_EQ(fCipher.TryDecryptToken(fCipher.EncryptToken({})), QString());
  QByteArray plain = "unchanged";
  // Twelve bytes are not a whole number of blocks, and empty input has no count byte. Both must
  // fail and leave plain unchanged, so a caller can rely on its old value after a failure.
  EXPECT_FALSE(fCipher.DecipherBytes(QByteArray(12, 'x'), plain));
  EXPECT_FALSE(fCipher.DecipherBytes(QByteArray(), plain));
  EXPECT_EQ(plain, "unchanged");
}


// ---- The user's own key --------------------------------------------------------------------

int ModeOf(const QString& path) {
  // lstat rather than stat, so a symbolic link reports its own mode and not its target's. The mask
  // keeps the permission bits plus setuid, setgid and sticky. A path that does not exist gives -1.
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Each test gets a fresh temporary folder. The key file sits two folders below one that does not
// exist yet, so Open must create the whole path.
class UserKey : public ::testing::Test {
protected:
  QTemporaryDir fDir;
  QString KeyFile() const { return fDir.path() + "/data/Zemaworks/Velkora.key"; }
  QString Folder() const { return QFileInfo(KeyFile()).path(); }
};

// With creation off, a missing key file is a failure, and nothing gets made. With creation on,
// Open makes a 32-byte key readable only by the user, in a folder that only the user can enter.
TEST_F(UserKey, MadeOnceWhenNeededAndReadableByTheUserAlone) {
  QString error;
  EXPECT_FALSE(TUserKeyCipher::Open(KeyFile(), false, &error));
  EXPECT_FALSE(QFile::exists(KeyFile()));

  // The error string is filled on failure and printed, so a failed creation shows its reason.
  const auto made = TUserKeyCipher::Open(KeyFile(), true, &error);
  ASSERT_TRUE(made) << error.toStdString();
  EXPECT_EQ(ModeOf(KeyFile()), 0600);
  EXPECT_EQ(ModeOf(Folder()), 0700);
  EXPECT_EQ(QFileInfo(KeyFile()).size(), 32);
  // The listing includes hidden files, so a hidden temporary file left by the write would also
  // show.
  EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"Velkora.key"});  // no temporary left

  const QString stored = made->Encipher("token", "context");
  // A second Open over the existing file must reuse its key, not replace it; otherwise the value
  // enciphered above could no longer be read.
  const auto again = TUserKeyCipher::Open(KeyFile(), true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Decipher(stored, "context"), "token");

  // A key file that others may read (a restored backup) is made private and keeps its key.
  ASSERT_EQ(::chmod(QFile::encodeName(KeyFile()).constData(), 0644), 0);
  // Opening without creation must still tighten the mode. The key stays the same, so values stored
  // under it stay readable.
  const auto opened = TUserKeyCipher::Open(KeyFile(), false);
  ASSERT_TRUE(opened);
  EXPECT_EQ(ModeOf(KeyFile()), 0600);
  EXPECT_EQ(opened->Decipher(stored, "context"), "token");
}

// Eight threads open the missing key file at the same moment with creation on. Whichever key ends
// up on disk, every thread's cipher must read what that key enciphers. So no thread may keep a key
// that another thread's write replaced.
TEST_F(UserKey, StartsThatMakeItAtOnceAllEndWithTheKeyThatStands) {
  constexpr int kStarts = 8;
  std::vector<std::optional<TUserKeyCipher>> keys(kStarts);
  {
    // Each thread waits at the latch until all eight have arrived, so the Open calls start as
    // close together as possible.
    std::latch go(kStarts);
    // The threads join when this block ends, before keys is read below. Being declared after the
    // latch, they are destroyed first, so the latch outlives every thread that waits on it.
    std::vector<std::jthread> starts;
    for (int i = 0; i < kStarts; ++i)
      starts.emplace_back([&, i] {
        go.arrive_and_wait();
        keys[i] = TUserKeyCipher::Open(KeyFile(), true);
      });
  }
  const auto onDisk = TUserKeyCipher::Open(KeyFile(), false);
  ASSERT_TRUE(onDisk);
  const QString stored = onDisk->Encipher("token", "context");
  for (const auto& key : keys) {
    ASSERT_TRUE(key);
    EXPECT_EQ(key->Decipher(stored, "context"), "token");
  }
}

// Only length and file type are at issue here. The folder is made first so that each case can put
// its own file in place.
TEST_F(UserKey, UnusableKeyFiles) {
  ASSERT_TRUE(QDir().mkpath(Folder()));
  // Too short: what it enciphered is lost anyway, so a new key takes its place.
  {
    QFile file(KeyFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("short");
  }
  // Without creation, a short key is simply unusable.
  EXPECT_FALSE(TUserKeyCipher::Open(KeyFile(), false));
  // With creation, the short file is replaced by a full 32-byte key with the private mode.
  ASSERT_TRUE(TUserKeyCipher::Open(KeyFile(), true));
  EXPECT_EQ(QFileInfo(KeyFile()).size(), 32);
  EXPECT_EQ(ModeOf(KeyFile()), 0600);

  // A link (to a file another could have put there) and a folder are refused, not replaced.
  const QString target = fDir.path() + "/elsewhere.key";
  {
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(32, 'k'));
  }
  ASSERT_TRUE(QFile::remove(KeyFile()));
  ASSERT_TRUE(QFile::link(target, KeyFile()));
  QString error;
  EXPECT_FALSE(TUserKeyCipher::Open(KeyFile(), true, &error));
  EXPECT_FALSE(error.isEmpty());
  // The link is left where it was: Open neither follows nor removes it.
  EXPECT_TRUE(QFileInfo(KeyFile()).isSymLink());
  ASSERT_TRUE(QFile::remove(KeyFile()));
  // mkpath on the key file's own path makes a folder where the file should be.
  ASSERT_TRUE(QDir().mkpath(KeyFile()));
  EXPECT_FALSE(TUserKeyCipher::Open(KeyFile(), true));
  EXPECT_TRUE(QFileInfo(KeyFile()).isDir());
}

// A stored value is the 10-character prefix "aes256gcm:" and then Base64 of a 12-byte nonce,
// cipher text as long as the UTF-8 plain text, and a 16-byte tag. Worked case: this token is 21
// UTF-8 bytes, so the decoded value is 12 + 21 + 16 = 49 bytes.
TEST_F(UserKey, EveryChangeToAValueIsToldApart) {
  const auto key = TUserKeyCipher::Open(KeyFile(), true);
  const auto other = TUserKeyCipher::Open(fDir.path() + "/other.key", true);
  ASSERT_TRUE(key && other);
  const QString token = QString::fromUtf8("sl.jeton-été-日本");
  const QString context = "Software\\Zemaworks\\Velkora\\Services\\Dropbox\\AccessToken";
  const QString stored = key->Encipher(token, context);
  ASSERT_TRUE(TUserKeyCipher::IsEnciphered(stored));
  // mid(10) skips the "aes256gcm:" prefix before decoding.
  const QByteArray bytes = QByteArray::fromBase64(stored.mid(10).toLatin1());
  EXPECT_EQ(bytes.size(), 12 + token.toUtf8().size() + 16);  // nonce, cipher text, tag
  EXPECT_EQ(key->Decipher(stored, context), token);
  // An empty token must come back as an empty string, distinct from the nothing that Decipher
  // gives on failure.
  EXPECT_EQ(key->Decipher(key->Encipher({}, context), context), QString());  // empty, not nothing
  const QString again = key->Encipher(token, context);
  EXPECT_NE(again, stored);  // a fresh nonce every time
  EXPECT_EQ(key->Decipher(again, context), token);

  // Flips the lowest bit of one decoded byte and re-encodes it under the same prefix. Offset 0 is
  // in the nonce, 14 in the cipher text (12 + 2 of 21 bytes), and the last byte in the tag.
  const auto changed = [&](int at) {
    QByteArray b = bytes;
    b[at] = char(b[at] ^ 0x01);
    return "aes256gcm:" + QString::fromLatin1(b.toBase64());
  };
  // The first case deciphers an untouched value under another setting's context, so the context
  // takes part in the check. A value copied from one setting into another is refused.
  const struct {
    const char* Label;
    QString Stored;
    QString Context;
  } cases[] = {
      {"another place", stored, "Software\\Zemaworks\\Velkora\\Services\\Dropbox\\RefreshToken"},
      {"a nonce bit", changed(0), context},
      {"a cipher text bit", changed(14), context},
      {"a tag bit", changed(int(bytes.size()) - 1), context},
      {"cut short", stored.left(stored.size() - 4), context},
      {"not Base64", "aes256gcm:not*base64", context},
      {"the old form", TCredentialCipher(DefaultTokenPassPhrase()).EncryptToken(token), context},
      {"a token in the clear", token, context},
  };
  // Cutting 4 Base64 characters removes 3 tag bytes. The old Blowfish form and a clear-text token
  // lack the prefix. All must give nothing, not garbage.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_FALSE(key->Decipher(c.Stored, c.Context));
  }
  // A second, independently made key must not read what the first one enciphered.
  EXPECT_FALSE(other->Decipher(stored, context));
}

// ---- Where the tokens are kept ---------------------------------------------------------------

const TStoredTokens kSample{QStringLiteral("sl.AAAA-access-in-the-clear"), QStringLiteral("refresh-in-the-clear"),
                            14400, 45000.75};

// Every string value under key and below.
QStringList AllStrings(const TSettingsStore& store, const QString& key = QStringLiteral("Software")) {
  // Walks depth-first from the root key, joining key paths with a backslash. Only values of string
  // type are collected, so binary and integer values are skipped.
  QStringList strings;
  for (const QString& name : store.ValueNames(key))
    if (const auto v = store.ReadValue(key, name); v && v->Type() == TSettingsType::String)
      strings << std::get<QString>(v->Data);
  for (const QString& sub : store.SubKeys(key)) strings << AllStrings(store, key + u'\\' + sub);
  return strings;
}

// Counts the string values that decipher as old-form tokens under the given pass phrase. Empty
// markers count too, since TryDecryptToken gives an empty string for them. A count of 0 means no
// old-form value is left anywhere.
int ReadableUnder(const TSettingsStore& store, const QString& passPhrase) {
  const TCredentialCipher old(passPhrase);
  int count = 0;
  for (const QString& s : AllStrings(store)) count += old.TryDecryptToken(s) ? 1 : 0;
  return count;
}

// The tokens as an earlier version wrote them.
void WriteOldForm(TSettingsStore& store, const TStoredTokens& t,
                  const QString& passPhrase = DefaultTokenPassPhrase()) {
  // All four values are written in one batch under the service's key. Tokens use the old cipher,
  // the lifetime is a 32-bit integer, and the time is the 10-byte extended form. An ASSERT failure
  // here only returns from this helper, so callers keep running.
  const TCredentialCipher old(passPhrase);
  const QString key = ServiceKey("Dropbox");
  ASSERT_TRUE(store.WriteBatch({{key, "AccessToken", MakeSettingsValue(old.EncryptToken(t.AccessToken))},
                                {key, "RefreshToken", MakeSettingsValue(old.EncryptToken(t.RefreshToken))},
                                {key, "ExpiresIn", MakeSettingsValue(int32_t{t.ExpiresIn})},
                                {key, "TokenTime", MakeSettingsValue(EncodeExtended80(t.TokenTime))}}));
}

// The settings file and the key file live under a per-test temporary folder. Each helper opens its
// own store objects, so every call reads what a fresh run of the program would see.
class TokenStore : public ::testing::Test {
protected:
  QTemporaryDir fDir;
  const QString fKey = ServiceKey("Dropbox");

  QString SettingsPath() const { return fDir.path() + "/config/Zemaworks/Velkora.conf"; }
  QString KeyFile() const { return fDir.path() + "/data/Zemaworks/Velkora.key"; }
  // One run of the program: store objects of its own over the same files. Without a bus
  // address, no keyring runs: the address names a socket that does not exist.
  std::unique_ptr<TSecretStore> Secrets(const QString& bus = {}, int timeoutMs = TSecretService::DefaultTimeoutMs,
                                        const QString& passPhrase = DefaultTokenPassPhrase()) const {
    // Every call builds a new secret store, so nothing learned by an earlier call, such as a
    // keyring given up, carries over.
    return std::make_unique<TSecretStore>(passPhrase, KeyFile(),
                                          bus.isEmpty() ? "unix:path=" + fDir.path() + "/no-bus" : bus, timeoutMs);
  }
  TStoredTokens Read(const QString& bus = {}, TSecretPrompt prompt = TSecretPrompt::Never,
                     const QString& passPhrase = DefaultTokenPassPhrase()) const {
    TSettingsStore store(SettingsPath());
    // The pass phrase is passed through to the secret store, the way a run would take it from its
    // settings.
    return ReadTokens(store, *Secrets(bus, TSecretService::DefaultTimeoutMs, passPhrase), "Dropbox", prompt);
  }
  bool Write(const TStoredTokens& t, const QString& bus = {}, TSecretPrompt prompt = TSecretPrompt::Never) const {
    TSettingsStore store(SettingsPath());
    return WriteTokens(store, *Secrets(bus), t, "Dropbox", prompt);
  }
  bool FileHoldsTokens() const {
    const TSettingsStore store(SettingsPath());
    // True if either token value exists in the file, whatever form it is in.
    return store.ValueExists(fKey, "AccessToken") || store.ValueExists(fKey, "RefreshToken");
  }
  QByteArray FileText() const {
    QFile file(SettingsPath());
    // Gives the raw file bytes for a clear-text search, or empty when the file does not exist.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
};

// The tokens are enciphered with the user's key, the lifetime stays an integer, and the time is
// stored as the same 10 bytes the first test gives for 45000.75. Neither clear text nor any
// old-form value is left, and both files are private.
TEST_F(TokenStore, WithoutAKeyringTheyAreEncipheredUnderTheUsersKey) {
  ASSERT_TRUE(Write(kSample));
  EXPECT_EQ(Read(), kSample);  // by new objects, as in the next run

  const TSettingsStore store(SettingsPath());
  for (const char* name : {"AccessToken", "RefreshToken"})
    EXPECT_TRUE(TUserKeyCipher::IsEnciphered(store.ReadString(fKey, name))) << name;
  EXPECT_EQ(store.ReadValue(fKey, "ExpiresIn")->Type(), TSettingsType::Integer);
  EXPECT_EQ(store.ReadBinary(fKey, "TokenTime").toHex(), "0000000000c0c8af0e40");
  const QByteArray text = FileText();
  EXPECT_FALSE(text.contains("in-the-clear"));
  EXPECT_EQ(ReadableUnder(store, DefaultTokenPassPhrase()), 0);
  EXPECT_EQ(ModeOf(KeyFile()), 0600);
  EXPECT_EQ(ModeOf(SettingsPath()), 0600);

  // Signing out leaves nothing behind.
  ASSERT_TRUE(Write({}));
  EXPECT_FALSE(FileHoldsTokens());
  // The time goes together with the tokens, so a later run finds no left-over of the sign-in.
  EXPECT_FALSE(store.ValueExists(fKey, "TokenTime"));
  EXPECT_EQ(Read(), TStoredTokens{});
}

// Each case starts from fresh files, writes the sample, damages one thing, and reads again. Each
// stored value is bound to its own place, so a copy under the other name is unreadable. After the
// read, the file holds tokens only if at least one of them was still readable.
TEST_F(TokenStore, ValuesMovedChangedOrWithoutTheirKeyReadAsNothing) {
  TStoredTokens accessOnly = kSample, refreshOnly = kSample;
  accessOnly.RefreshToken.clear();
  refreshOnly.AccessToken.clear();
  const struct {
    const char* Label;
    std::function<void(TSettingsStore&)> Change;
    TStoredTokens Expected;
  } cases[] = {
      {"the access token copied over the refresh token",
       [&](TSettingsStore& s) { s.WriteString(fKey, "RefreshToken", s.ReadString(fKey, "AccessToken")); },
       accessOnly},
      {"a character of the access token changed",
       [&](TSettingsStore& s) {
         QString v = s.ReadString(fKey, "AccessToken");
         // Index 20 lies in the Base64 that encodes the nonce, just past the 10-character prefix.
         // The swap always changes the character: 'A' becomes 'B', anything else becomes 'A'.
         v[20] = v[20] == u'A' ? u'B' : u'A';
         s.WriteString(fKey, "AccessToken", v);
       },
       refreshOnly},
      {"the key file lost", [&](TSettingsStore&) { QFile::remove(KeyFile()); }, TStoredTokens{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // Both files are removed, so each case writes with a fresh key and no tokens left from the
    // previous case.
    QFile::remove(SettingsPath());
    QFile::remove(KeyFile());
    ASSERT_TRUE(Write(kSample));
    TSettingsStore store(SettingsPath());
    c.Change(store);
    EXPECT_EQ(Read(), c.Expected);
    // Values that can never be read again are dropped.
    EXPECT_EQ(FileHoldsTokens(), c.Expected.SignedIn());
  }
}

// The first read takes the old-form tokens and writes them again under the user's key. The second
// read, with new objects, must find the same tokens in their new form.
TEST_F(TokenStore, OldTokensAreEncipheredAnewAtTheFirstStartWithoutAKeyring) {
  {
    TSettingsStore store(SettingsPath());
    WriteOldForm(store, kSample);
    ASSERT_EQ(ReadableUnder(store, DefaultTokenPassPhrase()), 2);
  }
  EXPECT_EQ(Read(), kSample);
  const TSettingsStore store(SettingsPath());
  EXPECT_EQ(ReadableUnder(store, DefaultTokenPassPhrase()), 0);
  EXPECT_TRUE(TUserKeyCipher::IsEnciphered(store.ReadString(fKey, "AccessToken")));
  EXPECT_FALSE(FileText().contains("in-the-clear"));
  EXPECT_EQ(Read(), kSample);  // and in the run after

  // Under a pass phrase the user chose (the TokenPassPhrase setting) they move the same way.
  ASSERT_TRUE(QFile::remove(SettingsPath()));
  {
    TSettingsStore chosen(SettingsPath());
    WriteOldForm(chosen, kSample, "Another-one");
    ASSERT_TRUE(chosen.WriteString(QString::fromLatin1(VelkoraKey), "TokenPassPhrase", "Another-one"));
    // Reading the setting back shows that "Another-one" is the phrase a run would hand to the
    // secret store. The Read below is given the same phrase.
    EXPECT_EQ(TAppSettings::Read(chosen).TokenPassPhrase, "Another-one");
  }
  EXPECT_EQ(Read({}, TSecretPrompt::Never, "Another-one"), kSample);
  // Once moved, nothing in the file still deciphers under the chosen phrase.
  EXPECT_EQ(ReadableUnder(TSettingsStore(SettingsPath()), "Another-one"), 0);
}

// Both cases must read as signed out, with every value under the service's key removed. No key
// file may be made, since there is nothing to encipher.
TEST_F(TokenStore, OldValuesThatSignNobodyInAreRemoved) {
  const struct {
    const char* Label;
    TStoredTokens Tokens;
    QString PassPhrase;
  } cases[] = {
      // Earlier versions stored these at every close of a run that was never signed in.
      {"signed-out markers", TStoredTokens{}, DefaultTokenPassPhrase()},
      {"tokens under a pass phrase the settings no longer name", kSample, "Forgotten-1"},
  };
  // Read uses the default pass phrase, so the second case's tokens cannot be read. They are
  // dropped rather than kept forever.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    QFile::remove(SettingsPath());
    {
      TSettingsStore store(SettingsPath());
      WriteOldForm(store, c.Tokens, c.PassPhrase);
    }
    EXPECT_EQ(Read(), TStoredTokens{});
    const TSettingsStore store(SettingsPath());
    EXPECT_TRUE(store.ValueNames(fKey).isEmpty());
    EXPECT_FALSE(QFile::exists(KeyFile()));  // no key made for nothing
  }
}

// The sample is written first, so the tokens are valid and only the stored time changes between
// cases. Accepted forms are binary, or a string with a '.' decimal point, leading and trailing
// blanks, or a whole number. Every other form reads as 0.
TEST_F(TokenStore, TokenTimeAndExpiresInFromOtherStoredForms) {
  const struct {
    const char* Label;
    TSettingsValue Stored;
    double Expected;
  } times[] = {
      {"decimal string", {QString("45000.75")}, 45000.75},
      {"decimal string with blanks", {QString(" 45000.5 ")}, 45000.5},
      {"whole number string", {QString("45000")}, 45000},
      {"decimal comma", {QString("45000,75")}, 0},
      {"text", {QString("yesterday")}, 0},
      {"not a number", {QString("nan")}, 0},
      {"infinite string", {QString("inf")}, 0},
      {"binary of 9 bytes", {QByteArray(9, '\1')}, 0},
      {"binary infinity", {EncodeExtended80(std::numeric_limits<double>::infinity())}, 0},
      {"integer", {int32_t{45000}}, 0},
  };
  ASSERT_TRUE(Write(kSample));
  // The user's locale must not change how the program reads its own numbers.
  const QLocale saved;
  // Under this locale the decimal separator is a comma. A locale-dependent parse would accept
  // "45000,75" and refuse "45000.75", the opposite of what the cases expect.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TSettingsStore store(SettingsPath());
  for (const auto& c : times) {
    SCOPED_TRACE(c.Label);
    ASSERT_TRUE(store.WriteValues(fKey, {{"TokenTime", c.Stored}}));
    EXPECT_EQ(Read().TokenTime, c.Expected);
  }
  // Restores the default locale so that later tests read numbers as before.
  QLocale::setDefault(saved);

  // A lifetime stored as a string is also read.
  ASSERT_TRUE(store.WriteString(fKey, "ExpiresIn", "3600"));
  EXPECT_EQ(Read().ExpiresIn, 3600);

  // A lifetime and a time without their tokens are left-overs: read as nothing, and gone.
  ASSERT_TRUE(store.DeleteValues(fKey, {"AccessToken", "RefreshToken"}));
  EXPECT_EQ(Read(), TStoredTokens{});
  EXPECT_TRUE(store.ValueNames(fKey).isEmpty());
}

// ---- The window's keeper of the tokens ------------------------------------------------------

class TokenKeeper : public TokenStore {
protected:
  // Each keeper gets the fixture's shared settings store, the holder it fills and reads, and a new
  // secret store with no keyring. fContext is passed as its QObject context.
  std::unique_ptr<TTokenKeeper> Keeper(TOAuthData& holder) {
    return std::make_unique<TTokenKeeper>(&fContext, fStore, holder, "Dropbox", std::shared_ptr<TSecretStore>(Secrets()));
  }
  // qWaitFor runs the event loop until the callback sets done, or 20 seconds pass. The ASSERT here
  // only ends this helper, which is why callers wrap Load in ASSERT_NO_FATAL_FAILURE.
  static void Load(TTokenKeeper& keeper) {
    bool done = false;
    keeper.Load([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
  }

  QObject fContext;
  // The initializer calls SettingsPath(), which needs the base fixture's fDir, and that is built
  // before these members.
  TSettingsStore fStore{SettingsPath()};
};

// The first keeper loads stored tokens into an empty holder. The second holder already has an
// access token, as after a sign-in that finished before loading. Loading must keep the newer
// token.
TEST_F(TokenKeeper, ReadsInTheBackgroundAndNeverOverASignInThatCameFirst) {
  ASSERT_TRUE(Write(kSample));
  TOAuthData holder;
  const auto keeper = Keeper(holder);
  ASSERT_NO_FATAL_FAILURE(Load(*keeper));
  EXPECT_EQ(TokensOf(holder), kSample);

  TOAuthData signedIn;
  signedIn.SetAccessToken("sl.newer");
  const auto second = Keeper(signedIn);
  ASSERT_NO_FATAL_FAILURE(Load(*second));
  EXPECT_EQ(signedIn.AccessToken(), "sl.newer");
}

// A keeper that never loaded must not overwrite the stored tokens with its empty holder at close.
// A keeper that did load writes the cleared tokens, which signs out. Save without a load still
// writes a token set in the holder.
TEST_F(TokenKeeper, ClosingWritesWhatChangedAndNeverWipesTokensItDidNotRead) {
  ASSERT_TRUE(Write(kSample));
  {
    TOAuthData notYetRead;  // the window closed before its first activation
    EXPECT_TRUE(Keeper(notYetRead)->SaveAtClose());
  }
  EXPECT_EQ(Read(), kSample);
  {
    TOAuthData holder;
    const auto keeper = Keeper(holder);
    ASSERT_NO_FATAL_FAILURE(Load(*keeper));
    holder.SetAccessToken({});  // the account removed in the options
    holder.SetRefreshToken({});
    EXPECT_TRUE(keeper->SaveAtClose());
  }
  EXPECT_EQ(Read(), TStoredTokens{});
  EXPECT_FALSE(FileHoldsTokens());
  {
    TOAuthData holder;
    const auto keeper = Keeper(holder);
    holder.SetAccessToken("sl.signed-in");
    // Empty until the callback runs, so the wait can tell "not answered yet" from an answer of
    // false.
    std::optional<bool> kept;
    keeper->Save([&](bool ok) { kept = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept.has_value(); }, 20000));
    EXPECT_TRUE(*kept);
  }
  EXPECT_EQ(Read().AccessToken, "sl.signed-in");
}

// Eight saves are queued one after another, each with a different access token. Every one must
// report success, and once all eight have answered, the stored token must be the eighth. Each
// renewed object ends with its loop pass, so Save must keep what it needs beyond that.
TEST_F(TokenKeeper, TokensHandedOnAreWrittenAndTheLastAskedForWins) {
  TOAuthData holder;
  const auto keeper = Keeper(holder);
  int answered = 0;
  constexpr int kRenewals = 8;
  for (int i = 1; i <= kRenewals; ++i) {
    TOAuthData renewed;  // copied off the upload's thread, as the session hands them on
    renewed.SetAccessToken(QStringLiteral("sl.renewal-%1").arg(i));
    renewed.SetRefreshToken("refresh");
    keeper->Save(renewed, [&](bool kept) {
      EXPECT_TRUE(kept);
      ++answered;
    });
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered == kRenewals; }, 20000));
  EXPECT_EQ(Read().AccessToken, QStringLiteral("sl.renewal-%1").arg(kRenewals));
}

class TokensInTheWindow : public TMainWindowTest {};

// The old-form tokens are in the window's settings before it starts. They must reach the upload
// session's holder only after activation, and be moved into the user's key form.
TEST_F(TokensInTheWindow, OldTokensAreReadAtTheFirstActivationAndMoved) {
  WriteOldForm(*store, kSample);
  WriteFile(dir, "a.jpg", EncodeJpeg(GradientPattern(64, 48)));
  ASSERT_NO_FATAL_FAILURE(StartWindow());
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Session().Uploads().Dropbox().AccessToken() == kSample.AccessToken; }, 20000));
  EXPECT_EQ(TokensOf(w->Session().Uploads().Dropbox()), kSample);
  // No keyring runs under the tests: they are under the user's key now.
  EXPECT_EQ(ReadableUnder(*store, DefaultTokenPassPhrase()), 0);
  EXPECT_TRUE(TUserKeyCipher::IsEnciphered(store->ReadString(ServiceKey("Dropbox"), "AccessToken")));
}

// ---- In a desktop session with a keyring -----------------------------------------------------

class KeyringTokens : public TokenStore {
protected:
  // GTEST_SKIP in SetUp skips the whole test when the keyring tools are missing.
  void SetUp() override {
    const QString missing = TPrivateKeyring::MissingTools();
    if (!missing.isEmpty()) GTEST_SKIP() << "not installed: " << missing.toStdString();
  }
  // The tokens as secret-tool, another program of the session, finds them.
  TStoredTokens FromSecretTool() {
    QByteArray out;
    if (fSession.SecretTool({"lookup", "application", "Velkora", "service", "Dropbox"}, out) != 0) return {};
    const QJsonObject o = QJsonDocument::fromJson(out.trimmed()).object();
    return {o.value("AccessToken").toString(), o.value("RefreshToken").toString(), o.value("ExpiresIn").toInt(),
            o.value("TokenTime").toDouble()};
  }
  QString Bus() const { return fSession.Address(); }

  // Declared after the base fixture's members, so the private session is torn down before the base
  // fixture's temporary folder is removed.
  TPrivateKeyring fSession;
};

// Storing twice under the same service must replace the item, not add a second one. An item stored
// by secret-tool under the same attributes must be found by Lookup. Clearing one service must
// leave the other in place.
TEST_F(KeyringTokens, ItemsAreSharedWithSecretTool) {
  ASSERT_TRUE(fSession.StartKeyring()) << fSession.LastError().toStdString();
  TSecretService keyring(Bus());
  ASSERT_EQ(keyring.Store("Dropbox", "Velkora: Dropbox", "secret-1", TSecretPrompt::Never), TSecretResult::Ok)
      << keyring.LastError().toStdString();
  ASSERT_EQ(keyring.Store("Dropbox", "Velkora: Dropbox", "secret-2", TSecretPrompt::Never), TSecretResult::Ok);
  QByteArray out;
  EXPECT_EQ(fSession.SecretTool({"lookup", "application", "Velkora", "service", "Dropbox"}, out), 0);
  EXPECT_EQ(out.trimmed(), "secret-2");
  EXPECT_EQ(fSession.SecretTool({"search", "--all", "application", "Velkora"}, out), 0);
  EXPECT_EQ(out.count("label = Velkora: Dropbox"), 1) << out.toStdString();  // replaced, not added

  EXPECT_EQ(fSession.SecretTool({"store", "--label=Other", "application", "Velkora", "service", "Other"}, out,
                                "from-secret-tool"),
            0);
  QByteArray secret;
  EXPECT_EQ(keyring.Lookup("Other", secret, TSecretPrompt::Never), TSecretResult::Ok);
  EXPECT_EQ(secret, "from-secret-tool");
  EXPECT_EQ(keyring.Lookup("Nobody", secret, TSecretPrompt::Never), TSecretResult::NotFound);

  EXPECT_EQ(keyring.Clear("Dropbox", TSecretPrompt::Never), TSecretResult::Ok);
  EXPECT_NE(fSession.SecretTool({"lookup", "application", "Velkora", "service", "Dropbox"}, out), 0);
  EXPECT_EQ(keyring.Lookup("Other", secret, TSecretPrompt::Never), TSecretResult::Ok);  // untouched
}

// With a keyring running, the settings file holds no tokens and no key file is made. The tokens
// written are the ones secret-tool finds. Signing out deletes the keyring item.
TEST_F(KeyringTokens, TokensLiveInTheKeyringAlone) {
  ASSERT_TRUE(fSession.StartKeyring()) << fSession.LastError().toStdString();
  ASSERT_TRUE(Write(kSample, Bus()));
  EXPECT_FALSE(FileHoldsTokens());
  EXPECT_FALSE(FileText().contains("in-the-clear"));
  EXPECT_FALSE(QFile::exists(KeyFile()));
  EXPECT_EQ(Read(Bus()), kSample);
  EXPECT_EQ(FromSecretTool(), kSample);

  ASSERT_TRUE(Write({}, Bus()));  // signed out
  QByteArray out;
  EXPECT_NE(fSession.SecretTool({"lookup", "application", "Velkora", "service", "Dropbox"}, out), 0);
  EXPECT_EQ(Read(Bus()), TStoredTokens{});
}

// First only the bus runs, so old tokens move into the file under the user's key. When the keyring
// starts, the next read moves them into it. Old tokens found later go straight in and replace what
// the keyring held.
TEST_F(KeyringTokens, OldTokensMoveAtTheFirstStartBothWays) {
  ASSERT_TRUE(fSession.StartBus()) << fSession.LastError().toStdString();
  {
    TSettingsStore store(SettingsPath());
    WriteOldForm(store, kSample);
  }
  // A session in which no keyring runs: they stay in the settings, under the user's key.
  EXPECT_EQ(Read(Bus()), kSample);
  EXPECT_TRUE(FileHoldsTokens());
  EXPECT_EQ(ReadableUnder(TSettingsStore(SettingsPath()), DefaultTokenPassPhrase()), 0);

  // The keyring runs at the next start: they move into it and leave the settings.
  ASSERT_TRUE(fSession.StartKeyring()) << fSession.LastError().toStdString();
  EXPECT_EQ(Read(Bus()), kSample);
  EXPECT_FALSE(FileHoldsTokens());
  EXPECT_EQ(FromSecretTool(), kSample);

  // Old tokens found while a keyring runs go straight in.
  const TStoredTokens other{"sl.other-access", "other-refresh", 3600, 45100.25};
  {
    TSettingsStore store(SettingsPath());
    WriteOldForm(store, other);
  }
  EXPECT_EQ(Read(Bus()), other);
  EXPECT_FALSE(FileHoldsTokens());
  EXPECT_EQ(ReadableUnder(TSettingsStore(SettingsPath()), DefaultTokenPassPhrase()), 0);
  EXPECT_EQ(FromSecretTool(), other);
}

// A locked keyring answers Locked when no prompt is allowed. A write while it is locked falls back
// to the settings file. Once the keyring runs unlocked again, the next read moves those newer
// tokens into it and removes them from the file.
TEST_F(KeyringTokens, ALockedKeyringThatCannotAskKeepsTheSignInInTheSettingsUntilItOpens) {
  ASSERT_TRUE(fSession.StartKeyring()) << fSession.LastError().toStdString();
  ASSERT_TRUE(Write(kSample, Bus()));
  ASSERT_TRUE(fSession.Lock()) << fSession.LastError().toStdString();
  {
    TSecretService keyring(Bus());
    QByteArray secret;
    EXPECT_EQ(keyring.Lookup("Dropbox", secret, TSecretPrompt::Never), TSecretResult::Locked);
  }
  // Nobody can type the password in this session: the keyring's window fails at once, as
  // when the user closes it. Nothing waits, and nothing is read.
  EXPECT_EQ(Read(Bus(), TSecretPrompt::Allowed), TStoredTokens{});

  // A sign-in meanwhile goes to the settings file, and is read from there ...
  const TStoredTokens newer{"sl.newer-access", "newer-refresh", 14400, 45001.5};
  EXPECT_TRUE(Write(newer, Bus(), TSecretPrompt::Allowed));
  EXPECT_TRUE(FileHoldsTokens());
  EXPECT_EQ(Read(Bus()), newer);
  EXPECT_TRUE(FileHoldsTokens());

  // ... until the keyring is open again (the next login unlocks it): then the newer tokens
  // replace the older ones there.
  fSession.StopKeyring();
  ASSERT_TRUE(fSession.StartKeyring()) << fSession.LastError().toStdString();
  EXPECT_EQ(Read(Bus()), newer);
  EXPECT_FALSE(FileHoldsTokens());
  EXPECT_EQ(FromSecretTool(), newer);
}

// With the keyring frozen and a 300 ms time-out, the write falls back to the file and the error
// names the time-out. The same secret store then answers Unavailable without asking again, even
// after a thaw. Only a new store, as in the next run, asks again.
TEST_F(KeyringTokens, AHungKeyringIsGivenUpForTheRun) {
  ASSERT_TRUE(fSession.StartKeyring()) << fSession.LastError().toStdString();
  fSession.Freeze();
  const auto secrets = Secrets(Bus(), 300);
  TSettingsStore store(SettingsPath());
  EXPECT_TRUE(WriteTokens(store, *secrets, kSample, "Dropbox"));
  EXPECT_TRUE(FileHoldsTokens());
  EXPECT_EQ(secrets->Keyring().LastError(), "The keyring did not answer in time");
  EXPECT_EQ(ReadTokens(store, *secrets, "Dropbox"), kSample);

  fSession.Thaw();
  // This run does not ask it again, even now that it answers ...
  QByteArray secret;
  EXPECT_EQ(secrets->Keyring().Lookup("Dropbox", secret, TSecretPrompt::Never), TSecretResult::Unavailable);
  // ... the next one does, and moves the tokens in.
  EXPECT_EQ(Read(Bus()), kSample);
  EXPECT_FALSE(FileHoldsTokens());
  EXPECT_EQ(FromSecretTool(), kSample);
}

// StopPrompting is called every 50 ms until the lookup returns, up to 1200 times, about a minute.
// A call made before the lookup has started may have nothing to stop, so it is repeated.
TEST_F(KeyringTokens, ClosingEndsAWaitForTheKeyring) {
  ASSERT_TRUE(fSession.StartKeyring()) << fSession.LastError().toStdString();
  fSession.Freeze();
  // A time-out far beyond the test's, and a prompt allowed: only StopPrompting ends it.
  TSecretService keyring(Bus(), 600000);
  auto lookup = std::async(std::launch::async, [&] {
    QByteArray secret;
    return keyring.Lookup("Dropbox", secret, TSecretPrompt::Allowed);
  });
  // Asked until the call is under way. The bound only tells a hang from a pass.
  for (int i = 0; i < 1200 && lookup.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i)
    keyring.StopPrompting();
  // Waiting zero seconds checks readiness without blocking, so a lookup that never ended fails
  // here instead of hanging in get().
  ASSERT_EQ(lookup.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(lookup.get(), TSecretResult::Unavailable);
  // The keyring is thawed before the fixture's session is torn down.
  fSession.Thaw();
}

}  // namespace
