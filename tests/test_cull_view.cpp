// What the window tells of the pictures while culling: pictures that appear in the open
// folder join it, the bottom bar's marks, name and capture time, and the grid's names,
// counter and width.

#include "app/F_Main.h"

#include "Common/U_Desktop.h"

#include "collection/U_VelkFileList.h"
#include "platform/U_Trash.h"
#include "session/U_CollectionWatch.h"
#include "session/U_ViewLoader.h"
#include "support/ImageFiles.h"
#include "support/MainWindowTest.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class CullView : public TMainWindowTest {
protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    SetAppearedPicturesDelay(50);
  }
  void TearDown() override {
    TMainWindowTest::TearDown();
    SetAppearedPicturesDelay(700);
  }

  void Open(const QStringList& names) {
    for (const QString& n : names) WriteFile(dir, n, EncodeJpeg(GradientPattern(64, 48)));
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ViewLoader()->IsCurrentFileLoaded() && !w->Files()->Loading(); }, 20000));
  }

  QStringList Names() const {
    QStringList names;
    for (int i = 0; i < w->Files()->DisplayCount(); ++i) names << w->Files()->DisplayItem(i)->FileTitle();
    return names;
  }
};

// Put back from the trash, or copied in by another program: the pictures join the
// collection in their sort places, and the picture shown stays.
TEST_F(CullView, PicturesThatAppearInTheFolderJoinItAndTheCurrentOneStays) {
  QTemporaryDir data;
  const ScopedEnv trashHome("XDG_DATA_HOME", QFile::encodeName(data.path()));
  const QString gone = WriteFile(dir, "b.jpg", EncodeJpeg(GradientPattern(64, 48)));
  TTrashEntry entry;
  QString error;
  ASSERT_TRUE(MoveToTrash(gone, &error, &entry)) << error.toStdString();
  ASSERT_NO_FATAL_FAILURE(Open({"a.jpg", "c.jpg"}));
  Key(Qt::Key_Right);
  ASSERT_EQ(Current(), "c.jpg");

  ASSERT_TRUE(RestoreFromTrash(entry, &error)) << error.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Files()->Count() == 3; }, 5000));
  EXPECT_EQ(Names(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(Current(), "c.jpg");

  // A burst: many files written one after the other are one reading of the folder.
  int openings = 0;
  QObject::connect(w->Files(), &TVelkFileList::Opened, w.get(), [&] { ++openings; });
  for (int i = 0; i < 20; ++i) WriteFile(dir, QStringLiteral("d%1.jpg").arg(i), EncodeJpeg(GradientPattern(32, 24)));
  WriteFile(dir, "notes.txt", "not a picture");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Files()->Count() == 23; }, 5000));
  QTest::qWait(200);
  EXPECT_EQ(openings, 1);
  EXPECT_EQ(Current(), "c.jpg");
}

}  // namespace
