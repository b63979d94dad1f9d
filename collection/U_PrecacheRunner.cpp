#include "collection/U_PrecacheRunner.h"

#include "Common/U_PostToThread.h"
#include "collection/U_FileRating.h"
#include "collection/U_FolderScan.h"
#include "collection/U_VelkFileItem.h"
#include "loading/U_Precacher.h"

TPrecacheRunner::TPrecacheRunner(QObject* parent) : QObject(parent) {}

TPrecacheRunner::~TPrecacheRunner() { ShutDown(QDeadlineTimer(1000)); }

void TPrecacheRunner::ShutDown(QDeadlineTimer deadline) {
  fTasks.Cancel();
  fTasks.Wait(int(deadline.remainingTime()));
  const std::lock_guard guard(fWriting->Lock);
  fWriting->Allowed = false;
}

void TPrecacheRunner::Start(const QString& folder, const std::vector<TScannedFile>& files, bool precacheThumbs) {
  auto precacher = std::make_shared<TPrecacher>(folder);
  std::vector<std::shared_ptr<TVelkFileItem>> items;
  for (const TScannedFile& f : files) {
    precacher->AddFile(f.Path);
    items.push_back(f.Item);
  }
  precacher->PrecacheThumbs = precacheThumbs;
  precacher->LoadRating = true;
  precacher->OnLoadRating = [this, items = std::move(items), writing = fWriting](
                                int index, const QString&, const TImageParams& params) {
    const auto& item = items[size_t(index)];
    if (!item) return;
    // Read without the lock (a sidecar or side JPEG may be slow to read), written with it:
    // a pass let go at shutdown never writes into an item that is going away, nor posts to
    // a runner that has gone.
    const TRatingRead r =
        ReadFileRating({item->Filename(), item->SideJpeg()}, item->Marks(), false, item->HasSidecar(), &params);
    const std::lock_guard guard(writing->Lock);
    if (!writing->Allowed) return;
    item->SetHasSidecar(r.HasSidecar);
    if (item->SetMarks(r.Marks))
      PostToThread(this, [this] { emit RatingChanged(); });
  };
  // Progress is a hint only: handed over without waiting, and dropped when this runner goes.
  precacher->OnProgress = [this, writing = fWriting](int progress, bool thumbs, bool rating) {
    const std::lock_guard guard(writing->Lock);
    if (!writing->Allowed) return;
    PostToThread(this, [this, progress, thumbs, rating] { emit Progress(progress, thumbs, rating); });
  };
  fTasks.Start([precacher, this](const TTaskContext& task) {
    precacher->Execute(task.Stop);
    task.Deliver([this] { emit Ended(); });
  });
}
