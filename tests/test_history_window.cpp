// The link history window as a real widget: its rows from the file, a link opened only by
// the primary button on it, Delete, Clear, Close and "Copy URL", and the main window's
// history icon opening it.

#include "app/dialogs/F_History.h"

#include "app/F_Main.h"
#include "support/TestWindow.h"
#include "platform/U_SettingsStore.h"
#include "support/ImageFiles.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"
#include "support/UrlCatcher.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// LF ends: a rewrite of the file would show as CR LF.
const QByteArray kFile =
    "01.02.24 10:00:00|https://www.dropbox.com/sh/one\n"
    "no bar: kept, not shown\n"
    "|https://starts.with/bar\n"
    "02.02.24|https://www.dropbox.com/sh/two?a=1&b=<2>\"\n"
    "03.02.24 12:00:00|https://www.dropbox.com/sh/three\n";

class HistoryWindow : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  TScriptedUserInterface ui;
  QString path = WriteFile(dir, "UrlHistory.dat", kFile);
  TfrmHistory w{path, ui};

  void SetUp() override {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  }
  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < w.lbxHistory()->count(); ++i) rows << w.lbxHistory()->item(i)->text();
    return rows;
  }
  // A point on row's text, offset pixels after the end of its "[date]  " part.
  QPoint OnRow(int row, int offset) const {
    const QListWidgetItem* item = w.lbxHistory()->item(row);
    const QRect rect = w.lbxHistory()->visualItemRect(item);
    const QString prefix = item->text().left(item->text().indexOf("]  ") + 3);
    return {rect.left() + 3 + w.lbxHistory()->fontMetrics().horizontalAdvance(prefix) + offset, rect.center().y()};
  }
};

TEST_F(HistoryWindow, ShowsTheLinesWithADateAndSelectsTheLast) {
  EXPECT_EQ(w.windowTitle(), "Link History");
  EXPECT_EQ(Rows(), (QStringList{"[01.02.24 10:00:00]  https://www.dropbox.com/sh/one",
                                 "[02.02.24]  https://www.dropbox.com/sh/two?a=1&b=<2>\"",
                                 "[03.02.24 12:00:00]  https://www.dropbox.com/sh/three"}));
  EXPECT_EQ(w.lbxHistory()->currentRow(), 2);
  EXPECT_EQ(w.btClear()->text(), "Clear");
  EXPECT_EQ(w.btClose()->text(), "Close");
  EXPECT_LT(w.btClear()->x(), w.btClose()->x());
}

TEST_F(HistoryWindow, APrimaryPressOnALinkOpensItAsItIs) {
  TUrlCatcher catcher("https");
  QWidget* viewport = w.lbxHistory()->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, OnRow(0, -8));  // on the date
  QTest::mouseClick(viewport, Qt::RightButton, {}, OnRow(1, 10));
  EXPECT_TRUE(catcher.Urls.isEmpty());
  QTest::mouseClick(viewport, Qt::LeftButton, {}, OnRow(1, 10));
  ASSERT_EQ(catcher.Urls.size(), 1);
  EXPECT_EQ(catcher.Urls[0], QUrl("https://www.dropbox.com/sh/two?a=1&b=<2>\"", QUrl::TolerantMode));
  EXPECT_EQ(catcher.Urls[0].query(QUrl::FullyDecoded), "a=1&b=<2>\"");
}

TEST_F(HistoryWindow, DeleteRemovesTheEntryAndClosingWritesTheRest) {
  w.lbxHistory()->setCurrentRow(1);
  QTest::keyClick(w.lbxHistory(), Qt::Key_Delete);
  EXPECT_EQ(Rows().size(), 2);
  EXPECT_TRUE(w.Changed());
  EXPECT_EQ(ReadAll(path), kFile);  // not before the window closes
  QTest::mouseClick(w.btClose(), Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(ReadAll(path),
            "01.02.24 10:00:00|https://www.dropbox.com/sh/one\r\n"
            "no bar: kept, not shown\r\n"
            "|https://starts.with/bar\r\n"
            "03.02.24 12:00:00|https://www.dropbox.com/sh/three\r\n");
  EXPECT_EQ(ui.Count(), 0);
}

TEST_F(HistoryWindow, ClosingWithoutChangesLeavesTheFileAlone) {
  w.close();
  EXPECT_EQ(ReadAll(path), kFile);
  // Opened again, it reads what the file holds now (an upload may have added a line).
  WriteFile(dir, "UrlHistory.dat", kFile + "04.02.24|https://www.dropbox.com/sh/four\n");
  w.show();
  EXPECT_EQ(Rows().size(), 4);
  EXPECT_EQ(w.lbxHistory()->currentRow(), 3);
}

TEST_F(HistoryWindow, ClearEmptiesTheListAndTheFileAtOnce) {
  QTest::mouseClick(w.btClear(), Qt::LeftButton);
  EXPECT_TRUE(Rows().isEmpty());
  EXPECT_EQ(ReadAll(path), "");
  EXPECT_TRUE(w.isVisible());
}

TEST_F(HistoryWindow, CopyUrlTakesTheLinkOfTheRowUnderTheMouse) {
  const QPoint on0 = OnRow(0, 10);
  emit w.lbxHistory()->customContextMenuRequested(on0);
  EXPECT_EQ(w.lbxHistory()->currentRow(), 0);
  ASSERT_TRUE(w.ContextMenu()->isVisible());
  EXPECT_EQ(w.CopyUrlAction()->text(), "Copy URL");
  w.CopyUrlAction()->trigger();
  w.ContextMenu()->close();
  EXPECT_EQ(QApplication::clipboard()->text(), "https://www.dropbox.com/sh/one");
}

TEST_F(HistoryWindow, AFileThatCannotBeWrittenIsReported) {
  QFile::remove(path);
  QDir().mkpath(path + "/taken");  // a folder where the file should go
  QTest::mouseClick(w.btClear(), Qt::LeftButton);
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Error);
  EXPECT_TRUE(ui.Last().Text.startsWith("The link history could not be saved: "));
}

TEST(MainWindowHistory, TheHistoryIconOpensTheLinkHistory) {
  QTemporaryDir dir, config;
  TSettingsStore store(config.filePath("Velkora.conf"));
  TScriptedUserInterface ui;
  const QString file = UrlHistoryFileName();
  QDir().mkpath(QFileInfo(file).absolutePath());
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("01.02.24|https://www.dropbox.com/sh/one\r\n");
  }
  WriteFile(dir, "a.jpg", EncodeJpeg(GradientPattern(64, 48)));  // an empty folder asks for another
  TTestWindow main(store, QStringList{dir.path()}, ui);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  QToolButton* icon = nullptr;
  for (QToolButton* b : main.findChildren<QToolButton*>())
    if (b->toolTip() == "Link History") icon = b;
  ASSERT_NE(icon, nullptr);

  int rows = -1;
  bool shown = false;
  // The window is modal: it is looked at and closed from inside its own event loop.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    TfrmHistory* history = main.HistoryWindow();
    if (!history || !history->isVisible()) return;
    shown = true;
    rows = history->lbxHistory()->count();
    history->close();
  });
  poll.start(10);
  QTest::mouseClick(icon, Qt::LeftButton);
  EXPECT_TRUE(shown);
  EXPECT_EQ(rows, 1);
  QFile::remove(file);
}

}  // namespace
