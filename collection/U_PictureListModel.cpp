/*
 * Keeps the model's rows in step with the collection's display order. Follow runs at construction
 * and on each content change: it rebuilds the row list and path index only when the order of item
 * pointers differs, and otherwise marks every row changed. data reads each role from the
 * collection and the thumbnail service at the time of the call. A thumbnail arrival refreshes just
 * the row found through the path index.
 */
#include "collection/U_PictureListModel.h"

#include "collection/U_VelkFileList.h"
#include "loading/U_ThumbnailService.h"

#include <QImage>

TPictureListModel::TPictureListModel(TVelkFileList& files, TThumbnailService& thumbnails,
                                     std::function<bool()> scoresShown, QObject* parent)
    : QAbstractListModel(parent), fFiles(files), fThumbs(thumbnails), fScoresShown(std::move(scoresShown)) {
  connect(&files, &TVelkFileList::ContentChanged, this, &TPictureListModel::Follow);
  connect(&thumbnails, &TThumbnailService::ThumbnailArrived, this, &TPictureListModel::ThumbnailArrived);
  Follow();
}

int TPictureListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(fRows.size());
}

TVelkFileItem* TPictureListModel::Item(int row) const {
  // Read from the collection: between its clearing and the notification that follows, a
  // row may name no item any more.
  return row >= 0 && row < int(fRows.size()) ? fFiles.DisplayItem(row) : nullptr;
}

// Answers from the index built by the last Follow, so a path added since then gives -1 until the
// next notification.
int TPictureListModel::RowOf(const QString& path) const { return fRowOfPath.value(path, -1); }

QVariant TPictureListModel::data(const QModelIndex& index, int role) const {
  const TVelkFileItem* item = Item(index.row());
  if (!item) return {};
  switch (role) {
    case Qt::DisplayRole:
      return item->FileTitle();
    case Qt::ToolTipRole:
      return item->Filename();
    case PathRole:
      return item->Filename();
    case ThumbnailRole:
      return fThumbs.Thumbnail(item->Filename());
    case ThumbStateRole:
      return int(fThumbs.State(item->Filename()));
    case RatingRole:
      return item->EffectiveRating();
    case HeartRole: {
      // Only with a rating service to score the pictures, and once someone voted.
      const bool service = fScoresShown && fScoresShown();
      // An empty scoresShown function counts as no service, so the heart stays hidden (-1).
      return service && item->VotesAll() > 0 ? item->HeartValue() : -1;
    }
    case PairRole:
      return item->HasSideJpeg();
    case CannotDecodeRole:
      return item->CannotLoad() || fThumbs.State(item->Filename()) == TThumbState::Failed;
    default:
      return {};
  }
}

void TPictureListModel::Follow() {
  std::vector<const TVelkFileItem*> rows;
  const int count = fFiles.DisplayCount();
  rows.reserve(size_t(count));
  for (int i = 0; i < count; ++i) rows.push_back(fFiles.DisplayItem(i));
  // Equal pointers in equal order mean the same rows, so one dataChanged over all of them replaces
  // a reset, which would invalidate the views' indexes.
  if (rows == fRows) {
    if (!fRows.empty()) emit dataChanged(index(0), index(int(fRows.size()) - 1));
    return;
  }
  beginResetModel();
  fRows = std::move(rows);
  fRowOfPath.clear();
  fRowOfPath.reserve(qsizetype(fRows.size()));
  // When filenames repeat, the later row wins, since insert overwrites.
  for (size_t i = 0; i < fRows.size(); ++i) fRowOfPath.insert(fRows[i]->Filename(), int(i));
  endResetModel();
}

void TPictureListModel::ThumbnailArrived(const QString& path) {
  const int row = RowOf(path);
  // Only the roles that depend on the thumbnail are named, so views need not fetch the text or
  // rating again.
  if (row >= 0) emit dataChanged(index(row), index(row), {ThumbnailRole, ThumbStateRole, CannotDecodeRole});
}

void TPictureListModel::PictureChanged(const QString& path) {
  const int row = RowOf(path);
  if (row >= 0) emit dataChanged(index(row), index(row));
}
