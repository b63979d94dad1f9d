#pragma once
// One pass over the pictures of a scanned folder, in the background: each picture's
// rating is read into its item and, when asked, the thumbnail cache is given a 1024-pixel
// thumbnail so that the first stage of loading finds one later. One precacher runs per
// scanned folder; it deletes itself when it ends.

#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TVelkFileItem;

class TPrecacher : public QThread {
  Q_OBJECT
public:
  explicit TPrecacher(const QString& path, QObject* parent = nullptr);
  ~TPrecacher() override;

  QString Path() const { return fPath; }
  // The item is shared: a refilled collection no longer holds it, but it stays valid here.
  void AddFile(const QString& filename, std::shared_ptr<TVelkFileItem> item);
  int Count() const { return static_cast<int>(fList.size()); }

  bool PrecacheThumbs = false;
  bool LoadRating = false;
  // Called on the precacher's thread before each picture, with i / count in percent.
  std::function<void(TPrecacher* sender, int progress, bool precacheThumbs, bool loadRating)>
      OnProgress;

  // Stops the pass before its next picture.
  void Cancel() { fCancelled = true; }
  // Stops every running precacher and waits until each has left its current picture, so
  // that none touches a collection that goes away. They never wait for the
  // user-interface thread, so this cannot deadlock.
  static void CancelAndWaitAll();

protected:
  void run() override;

private:
  struct TEntry {
    QString Filename;
    std::shared_ptr<TVelkFileItem> Item;
  };
  QString fPath;
  std::vector<TEntry> fList;
  std::atomic<bool> fCancelled{false};
};

// What a precacher does, as its log lines and the busy indicator's hint name it.
QString PrecacheActivity(bool thumbs, bool rating);

// The progress of entry i of count, in percent, halves to even: 1 of 8 gives 12.
int PrecacheProgress(int index, int count);
