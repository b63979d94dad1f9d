/*
 * Checks a web control file for a newer release and writes such a file for a release. CheckUpdate
 * copies the public options and starts a background task; Check waits out the start delay, asks
 * ShouldCheck against the stored record of the last check, and asks the user. It then fetches the
 * control file, records the check and hands the outcome to Report or Fail through task.Deliver.
 * fChecking is set before the task starts and cleared by its last delivery, so a second
 * CheckUpdate meanwhile does nothing. CompareVersions and ParseControlFile serve both the check
 * and WriteUpdateFile.
 */
#include "online/C_NetUpdater.h"

#include "Common/U_AppInfo.h"
#include "Common/U_AppSettings.h"
#include "Common/U_DateTime.h"
#include "Common/U_DebugLog.h"
#include "Common/U_HttpRequest.h"
#include "Common/U_UserInterface.h"
#include "platform/U_SettingsStore.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <sched.h>

namespace {

// The next number of a version text from pos on: non-digits (other than blanks and
// tabs) are skipped, then a run of digits, blanks and tabs is read without its blanks.
qint64 NextComponent(const QString& text, qsizetype& pos) {
  // Blanks and tabs inside a run of digits are dropped, so "1 0" reads as 10; from "v2.10", the
  // first call skips "v" and reads 2, and the next skips "." and reads 10.
  const auto inRun = [](QChar c) { return c.isDigit() || c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (pos < text.size() && !inRun(text[pos])) ++pos;
  QString digits;
  while (pos < text.size() && inRun(text[pos])) {
    if (text[pos].isDigit()) digits += text[pos];
    ++pos;
  }
  // An empty run, as at the end of the text, or one too long for qint64 gives 0, so a missing
  // component counts as zero.
  bool ok = false;
  const qint64 value = digits.toLongLong(&ok);
  return ok ? value : 0;
}

// Everything from the first blank on is ignored, so "1.2 beta" compares as "1.2".
QString BeforeFirstBlank(const QString& text) {
  const qsizetype blank = text.indexOf(QLatin1Char(' '));
  return blank < 0 ? text : text.left(blank);
}

// Two decimal digits (or four) at a 1-based position; -1 when they are not all digits.
int Digits(const QString& text, int first, int count) {
  // The text must reach the last digit asked for, or the result is -1, which QDate and QTime then
  // reject.
  if (text.size() < first - 1 + count) return -1;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const QChar c = text[first - 1 + i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
    value = value * 10 + (c.unicode() - '0');
  }
  return value;
}

QDateTime ParseDate(const QString& afterTab) {
  // The fixed layout is the one ControlFileDate writes, "yyyy/MM/dd HH:mm:ss". Only the digit
  // positions are read; the separators are not checked, and an invalid part gives a null
  // QDateTime.
  const QString text = afterTab.left(20).trimmed();
  const QDate date(Digits(text, 1, 4), Digits(text, 6, 2), Digits(text, 9, 2));
  const QTime time(Digits(text, 12, 2), Digits(text, 15, 2), Digits(text, 18, 2));
  if (!date.isValid() || !time.isValid()) return {};
  return QDateTime(date, time);
}

double NowInDays() {
  const QDateTime now = QDateTime::currentDateTime();
  return DateTimeToDays(now.date(), now.time());
}

QString WithoutTrailingSeparators(QString key) {
  while (key.endsWith(QLatin1Char('\\'))) key.chop(1);
  return key;
}

// Sleeps ms unless the task is told to stop first; true when the time ran out.
bool PauseUnlessStopped(const TTaskContext& task, int ms) {
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock guard(lock);
  // The predicate is never true, so the wait ends only when the time runs out or task.Stop is
  // requested; the local mutex exists only because the wait needs one.
  wake.wait_for(guard, task.Stop, std::chrono::milliseconds(ms), [] { return false; });
  return !task.StopRequested();
}

}  // namespace

// The result is -1, 0 or 1. Components are compared in turn until both texts are used up, and the
// shorter text yields zeros, so "1.2" equals "1.2.0" and "1.10" is greater than "1.9".
int CompareVersions(const QString& a, const QString& b) {
  const QString left = BeforeFirstBlank(a);
  const QString right = BeforeFirstBlank(b);
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < left.size() || j < right.size()) {
    const qint64 x = NextComponent(left, i);
    const qint64 y = NextComponent(right, j);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Only the first non-empty line counts. It takes one of three forms: a packed hex number before
// "=", a version followed by a tab and a date, or a bare version.
TControlFile ParseControlFile(const QStringList& lines) {
  TControlFile result;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    if (const qsizetype equals = line.indexOf(QLatin1Char('=')); equals >= 0) {
      bool ok = false;
      const quint32 packed = line.left(equals).trimmed().toUInt(&ok, 16);
      if (ok)
        result.Version = QStringLiteral("%1.%2.%3.%4")
                             .arg(packed >> 24)
                             .arg((packed >> 16) & 0xFF)
                             .arg((packed >> 10) & 0x3F)
                             .arg(packed & 0x3FF);
      result.HasDate = true;  // a packed version carries no date
    } else if (const qsizetype tab = line.indexOf(QLatin1Char('\t')); tab >= 0) {
      result.Version = line.left(tab).trimmed();
      result.HasDate = true;
      result.Date = ParseDate(line.mid(tab + 1));
    } else {
      result.Version = line;
    }
    break;
  }
  return result;
}

TControlFile ParseControlFile(const QByteArray& text) {
  // CRLF, CR and LF endings are all accepted.
  return ParseControlFile(QString::fromUtf8(text).split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))));
}

QString ControlFileDate(const QDateTime& when) {
  return when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

bool IsWebAddress(const QString& url) {
  // Only an absolute http or https URL with a host passes.
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !parsed.host().isEmpty();
}

// Takes the last anchor that is marked as the download link and whose resolved href is a web
// address; "" when there is none. For <a href='/get' ID = "download">, the flattened attributes
// contain "id=download", and "/get" is resolved against base.
QString FindDownloadLink(const QByteArray& html, const QString& base) {
  static const QRegularExpression anchor(QStringLiteral("<a\\s+([^>]*)>"),
                                         QRegularExpression::CaseInsensitiveOption);
  // The attributes with blanks around "=" and the quotes of values taken out.
  static const QRegularExpression blanksAroundEquals(QStringLiteral("\\s*=\\s*"));
  static const QRegularExpression href(
      QStringLiteral("\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
      QRegularExpression::CaseInsensitiveOption);
  QString found;
  auto it = anchor.globalMatch(QString::fromUtf8(html));
  while (it.hasNext()) {
    const QString attributes = it.next().captured(1);
    QString plain = attributes.toLower();
    plain.replace(blanksAroundEquals, QStringLiteral("="));
    plain.remove(QLatin1Char('"'));
    plain.remove(QLatin1Char('\''));
    if (!plain.contains(QLatin1String("id=download"))) continue;
    const QRegularExpressionMatch link = href.match(attributes);
    if (!link.hasMatch()) continue;
    QString target = link.captured(1) + link.captured(2) + link.captured(3);
    // Entity-escaped ampersands in the href are undone before resolving.
    target.replace(QLatin1String("&amp;"), QLatin1String("&"));
    const QString resolved = QUrl(base).resolved(QUrl(target.trimmed())).toString();
    if (IsWebAddress(resolved)) found = resolved;
  }
  return found;
}

TNetUpdater::TNetUpdater(TSettingsStore& store, IUserInterface& ui, QObject* owner)
    : QObject(owner), fStore(store), fUi(ui), fCurrentVersion(FileVersion()) {}

TNetUpdater::~TNetUpdater() {
  // The running check is told to stop, and the destructor waits for it no longer than the default
  // time.
  fTasks.Cancel();
  fTasks.Wait(TBackgroundTasks::DefaultWaitMs);
}

QString TNetUpdater::FileUrl(const QString& name) const {
  QString url = WebBaseForUpdateFiles;
  if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
  url += name;
  if (!url.contains(QLatin1String("http://")) && !url.contains(QLatin1String("https://")))
    url.prepend(QLatin1String("http://"));
  return url;
}

void TNetUpdater::CheckUpdate(bool forceCheck) {
  // Without a base address, a control file name or a settings key there is nothing to check.
  if (WebBaseForUpdateFiles.isEmpty() || ControlFile.isEmpty() || SaveKey.isEmpty() || fChecking) return;
  fChecking = true;
  // The check works from a copy of the options: the owner may change them meanwhile.
  TCheckOptions options;
  options.Url = ControlFileUrl();
  options.Key = WithoutTrailingSeparators(SaveKey);
  options.Version = fCurrentVersion;
  options.DaysBetweenCheck = DaysBetweenCheck;
  options.CheckOnFirstLaunch = CheckOnFirstLaunch;
  options.CheckIfVersionChange = CheckIfVersionChange;
  options.ForceCheck = forceCheck;
  options.StartDelayMs = StartDelayMs;
  options.TimeoutMs = TimeoutMs;
  fTasks.Start([this, options](const TTaskContext& task) {
    // Idle priority: the check never competes with loading pictures.
    sched_param idle{};
    // SCHED_IDLE with pid 0 applies to the calling thread only.
    sched_setscheduler(0, SCHED_IDLE, &idle);
    Check(task, options);
    // This runs after every return path of Check, so the next CheckUpdate is allowed again.
    task.Deliver([this] { fChecking = false; });
  });
}

bool TNetUpdater::ShouldCheck(const TCheckOptions& options) const {
  // A forced check skips both the stored record and the day count.
  if (options.ForceCheck) return true;
  const TUpdateCheckRecord record = TUpdateCheckRecord::Read(fStore, options.Key);
  if (!record.Present) return options.CheckOnFirstLaunch;
  // Whole days either way, as a clock set back counts too.
  if (std::floor(std::abs(NowInDays() - record.LastCheck)) >= options.DaysBetweenCheck) return true;
  return options.CheckIfVersionChange && record.LastVersion != options.Version;
}

void TNetUpdater::Check(const TTaskContext& task, const TCheckOptions& options) {
  // A stop during the delay ends the check before the user is asked anything.
  if (!PauseUnlessStopped(task, options.StartDelayMs)) return;
  if (!ShouldCheck(options)) return;

  // The steps below may show dialogs and so outlast a shutdown's wait for this thread:
  // they hold only copies, never this thread's locals.
  auto checkOk = std::make_shared<bool>(false);
  // Nothing is fetched when the question is not delivered or the answer is no.
  if (!task.Deliver([this, checkOk] {
        if (OnUpdateCheckRequest) {
          bool canUpdate = true;
          OnUpdateCheckRequest(canUpdate);
          *checkOk = canUpdate;
        } else {
          *checkOk = DefaultCheckRequest();
        }
      }) ||
      !*checkOk)
    return;

  THttpCall call;
  call.Url = options.Url.toUtf8();
  call.Timeout = std::chrono::milliseconds(options.TimeoutMs);
  // Returning false from the progress callback aborts the transfer as soon as a stop is requested.
  call.Continue = [&task](qint64, qint64) { return !task.StopRequested(); };
  const THttpReply reply = HttpCall(call);
  if (task.StopRequested()) return;

  QString reason;
  int code = 0;
  // Codes: 0 when the server never answered, the HTTP status for any status other than 200, and
  // 100 for a body with no version.
  if (!reply.Answered) {
    reason = reply.Error;
  } else if (reply.StatusCode != 200) {
    reason = QString::fromUtf8(reply.StatusLine);
    code = reply.StatusCode;
  } else {
    const TControlFile control = ParseControlFile(reply.Body);
    if (!control.Version.isEmpty()) {
      const QString& current = options.Version;
      // Only a readable control file is recorded, together with the running version; ShouldCheck
      // compares that version for CheckIfVersionChange.
      if (!TUpdateCheckRecord::Write(fStore, options.Key, NowInDays(), current))
        DebugLog(QStringLiteral("The update check could not record itself"));
      // An update is offered only when the web version is strictly newer.
      const bool available = CompareVersions(control.Version, current) > 0;
      task.Deliver([this, control, available] {
        fAvailableWebVersion = control.Version;
        if (control.HasDate) fWebUpdateDate = control.Date;
        fUpdateAvailable = available;
        Report(available);
      });
      return;
    }
    reason = QStringLiteral("Tx error: Irrelevant update data");
    code = 100;
  }
  task.Deliver([this, reason, code] { Fail(reason, code); });
}

void TNetUpdater::Report(bool updateAvail) {
  if (OnUpdateCheckReport)
    OnUpdateCheckReport(updateAvail);
  else
    DefaultReport(updateAvail);
}

void TNetUpdater::Fail(const QString& reason, int code) {
  DebugLog(QStringLiteral("Update check failed: %1 %2").arg(code).arg(reason));
  if (OnUpdateCheckFailure)
    OnUpdateCheckFailure(reason, code);
  else
    DefaultFailure(reason, code);
}

bool TNetUpdater::DefaultCheckRequest() {
  return fUi.MessageBox(UpdateConfirmation, ApplicationTitle(), TMsgIcon::Question, TMsgButtons::YesNo) ==
         TMsgResult::Yes;
}

void TNetUpdater::DefaultReport(bool updateAvail) {
  if (!updateAvail) return;
  if (fUi.MessageBox(UpdatAvaible + QLatin1Char('\n') + OpenSiteQuestion, ApplicationTitle(), TMsgIcon::Question,
                     TMsgButtons::YesNo) == TMsgResult::Yes)
    JumpToUpdateSite();
}

void TNetUpdater::DefaultFailure(const QString& reason, int code) {
  fUi.MessageBox(SiteUnreachable + QLatin1Char('\n') + QStringLiteral("%1 : %2").arg(code).arg(reason),
                 ApplicationTitle(), TMsgIcon::Error);
}

void TNetUpdater::JumpToUpdateSite() {
  if (IsWebAddress(DownloadPage)) QDesktopServices::openUrl(QUrl(DownloadPage));
}

// Returns true also when nothing was written because the file already names this version or a
// newer one; false only when the folder or the file cannot be written.
bool TNetUpdater::WriteUpdateFile(const QString& folder) {
  const QString base = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
  const QString path = QDir(base).filePath(ControlFile);
  QStringList lines;
  if (QFile file(path); file.open(QIODevice::ReadOnly)) {
    lines = QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  }
  const TControlFile existing = ParseControlFile(lines);
  // A missing or unreadable file gives an empty version, which compares as zeros.
  if (CompareVersions(fCurrentVersion, existing.Version) <= 0) {
    fUi.MessageBox(VersionIsUpToDate.arg(fCurrentVersion, existing.Version), ApplicationTitle(),
                   TMsgIcon::Information);
    return true;
  }
  // The new line goes first, where ParseControlFile reads it; earlier lines stay below it.
  lines.prepend(fCurrentVersion + QLatin1Char('\t') + ControlFileDate(QDateTime::currentDateTime()));
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
  // QSaveFile replaces the file only on a successful commit, so a failed write leaves the old one.
  return out.commit();
}
