// The picture list model over the collection's display order.

#include "collection/U_PictureListModel.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ThumbnailService.h"
#include "session/U_RatingClient.h"
#include "support/ScriptedUserInterface.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class PictureModel : public ::testing::Test {
 protected:
  TScriptedUserInterface ui;
  TVelkFileList files;
  TThumbnailService thumbs;
  TRatingClient ratingClient{files, files.Settings(), nullptr};
  TPictureListModel model{files, thumbs, [this] { return ratingClient.Active(); }};

  void Fill(const QStringList& names) {
    files.Clear();
    for (const QString& name : names) files.Add()->SetFilename("/pictures/" + name);
    files.Sort();
  }
  QStringList Rows() const {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) rows << model.index(r).data(Qt::DisplayRole).toString();
    return rows;
  }
};

}  // namespace

TEST_F(PictureModel, FollowsSortFilterAndReload) {
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  Fill({"img10.jpg", "IMG1.jpg", "img2.jpg", "img3.jpg"});
  EXPECT_EQ(Rows(), QStringList({"IMG1.jpg", "img2.jpg", "img3.jpg", "img10.jpg"}));
  EXPECT_EQ(model.RowOf("/pictures/img10.jpg"), 3);

  files.Settings().SortOrder = soDescending;
  files.Sort();
  EXPECT_EQ(Rows(), QStringList({"img10.jpg", "img3.jpg", "img2.jpg", "IMG1.jpg"}));

  // The ratings panel's and the wizard's filter: only what passes is shown.
  files.GetItem(0)->SetLocalRating(4);  // img10
  files.GetItem(2)->SetLocalRating(-1);  // img2
  files.GetItem(3)->SetLocalRating(2);  // IMG1
  TFilterVals twoAndMore;
  twoAndMore.bStar = true;
  twoAndMore.iStar = 2;
  files.ApplyFilter(twoAndMore);
  EXPECT_EQ(Rows(), QStringList({"img10.jpg", "IMG1.jpg"}));
  EXPECT_EQ(model.index(0).data(TPictureListModel::RatingRole).toInt(), 4);
  EXPECT_EQ(model.RowOf("/pictures/img2.jpg"), -1);

  // A rating changes a row's content, not the order: no reset, the views repaint.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  const int before = resets.count();
  // As the rating commands do: the item is changed, the collection told.
  ASSERT_TRUE(files.GetItem(0)->SetLocalRating(5));
  files.DoFileChanged();
  EXPECT_EQ(resets.count(), before);
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(model.index(0).data(TPictureListModel::RatingRole).toInt(), 5);

  files.ResetFilter();
  EXPECT_EQ(model.rowCount(), 4);

  // A reload: the rows go with the items at once, and the new ones come.
  files.Clear();
  EXPECT_EQ(model.rowCount(), 0);
  files.Add()->SetFilename("/pictures/new.jpg");
  files.Sort();
  EXPECT_EQ(Rows(), QStringList({"new.jpg"}));
}

TEST_F(PictureModel, CellsTellRejectedPairsAndTheHeartOnlyWithARatingService) {
  Fill({"a.nef", "b.jpg"});
  files.GetItem(0)->SetSideJpeg("/pictures/a.jpg");
  files.GetItem(1)->SetLocalRating(-1);
  files.GetItem(1)->SetCounters(0, 0, 4, 2);  // four votes, two up: 75 %
  EXPECT_TRUE(model.index(0).data(TPictureListModel::PairRole).toBool());
  EXPECT_FALSE(model.index(1).data(TPictureListModel::PairRole).toBool());
  EXPECT_EQ(model.index(1).data(TPictureListModel::RatingRole).toInt(), -1);
  EXPECT_EQ(model.index(1).data(TPictureListModel::HeartRole).toInt(), -1);
  files.Settings().RatingServiceUrl = "http://127.0.0.1:9";
  EXPECT_EQ(model.index(1).data(TPictureListModel::HeartRole).toInt(), 75);
  EXPECT_EQ(model.index(0).data(TPictureListModel::HeartRole).toInt(), -1);  // no votes yet
  files.GetItem(0)->SetCannotLoad(true);
  EXPECT_TRUE(model.index(0).data(TPictureListModel::CannotDecodeRole).toBool());
}
