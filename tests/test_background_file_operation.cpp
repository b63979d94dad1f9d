// A copy, move or clean on its own thread: the user-interface thread stays free, questions
// come on it, Cancel takes back the picture in hand, the folder is read again before the
// report, and the main window pages meanwhile but changes no picture.

#include "session/U_BackgroundFileOperation.h"

#include "Common/U_Desktop.h"
#include "app/F_Main.h"
#include "app/U_QtUserInterface.h"
#include "app/dialogs/F_RateFilter.h"
#include "session/U_ReplaceQuestion.h"
#include "collection/U_VelkFileList.h"
#include "session/U_ViewLoader.h"
#include "support/CatalogBuilder.h"
#include "support/ImageFiles.h"
#include "support/MainWindowTest.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {


// Holds the working thread at a chosen block of its copies until the test lets it go, so
// that the test sees the operation in the middle of a file.
class TBlockGate {
public:
  // Holds at the n-th block written (from 1); until() decides when to go on, else Release.
  explicit TBlockGate(int n, std::function<bool()> until = {}) : fAt(n), fUntil(std::move(until)) {
    SetFileOperationBlockHook([this] { OnBlock(); });
  }
  ~TBlockGate() {
    Release();
    SetFileOperationBlockHook(nullptr);
  }
  bool WaitReached() {
    return QTest::qWaitFor(
        [&] {
          const std::lock_guard lock(fLock);
          return fReached;
        },
        20000);
  }
  void Release() {
    const std::lock_guard lock(fLock);
    fReleased = true;
    fChanged.notify_all();
  }
  QThread* Thread() const { return fThread; }

private:
  void OnBlock() {
    if (++fBlocks != fAt) return;
    std::unique_lock lock(fLock);
    fThread = QThread::currentThread();
    fReached = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fReleased && !(fUntil && fUntil()) && std::chrono::steady_clock::now() < deadline)
      fChanged.wait_for(lock, std::chrono::milliseconds(5));
  }

  const int fAt;
  std::function<bool()> fUntil;
  std::atomic<int> fBlocks{0};
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReached = false, fReleased = false;
  std::atomic<QThread*> fThread{nullptr};
};

// Records on which thread each dialog was asked for, and the order of events.
class TOrderedUi : public TScriptedUserInterface {
public:
  QStringList* Order = nullptr;
  std::atomic<QThread*> QuestionThread{nullptr};
  TTaskDialogResult TaskDialog(const TTaskDialogSpec& spec) override {
    QuestionThread = QThread::currentThread();
    if (Order) *Order << "question";
    return TScriptedUserInterface::TaskDialog(spec);
  }
  TMsgResult MessageBox(const QString& text, const QString& caption, TMsgIcon icon, TMsgButtons buttons,
                        std::optional<TMsgResult> defaultAnswer) override {
    if (Order) *Order << "report";
    return TScriptedUserInterface::MessageBox(text, caption, icon, buttons, defaultAnswer);
  }
};

TEST(BackgroundFileOperation, WorksBesideTheUserInterfaceThreadAndAsksOnIt) {
  QTemporaryDir src, dst, data;
  const ScopedEnv trash("XDG_DATA_HOME", QFile::encodeName(data.path()));
  const QString one = WriteFile(src, "IMG_1.jpg", NoiseBytes(1));
  const QString two = WriteFile(src, "IMG_2.jpg", "new two");
  WriteFile(dst, "IMG_2.jpg", "old two");
  QStringList order;
  TOrderedUi ui;
  ui.Order = &order;
  ui.QueueTaskResult(rbReplace);
  TBackgroundFileOperation operation(ui);
  QObject::connect(&operation, &TBackgroundFileOperation::RunningChanged,
                   [&](bool running) { order << (running ? "began" : "ended"); });
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);

  TBlockGate gate(2);
  ASSERT_TRUE(operation.Start(TFileOperationKind::Copy, {one, two}, dst.path(), [&](const TFileOperationResult& r) {
    order << "afterwards";
    EXPECT_TRUE(r.Ok);
  }));
  EXPECT_FALSE(operation.Start(TFileOperationKind::Clean, {one}, QString()));  // one at a time
  ASSERT_TRUE(gate.WaitReached());
  EXPECT_NE(gate.Thread(), QThread::currentThread());
  // The work holds in the middle of the first picture; this thread goes on.
  const int before = ticks;
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > before + 10; }, 5000));
  EXPECT_TRUE(operation.Running());
  EXPECT_TRUE(QTest::qWaitFor([&] { return ui.Progress().Line2 == one; }, 5000));
  const TProgressRecord shown = ui.Progress();
  EXPECT_EQ(shown.Title, "Copying pictures");
  EXPECT_EQ(shown.Line1, "Picture 1 of 2");
  EXPECT_TRUE(shown.Line2Compacted);
  EXPECT_TRUE(shown.Line3.contains(" of ")) << shown.Line3.toStdString();  // bytes of the total
  EXPECT_EQ(shown.Starts, 1);
  EXPECT_EQ(shown.Stops, 0);

  gate.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !operation.Running() && order.endsWith("ended"); }, 20000));
  EXPECT_EQ(ui.QuestionThread, QThread::currentThread());
  EXPECT_EQ(order, QStringList({"began", "question", "afterwards", "report", "ended"}));
  EXPECT_EQ(ui.Last().Text,
            "2 images have been copied.\n\n1 image in the destination folder was replaced; it is in the trash, "
            "with its sidecars.");
  EXPECT_EQ(ui.Progress().Stops, 1);
  EXPECT_EQ(ReadAll(dst.filePath("IMG_2.jpg")), "new two");
  EXPECT_EQ(ReadAll(data.filePath("Trash/files/IMG_2.jpg")), "old two");
}

// The progress window's Cancel stops the work in the middle of the second picture: that
// one is taken back, the first stays copied, and the report says so.
TEST(BackgroundFileOperation, CancelTakesBackThePictureInHand) {
  QTemporaryDir src, dst;
  QStringList pictures;
  for (int i = 1; i <= 3; ++i) pictures << WriteFile(src, QString("IMG_%1.CR2").arg(i), NoiseBytes(i));
  TScriptedUserInterface ui;
  ui.CancelProgressOnLine2(pictures[1]);
  TBackgroundFileOperation operation(ui);
  // The first block of the second picture waits until the cancel has reached the work.
  TBlockGate gate(4, [&] { return ui.Progress().Line3 == "Cancelling..."; });
  ASSERT_TRUE(operation.Start(TFileOperationKind::Copy, pictures, dst.path()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !operation.Running(); }, 20000));
  EXPECT_TRUE(operation.LastResult().Cancelled);
  EXPECT_EQ(operation.LastResult().Done, 1);
  EXPECT_EQ(FolderEntries(dst.path()), QStringList{"IMG_1.CR2"});
  EXPECT_EQ(ReadAll(dst.filePath("IMG_1.CR2")), NoiseBytes(1));
  EXPECT_EQ(ui.Last().Text, "Copying was cancelled: 1 of 3 images have been copied.");
  EXPECT_TRUE(ui.Progress().CancelReported);
  EXPECT_EQ(ui.Progress().Stops, 1);
}

// At shutdown the work is released from a question it waits for: nothing is shown, the
// file there is kept, and nothing is called afterwards.
TEST(BackgroundFileOperation, ShutDownReleasesAWorkWaitingForAnAnswer) {
  QTemporaryDir src, dst;
  const QString picture = WriteFile(src, "IMG_1.jpg", "new");
  WriteFile(dst, "IMG_1.jpg", "old");
  TScriptedUserInterface ui;
  ui.SetProgressDialogsAvailable(false);
  bool called = false;
  auto operation = std::make_unique<TBackgroundFileOperation>(ui);
  ASSERT_TRUE(operation->Start(TFileOperationKind::Move, {picture}, dst.path(),
                               [&](const TFileOperationResult&) { called = true; }));
  // This thread serves no events, as a window being destroyed does not: the question
  // waits for it.
  QThread::msleep(100);
  operation->ShutDown(5000);
  EXPECT_FALSE(operation->Running());
  operation.reset();
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_EQ(ReadAll(dst.filePath("IMG_1.jpg")), "old");
  EXPECT_EQ(ReadAll(picture), "new");
}

QProgressDialog* ShownProgressWindow() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible())
      if (auto* dialog = qobject_cast<QProgressDialog*>(top)) return dialog;
  return nullptr;
}

class TPaintCounter : public QObject {
public:
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// The real progress window while a large copy holds in the middle of a file: it paints,
// names the picture, keeps its place on Enter, and Escape cancels without closing it until
// the work has stopped.
TEST(BackgroundFileOperationWindow, PaintsAndCancelsWhileALargeCopyRuns) {
  QWidget owner;
  owner.resize(600, 400);
  owner.show();
  TQtUserInterface ui(&owner);
  TBackgroundFileOperation operation(ui);
  QTemporaryDir src, dst;
  QStringList pictures;
  for (int i = 1; i <= 3; ++i) pictures << WriteFile(src, QString("IMG_%1.CR2").arg(i), NoiseBytes(i));
  bool ended = false;
  QObject::connect(&operation, &TBackgroundFileOperation::RunningChanged, [&](bool running) { ended = !running; });
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);

  TBlockGate gate(2);
  ASSERT_TRUE(operation.Start(TFileOperationKind::Copy, pictures, dst.path()));
  ASSERT_TRUE(gate.WaitReached());
  QProgressDialog* window = ShownProgressWindow();
  ASSERT_NE(window, nullptr);
  TPaintCounter paints;
  window->installEventFilter(&paints);
  QLabel* label = window->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return label->text().contains("IMG_1.CR2"); }, 5000)) << label->text().toStdString();
  const int before = ticks;
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints.Paints > 0 && ticks > before + 10; }, 5000));
  EXPECT_EQ(window->windowTitle(), "Copying pictures");
  EXPECT_TRUE(label->text().startsWith("Picture 1 of 3\n")) << label->text().toStdString();
  EXPECT_EQ(window->maximum(), 3 * 2500000);
  EXPECT_GT(window->value(), 0);
  QPushButton* cancel = window->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);

  QTest::keyClick(window, Qt::Key_Return);
  QTest::qWait(2 * TBackgroundFileOperation::PollMs);
  EXPECT_TRUE(cancel->isEnabled());
  EXPECT_EQ(cancel->text(), "Cancel");
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_EQ(cancel->text(), "Cancelling...");
  EXPECT_TRUE(window->isVisible());
  // The work learns of it at the window's next look, and the window says it stops.
  EXPECT_TRUE(QTest::qWaitFor([&] { return label->text().endsWith("\nCancelling..."); }, 5000));

  QString report;
  AnswerNextDialog([&](QWidget* box) {
    report = qobject_cast<QMessageBox*>(box)->text();
    QTest::keyClick(box, Qt::Key_Return);
  });
  gate.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
  EXPECT_TRUE(operation.LastResult().Cancelled);
  EXPECT_EQ(operation.LastResult().Done, 0);
  EXPECT_EQ(FolderEntries(dst.path()), QStringList());
  EXPECT_EQ(report, "Copying was cancelled: 0 of 3 images have been copied.");
  EXPECT_EQ(ShownProgressWindow(), nullptr);
}

int gBeeps = 0;
void CountBeep() { ++gBeeps; }

QByteArray Jpeg() { return EncodeJpeg(GradientPattern(300, 200)); }

class FileOperationWindow : public TMainWindowTest {
protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    gBeeps = 0;
    SetMessageBeepHandler(&CountBeep);
  }
  void Open(const QStringList& names) {
    for (const QString& n : names) WriteFile(dir, n, Jpeg());
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ViewLoader()->IsCurrentFileLoaded() && !w->ViewLoader()->Loading(); }, 20000));
  }
};

// While pictures are copied the window pages on, but starts no second operation and
// writes no picture; afterwards all is open again.
TEST_F(FileOperationWindow, PagesWhileFilesMoveButChangesNoPicture) {
  Open({"a.jpg", "b.jpg", "c.jpg"});
  QTemporaryDir out;
  TBlockGate gate(1);
  ASSERT_TRUE(w->FileOperation()->Start(TFileOperationKind::Copy, {dir.filePath("a.jpg"), dir.filePath("b.jpg")},
                                        out.path()));
  ASSERT_TRUE(gate.WaitReached());
  EXPECT_FALSE(w->ToolsButton()->isEnabled());
  EXPECT_FALSE(w->ShareButton()->isEnabled());

  Key(Qt::Key_Right);
  EXPECT_EQ(Current(), "b.jpg");
  EXPECT_FALSE(w->ShareButton()->isEnabled());  // paging does not open the way to an upload
  EXPECT_FALSE(w->RateUpButton()->isEnabled());
  const QByteArray bytes = ReadAll(dir.filePath("b.jpg"));
  Key(Qt::Key_3);
  Key(Qt::Key_Up);
  Key(Qt::Key_Delete);
  w->CleanByRating();
  EXPECT_EQ(gBeeps, 4);
  EXPECT_EQ(w->Files()->CurrentFile()->LocalRating(), 0);
  EXPECT_EQ(ReadAll(dir.filePath("b.jpg")), bytes);
  EXPECT_TRUE(w->FileOperation()->Running());

  gate.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->FileOperation()->Running(); }, 20000));
  EXPECT_EQ(ui.Last().Text, "2 images have been copied.");
  EXPECT_EQ(FolderEntries(out.path()), QStringList({"a.jpg", "b.jpg"}));
  EXPECT_TRUE(w->ToolsButton()->isEnabled());
  Key(Qt::Key_Right);
  Key(Qt::Key_Left);
  EXPECT_TRUE(w->ShareButton()->isEnabled());
  Key(Qt::Key_3);
  EXPECT_EQ(w->Files()->CurrentFile()->LocalRating(), 3);
}

// Closing the window during an operation stops it after the block in hand and closes
// once it has stopped, without a report.
TEST_F(FileOperationWindow, ClosingStopsTheOperationFirst) {
  Open({"a.jpg"});
  const QString big = WriteFile(dir, "big.CR2", NoiseBytes(7));
  QTemporaryDir out;
  TBlockGate gate(1);
  SetMoveAlwaysCopies(true);  // a move that copies, as to another disk
  ASSERT_TRUE(w->FileOperation()->Start(TFileOperationKind::Move, {big}, out.path()));
  ASSERT_TRUE(gate.WaitReached());
  ui.Clear();
  w->close();
  EXPECT_TRUE(w->isVisible());
  gate.Release();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 20000));
  SetMoveAlwaysCopies(false);
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_EQ(ReadAll(big), NoiseBytes(7));
  EXPECT_EQ(FolderEntries(out.path()), QStringList());
}

// With a catalog open, the copy of the best pictures is proposed beside the catalog file.
TEST_F(FileOperationWindow, CopyToFolderProposesTheCatalogsFolder) {
  Open({"a.jpg"});
  const QString catalog = dir.filePath("Photos.lrcat");
  {
    TCatalogBuilder b(catalog);
    b.AddFile(b.AddFolder(b.AddRoot(dir.path() + "/"), ""), "a", "jpg", 3);
  }
  ASSERT_TRUE(w->Opener().OpenCatalog(catalog, true));
  QString proposed;
  QTimer::singleShot(0, w.get(), [&] {
    proposed = w->RateFilter()->edFolder()->text();
    w->RateFilter()->reject();
  });
  w->CopyBestToFolder();
  EXPECT_EQ(proposed, dir.path() + "/Best");
}

}  // namespace
