// The picture resampler and the debug log.

#include "Common/U_DebugLog.h"
#include "Common/U_ResizePng.h"

#include <QDir>
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------- ResizePng

// A picture from rows of pixels, through QImage's own conversion so that every format
// starts from the same straight RGBA values.
QImage Picture(const std::vector<std::vector<QRgb>>& rows, QImage::Format format) {
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
               QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, rows[static_cast<size_t>(y)][static_cast<size_t>(x)]);
  return image.convertToFormat(format);
}

std::vector<std::vector<QRgb>> Pixels(const QImage& image) {
  std::vector<std::vector<QRgb>> rows(static_cast<size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) rows[static_cast<size_t>(y)].push_back(image.pixel(x, y));
  return rows;
}

std::string Describe(const std::vector<std::vector<QRgb>>& rows) {
  std::string text;
  for (const auto& row : rows) {
    for (QRgb p : row)
      text += QString::asprintf(" %3d,%3d,%3d,%3d", qRed(p), qGreen(p), qBlue(p), qAlpha(p))
                  .toStdString();
    text += '\n';
  }
  return text;
}

bool HasAlpha(QImage::Format format) {
  return format == QImage::Format_ARGB32 || format == QImage::Format_RGBA8888;
}

class ResizePngFormats : public ::testing::TestWithParam<QImage::Format> {};

// 2 x 2 to 3 x 3 reads the source at 0, 1/3 and 2/3 in both directions. Each channel shows
// one part of the blend: red a plane (20x + 50y), green only the corner opposite the
// origin (10xy), blue a third that must round to nearest (100x/3 gives 33 and 67), alpha
// fading downwards (255, 170, 85).
TEST_P(ResizePngFormats, TwoByTwoToThreeByThree) {
  const QImage::Format format = GetParam();
  const bool alpha = HasAlpha(format);
  const auto a = [alpha](int value) { return alpha ? value : 255; };
  QImage picture = Picture({{qRgba(0, 0, 0, 255), qRgba(60, 0, 100, 255)},
                            {qRgba(150, 0, 0, a(0)), qRgba(210, 90, 100, a(0))}},
                           format);

  QString error;
  ASSERT_TRUE(ResizePng(picture, 3, 3, &error)) << error.toStdString();
  EXPECT_EQ(picture.format(), format);
  ASSERT_EQ(picture.size(), QSize(3, 3));
  const std::vector<std::vector<QRgb>> expected = {
      {qRgba(0, 0, 0, 255), qRgba(20, 0, 33, 255), qRgba(40, 0, 67, 255)},
      {qRgba(50, 0, 0, a(170)), qRgba(70, 10, 33, a(170)), qRgba(90, 20, 67, a(170))},
      {qRgba(100, 0, 0, a(85)), qRgba(120, 20, 33, a(85)), qRgba(140, 40, 67, a(85))}};
  EXPECT_EQ(Pixels(picture), expected) << "got\n" << Describe(Pixels(picture));
}

// A source one pixel across has nothing to blend with in that direction; the other
// direction still blends. 4 x 1 to 2 x 1 also shrinks: the second pixel reads at 1.5.
TEST_P(ResizePngFormats, OnePixelWideOrHigh) {
  const QImage::Format format = GetParam();
  struct Case {
    std::vector<std::vector<QRgb>> source;
    QSize size;
    std::vector<std::vector<QRgb>> expected;
  };
  const QRgb c = qRgb(10, 200, 30);
  const std::vector<Case> cases = {
      {{{c}}, QSize(2, 2), {{c, c}, {c, c}}},
      {{{qRgb(0, 0, 0)}, {qRgb(90, 0, 0)}},
       QSize(3, 3),
       {{qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {qRgb(30, 0, 0), qRgb(30, 0, 0), qRgb(30, 0, 0)},
        {qRgb(60, 0, 0), qRgb(60, 0, 0), qRgb(60, 0, 0)}}},
      {{{qRgb(0, 0, 0), qRgb(30, 0, 0), qRgb(60, 0, 0), qRgb(90, 0, 0)}},
       QSize(2, 1),
       {{qRgb(0, 0, 0), qRgb(45, 0, 0)}}},
  };
  for (const Case& test : cases) {
    QImage picture = Picture(test.source, format);
    SCOPED_TRACE(::testing::Message() << picture.width() << " x " << picture.height());
    ASSERT_TRUE(ResizePng(picture, test.size.width(), test.size.height()));
    EXPECT_EQ(picture.format(), format);
    EXPECT_EQ(Pixels(picture), test.expected) << "got\n" << Describe(Pixels(picture));
  }
}

INSTANTIATE_TEST_SUITE_P(ResizePng, ResizePngFormats,
                         ::testing::Values(QImage::Format_RGB888, QImage::Format_RGB32,
                                           QImage::Format_RGBX8888, QImage::Format_ARGB32,
                                           QImage::Format_RGBA8888));

TEST(ResizePng, RefusesOtherFormatsAndLeavesThePicture) {
  const QImage colour = Picture({{qRgba(10, 20, 30, 128), qRgba(40, 50, 60, 255)}},
                                QImage::Format_ARGB32);
  for (QImage::Format format :
       {QImage::Format_Grayscale8, QImage::Format_Indexed8, QImage::Format_ARGB32_Premultiplied,
        QImage::Format_RGBA8888_Premultiplied, QImage::Format_RGBA64, QImage::Format_Mono}) {
    SCOPED_TRACE(format);
    QImage picture = colour.convertToFormat(format);
    const QImage before = picture;
    QString error;
    EXPECT_FALSE(ResizePng(picture, 4, 4, &error));
    EXPECT_EQ(error, "Only COLOR_RGBALPHA and COLOR_RGB formats are supported");
    EXPECT_EQ(picture.format(), format);
    EXPECT_EQ(picture, before);
  }
}

TEST(ResizePng, RefusesEmptySizesAndPictures) {
  QImage picture = Picture({{qRgb(1, 2, 3)}}, QImage::Format_RGB888);
  for (const QSize size : {QSize(0, 3), QSize(3, 0), QSize(-1, 3)}) {
    QString error;
    EXPECT_FALSE(ResizePng(picture, size.width(), size.height(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(picture.size(), QSize(1, 1));
  }
  QImage empty;
  QString error;
  EXPECT_FALSE(ResizePng(empty, 3, 3, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(empty.isNull());
}

// ---------------------------------------------------------------- DebugLog

unsigned Mode(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777u : 0u;
}

QStringList LogLines() {
  FlushDebugLog();  // lines of a burst are held back until then
  QFile file(DebugLogPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  QString text = QString::fromUtf8(file.readAll());
  if (text.endsWith('\n')) text.chop(1);
  return text.split('\n');
}

const QRegularExpression kLine(
    QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) (.*)$)"));

// The text of a whole log line, or a null string when the line is not one.
QString TextOf(const QString& line) {
  const QRegularExpressionMatch match = kLine.match(line);
  return match.hasMatch() ? match.captured(2) : QString();
}

TEST(DebugLog, WritesOneStampedLinePerCall) {
  const ScopedEnv debug("VELKORA_DEBUG", QByteArray());
  DebugLog(QStringLiteral("plain entry"));
  DebugLog(QStringLiteral("first\nsecond\r\nthird\rfourth"));
  DebugLog(QStringLiteral("Grüße"));

  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(TextOf(lines[lines.size() - 3]), "plain entry") << lines[lines.size() - 3].toStdString();
  EXPECT_EQ(TextOf(lines[lines.size() - 2]), "first\\nsecond\\nthird\\nfourth");
  EXPECT_EQ(TextOf(lines.back()), QStringLiteral("Grüße"));
}

TEST(DebugLog, StartsAFreshPrivateFileAndSurvivesAnUnwritableOne) {
  const ScopedEnv debug("VELKORA_DEBUG", QByteArray());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  // Missing folders are made for this user only.
  {
    const ScopedEnv state("XDG_STATE_HOME", QFile::encodeName(dir.filePath("fresh/state")));
    DebugLog(QStringLiteral("into a new folder"));
    ASSERT_TRUE(QFileInfo::exists(DebugLogPath())) << DebugLogPath().toStdString();
    EXPECT_EQ(Mode(DebugLogPath()), 0600u);
    EXPECT_EQ(Mode(QFileInfo(DebugLogPath()).path()), 0700u);
    EXPECT_EQ(Mode(dir.filePath("fresh")), 0700u);
    EXPECT_EQ(TextOf(LogLines().value(0)), "into a new folder");
  }

  // What an earlier run left is gone with the first line.
  {
    const ScopedEnv state("XDG_STATE_HOME", QFile::encodeName(dir.filePath("earlier")));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(DebugLogPath()).path()));
    QFile old(DebugLogPath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("a line of an earlier run\n");
    old.close();
    DebugLog(QStringLiteral("this run"));
    DebugLog(QStringLiteral("still this run"));
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(TextOf(lines[0]), "this run");
    EXPECT_EQ(TextOf(lines[1]), "still this run");
  }

  // A folder that cannot be made drops the line.
  {
    const QString blocker = dir.filePath("a-file");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const ScopedEnv state("XDG_STATE_HOME", QFile::encodeName(blocker + "/state"));
    DebugLog(QStringLiteral("nowhere to go"));
    EXPECT_FALSE(QFileInfo::exists(DebugLogPath()));
  }

  // The default log works again afterwards.
  DebugLog(QStringLiteral("back home"));
  EXPECT_EQ(TextOf(LogLines().value(LogLines().size() - 1)), "back home");
}

TEST(DebugLog, GoesToStandardErrorWhenAsked) {
  const ScopedEnv debug("VELKORA_DEBUG", "1");
  ::testing::internal::CaptureStderr();
  DebugLog(QStringLiteral("for the developer"));
  const QString captured = QString::fromStdString(::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(captured.endsWith('\n'));
  EXPECT_EQ(TextOf(captured.trimmed()), "for the developer");
  EXPECT_FALSE(LogLines().join('\n').contains("for the developer"));
}

TEST(DebugLog, ConcurrentCallsWriteWholeLines) {
  const ScopedEnv debug("VELKORA_DEBUG", QByteArray());
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 300;
  // Long lines make a torn write more likely to show.
  const QString padding(200, QLatin1Char('.'));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < kLinesEach; ++i)
        DebugLog(QStringLiteral("worker %1 line %2 %3").arg(t).arg(i).arg(padding));
    });
  for (std::thread& thread : threads) thread.join();

  std::map<int, std::vector<bool>> seen;
  const QRegularExpression entry(QStringLiteral(R"(^worker (\d+) line (\d+) \.{200}$)"));
  for (const QString& line : LogLines()) {
    const QString text = TextOf(line);
    ASSERT_FALSE(text.isNull()) << "not a whole line: " << line.toStdString();
    const QRegularExpressionMatch match = entry.match(text);
    if (!match.hasMatch()) continue;  // another test's line
    auto& lines = seen[match.captured(1).toInt()];
    lines.resize(kLinesEach);
    lines[static_cast<size_t>(match.captured(2).toInt())] = true;
  }
  ASSERT_EQ(seen.size(), size_t(kThreads));
  for (const auto& [worker, lines] : seen)
    EXPECT_EQ(std::count(lines.begin(), lines.end(), true), kLinesEach) << "worker " << worker;
}

}  // namespace

namespace {

// A burst of lines is written together, but a line after a pause reaches the file at
// once, so that the log of a program that has gone quiet is complete.
TEST(DebugLog, ALineAfterAPauseIsWrittenAtOnce) {
  qunsetenv("VELKORA_DEBUG");
  for (int i = 0; i < 50; ++i) DebugLog(QStringLiteral("burst %1").arg(i));
  QThread::msleep(150);
  DebugLog(QStringLiteral("after the pause"));
  QFile file(DebugLogPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("after the pause"));
  file.close();

  // The tail of a burst reaches the file by itself soon after, with no further call.
  for (int i = 0; i < 50; ++i) DebugLog(QStringLiteral("second burst %1").arg(i));
  QThread::msleep(400);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("second burst 49"));
}

}  // namespace
