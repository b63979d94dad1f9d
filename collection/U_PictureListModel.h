#pragma once
// One list model over the collection's display order, for the grid and the filmstrip: a
// row per picture in the order the collection shows them (its sort, the filter of the
// ratings panel or the wizard), following every change of the collection. Each row tells
// what a cell shows; the thumbnails come from a TThumbnailService, which the views ask.
//
// The model holds no item between notifications: it reads the collection at each call, and
// a notification that finds another order resets it.
//
// Threads: the user-interface thread.

#include <QAbstractListModel>
#include <QHash>
#include <functional>
#include <vector>

class TThumbnailService;
class TVelkFileItem;
class TVelkFileList;

class TPictureListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum TRole {
    PathRole = Qt::UserRole + 1,  // QString
    ThumbnailRole,                // QImage, null while none was made (may be of an earlier size)
    ThumbStateRole,               // int, a TThumbState
    RatingRole,                   // int, the effective personal rating: -1 rejected ... 5
    HeartRole,                    // int, the heart score; -1 when none is shown
    PairRole,                     // bool, a RAW file shown with its side JPEG
    CannotDecodeRole,             // bool, neither a thumbnail nor the picture could be decoded
  };

  // scoresShown says whether a rating service scores the pictures now (the heart shows).
  TPictureListModel(TVelkFileList& files, TThumbnailService& thumbnails, std::function<bool()> scoresShown,
                    QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  TVelkFileItem* Item(int row) const;
  // The row of a file, -1 when the display order does not hold it.
  int RowOf(const QString& path) const;
  TThumbnailService& Thumbnails() const { return fThumbs; }

  // Compares the display order with the rows: a new order resets the model, the same one
  // tells the views that the rows' contents may have changed.
  void Follow();
  // The file was written or went: its cell asks for everything again.
  void PictureChanged(const QString& path);

 private:
  void ThumbnailArrived(const QString& path);

  TVelkFileList& fFiles;
  TThumbnailService& fThumbs;
  std::function<bool()> fScoresShown;
  std::vector<const TVelkFileItem*> fRows;  // compared, never followed
  QHash<QString, int> fRowOfPath;
};
