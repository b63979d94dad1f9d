#pragma once
// The update checker: looks on a web server for a newer version of the program, at most
// once per check interval (and once after every change of the program's version), in the
// background, and reports through its events. A failed check records nothing, so that it
// is tried again at the next start.
//
// The server holds a control file whose first non-empty line names the newest version:
//   1.4.0.2<TAB>2021/03/04 05:06:07    the version and its publication time
//   1.4.0.2                            the version alone
//   01040002=x                         the version packed in hexadecimal (major, minor,
//                                      release, build in 8, 8, 6 and 10 bits)
//
// Threads: everything here belongs to the owner's (user-interface) thread; the check runs
// on a thread of its own, which runs the events on the owner's thread.

#include "Common/U_BackgroundTask.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class IUserInterface;
class TSettingsStore;

// <0, 0 or >0 as version a is older than, equal to or newer than b: numbers compared one
// by one, any non-digit separating them, missing ones counting 0, and everything from the
// first blank on ignored. So 2.0 < 10.0, 1.2 == 1.2.0 and 1.2.1 > 1.2.
int CompareVersions(const QString& a, const QString& b);

// What the first non-empty line of a control file says.
struct TControlFile {
  QString Version;         // empty: no usable line
  bool HasDate = false;    // false: the line says nothing about the date
  QDateTime Date;          // with HasDate: the publication time, or invalid (none)
};
TControlFile ParseControlFile(const QStringList& lines);
TControlFile ParseControlFile(const QByteArray& text);

// "YYYY/MM/DD HH:NN:SS"
QString ControlFileDate(const QDateTime& when);

// The address of the page's download link: the href of the last link whose attributes
// hold id=download (any case, the value quoted or not), resolved against base. Empty
// when there is none or it is not a web address.
QString FindDownloadLink(const QByteArray& html, const QString& base);

// Only web addresses are handed to the browser: a page from the network must not make
// the desktop open a local file or program.
bool IsWebAddress(const QString& url);

class TNetUpdater : public QObject {
public:
  using TUpdateRequestEvent = std::function<void(bool& canUpdate)>;
  using TUpdateCheckReportEvent = std::function<void(bool updateAvail)>;
  using TUpdateCheckFailureEvent = std::function<void(const QString& reason, int code)>;

  // store keeps the check bookkeeping below SaveKey; ui shows the built-in dialogs. Both
  // outlive the updater.
  TNetUpdater(TSettingsStore& store, IUserInterface& ui, QObject* owner = nullptr);
  // Stops a running check and waits for it.
  ~TNetUpdater() override;

  // Starts a check unless one runs or the update folder, the control file or the key is
  // not set. forceCheck ignores the interval.
  void CheckUpdate(bool forceCheck);
  // Opens DownloadPage in the browser.
  void JumpToUpdateSite();
  // For the publisher: puts the running version with the time now at the top of the
  // control file in folder (empty: the program's folder), unless the file already names
  // this version or a newer one. False when the file could not be written.
  bool WriteUpdateFile(const QString& folder = {});

  bool Checking() const { return fChecking; }

  // Options.
  bool SimpleUpdate = true;
  int DaysBetweenCheck = 3;
  QString ControlFile = QStringLiteral("appname.htm");
  QString SaveKey = QStringLiteral("Software\\Zemaworks\\appname\\");
  QString WebBaseForUpdateFiles;
  QString DownloadPage;
  bool CheckOnFirstLaunch = true;
  bool CheckIfVersionChange = true;
  // The pause between CheckUpdate and the look at the bookkeeping.
  int StartDelayMs = 1500;
  int TimeoutMs = 10000;

  TUpdateRequestEvent OnUpdateCheckRequest;
  TUpdateCheckReportEvent OnUpdateCheckReport;
  TUpdateCheckFailureEvent OnUpdateCheckFailure;

  // Texts of the built-in dialogs, shown when an event has no handler.
  QString SiteUnreachable = QStringLiteral("Unable to reach the Internet update site.");
  QString UpdateConfirmation = QStringLiteral("Do you want to check Internet for an updated version ?");
  QString UpdatAvaible = QStringLiteral("An updated version is available on Internet.");
  QString OpenSiteQuestion = QStringLiteral("Do you want to open the download page ?");
  QString VersionIsUpToDate = QStringLiteral(
      "Current version (%1) is lower or equal to the latest version stored in the update file (%2) - "
      "Update file not modified");

  // The running program's version; the file version unless set otherwise.
  QString CurrentVersion() const { return fCurrentVersion; }
  void SetCurrentVersion(const QString& version) { fCurrentVersion = version; }

  // Results of the last check.
  QDateTime WebUpdateDate() const { return fWebUpdateDate; }
  bool UpdateAvailable() const { return fUpdateAvailable; }
  QString AvailableWebVersion() const { return fAvailableWebVersion; }
  // The address of a file in the update folder ("http://" put in front when the folder
  // names no scheme), and that of the control file.
  QString FileUrl(const QString& name) const;
  QString ControlFileUrl() const { return FileUrl(ControlFile); }

protected:
  // The built-in answers, used when the matching event has no handler.
  virtual void DefaultReport(bool updateAvail);
  virtual bool DefaultCheckRequest();
  virtual void DefaultFailure(const QString& reason, int code);

private:
  struct TCheckOptions {
    QString Url;
    QString Key;
    QString Version;
    int DaysBetweenCheck = 0;
    bool CheckOnFirstLaunch = true;
    bool CheckIfVersionChange = true;
    bool ForceCheck = false;
    int StartDelayMs = 0;
    int TimeoutMs = 0;
  };
  void Check(const TTaskContext& task, const TCheckOptions& options);
  bool ShouldCheck(const TCheckOptions& options) const;
  void Report(bool updateAvail);
  void Fail(const QString& reason, int code);

  TSettingsStore& fStore;
  IUserInterface& fUi;
  QString fCurrentVersion;
  QDateTime fWebUpdateDate;
  bool fUpdateAvailable = false;
  QString fAvailableWebVersion;
  bool fChecking = false;
  TBackgroundTasks fTasks{this, "UpdateCheck"};
};
