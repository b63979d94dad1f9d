#include "collection/U_PrecacheRunner.h"

#include "Common/U_PostToThread.h"
#include "collection/U_FolderOpener.h"
#include "collection/U_VelkFileItem.h"
#include "loading/U_Precacher.h"

TPrecacheRunner::~TPrecacheRunner() { fTasks.Cancel(); }

void TPrecacheRunner::Start(const QString& folder, const std::vector<TScannedFile>& files, bool precacheThumbs) {
  auto precacher = std::make_shared<TPrecacher>(folder);
  std::vector<std::shared_ptr<TVelkFileItem>> items;
  for (const TScannedFile& f : files) {
    precacher->AddFile(f.Path);
    items.push_back(f.Item);
  }
  precacher->PrecacheThumbs = precacheThumbs;
  precacher->LoadRating = true;
  precacher->OnLoadRating = [items = std::move(items)](int index, const QString&, const TImageParams& params) {
    if (const auto& item = items[size_t(index)]) item->LoadFileRating(&params, false);
  };
  // Progress is a hint only: handed over without waiting, and dropped when this runner goes.
  precacher->OnProgress = [this](int progress, bool thumbs, bool rating) {
    PostToThread(this, [this, progress, thumbs, rating] {
      if (OnProgress) OnProgress(progress, thumbs, rating);
    });
  };
  fTasks.Start([precacher, this](const TTaskContext& task) {
    precacher->Execute(task.Stop);
    task.Deliver([this] {
      if (OnEnded) OnEnded();
    });
  });
}
