#pragma once
// The running program's parts, built in one place and ended in one place: the settings
// (read when the session is made, their closing share written when the window closes), the
// collection, the rating client and the folder watch that follow its opened folders, the
// image loader with its cache and
// the loader of the view that shows the collection, the precachers, the upload side, the keeper of the Dropbox sign-in, the statistics server, the update check, the copy, move
// or clean running in the background, the picture writer with the rating commands and their undo history, and the
// thumbnail service. The main window is given
// a session and keeps layout, input and presentation.
//
// Threads: the user-interface thread. ShutDown tells every worker to stop first and then
// waits for them together, within one deadline.

#include "Common/U_AppSettings.h"

#include <QObject>
#include <QStringList>
#include <memory>

class ILinkedView;
class IUserInterface;
class TBackgroundFileOperation;
class TFolderWatcher;
class TCollectionLoading;
class TMarksHistory;
class TMyImageLoader;
class TNetUpdater;
class TPictureWriter;
class TPrecacheRunner;
class TRatingClient;
class TRatingCommands;
class TSettingsStore;
class TThumbnailService;
class TTokenKeeper;
class TUploadSession;
class TVelkFileList;
enum class TPictureChange;
class TViewLoader;

class TSession : public QObject {
  Q_OBJECT
public:
  // How long ending the workers may take, at most.
  static constexpr int kShutdownMs = 1000;

  // store and ui outlive the session; ui answers every dialog of the program's logic.
  TSession(TSettingsStore& store, IUserInterface& ui, QObject* parent = nullptr);
  // Ends what ShutDown has not, then lets go of the parts, the collection last.
  ~TSession() override;
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  TSettingsStore& Store() const { return fStore; }
  IUserInterface& UI() const { return fUi; }
  // The program's settings for the whole run.
  TAppSettings& Settings() { return fSettings; }
  const TAppSettings& Settings() const { return fSettings; }
  TVelkFileList& Files() const { return *fFiles; }
  // The community rating service: votes and the counters of the open folder.
  TRatingClient& Rating() const { return *fRating; }
  // Watches the open folder for pictures and sidecars that other programs change.
  TFolderWatcher& FolderWatch() const { return *fFolderWatch; }
  // Uploads and shares of the collection's pictures; it holds the Dropbox client.
  TUploadSession& Uploads() const { return *fUploads; }
  // The background passes that read the ratings of the scanned folders into their items.
  TPrecacheRunner& Precachers() const { return *fPrecachers; }
  TNetUpdater& Updater() const { return *fUpdater; }
  // The copy, move or clean running in the background; one at a time.
  TBackgroundFileOperation& FileOperation() const { return *fFileOperation; }
  // The image loader, whose cache every view shares.
  TMyImageLoader& ImageLoader() const { return *fImageLoader; }
  // view shows the collection's current photo from now on, through a loader of its own that
  // the session keeps (and ends, before the view goes, in ShutDown). Once.
  TViewLoader& ShowCollectionIn(ILinkedView& view);
  // Every change of a picture file goes through the writer; after one, the session drops
  // what its caches hold of the file and reloads the picture view when it shows it.
  TPictureWriter& Writer() const { return *fWriter; }
  // The rating keys' commands: the rating written into the files, the vote sent.
  TRatingCommands& RatingCommands() const { return *fRatingCommands; }
  // The rating commands' undo and redo steps of this run.
  TMarksHistory& MarksHistory() const { return *fMarksHistory; }
  // Made when first asked for: a start that shows no thumbnails spends nothing on them.
  TThumbnailService& Thumbnails();
  // Files the program made for others to read (a picture handed to another program);
  // deleted at close.
  QStringList& TempFiles() { return fTempFiles; }

  // The window was activated for the first time: the stored sign-in is read in the
  // background, and updates are looked for unless this is the first run. Nothing after
  // ShutDown.
  void Started();
  // The window closes: the settings kept at close are written with lastFolder (and the
  // picture shown as that folder's last one), the sign-in as it is now is stored, the
  // precachers stop and the temporary files go. Nothing after ShutDown: the window closing
  // late must not write what the workers left.
  void SaveAtClose(const QString& lastFolder);
  // Every worker told to stop, then waited for together within kShutdownMs: a read that
  // cannot be aborted (a stalled disk) never holds the program open. Nothing reports to
  // the window afterwards. Once; later calls do nothing.
  void ShutDown();

private:
  void PictureChanged(const QString& file, TPictureChange kind);

  TSettingsStore& fStore;
  IUserInterface& fUi;
  TAppSettings fSettings;
  QStringList fTempFiles;
  bool fShutDown = false;
  std::unique_ptr<TVelkFileList> fFiles;
  std::unique_ptr<TRatingClient> fRating;  // its fetch writes into the collection's items
  TFolderWatcher* fFolderWatch = nullptr;  // a child
  std::unique_ptr<TUploadSession> fUploads;
  std::unique_ptr<TPrecacheRunner> fPrecachers;  // writes into the collection's items
  std::unique_ptr<TMyImageLoader> fImageLoader;
  std::unique_ptr<TViewLoader> fViewLoader;  // of the view that shows the collection
  std::unique_ptr<TCollectionLoading> fCollectionLoading;
  std::unique_ptr<TTokenKeeper> fTokens;  // its tasks deliver into the collection's token holder
  std::unique_ptr<TNetUpdater> fUpdater;
  std::unique_ptr<TBackgroundFileOperation> fFileOperation;
  std::unique_ptr<TPictureWriter> fWriter;
  std::unique_ptr<TMarksHistory> fMarksHistory;
  std::unique_ptr<TRatingCommands> fRatingCommands;
  std::unique_ptr<TThumbnailService> fThumbnails;
};
