#pragma once
// The client of the community rating service: who the user, the computer and the open
// folder are towards it, sending votes and fetching the counters of the open folder's
// pictures, the connection-problem dialog and the offline mode it leads to.
//
// The session makes one for its collection: it follows the collection's opened folders and
// keeps the counters of a folder across its reload (until the service's fresh ones come).
//
// Threads: the user-interface thread; the counters are fetched on a task thread of the
// client's own and applied back on the user-interface thread.

#include "Common/U_BackgroundTask.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

struct TAppSettings;
class IUserInterface;
class TVelkFileItem;
class TVelkFileList;

class TRatingClient : public QObject {
public:
  // The user's address and the service's address are settings; the rest is the client's.
  // ui asks for the user's address and about connection problems; none: nobody is asked.
  TRatingClient(TVelkFileList& files, TAppSettings& settings, IUserInterface* ui);
  // A fetch still running is called off and waited for (a second at most).
  ~TRatingClient() override;

  // The item's id at the service: the computer identifier, "|", its file name.
  QString ImgId(const TVelkFileItem& item) const;
  // Where its upload put the item, while the service is Dropbox; empty otherwise.
  QString WebStorage(const TVelkFileItem& item) const;
  // The collection's item of that id (ASCII letters in any case).
  TVelkFileItem* FindByImgId(const QString& imgId) const;
  // Counters are shown: a service is configured and the program is not offline.
  bool Active() const;

  QString UserId() const;
  void SetUserId(const QString& v);
  QString ComputerId() const { return fComputerId; }
  void SetComputerId(const QString& v) { fComputerId = v; }  // for tests and tools
  QString GroupName() const { return fGroupId; }
  QString AlbumName() const { return fAlbumName; }
  void SetAlbumName(const QString& v) { fAlbumName = v; }
  QString Version() const { return fVersion; }
  bool Offline() const { return fOffline; }
  void SetOffline(bool v) { fOffline = v; }
  // The rating service's base address, such as "http://127.0.0.1:8470". Empty means the
  // service is not configured: nothing is sent or fetched and no dialog appears, yet the
  // program is not offline.
  QString RatingServiceUrl() const;
  void SetRatingServiceUrl(const QString& v);

  // A folder (or catalog) was opened: its group identifier and album name. The collection's
  // Opened does this, takes back the counters known from before a reload of the same
  // folder, and fetches the counters.
  void OpenedFolder(const QString& path);
  QString GenerateGroupId(const QString& path) const;
  bool UserIdValid(const QString& user = {}) const;
  // Starts fetching the counters of the open folder; they are applied to the items, and
  // the collection told, on the user-interface thread once they came. A later fetch
  // supersedes one still running, and a fetch for a folder that is no longer open is
  // dropped.
  void LoadStats(const QString& path);
  // A fetch has not yet ended (its counters not yet applied).
  bool StatsPending() const { return fStatsTasks.Running() > 0; }
  // At shutdown: the running fetch is called off and none starts any more.
  void CancelStats() { fStatsTasks.Cancel(); }
  // The same, and the fetch waited for until the deadline; one still waiting for the
  // service then is let go (it applies nothing any more).
  void ShutDownStats(QDeadlineTimer deadline) {
    fStatsTasks.Cancel();
    fStatsTasks.Wait(int(deadline.remainingTime()));
  }
  // Sends one vote; true when a valid user identifier was set on entry. change marks a
  // change of the user's existing vote on the picture by value (a re-rating) rather than
  // a new vote: the query then carries our key "change=1", which our service honours and
  // others pass over.
  bool SendRatingValue(TVelkFileItem* item, int32_t value, bool change = false);
  // After the item's upload: its LocalRating as a new vote. When the user has voted on
  // the picture already, that vote stays as it is and the service only hears of the
  // upload (a change by 0), so that the counters move as the window shows them.
  void SendRating(TVelkFileItem* item);
  // Tells the service about an uploaded album: type "Dropbox" (or "unknown"), its shared
  // link and its name. Nothing is sent when the service is not configured or offline;
  // otherwise false, with the answer (empty when none came) in reply, unless it says
  // "success".
  bool SendAlbumInfo(const QString& type, const QString& extUrl, const QString& description, QString& reply);
  // Asks for the user's e-mail address (the main window's PromptForUser); true when a
  // valid one is now set.
  bool PromptForUser(const QString& msg);
  // "Can't connect to server": true for "Try Again"; otherwise goes offline.
  bool ShowConnectionProblem(const QString& details);

  // The main window's PromptForUser(Msg); while unassigned the client asks through the
  // collection's window (TUserIdPrompt).
  std::function<bool(const QString& msg)> OnPromptForUser;
  // The upload worker's problem dialog, asked instead of ShowConnectionProblem while an
  // upload runs; true = retry. Unassigned, a failed send during an upload is not retried.
  std::function<bool(const QString& text, const QString& errMsg, bool autoRetry, bool canRetry)>
      OnUploadError;

private:
  // The collection is about to be cleared: the counters go with the items, and a reload of
  // the same folder takes them back until the service's fresh ones arrive, so that a filter
  // on them holds meanwhile.
  void KeepCounters();
  void Opened(const QString& path);

  TVelkFileList& fFiles;
  TAppSettings& fSettings;
  IUserInterface* const fUi;
  QString fComputerId;
  QString fGroupId;
  QString fAlbumName;
  QString fVersion;
  bool fOffline = false;
  // The counters of the items the last clearing removed, by picture id, and their group.
  QHash<QString, std::array<int32_t, 4>> fKnownCounters;
  QString fKnownGroup;
  uint64_t fStatsFetch = 0;  // the latest fetch; only its counters are applied
  TBackgroundTasks fStatsTasks;
};
