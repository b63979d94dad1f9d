// The settings store against its real file: typed values, the key tree, the reading
// rules, damaged files, atomic replacement and two users of one file.
#include "platform/U_SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <thread>

namespace {

// The program's own key path as a QString, used by every test as the section its values go in.
const QString kKey = QString::fromLatin1(VelkoraKey);

// Returns the file's bytes, or an empty array when it cannot be opened, so a missing file reads as
// empty instead of failing.
QByteArray ReadFileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, because the store's path lies in folders that may not exist
// yet. ASSERT_TRUE in this void helper returns from the helper only, so a failed open records the
// failure while the calling test goes on.
void WriteFileBytes(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// Each test gets a fresh temporary folder. SetUp stops the test when the folder could not be made,
// before any store touches the path.
class SettingsStoreTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(fDir.isValid()); }
  // In a folder that does not exist yet, so that every test also covers its creation.
  QString Path() const { return fDir.path() + "/config/Zemaworks/Velkora.conf"; }

  QTemporaryDir fDir;
};

// The first store is dropped before a second one reads the file, so every value has to survive the
// text form on disk.
TEST_F(SettingsStoreTest, TypedValuesSurviveInAFreshStoreAndShowInTheTextForm) {
  {
    TSettingsStore store(Path());
    EXPECT_TRUE(store.WriteString(kKey, "LastFolder", "/home/ann/Pictures"));
    EXPECT_TRUE(store.WriteInteger(kKey, "SortBy", 42));
    EXPECT_TRUE(store.WriteInteger(kKey, "ExifInfoTop", INT_MIN));
    EXPECT_TRUE(store.WriteBool(kKey, "FirstRun", true));
    EXPECT_TRUE(store.WriteInt64(kKey, "Big", 5000000000LL));
    EXPECT_TRUE(store.WriteInt64(kKey, "Negative", -1));
    EXPECT_TRUE(store.WriteBinary(kKey, "Bytes", QByteArray::fromHex("00ff7f80")));
    EXPECT_TRUE(store.WriteBinary(kKey, "Empty", QByteArray()));
  }
  const TSettingsStore store(Path());
  const auto value = [&](const char* name) { return *store.ReadValue(kKey, name); };
  EXPECT_EQ(std::get<QString>(value("LastFolder").Data), "/home/ann/Pictures");
  EXPECT_EQ(std::get<int32_t>(value("SortBy").Data), 42);
  EXPECT_EQ(std::get<int32_t>(value("ExifInfoTop").Data), INT_MIN);
  EXPECT_EQ(std::get<int32_t>(value("FirstRun").Data), 1);  // booleans are integers 0/1
  EXPECT_EQ(std::get<int64_t>(value("Big").Data), 5000000000LL);
  EXPECT_EQ(std::get<int64_t>(value("Negative").Data), -1);
  EXPECT_EQ(std::get<QByteArray>(value("Bytes").Data), QByteArray::fromHex("00ff7f80"));
  EXPECT_EQ(value("Empty").Type(), TSettingsType::Binary);
  EXPECT_TRUE(std::get<QByteArray>(value("Empty").Data).isEmpty());
  // ValueNames lists the names in the order they were written, not sorted.
  EXPECT_EQ(store.ValueNames(kKey),
            QStringList({"LastFolder", "SortBy", "ExifInfoTop", "FirstRun", "Big", "Negative",
                         "Bytes", "Empty"}));

  const QByteArray text = ReadFileBytes(Path());
  // The file begins with a comment line, and each expected line is matched with a newline on both
  // sides, so only whole lines count.
  EXPECT_TRUE(text.startsWith(';'));
  EXPECT_TRUE(text.contains("\n[Software\\Zemaworks\\Velkora]\n"));
  EXPECT_TRUE(text.contains("\n\"LastFolder\"=\"/home/ann/Pictures\"\n"));
  // 42 is written as eight hex digits, 2a padded to 0000002a. INT_MIN becomes its two's complement
  // 80000000, 5000000000 becomes 000000012a05f200, and -1 as a qword is sixteen f digits.
  EXPECT_TRUE(text.contains("\n\"SortBy\"=dword:0000002a\n"));
  EXPECT_TRUE(text.contains("\n\"ExifInfoTop\"=dword:80000000\n"));
  EXPECT_TRUE(text.contains("\n\"Big\"=qword:000000012a05f200\n"));
  EXPECT_TRUE(text.contains("\n\"Negative\"=qword:ffffffffffffffff\n"));
  // Binary data is written as comma-separated byte pairs. An empty binary keeps its hex type with
  // nothing after the colon, which is why it was read back above as Binary and not as a missing
  // value.
  EXPECT_TRUE(text.contains("\n\"Bytes\"=hex:00,ff,7f,80\n"));
  EXPECT_TRUE(text.contains("\n\"Empty\"=hex:\n"));
}

// Each sample is written as a string value and, when it is not empty, also used as a value name.
// This covers quoting and escaping on both sides of the equals sign: quotes, backslashes, line
// breaks, control characters including NUL, non-Latin text, and strings shaped like sections,
// value lines and comments.
TEST_F(SettingsStoreTest, AwkwardStringsRoundTripAsValuesAndAsNames) {
  const QStringList samples = {
      QString(),
      "say \"cheese\"",
      "C:\\Pictures\\",  // a trailing backslash must not swallow the closing quote
      "line one\r\nline two\nthree\r",
      QString("tab\tbell\x07 nul") + QChar(0) + "end\x7f",
      QString::fromUtf8("Zoë — 日本語 😀"),
      "  blanks at both ends  ",
      "[Not\\A\\Section]",
      "\"Name\"=dword:00000001",
      "; not a comment",
  };
  {
    TSettingsStore store(Path());
    for (int i = 0; i < samples.size(); ++i) {
      ASSERT_TRUE(store.WriteString(kKey, QString("v%1").arg(i), samples[i]));
      if (!samples[i].isEmpty()) {
        ASSERT_TRUE(store.WriteInteger(kKey, samples[i], i));
      }
    }
  }
  // One line per value: no character broke a line or looks like a section or comment.
  const int values = static_cast<int>(2 * samples.size() - 1);
  // A line starting with a quote or with @ counts as a value. Any other line must be blank, a
  // comment or the section header, so a raw line break or a stray bracket from a sample fails
  // here.
  int valueLines = 0;
  for (const QByteArray& line : ReadFileBytes(Path()).split('\n')) {
    if (line.startsWith('"') || line.startsWith('@'))
      ++valueLines;
    else
      EXPECT_TRUE(line.isEmpty() || line.startsWith(';') || line.startsWith("[Software"))
          << line.constData();
  }
  // There are 19 values: the ten samples as strings, plus nine of them as names, since the empty
  // sample is never used as a name.
  EXPECT_EQ(valueLines, values);

  // The "missing" default makes a value that failed to load visible, so the empty sample must come
  // back as an empty string, not as the default.
  const TSettingsStore store(Path());
  for (int i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(store.ReadString(kKey, QString("v%1").arg(i), "missing"), samples[i]);
    if (!samples[i].isEmpty()) {
      EXPECT_EQ(store.ReadInteger(kKey, samples[i], -1), i);
      EXPECT_TRUE(store.ValueNames(kKey).contains(samples[i]));
    }
  }
  // ValueNames also counts 19, so each sample name came back as a value of its own.
  EXPECT_EQ(store.ValueNames(kKey).size(), values);
}

// The second write reaches the same key and name through other letter cases and overwrites the
// value. The third write creates child keys under the same key with yet another case.
TEST_F(SettingsStoreTest, KeysAndNamesIgnoreCaseAndKeepTheCaseTheyWereCreatedWith) {
  TSettingsStore store(Path());
  ASSERT_TRUE(store.WriteString(kKey, "LastFolder", "first"));
  ASSERT_TRUE(store.WriteString("SOFTWARE\\zemaworks\\VELKORA", "LASTFOLDER", "second"));
  ASSERT_TRUE(store.WriteString("software\\ZEMAWORKS\\velkora\\services\\Dropbox", "x", "y"));

  const TSettingsStore fresh(Path());
  // A lookup in all lower case finds the value that was written last, "second".
  EXPECT_EQ(fresh.ReadString("software\\zemaworks\\velkora", "lastfolder"), "second");
  EXPECT_EQ(fresh.ValueNames(kKey), QStringList{"LastFolder"});
  // SubKeys lists only direct children, in the case they were first created with, so the deeper
  // keys of the third write show as a single "services".
  EXPECT_EQ(fresh.SubKeys("Software"), QStringList{"Zemaworks"});
  EXPECT_EQ(fresh.SubKeys(kKey), QStringList{"services"});
  // ServiceKey puts the service name under Services in the case it is given. An upper-case name
  // still finds the key that was created in another case.
  EXPECT_TRUE(fresh.KeyExists(ServiceKey("DROPBOX")));
  EXPECT_EQ(ServiceKey("Dropbox"), "Software\\Zemaworks\\Velkora\\Services\\Dropbox");
}

// The setup holds a key with values, a child with a child of its own, an empty key made by
// CreateKey, and a sibling whose name begins with the same letters. This shows that DeleteKey
// removes the whole subtree and nothing beside it.
TEST_F(SettingsStoreTest, DeleteValueAndDeleteKeyWithItsSubKeys) {
  TSettingsStore store(Path());
  const QString services = kKey + "\\Services";
  ASSERT_TRUE(store.WriteString(kKey, "UserId", "ann@example.org"));
  ASSERT_TRUE(store.WriteInteger(kKey, "SortBy", 1));
  ASSERT_TRUE(store.WriteString(ServiceKey("Dropbox"), "AccessToken", "a"));
  ASSERT_TRUE(store.WriteString(ServiceKey("Dropbox") + "\\Deeper", "Note", "n"));
  ASSERT_TRUE(store.CreateKey(ServiceKey("Other")));
  // Shares the deleted key's name as a prefix, but is its sibling.
  ASSERT_TRUE(store.WriteString(kKey + "\\ServicesOld", "Keep", "k"));

  EXPECT_TRUE(store.KeyExists(ServiceKey("Other")));
  EXPECT_EQ(store.SubKeys(services), QStringList({"Dropbox", "Other"}));

  // DeleteValue matches the name regardless of case, so "sortby" removes "SortBy".
  EXPECT_TRUE(store.DeleteValue(kKey, "sortby"));
  EXPECT_TRUE(store.DeleteValue(kKey, "NeverWritten"));  // nothing to do is no failure
  EXPECT_TRUE(store.DeleteKey(services));

  const TSettingsStore fresh(Path());
  EXPECT_FALSE(fresh.ValueExists(kKey, "SortBy"));
  EXPECT_EQ(fresh.ReadInteger(kKey, "SortBy", 7), 7);
  EXPECT_EQ(fresh.ReadString(kKey, "UserId"), "ann@example.org");
  // Every level below the deleted key is gone, including the empty one made by CreateKey.
  for (const QString& gone : {services, ServiceKey("Dropbox"), ServiceKey("Dropbox") + "\\Deeper",
                              ServiceKey("Other")})
    EXPECT_FALSE(fresh.KeyExists(gone)) << gone.toStdString();
  // The sibling that has the deleted key's name as a prefix survives, and it is left as the only
  // child.
  EXPECT_EQ(fresh.ReadString(kKey + "\\ServicesOld", "Keep"), "k");
  EXPECT_EQ(fresh.SubKeys(kKey), QStringList{"ServicesOld"});
  EXPECT_FALSE(fresh.KeyExists("Software\\Nobody"));
  // An empty key path names no key: it does not exist and cannot be written to.
  EXPECT_FALSE(fresh.KeyExists(""));
  EXPECT_FALSE(store.WriteString("", "x", "y"));
}

// One row of the reading rules: the stored value, or none when the name is never written, and what
// ReadInteger and ReadBool then return.
struct TReadCase {
  const char* Label;
  std::optional<TSettingsValue> Stored;
  int32_t Integer;  // ReadInteger with the default -7
  bool BoolFromTrue;  // ReadBool with the default true
};

// These helpers wrap a C string, a 32-bit or 64-bit integer, or hex-decoded bytes in a
// TSettingsValue of that type, so each table row states its stored type directly.
TSettingsValue Str(const char* s) { return {QString::fromUtf8(s)}; }
TSettingsValue Dword(int32_t v) { return {v}; }
TSettingsValue Qword(int64_t v) { return {v}; }
TSettingsValue Bin(const char* hex) { return {QByteArray::fromHex(hex)}; }

// The table shows the reading rules. A qword is read only when it fits in 32 bits. Binaries of
// exactly 4 or 8 bytes are read little-endian, so "2a000000" gives 42, while "0000000001000000" is
// 2^32, out of range. Strings must be plain decimal, with surrounding spaces allowed, so "4.5",
// "0x2a" and "2147483648" fall back to -7. ReadBool follows the integer: zero is false, any other
// number is true, and anything unreadable gives the default.
TEST_F(SettingsStoreTest, IntegerAndBooleanReadingRules) {
  const TReadCase cases[] = {
      {"missing", std::nullopt, -7, true},
      {"dword", Dword(42), 42, true},
      {"dword zero", Dword(0), 0, false},
      {"dword two is true", Dword(2), 2, true},
      {"qword in range", Qword(-2147483648LL), INT_MIN, true},
      {"qword above int32", Qword(2147483648LL), -7, true},
      {"qword below int32", Qword(-2147483649LL), -7, true},
      {"binary 4 bytes", Bin("2a000000"), 42, true},
      {"binary 4 bytes negative", Bin("ffffffff"), -1, true},
      {"binary 8 bytes", Bin("2a00000000000000"), 42, true},
      {"binary 8 bytes zero", Bin("0000000000000000"), 0, false},
      {"binary 8 bytes too big", Bin("0000000001000000"), -7, true},
      {"binary 3 bytes", Bin("2a0000"), -7, true},
      {"binary empty", Bin(""), -7, true},
      {"decimal string", Str(" 42 "), 42, true},
      {"negative decimal string", Str("-17"), -17, true},
      {"zero string", Str("0"), 0, false},
      {"string too big", Str("2147483648"), -7, true},
      {"fraction string", Str("4.5"), -7, true},
      {"hex string", Str("0x2a"), -7, true},
      {"text", Str("yes"), -7, true},
      {"empty string", Str(""), -7, true},
  };
  TSettingsStore store(Path());
  for (const TReadCase& c : cases)
    if (c.Stored) {
      // WriteValues stores each value with the type it carries, so one call covers every type in
      // the table.
      ASSERT_TRUE(store.WriteValues(kKey, {{c.Label, *c.Stored}}));
    }
  // A fresh store reads the file, so the rules are checked on values parsed from the text.
  const TSettingsStore fresh(Path());
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(fresh.ReadInteger(kKey, c.Label, -7), c.Integer);
    EXPECT_EQ(fresh.ReadBool(kKey, c.Label, true), c.BoolFromTrue);
  }
  // A missing name with the default false gives false, so ReadBool returns the given default
  // rather than a fixed true.
  EXPECT_FALSE(fresh.ReadBool(kKey, "missing", false));
}

// ReadString and ReadBinary convert nothing. A value of another type returns the default, just as
// a missing one does.
TEST_F(SettingsStoreTest, StringsAndBinariesAreOnlyReadFromTheirOwnType) {
  TSettingsStore store(Path());
  ASSERT_TRUE(store.WriteInteger(kKey, "Number", 5));
  ASSERT_TRUE(store.WriteString(kKey, "Text", "0a0b"));
  // WriteBinary gets the two bytes of "ab", and only ReadBinary returns them.
  ASSERT_TRUE(store.WriteBinary(kKey, "Bytes", "ab"));
  EXPECT_EQ(store.ReadString(kKey, "Number", "def"), "def");
  EXPECT_EQ(store.ReadString(kKey, "Bytes", "def"), "def");
  EXPECT_EQ(store.ReadString(kKey, "Missing", "def"), "def");
  EXPECT_EQ(store.ReadBinary(kKey, "Text", "def"), "def");
  EXPECT_EQ(store.ReadBinary(kKey, "Number", "def"), "def");
  EXPECT_EQ(store.ReadBinary(kKey, "Bytes", "def"), "ab");
  // A value changes type when it is written with another one.
  ASSERT_TRUE(store.WriteString(kKey, "Number", "now text"));
  // Writing a name again with another type replaces its stored type as well as its data.
  EXPECT_EQ(store.ReadValue(kKey, "Number")->Type(), TSettingsType::String);
}

// A value before the first section has no key and is dropped. CRLF endings, spaces around the
// name, the equals sign and the value, and spaces between hex bytes are all accepted. Malformed
// numbers, unknown types, bad escapes, trailing text, and a broken or empty section header with
// the lines under it are each skipped on their own. The section named again at the end continues
// the same key.
TEST_F(SettingsStoreTest, DamagedLinesAreSkippedAndTheRestIsRead) {
  WriteFileBytes(Path(),
                 "garbage before any section\n"
                 "\"Orphan\"=dword:00000001\n"
                 "[Software\\Zemaworks\\Velkora]\r\n"
                 "\"Good\"=dword:0000002a\r\n"
                 "  \"Indented\" = \"spaces around\"  \n"
                 "@=\"unnamed\"\n"
                 "\"BadDword\"=dword:xyz\n"
                 "\"TooLongDword\"=dword:123456789\n"
                 "\"TooLongQword\"=qword:12345678901234567\n"
                 "\"OtherType\"=hex(2):41,00\n"
                 "\"NoType\"=00000001\n"
                 "\"Unterminated\"=\"abc\n"
                 "\"BadEscape\"=\"a\\qb\"\n"
                 "\"ShortEscape\"=\"a\\x4\"\n"
                 "\"Trailing\"=\"x\" junk\n"
                 "\"BadHex\"=hex:0g,01\n"
                 "\"HexTrailingComma\"=hex:01,\n"
                 "\"NoEquals\" \"x\"\n"
                 "\"Name\"=\"ok\"\n"
                 "\"Bytes\"=hex:01, 02 ,FF\n"
                 "[Broken section\n"
                 "\"AfterBroken\"=dword:00000001\n"
                 "[]\n"
                 "\"AfterEmpty\"=dword:00000001\n"
                 "[Software\\Zemaworks\\Velkora]\n"
                 "\"Good\"=dword:0000002b\n"
                 "\x01\x02\xff\xfe\n");
  TSettingsStore store(Path());
  EXPECT_EQ(store.ReadInteger(kKey, "Good", 0), 43);  // a repeated value: the last one counts
  EXPECT_EQ(store.ReadString(kKey, "Indented"), "spaces around");
  // The line starting with @ holds the unnamed value, which is read with an empty name.
  EXPECT_EQ(store.ReadString(kKey, ""), "unnamed");
  EXPECT_EQ(store.ReadString(kKey, "Name"), "ok");
  EXPECT_EQ(store.ReadBinary(kKey, "Bytes"), QByteArray::fromHex("0102ff"));
  const QStringList readable = {"Good", "Indented", "", "Name", "Bytes"};
  EXPECT_EQ(store.ValueNames(kKey), readable);
  EXPECT_EQ(store.SubKeys("Software"), QStringList{"Zemaworks"});
  // The malformed dword is skipped entirely, so the default comes back rather than part of a
  // number.
  EXPECT_EQ(store.ReadInteger(kKey, "BadDword", -1), -1);

  // The next write keeps what was readable and drops the rest.
  ASSERT_TRUE(store.WriteInteger(kKey, "New", 1));
  const TSettingsStore fresh(Path());
  EXPECT_EQ(fresh.ValueNames(kKey), readable + QStringList{"New"});
  EXPECT_EQ(fresh.ReadString(kKey, "Indented"), "spaces around");
  // The junk line is gone from the file itself, not only ignored on reading.
  EXPECT_FALSE(ReadFileBytes(Path()).contains("garbage"));
}

// Every prefix of a valid file, from empty up to one byte short, is read. So are twenty blocks of
// 4096 random bytes, alone and appended to the valid file. The test passes when no read crashes
// and an absent name still gives its default.
TEST_F(SettingsStoreTest, RandomAndTruncatedFilesNeverBreakReading) {
  TSettingsStore writer(Path());
  ASSERT_TRUE(writer.WriteString(kKey, "Text", "a \"b\" \\ \x01 é\n"));
  ASSERT_TRUE(writer.WriteInteger(kKey, "Number", 7));
  ASSERT_TRUE(writer.WriteInt64(kKey, "Wide", 7));
  ASSERT_TRUE(writer.WriteBinary(kKey, "Bytes", "\x01\x02"));
  const QByteArray whole = ReadFileBytes(Path());

  QRandomGenerator random(1234);
  QList<QByteArray> contents;
  // whole.left(n) for n from 0 to size-1 cuts the file at every byte, including inside quotes,
  // escapes and hex runs.
  for (qsizetype n = 0; n < whole.size(); ++n) contents << whole.left(n);
  for (int i = 0; i < 20; ++i) {
    QByteArray noise(4096, '\0');
    // The fixed seed gives the same noise on every run. fillRange writes 1024 32-bit words, which
    // fill all 4096 bytes.
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    contents << noise << whole + noise;
  }
  for (const QByteArray& content : contents) {
    WriteFileBytes(Path(), content);
    // A new store is made for each content, so every parse starts from that file alone.
    const TSettingsStore store(Path());
    EXPECT_EQ(store.ReadString(kKey, "Missing", "def"), "def");
    (void)store.ReadInteger(kKey, "Number", 0);
    (void)store.ReadString(kKey, "Text");
    (void)store.ValueNames(kKey);
  }
}

// The settings file gets mode 0600 and the folder created for it gets 0700.
TEST_F(SettingsStoreTest, FileIsPrivateAndReplacedWithoutLeftovers) {
  TSettingsStore store(Path());
  ASSERT_TRUE(store.WriteString(kKey, "UserId", "ann"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(fDir.path() + "/config/Zemaworks").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A file that someone opened up is made private again by the next write.
  ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0644), 0);
  // This write runs on a file whose mode was widened to 0644.
  ASSERT_TRUE(store.WriteString(kKey, "UserId", "bob"));
  ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const QStringList files =
      QDir(fDir.path() + "/config/Zemaworks").entryList(QDir::Files | QDir::Hidden);
  // Only the settings file and its lock file remain, so no temporary file from a replacement is
  // left behind.
  EXPECT_EQ(files, QStringList({"Velkora.conf", "Velkora.conf.lock"}));
}

TEST_F(SettingsStoreTest, FailedWritesReturnFalseAndLeaveTheFileAsItWas) {
  // The target is a folder, or lies below a plain file.
  const QString folderTarget = fDir.path() + "/folder.conf";
  ASSERT_TRUE(QDir().mkpath(folderTarget));
  TSettingsStore onFolder(folderTarget);
  // The write fails on a folder, the folder stays a folder, and nothing can be read back from it.
  EXPECT_FALSE(onFolder.WriteInteger(kKey, "x", 1));
  EXPECT_TRUE(QFileInfo(folderTarget).isDir());
  EXPECT_EQ(onFolder.ReadInteger(kKey, "x", -1), -1);

  WriteFileBytes(fDir.path() + "/plain", "x");
  // A path below a plain file cannot be created, so the write reports false.
  EXPECT_FALSE(TSettingsStore(fDir.path() + "/plain/Velkora.conf").WriteInteger(kKey, "x", 1));

  // The disk fills up while the new file is written: a file size limit holds for root too.
  TSettingsStore store(Path());
  ASSERT_TRUE(store.WriteString(kKey, "UserId", "ann"));
  const QByteArray before = ReadFileBytes(Path());
  bool written = true;
  // The write of a longer value runs under a file size limit equal to the current file's size, so
  // the new content cannot be written in full. The write must then report false and leave the old
  // file byte for byte.
  WithFileSizeLimit(before.size(), [&] {
    written = store.WriteString(kKey, "LastFolder", QString(1000, u'x'));
  });

  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFileBytes(Path()), before);
  EXPECT_EQ(TSettingsStore(Path()).ReadString(kKey, "UserId"), "ann");
  // The store's own view also drops the value whose write failed.
  EXPECT_FALSE(store.ValueExists(kKey, "LastFolder"));
  // No partial file is left in the folder after the failed write.
  EXPECT_EQ(QDir(fDir.path() + "/config/Zemaworks").entryList(QDir::Files | QDir::Hidden),
            QStringList({"Velkora.conf", "Velkora.conf.lock"}));
}

// Each store sees the other's writes on its next read, and a write from one keeps the values the
// other added.
TEST_F(SettingsStoreTest, TwoStoresOnOneFileSeeEachOthersWrites) {
  TSettingsStore a(Path());
  TSettingsStore b(Path());
  ASSERT_TRUE(a.WriteInteger(kKey, "FromA", 1));
  EXPECT_EQ(b.ReadInteger(kKey, "FromA", 0), 1);
  ASSERT_TRUE(b.WriteInteger(kKey, "FromB", 2));  // must not lose A's value
  EXPECT_EQ(a.ReadInteger(kKey, "FromA", 0), 1);
  EXPECT_EQ(a.ReadInteger(kKey, "FromB", 0), 2);

  // Quick rewrites of equal size look alike to size and time stamps.
  for (int i = 0; i < 50; ++i) {
    // Each round switches stores and asserts at once, so a single stale read stops the test in
    // that round.
    ASSERT_TRUE(a.WriteInteger(kKey, "Counter", i));
    ASSERT_EQ(b.ReadInteger(kKey, "Counter", -1), i);
    ASSERT_TRUE(b.DeleteValue(kKey, "Counter"));
    ASSERT_FALSE(a.ValueExists(kKey, "Counter"));
  }
}

// Two threads, each with its own store on the same file, write 40 names each at the same time.
// Finding all 80 names with their values afterwards shows that neither writer replaced the file
// with a copy missing the other's values.
TEST_F(SettingsStoreTest, ConcurrentWritersLoseNoValue) {
  constexpr int kEach = 40;
  const auto writer = [&](const QString& prefix) {
    TSettingsStore store(Path());
    for (int i = 0; i < kEach; ++i) store.WriteInteger(kKey, prefix + QString::number(i), i);
  };
  std::thread first(writer, QString("a"));
  std::thread second(writer, QString("b"));
  first.join();
  second.join();
  const TSettingsStore store(Path());
  EXPECT_EQ(store.ValueNames(kKey).size(), 2 * kEach);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(store.ReadInteger(kKey, "a" + QString::number(i), -1), i);
    EXPECT_EQ(store.ReadInteger(kKey, "b" + QString::number(i), -1), i);
  }
}

// The test requires XDG_CONFIG_HOME to be set and expects the default file under it. A store made
// without a path uses that same default.
TEST(SettingsStorePath, DefaultFileIsInTheUsersConfigurationFolder) {
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  ASSERT_FALSE(config.isEmpty());
  EXPECT_EQ(TSettingsStore::DefaultPath(), config + "/Zemaworks/Velkora.conf");
  EXPECT_EQ(TSettingsStore().FilePath(), TSettingsStore::DefaultPath());
}

}  // namespace
