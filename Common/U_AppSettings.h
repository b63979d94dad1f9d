#pragma once
// The program's settings under VelkoraKey: one table names every value, the member that
// holds it while the program runs and its default, and serves reading at start-up,
// writing at close and the options dialog's writing. Nothing else repeats a default. The
// windows read and set these members only (the main window's place and state, the EXIF
// panel's place); the update checker keeps its record through TUpdateCheckRecord below.

#include "Common/U_Services.h"
#include "Common/U_SortOrder.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>

class TSettingsStore;
struct TSettingsWrite;

// Who writes a value.
enum class TSettingsGroup {
  Never,      // read only (TreatRawAndJpgAsSingleItem, the service addresses, the pass phrase)
  AtClose,    // the main window when it closes
  ByOptions,  // the options dialog's OK
};

struct TAppSettings {
  bool FirstRun;
  QString LastFolder;
  QString UserId;
  E_Service Service;  // stored by its name in the service-name table; empty = none chosen
  bool OriginalSize;
  int32_t UploadWidth;
  int32_t UploadHeight;
  bool InstantRating;
  bool Overwrite;
  bool UseLoadCache;
  bool AlwaysAskForService;
  bool EnableGestures;
  bool Precaching;
  bool WriteRating;
  bool OnlyUsePreviewImage;
  bool TreatRawAndJpgAsSingleItem;
  bool DontOverlayImage;
  bool IncludeSubfolders;
  // Uploaded pictures carry their GPS position; off unless the user allows it, so that a
  // shared picture does not tell where it was taken (a home, a child's school).
  bool UploadGpsLocation;
  // The overview grid's cell, in pixels at 96 dots per inch, and whether the picture view
  // shows the filmstrip along its bottom.
  int32_t GridCellSize;
  bool ShowFilmstrip;
  bool GridFileNames;  // the grid writes each picture's name under its cell
  TVelkSortBy SortBy;          // stored 1 = file date, 3 = capture time, anything else = name
  TVelkSortOrder SortOrder;    // stored 1 = descending
  // The EXIF panel: its frame (5 a resizable tool window, 0 none) and its place on the
  // screen (-1: never placed). A size stored by hand is taken for one run only: closing
  // removes ExifInfoWidth and ExifInfoHeight (RemovedAtClose).
  int32_t ExifInfoBStyle;
  int32_t ExifInfoTop;
  int32_t ExifInfoLeft;
  int32_t ExifInfoWidth;
  int32_t ExifInfoHeight;
  // The main window: its normal (neither maximised nor full-screen) client rectangle on the
  // desktop, a width of 0 or less when none was kept; whether it was maximised (also the
  // state full screen returns to) and whether it was full screen. A first start opens
  // maximised.
  int32_t WindowLeft;
  int32_t WindowTop;
  int32_t WindowWidth;
  int32_t WindowHeight;
  bool WindowMaximized;
  bool WindowFullScreen;
  // The picture last shown in each folder, most recent first, at most kLastPicturesKept:
  // a folder opens again at the picture the user left. Stored as one text.
  QList<QPair<QString, QString>> LastPictures;  // folder, full path of the picture
  static constexpr int kLastPicturesKept = 50;
  // The picture last shown in folder (as the opener names it), or empty.
  QString LastPictureOf(const QString& folder) const;
  // Remembers picture as the one last shown in folder, at the front of the list.
  void KeepLastPicture(const QString& folder, const QString& picture);
  // The rating service's base address; empty (no service configured) by default, so that
  // a first start makes no request and shows no connection error.
  QString RatingServiceUrl;
  // The pass phrase of the stored tokens' cipher.
  QString TokenPassPhrase;
  // The web addresses of the map services that show a picture's location.
  QString GoogleMapsUrl;
  QString BingMapsUrl;
  QString OpenStreetMapUrl;
  QString DuckDuckGoUrl;
  // Dropbox: its web (sign-in page), API and content (uploads) servers, and the app key
  // and secret a user registers for their own copy. Without a secret the sign-in proves
  // itself with a one-time code verifier instead.
  QString DropboxWebUrl;
  QString DropboxApiUrl;
  QString DropboxContentUrl;
  QString DropboxAppKey;
  QString DropboxAppSecret;
  // The web addresses of the services whose share pages an upload's report opens.
  QString TwitterUrl;
  QString FacebookUrl;
  QString LinkedInUrl;
  // The update check: the folder on the update server that holds the control file (empty,
  // the default: no check is ever made), the page describing a new version (empty: the
  // folder's velkora_update_info.php) and the download page (empty: the information page).
  QString UpdateUrl;
  QString UpdateInfoUrl;
  QString UpdateDownloadUrl;
  // The usage statistics: the base address of the statistics script, empty (nothing is
  // sent) by default, and the salt of the requests' signature, which the server shares.
  QString StatsServiceUrl;
  QString StatsSalt;
  // Keys the user bound in place of the defaults: the values of the sub-key "Shortcuts",
  // a command's name and its keys as text ("NextPicture"="Right, Space"), in the file's
  // order (a value that is not a text is logged and left out). Read only: the window's
  // table of keys judges them, and nothing writes them back.
  QList<QPair<QString, QString>> Shortcuts;

  TAppSettings();  // every value at its default

  static TAppSettings Read(const TSettingsStore& store);
  // The values of group as writes, for one replacement of the settings file together with
  // other values (the tokens at close). FirstRun is written (as false) only on the first run.
  QList<TSettingsWrite> Writes(TSettingsGroup group) const;
  bool Write(TSettingsStore& store, TSettingsGroup group) const;
  // The value names of a group, in table order.
  static QStringList Names(TSettingsGroup group);
  // Values that closing removes from the settings key (read for one run only).
  static QStringList RemovedAtClose();
};

// The sub-key of the rebound keys.
QString ShortcutsKey();

// The update checker's record of its last completed check, kept below its own key.
struct TUpdateCheckRecord {
  bool Present = false;      // a check was ever recorded
  double LastCheck = 0;      // local time, days since 1899-12-30; 0 when unreadable
  QString LastVersion;       // the program's version at that check

  static TUpdateCheckRecord Read(const TSettingsStore& store, const QString& key);
  // The two values of a check made at lastCheck by version; one replacement of the file.
  static bool Write(TSettingsStore& store, const QString& key, double lastCheck,
                    const QString& version);
};

// The salt that the statistics requests are signed with unless the settings name another;
// the reference server's default is the same.
QString DefaultStatsSalt();

// Deletes the temporary files that the run recorded. A symbolic link is removed as a
// link, never followed; other failures are ignored.
void DeleteTempFiles(const QStringList& paths);
