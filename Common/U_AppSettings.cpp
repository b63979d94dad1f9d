#include "Common/U_AppSettings.h"

#include "Common/U_VelkCommon.h"
#include "collection/U_VelkFileList.h"
#include "platform/U_SettingsStore.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

TAppSettings TAppSettings::Read(const TSettingsStore& store) {
  const QString key = QString::fromLatin1(VelkoraKey);
  TAppSettings s;
  s.FirstRun = store.ReadBool(key, "FirstRun", s.FirstRun);
  s.LastFolder = store.ReadString(key, "LastFolder");
  s.UserId = store.ReadString(key, "UserId");
  s.Service = store.ReadString(key, "Service");
  s.OriginalSize = store.ReadBool(key, "OriginalSize", s.OriginalSize);
  s.UploadWidth = store.ReadInteger(key, "UploadWidth", s.UploadWidth);
  s.UploadHeight = store.ReadInteger(key, "UploadHeight", s.UploadHeight);
  s.InstantRating = store.ReadBool(key, "InstantRating", s.InstantRating);
  s.Overwrite = store.ReadBool(key, "Overwrite", s.Overwrite);
  s.UseLoadCache = store.ReadBool(key, "UseLoadCache", s.UseLoadCache);
  s.AlwaysAskForService = store.ReadBool(key, "AlwaysAskForService", s.AlwaysAskForService);
  s.EnableGestures = store.ReadBool(key, "EnableGestures", s.EnableGestures);
  s.Precaching = store.ReadBool(key, "Precaching", s.Precaching);
  s.WriteRating = store.ReadBool(key, "WriteRating", s.WriteRating);
  s.OnlyUsePreviewImage = store.ReadBool(key, "OnlyUsePreviewImage", s.OnlyUsePreviewImage);
  s.TreatRawAndJpgAsSingleItem =
      store.ReadBool(key, "TreatRawAndJpgAsSingleItem", s.TreatRawAndJpgAsSingleItem);
  s.DontOverlayImage = store.ReadBool(key, "DontOverlayImage", s.DontOverlayImage);
  s.IncludeSubfolders = store.ReadBool(key, "IncludeSubfolders", s.IncludeSubfolders);
  s.SortBy = store.ReadInteger(key, "SortBy", 0) == 1 ? sbFileDate : sbName;
  s.SortOrder = store.ReadInteger(key, "SortOrder", 0) == 1 ? soDescending : soAscending;
  s.RatingServiceUrl = store.ReadString(key, "RatingServiceUrl").trimmed();
  return s;
}

void TAppSettings::ApplyTo(TVelkFileList& files) const {
  files.SetUserId(UserId);
  files.SetImageQuality(92);
  // The table has six names but only one service: a name at another index means none.
  if (!Service.isEmpty()) files.SetService(ServiceFromName(Service) == svDropbox ? svDropbox : svNone);
  files.SetOriginalSize(OriginalSize);
  files.SetUploadWidth(UploadWidth);
  files.SetUploadHeight(UploadHeight);
  files.SetInstantRating(InstantRating);
  files.SetOverwrite(Overwrite);
  files.SetUseLoadCache(UseLoadCache);
  files.SetAlwaysAskForService(AlwaysAskForService);
  files.SetWriteRating(WriteRating);
  files.SetOnlyUsePreviewImage(OnlyUsePreviewImage);
  files.SetTreatRawAndJpgAsSingleItem(TreatRawAndJpgAsSingleItem);
  files.SetIncludeSubfolders(IncludeSubfolders);
  files.SetSortBy(SortBy);
  files.SetSortOrder(SortOrder);
  files.SetRatingServiceUrl(RatingServiceUrl);
}

bool WriteClosingSettings(TSettingsStore& store, const TClosingSettings& s) {
  const QString key = QString::fromLatin1(VelkoraKey);
  bool ok = true;
  if (s.FirstRun) ok &= store.WriteBool(key, "FirstRun", false);
  ok &= store.WriteString(key, "LastFolder", s.LastFolder);
  ok &= store.WriteString(key, "UserId", s.UserId);
  ok &= store.WriteInteger(key, "SortBy", s.SortBy == sbFileDate ? 1 : 0);
  ok &= store.WriteInteger(key, "SortOrder", s.SortOrder == soDescending ? 1 : 0);
  ok &= store.WriteBool(key, "DontOverlayImage", s.DontOverlayImage);
  return ok;
}

std::atomic<bool>& AppClosing() {
  static std::atomic<bool> closing{false};
  return closing;
}

void DeleteTempFiles(const QStringList& paths) {
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
      ::unlink(QFile::encodeName(path).constData());
    } else {
      QFile::remove(path);  // fails on a real folder, which is left alone
    }
  }
}
