// The link history file: where it lives, the lines it holds in either line ending, the
// text of its dates, and adds that keep every earlier byte and never leave half a line.

#include "collection/U_UrlHistory.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A fixed moment whose hours, minutes and seconds are all non-zero, so every date text made from
// it carries the time, such as "05.03.24 14:07:09" in the German short format.
const QDateTime kWhen(QDate(2024, 3, 5), QTime(14, 7, 9));

TEST(UrlHistoryFile, LivesInTheDataFolderOrItsDefault) {
  QTemporaryDir home;
  // HOME points at a temporary folder, so the fallback name can be computed here and no real data
  // folder is touched.
  ScopedEnv homeEnv("HOME", home.path().toUtf8());
  const QString fallback = home.path() + "/.local/share/Zemaworks/Velkora/UrlHistory.dat";
  {
    // The trailing slash in the variable does not give a doubled slash in the expected name.
    ScopedEnv data("XDG_DATA_HOME", "/srv/data/");
    EXPECT_EQ(UrlHistoryFileName(), "/srv/data/Zemaworks/Velkora/UrlHistory.dat");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
    EXPECT_EQ(UrlHistoryFileName(), fallback);
  }
  {
    // An empty XDG_DATA_HOME counts the same as a relative one and gives the fallback.
    ScopedEnv data("XDG_DATA_HOME", "");
    EXPECT_EQ(UrlHistoryFileName(), fallback);
  }
}

TEST(UrlHistoryFile, DatesShowTheShortDateAndTheLongTimeButNoMidnight) {
  const QLocale german(QLocale::German, QLocale::Germany);
  EXPECT_EQ(UrlHistoryDateText(kWhen, german), "05.03.24 14:07:09");
  // Only exact midnight drops the time; one second past it still shows "00:00:01", so the whole
  // time is checked and not just its hours and minutes.
  EXPECT_EQ(UrlHistoryDateText(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), german), "05.03.24");
  EXPECT_EQ(UrlHistoryDateText(QDateTime(QDate(2024, 3, 5), QTime(0, 0, 1)), german), "05.03.24 00:00:01");
}

// Only the first bar splits a line, so a URL may hold more bars; a line is shown only with a
// non-empty date, while the URL may be empty.
TEST(UrlHistoryFile, ALineSplitsAtItsFirstBar) {
  const struct {
    const char* Line;
    bool Shown;
    const char* Date;
    const char* Url;
  } cases[] = {
      {"05.03.24|https://a.b/c", true, "05.03.24", "https://a.b/c"},
      {"05.03.24|https://a.b/c?x=1|2", true, "05.03.24", "https://a.b/c?x=1|2"},
      {"05.03.24|", true, "05.03.24", ""},  // an upload that got no link
      {"|https://a.b/c", false, "", ""},
      {"no bar at all", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    QString date, url;
    EXPECT_EQ(SplitUrlHistoryLine(c.Line, date, url), c.Shown) << c.Line;
    if (c.Shown) {
      EXPECT_EQ(date, c.Date);
      EXPECT_EQ(url, c.Url);
    }
  }
}

TEST(UrlHistoryFile, ReadsCrLfAndLfAlikeAndAMissingFileAsEmpty) {
  QTemporaryDir dir;
  // The empty middle line is kept, and a final line ending adds no empty last line; the third
  // input mixes CRLF and LF and has no final ending.
  const QStringList expected{"1.1.24|https://x/1", "", "2.1.24|https://x/2"};
  for (const QByteArray& bytes : {QByteArray("1.1.24|https://x/1\r\n\r\n2.1.24|https://x/2\r\n"),
                                  QByteArray("1.1.24|https://x/1\n\n2.1.24|https://x/2\n"),
                                  QByteArray("1.1.24|https://x/1\r\n\n2.1.24|https://x/2")}) {
    TUrlHistory history(WriteFile(dir, "UrlHistory.dat", bytes));
    ASSERT_TRUE(history.Load());
    EXPECT_EQ(history.Lines(), expected) << bytes.toStdString();
  }
  // A file in a folder that does not exist loads as success with no lines.
  TUrlHistory missing(dir.filePath("none/UrlHistory.dat"));
  EXPECT_TRUE(missing.Load());
  EXPECT_TRUE(missing.Lines().isEmpty());
}

TEST(UrlHistoryFile, AddCreatesTheFoldersAndWritesCrLf) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Zemaworks/Velkora/UrlHistory.dat");
  const QLocale before;
  // Add takes its date text from the default locale, as the expected bytes show, so a German
  // default makes them predictable.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TUrlHistory history(path);
  QString error;
  ASSERT_TRUE(history.Add("https://www.dropbox.com/sh/abc?dl=0&x=1", &error, kWhen)) << error.toStdString();
  // An empty URL still writes a line: the date followed by a bare bar.
  ASSERT_TRUE(history.Add("", &error, kWhen.addDays(1)));
  QLocale::setDefault(before);
  EXPECT_EQ(ReadAll(path), "05.03.24 14:07:09|https://www.dropbox.com/sh/abc?dl=0&x=1\r\n"
                           "06.03.24 14:07:09|\r\n");
  EXPECT_EQ(history.Lines().size(), 2);
}

TEST(UrlHistoryFile, AnAddKeepsEveryEarlierByte) {
  QTemporaryDir dir;
  // Written by hand or another program: LF ends, no end on the last line, bytes that are
  // not UTF-8.
  const QByteArray earlier("1.1.24|https://x/1\n|hidden\nold \xE9t\xE9|https://x/2");
  const QString path = WriteFile(dir, "UrlHistory.dat", earlier);
  TUrlHistory history(path);
  // A null error pointer is accepted.
  ASSERT_TRUE(history.Add("https://x/3", nullptr, kWhen));
  const QByteArray now = ReadAll(path);
  // Every earlier byte stays, including the LF endings and the non-UTF-8 bytes; the unended last
  // line gets a CRLF before the new line is added.
  ASSERT_TRUE(now.startsWith(earlier + "\r\n")) << now.toStdString();
  EXPECT_TRUE(now.endsWith("|https://x/3\r\n"));
  // The count includes "|hidden", which has no date and so would not be shown, plus the added
  // line: three earlier lines and one new one.
  EXPECT_EQ(history.Lines().size(), 4);
}

TEST(UrlHistoryFile, TextBeyondAsciiComesBackAsItWent) {
  QTemporaryDir dir;
  const QString path = dir.filePath("UrlHistory.dat");
  const QString url = QString::fromUtf8("https://example.com/Álbum Über/日本の写真/ёж");
  ASSERT_TRUE(TUrlHistory(path).Add(url, nullptr, kWhen));
  EXPECT_TRUE(ReadAll(path).contains(url.toUtf8()));
  TUrlHistory again(path);
  ASSERT_TRUE(again.Load());
  ASSERT_EQ(again.Lines().size(), 1);
  QString date, back;
  ASSERT_TRUE(SplitUrlHistoryLine(again.Lines()[0], date, back));
  EXPECT_EQ(back, url);
}

TEST(UrlHistoryFile, SaveWritesEveryLineWithCrLfAndRemovesOnlyWhatWasRemoved) {
  QTemporaryDir dir;
  const QString path = WriteFile(dir, "UrlHistory.dat", "a|1\nno bar\nb|2\n");
  TUrlHistory history(path);
  ASSERT_TRUE(history.Load());
  // The index is zero-based, so this removes "b|2" and keeps the "no bar" line; index 7 is past
  // the three lines and changes nothing.
  history.RemoveAt(2);
  history.RemoveAt(7);  // out of range: nothing
  ASSERT_TRUE(history.Save());
  EXPECT_EQ(ReadAll(path), "a|1\r\nno bar\r\n");
  // After Clear, Save leaves an empty file in place rather than removing it.
  history.Clear();
  ASSERT_TRUE(history.Save());
  EXPECT_EQ(ReadAll(path), "");
}

TEST(UrlHistoryFile, AnAddThatCannotBeWrittenLeavesTheFileAsItWas) {
  QTemporaryDir dir;
  const QByteArray earlier = QByteArray(3000, 'x').append("|https://x/1\r\n");
  const QString path = WriteFile(dir, "UrlHistory.dat", earlier);
  TUrlHistory history(path);
  bool added = true;
  QString error;
  // The limit lets the file grow by only 10 bytes, fewer than any dated line holding this URL, so
  // the append must fail.
  WithFileSizeLimit(earlier.size() + 10, [&] { added = history.Add("https://x/2", &error, kWhen); });
  EXPECT_FALSE(added);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ReadAll(path), earlier);
  // A failed add leaves no other file beside the history.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"UrlHistory.dat"});  // no temporary left
}

}  // namespace
