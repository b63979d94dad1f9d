#pragma once
// The program's settings as the main window reads them at creation and writes them at
// close, with their defaults; the other values of the same key belong to the windows
// that edit them (options, EXIF panel, update checker).

#include "collection/U_VelkTypes.h"

#include <QString>
#include <QStringList>
#include <atomic>

class TSettingsStore;
class TVelkFileList;

struct TAppSettings {
  bool FirstRun = true;
  QString LastFolder;
  QString UserId;
  QString Service;  // a name of the service-name table; empty when none was chosen
  bool OriginalSize = false;
  int32_t UploadWidth = 800;
  int32_t UploadHeight = 600;
  bool InstantRating = false;
  bool Overwrite = false;
  bool UseLoadCache = true;
  bool AlwaysAskForService = false;
  bool EnableGestures = false;
  bool Precaching = false;
  bool WriteRating = true;
  bool OnlyUsePreviewImage = false;
  bool TreatRawAndJpgAsSingleItem = true;
  bool DontOverlayImage = false;
  bool IncludeSubfolders = false;
  TVelkSortBy SortBy = sbName;          // stored 1 = file date, anything else = name
  TVelkSortOrder SortOrder = soAscending;  // stored 1 = descending
  // The rating service's base address; empty (no service configured) by default, so that
  // a first start makes no request and shows no connection error.
  QString RatingServiceUrl;

  static TAppSettings Read(const TSettingsStore& store);
  // Hands the collection its share of the settings, as the main window does at creation.
  void ApplyTo(TVelkFileList& files) const;
};

// What the main window writes when it closes. FirstRun is written (as false) only on the
// first run; TreatRawAndJpgAsSingleItem is never written.
struct TClosingSettings {
  bool FirstRun = false;
  QString LastFolder;
  QString UserId;
  TVelkSortBy SortBy = sbName;
  TVelkSortOrder SortOrder = soAscending;
  bool DontOverlayImage = false;
};
bool WriteClosingSettings(TSettingsStore& store, const TClosingSettings& s);

// Set once when the main window closes; precachers read it and stop at their next file.
std::atomic<bool>& AppClosing();

// Deletes the temporary files that the run recorded. A symbolic link is removed as a
// link, never followed; other failures are ignored.
void DeleteTempFiles(const QStringList& paths);
