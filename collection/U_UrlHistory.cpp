/*
 * Keeps the link history both as lines in memory and as one file: Load and Add read the file's
 * bytes and split them into lines, Save writes the lines back with CR LF ends, and Add appends one
 * dated line to the bytes it has just read before writing and re-splitting them. RemoveAt and
 * Clear change only the lines in memory, which reach the file with the next Save.
 */
#include "collection/U_UrlHistory.h"

#include "platform/U_SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

// The lines of the file's bytes: each ends at LF, a CR before it dropped; a last line
// without an ending counts.
QStringList SplitLines(const QByteArray& bytes) {
  QStringList lines;
  qsizetype start = 0;
  // Example: "a\r\nb" gives "a" (LF at 2, CR dropped) and then "b" (no LF, ends at size 5). Empty
  // bytes give no lines, and a final LF adds no empty line.
  while (start < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', start);
    const qsizetype next = end < 0 ? bytes.size() : end + 1;
    if (end < 0) end = bytes.size();
    // The end > start test keeps an empty line from looking at the byte before its start.
    if (end > start && bytes.at(end - 1) == '\r') --end;
    lines << QString::fromUtf8(bytes.constData() + start, end - start);
    start = next;
  }
  return lines;
}

bool ReadFile(const QString& path, QByteArray& bytes, bool& exists, QString* error) {
  QFile file(path);
  exists = file.exists();
  bytes.clear();
  // A missing file succeeds with empty bytes.
  if (!exists) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  bytes = file.readAll();
  return true;
}

bool WriteFile(const QString& path, const QByteArray& bytes, QString* error) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) {
    if (error) *error = QStringLiteral("Cannot create the folder \"%1\"").arg(folder);
    return false;
  }
  return ReplaceFileContent(path, bytes, error);
}

}  // namespace

QString UrlHistoryFileName() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  // An unset or relative XDG_DATA_HOME falls back to ~/.local/share.
  if (data.isEmpty() || !QDir::isAbsolutePath(data)) data = QDir::homePath() + QStringLiteral("/.local/share");
  return QDir::cleanPath(data + QStringLiteral("/Zemaworks/Velkora/UrlHistory.dat"));
}

QString UrlHistoryDateText(const QDateTime& when, const QLocale& locale) {
  QString text = locale.toString(when.date(), QLocale::ShortFormat);
  if (when.time() != QTime(0, 0)) {
    // The long time format without the time zone, which Qt's long format adds.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    // The pattern drops each run of "t" that stands as a word, with the blanks before it.
    const QString format = locale.timeFormat(QLocale::LongFormat).remove(zone).trimmed();
    text += QLatin1Char(' ') + locale.toString(when.time(), format);
  }
  return text;
}

bool SplitUrlHistoryLine(const QString& line, QString& date, QString& url) {
  const qsizetype bar = line.indexOf(QLatin1Char('|'));
  // Rejects both a line without "|" (-1) and one that starts with it (0).
  if (bar <= 0) return false;
  date = line.left(bar);
  url = line.mid(bar + 1);
  return true;
}

TUrlHistory::TUrlHistory(QString fileName) : fFileName(std::move(fileName)) {}

bool TUrlHistory::Load(QString* error) {
  QByteArray bytes;
  bool exists = false;
  // On a read error this returns before fLines is touched.
  if (!ReadFile(fFileName, bytes, exists, error)) return false;
  fLines = SplitLines(bytes);
  return true;
}

bool TUrlHistory::Save(QString* error) {
  QByteArray bytes;
  for (const QString& line : std::as_const(fLines)) bytes += line.toUtf8() + kLineEnd;
  return WriteFile(fFileName, bytes, error);
}

bool TUrlHistory::Add(const QString& url, QString* error, const QDateTime& when) {
  QByteArray bytes;
  bool exists = false;
  if (!ReadFile(fFileName, bytes, exists, error)) return false;
  // An existing last line without an ending gets CR LF first, so the new entry starts a line of
  // its own.
  if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes += kLineEnd;
  bytes += (UrlHistoryDateText(when) + QLatin1Char('|') + url).toUtf8() + kLineEnd;
  if (!WriteFile(fFileName, bytes, error)) return false;
  // Splitting the written bytes rather than appending to fLines picks up lines that another run
  // wrote.
  fLines = SplitLines(bytes);
  return true;
}

void TUrlHistory::RemoveAt(qsizetype index) {
  // An index out of range changes nothing.
  if (index >= 0 && index < fLines.size()) fLines.removeAt(index);
}
