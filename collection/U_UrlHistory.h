#pragma once
// The link history: the album links of past uploads, one entry a line in
// $XDG_DATA_HOME/Zemaworks/Velkora/UrlHistory.dat, oldest first, without limit. A line is
// the entry's local date and time, "|", and the link. The file is UTF-8 with CR LF line
// ends (LF alone is read as well); every write replaces it as one step, so a line is
// never half-written.
//
// Threads: one at a time (the user-interface thread).

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

// The history file under the user's data folder ($XDG_DATA_HOME, or ~/.local/share when
// that is unset or not absolute).
QString UrlHistoryFileName();

// An entry's date text: the short date, then a blank and the long time unless the time is
// exactly midnight.
QString UrlHistoryDateText(const QDateTime& when, const QLocale& locale = QLocale());

// The date text and the link of a history line, split at its first "|". False for a line
// without one or starting with it: such a line is kept in the file but not shown.
bool SplitUrlHistoryLine(const QString& line, QString& date, QString& url);

class TUrlHistory {
 public:
  explicit TUrlHistory(QString fileName = UrlHistoryFileName());

  const QString& FileName() const { return fFileName; }
  const QStringList& Lines() const { return fLines; }

  // The file's lines; a missing file is an empty history. False with the reason in error
  // when the file cannot be read; the lines are then left as they were.
  bool Load(QString* error = nullptr);
  // Writes every line, creating the folders on the way.
  bool Save(QString* error = nullptr);
  // Adds an entry for url dated when to the end of the file, whose earlier bytes stay as
  // they are, and reloads the lines from it: another program run's entries are kept.
  bool Add(const QString& url, QString* error = nullptr,
           const QDateTime& when = QDateTime::currentDateTime());

  void RemoveAt(qsizetype index);
  void Clear() { fLines.clear(); }

 private:
  QString fFileName;
  QStringList fLines;
};
