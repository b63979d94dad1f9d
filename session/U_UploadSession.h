#pragma once
// The session's upload side: which pictures of the collection go up, making sure a service
// is chosen and the user signed in and known, the album name, the upload worker behind the
// progress dialog, and afterwards the report, the album's entry at the rating service, the
// share pages and the link history. The upload settings themselves are the program's
// settings (TAppSettings), held by the session.
//
// Threads: the user-interface thread only; the worker reports through queued steps.

#include "collection/U_UrlHistory.h"
#include "collection/U_VelkTypes.h"
#include "online/U_Dropbox.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class IProgressDialog;
class IUserInterface;
class TRatingClient;
class TVelkFileList;
class TVelkUploader;

class TUploadSession : public QObject {
  Q_OBJECT
public:
  // ui asks and tells what a run needs (none: nobody is asked, a run cannot start). The
  // votes and the album's entry go through rating.
  TUploadSession(TVelkFileList& files, TRatingClient& rating, IUserInterface* ui);
  ~TUploadSession() override;

  // A run is going; the collection carries the flag, which paging and rating consult.
  bool Uploading() const;
  int32_t ImageQuality() const { return fImageQuality; }
  void SetImageQuality(int32_t v) { fImageQuality = v; }
  E_UploadType UploadType() const { return fUploadType; }

  // The Dropbox client; its tokens are kept between runs by the window. Its hosts and app
  // key are read from the settings before every sign-in and run.
  TDropboxBase& Dropbox();
  bool HasLoginForService(E_Service service);
  // False when offline; for Dropbox whether a stored token works (else the sign-in asks).
  bool CheckLogin(E_Service service, const QString& userName = {}, const QString& password = {});

  // The shared link of the last run's album folder, and the link its report showed.
  QString DropboxFolderUrl() const { return fDropboxFolderUrl; }
  QString LinkUrl() const { return fLinkUrl; }
  TUrlHistory& UrlHistory() { return fUrlHistory; }

  // --- starting a run
  void UploadAll(E_Service service);
  void UploadAll();
  void UploadCurrent(E_Service service);
  void UploadCurrent();
  void UploadRated(E_Service service);
  void UploadRated();
  void Upload();  // the marks as they are
  void UploadSetAll(bool value);
  void DoUpload(E_Service service);

  // --- the share panel's three buttons
  void ShareThisImage();
  void ShareWholeFolder();
  void ShareCustomFilter();

  // --- the share pages of the last run's link
  void ShareOnFacebook();
  void ShareOnTwitter();
  void ShareOnLinkedIn();

  // The options dialog on its accounts page; false when it was cancelled.
  std::function<bool()> OnChooseService;
  // The rate-filter wizard in upload mode, with its condition and text set by the caller;
  // true when it finished and marked the pictures.
  std::function<bool()> OnRateFilterForUpload;
  // Hands the client's tokens as they are now to TokensChanged (after the account was
  // removed, say); from the upload's thread it does so through the user-interface thread.
  void StoreTokens();
  // The tick of the upload-problem dialog's countdown (tests shorten it).
  int CountdownTickMs = 200;

signals:
  // A run begins (the window holds still and keeps the computer awake) and ends.
  void OnUploadBegin();
  void OnUploadEnd();
  // The Dropbox tokens are to be kept, on the user-interface thread: raised with a copy of
  // them after every sign-in (also the one a run asks for) and every refresh, and by
  // StoreTokens.
  void TokensChanged(const TOAuthData& tokens);
  // An address to open in the desktop's browser (a share page).
  void OpenUrl(const QString& url);

private:
  bool EnsureService();
  void ApplyDropboxSettings();
  void WorkProgress(TVelkFileItem* item, qint64 done, qint64 total);
  void UploaderDone();
  void SendAlbumInfo();
  void ShowReport(bool success, bool anySent);
  void OpenSharePage(const QString& url, const QString& serviceName);

  TVelkFileList& fFiles;
  TRatingClient& fRating;
  IUserInterface* const fUi;
  int32_t fImageQuality = 92;  // the JPEG quality of resized uploads
  E_UploadType fUploadType = utAll;
  TDropboxBase fDropbox;
  QString fDropboxFolderUrl;
  QString fLinkUrl;
  TUrlHistory fUrlHistory;
  std::unique_ptr<TVelkUploader> fUploader;
  std::unique_ptr<IProgressDialog> fProgressDialog;
};
