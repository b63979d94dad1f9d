// The stored service tokens: the extended-float time, the Blowfish token cipher (checked
// against libgcrypt and a published Blowfish vector) and LoadTokens/SaveTokens on a real
// settings file.
#include "online/U_OAuth.h"
#include "online/U_TokenStore.h"

#include "Common/U_AppSettings.h"
#include "platform/U_CredentialCipher.h"
#include "platform/U_SettingsStore.h"
#include "platform/U_TokenTime.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// ---- TokenTime ---------------------------------------------------------------------------

struct TEncoding {
  double Value;
  const char* Hex;  // the 10 bytes, in file order
};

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
    double back = 12345;
    ASSERT_TRUE(DecodeExtended80(bytes, back));
    EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(c.Value));
  }
  double nan = 0;
  ASSERT_TRUE(DecodeExtended80(EncodeExtended80(std::nan("")), nan));
  EXPECT_TRUE(std::isnan(nan));
  double untouched = 7;
  EXPECT_FALSE(DecodeExtended80(QByteArray(9, '\0'), untouched));
  EXPECT_FALSE(DecodeExtended80(QByteArray(11, '\0'), untouched));
  EXPECT_EQ(untouched, 7);
}

struct TDecoding {
  const char* Label;
  uint64_t Mantissa;
  int Top;  // sign and exponent field
  double Expected;
};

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
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(c.Mantissa >> (8 * i));
    bytes[8] = static_cast<char>(c.Top & 0xff);
    bytes[9] = static_cast<char>(c.Top >> 8);
    double value = 12345;
    ASSERT_TRUE(DecodeExtended80(bytes, value));
    EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(c.Expected));
  }
}

// The x87 unit of the machine, where there is one, is an independent reference for both
// directions; elsewhere the round trip still has to hold.
constexpr bool kX87 = std::numeric_limits<long double>::digits == 64 &&
                      std::numeric_limits<long double>::max_exponent == 16384;

TEST(TokenTime, ManyValuesAgreeWithTheMachinesExtendedFloat) {
  QRandomGenerator random(20240229);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns reach every exponent, subnormals and NaNs included.
    const double d = i % 2 ? std::bit_cast<double>(random.generate64())
                           : random.bounded(1.0) * 60000.0;  // dates near our time
    const QByteArray bytes = EncodeExtended80(d);
    double back = 0;
    ASSERT_TRUE(DecodeExtended80(bytes, back));
    if (std::isnan(d)) {
      EXPECT_TRUE(std::isnan(back));
      continue;
    }
    ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(d)) << d;
    if constexpr (kX87) {
      const long double wide = d;
      ASSERT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(&wide), 10)) << d;
    }
  }
  if constexpr (kX87) {
    // Extended values between doubles, also around the ends of the double range.
    for (int i = 0; i < 20000; ++i) {
      const int field = i % 2 ? static_cast<int>(random.bounded(0x7fff))
                              : 0x3fff - 1100 + static_cast<int>(random.bounded(2150));
      uint64_t mantissa = random.generate64();
      mantissa = field == 0 ? mantissa & ~(uint64_t{1} << 63) : mantissa | (uint64_t{1} << 63);
      long double wide = 0;
      std::memcpy(&wide, &mantissa, 8);
      const uint16_t top = static_cast<uint16_t>(field | (i % 3 == 0 ? 0x8000 : 0));
      std::memcpy(reinterpret_cast<char*>(&wide) + 8, &top, 2);
      double value = 0;
      ASSERT_TRUE(DecodeExtended80(QByteArray(reinterpret_cast<const char*>(&wide), 10), value));
      ASSERT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(static_cast<double>(wide)))
          << std::hex << mantissa << " " << top;
    }
  }
}

// ---- Token cipher ------------------------------------------------------------------------

// Raw Blowfish ECB from libgcrypt, with the key given directly.
QByteArray GcryptBlowfish(const QByteArray& key, QByteArray data, bool encipher) {
  gcry_cipher_hd_t h = nullptr;
  EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0), 0u);
  EXPECT_EQ(gcry_cipher_setkey(h, key.constData(), static_cast<size_t>(key.size())), 0u);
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

TEST(CredentialCipher, CipherTextLayoutForEveryRemainder) {
  const QString phrase = DefaultTokenPassPhrase();
  ASSERT_EQ(phrase.size(), 11);
  ASSERT_TRUE(QRegularExpression("^[\\x21-\\x7e]{11}$").match(phrase).hasMatch());
  const TCredentialCipher cipher(phrase);
  for (const int n : {0, 1, 7, 8, 9, 15, 16, 17, 200}) {
    SCOPED_TRACE(n);
    QByteArray plain(n, '\0');
    for (int i = 0; i < n; ++i) plain[i] = static_cast<char>(0xa0 + i);
    const QByteArray encrypted = cipher.EncipherBytes(plain);
    ASSERT_EQ(encrypted.size(), 8 * (n / 8 + 1));

    const QByteArray raw = GcryptBlowfish(KeyOf(phrase), encrypted, false);
    EXPECT_EQ(raw.left(n), plain);
    EXPECT_EQ(raw.mid(n, raw.size() - n - 1), QByteArray(raw.size() - n - 1, '\0'));
    EXPECT_EQ(static_cast<int>(raw.back()), n % 8);

    QByteArray back;
    ASSERT_TRUE(cipher.DecipherBytes(encrypted, back));
    EXPECT_EQ(back, plain);
  }
}

class CredentialCipherTokens : public ::testing::Test {
protected:
  TCredentialCipher fCipher{DefaultTokenPassPhrase()};

  // The marker is whatever an empty token enciphers to.
  QByteArray Marker() const {
    QByteArray plain;
    EXPECT_TRUE(fCipher.DecipherBytes(QByteArray::fromBase64(fCipher.EncryptToken({}).toLatin1()),
                                      plain));
    return plain;
  }
  QString Stored(const QByteArray& plain) const {
    return QString::fromLatin1(fCipher.EncipherBytes(plain).toBase64());
  }
};

TEST_F(CredentialCipherTokens, TokensOfEveryLengthRoundTripAsStandardBase64) {
  const QByteArray marker = Marker();
  ASSERT_TRUE(QRegularExpression("^[A-Za-z]{4}$").match(QString::fromLatin1(marker)).hasMatch());
  QStringList tokens = {QString(), QString(7, u'a'), QString(8, u'b'), QString(9, u'c'),
                        QString::fromUtf8("jeton-été-日本-😀")};
  QString longToken;
  for (int i = 0; i < 200; ++i) longToken += QChar(u'!' + i % 90);
  tokens << longToken;
  const QRegularExpression base64("^[A-Za-z0-9+/]*={0,2}$");
  for (const QString& token : tokens) {
    SCOPED_TRACE(token.toStdString());
    const QString stored = fCipher.EncryptToken(token);
    EXPECT_TRUE(base64.match(stored).hasMatch());
    const auto bytes = 4 + token.toUtf8().size();
    EXPECT_EQ(QByteArray::fromBase64(stored.toLatin1()).size(), 8 * (bytes / 8 + 1));
    EXPECT_EQ(fCipher.DecryptToken(stored), token);
  }
}

TEST_F(CredentialCipherTokens, AnythingWrongReadsAsAnEmptyToken) {
  QByteArray otherMarker = Marker();
  otherMarker[0] = static_cast<char>(otherMarker[0] ^ 0x20);  // the letter's other case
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
  }
  EXPECT_EQ(fCipher.DecryptToken(good), "secret");
  QByteArray plain = "unchanged";
  EXPECT_FALSE(fCipher.DecipherBytes(QByteArray(12, 'x'), plain));
  EXPECT_FALSE(fCipher.DecipherBytes(QByteArray(), plain));
  EXPECT_EQ(plain, "unchanged");
}

// ---- LoadTokens / SaveTokens ---------------------------------------------------------------

class TokenStoreTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(fDir.isValid()); }
  QString Path() const { return fDir.path() + "/Zemaworks/Velkora.conf"; }
  TCredentialCipher CipherOf(const TSettingsStore& store) const {
    return TCredentialCipher(TAppSettings::Read(store).TokenPassPhrase);
  }
  // A holder that still carries the tokens of an earlier sign-in.
  static void Stale(TOAuthData& holder) {
    holder.SetAccessToken("stale access");
    holder.SetRefreshToken("stale refresh");
    holder.SetExpiresIn(99);
    holder.TokenTime = 99;
  }

  QTemporaryDir fDir;
  const QString fKey = ServiceKey("Dropbox");
};

TEST_F(TokenStoreTest, SavedTokensLoadInTheNextRun) {
  {
    TSettingsStore store(Path());
    TOAuthData holder;
    holder.SetAccessToken(QString::fromUtf8("sl.access-ü"));
    holder.SetRefreshToken("refresh-token");
    holder.SetExpiresIn(14400);
    holder.TokenTime = 45000.75;
    ASSERT_TRUE(SaveTokens(store, CipherOf(store), holder, "Dropbox"));
  }
  const TSettingsStore store(Path());
  const QString stored = store.ReadString(fKey, "AccessToken");
  EXPECT_FALSE(stored.isEmpty());
  EXPECT_FALSE(stored.contains("access"));
  EXPECT_EQ(store.ReadValue(fKey, "ExpiresIn")->Type(), TSettingsType::Integer);
  EXPECT_EQ(store.ReadBinary(fKey, "TokenTime").toHex(), "0000000000c0c8af0e40");

  TOAuthData loaded;
  Stale(loaded);
  LoadTokens(store, CipherOf(store), loaded, "Dropbox");
  EXPECT_EQ(loaded.AccessToken(), QString::fromUtf8("sl.access-ü"));
  EXPECT_EQ(loaded.RefreshToken(), "refresh-token");
  EXPECT_EQ(loaded.ExpiresIn(), 14400);
  EXPECT_EQ(loaded.TokenTime, 45000.75);
}

TEST_F(TokenStoreTest, SignedOutTokensAreStoredEncipheredAndReadBackEmpty) {
  TSettingsStore store(Path());
  TOAuthData signedOut;
  ASSERT_TRUE(SaveTokens(store, CipherOf(store), signedOut, "Dropbox"));
  for (const char* name : {"AccessToken", "RefreshToken"}) {
    const QString stored = store.ReadString(fKey, name);
    EXPECT_EQ(QByteArray::fromBase64(stored.toLatin1()).size(), 8) << name;  // the marker alone
  }
  EXPECT_EQ(store.ReadBinary(fKey, "TokenTime"), QByteArray(10, '\0'));

  TOAuthData loaded;
  Stale(loaded);
  LoadTokens(store, CipherOf(store), loaded, "Dropbox");
  EXPECT_EQ(loaded.AccessToken(), QString());
  EXPECT_EQ(loaded.RefreshToken(), QString());
  EXPECT_EQ(loaded.ExpiresIn(), 0);
  EXPECT_EQ(loaded.TokenTime, 0);
}

TEST_F(TokenStoreTest, AnotherPassPhraseSettingMakesOldTokensUnreadable) {
  TSettingsStore store(Path());
  const QString key = QString::fromLatin1(VelkoraKey);
  EXPECT_EQ(TAppSettings::Read(store).TokenPassPhrase, DefaultTokenPassPhrase());
  ASSERT_TRUE(store.WriteInteger(key, "TokenPassPhrase", 5));  // of the wrong type
  EXPECT_EQ(TAppSettings::Read(store).TokenPassPhrase, DefaultTokenPassPhrase());

  TOAuthData holder;
  holder.SetAccessToken("access");
  holder.SetRefreshToken("refresh");
  holder.SetExpiresIn(3600);
  holder.TokenTime = 45001.5;
  ASSERT_TRUE(SaveTokens(store, CipherOf(store), holder, "Dropbox"));

  ASSERT_TRUE(store.WriteString(key, "TokenPassPhrase", "Another-one"));
  EXPECT_EQ(TAppSettings::Read(store).TokenPassPhrase, "Another-one");
  TOAuthData loaded;
  Stale(loaded);
  LoadTokens(store, CipherOf(store), loaded, "Dropbox");
  EXPECT_EQ(loaded.AccessToken(), QString());
  EXPECT_EQ(loaded.RefreshToken(), QString());
  EXPECT_EQ(loaded.ExpiresIn(), 3600);  // not enciphered, so still read
  EXPECT_EQ(loaded.TokenTime, 45001.5);
}

TEST_F(TokenStoreTest, TokenTimeAndExpiresInFromOtherStoredForms) {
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
  // The user's locale must not change how the program reads its own numbers.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TSettingsStore store(Path());
  for (const auto& c : times) {
    SCOPED_TRACE(c.Label);
    ASSERT_TRUE(store.WriteValues(fKey, {{"TokenTime", c.Stored}}));
    TOAuthData loaded;
    Stale(loaded);
    LoadTokens(store, CipherOf(store), loaded, "Dropbox");
    EXPECT_EQ(loaded.TokenTime, c.Expected);
  }
  QLocale::setDefault(saved);

  ASSERT_TRUE(store.WriteString(fKey, "ExpiresIn", "3600"));
  TOAuthData loaded;
  LoadTokens(store, CipherOf(store), loaded, "Dropbox");
  EXPECT_EQ(loaded.ExpiresIn(), 3600);

  // Nothing stored at all, as on the first run.
  ASSERT_TRUE(store.DeleteKey(fKey));
  Stale(loaded);
  LoadTokens(store, CipherOf(store), loaded, "Dropbox");
  EXPECT_EQ(loaded.AccessToken(), QString());
  EXPECT_EQ(loaded.ExpiresIn(), 0);
  EXPECT_EQ(loaded.TokenTime, 0);
}

}  // namespace
