// Every question of the program that can destroy or replace a file, shown by the running
// program's own dialogs and answered the way a hurried user answers: Enter, Space on the
// focused button, or Escape. Each of them keeps the user's files.

#include "Common/U_Desktop.h"
#include "app/F_Main.h"
#include "app/U_QtUserInterface.h"
#include "app/dialogs/F_RateFilter.h"
#include "platform/U_FolderWatcher.h"
#include "session/U_BackgroundFileOperation.h"
#include "collection/U_VelkFileList.h"
#include "session/U_PictureWriter.h"
#include "session/U_ViewLoader.h"
#include "support/ImageFiles.h"
#include "support/MainWindowTest.h"
#include "support/ModalDialogs.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

namespace {

const Qt::Key kKeys[] = {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape};

const char* KeyName(Qt::Key key) {
  return key == Qt::Key_Return ? "Enter" : key == Qt::Key_Space ? "Space" : "Escape";
}

// Answers the modal dialogs as they come, each with the next step of a script; a dialog
// the script has no step for is closed with Escape. Records what each dialog said.
class TDialogScript {
public:
  using TStep = std::function<void(QWidget*)>;
  // base: the dialog the questions are asked over; it is modal too, and when it is the
  // active one again between two questions it is not one of them.
  explicit TDialogScript(std::deque<TStep> steps, QWidget* base = nullptr) : fSteps(std::move(steps)), fBase(base) {
    fTimer.setInterval(10);
    QObject::connect(&fTimer, &QTimer::timeout, [this] { Poll(); });
    fTimer.start();
  }
  QStringList Seen() const { return fSeen; }
  bool Done() const { return fSteps.empty(); }

  // The key goes to the widget with the focus, as a real key press does.
  static TStep Press(Qt::Key key) {
    return [key](QWidget* dialog) { PressInDialog(dialog, key); };
  }

private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == fLast || modal == fBase || !modal->isVisible()) return;
    fLast = modal;
    QStringList texts{modal->windowTitle()};
    for (QLabel* label : modal->findChildren<QLabel*>())
      if (!label->text().isEmpty()) texts << label->text();
    fSeen << texts.join(" | ");
    TStep step = Press(Qt::Key_Escape);
    if (!fSteps.empty()) {
      step = std::move(fSteps.front());
      fSteps.pop_front();
    }
    // Outside the timer's own call: the step may open a nested event loop.
    QTimer::singleShot(0, modal, [modal, step] { step(modal); });
  }

  std::deque<TStep> fSteps;
  QTimer fTimer;
  QPointer<QWidget> fBase;
  QPointer<QWidget> fLast;
  QStringList fSeen;
};

// Every file below root, with the checksum of its content.
QStringList Snapshot(const QString& root) {
  QStringList files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    files << QDir(root).relativeFilePath(path) + " " +
                 QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
  }
  files.sort();
  return files;
}

QByteArray Jpeg(int seed) {
  return EncodeJpeg(GradientPattern(120 + seed, 80));
}

// The wizard with the running program's dialogs over a collection of its own.
class WizardQuestions : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QWidget owner;
  TQtUserInterface qtUi{&owner};
  TVelkFileList files;
  TFolderWatcher watch;
  TBackgroundFileOperation operation{qtUi};
  TPictureWriter writer{&watch, &operation};
  std::unique_ptr<TfrmRateFilter> wizard;

  void SetUp() override { wizard = std::make_unique<TfrmRateFilter>(&files, qtUi, writer, &owner); }

  void Add(const QString& name, int rating) {
    TVelkFileItem* item = files.Add();
    item->SetFilename(WriteFile(dir, name, Jpeg(rating + 2)));
    item->SetLocalRating(rating);
  }

  // Lists the pictures rated at least (copy) or at most (clean) stars, then presses Finish;
  // the dialogs on the way are answered by script. Returns once everything has ended.
  QStringList ListAndFinish(TRateOperation op, int stars, const QString& folder, std::deque<TDialogScript::TStep> steps) {
    files.Init(dir.path());
    wizard->Operation = op;
    wizard->Condition = op == roClean ? cdSmallerEqual : cdLargerEqual;
    wizard->SetFolder(folder);
    TDialogScript script(std::move(steps), wizard.get());
    QTimer::singleShot(0, wizard.get(), [&] {
      wizard->ckStar()->setChecked(true);
      wizard->seStar()->setValue(stars);
      wizard->btNext()->click();
      if (wizard->OnListPage()) wizard->btFinish()->click();
      if (wizard->isVisible()) wizard->reject();
    });
    wizard->Execute();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !operation.Running() && script.Done(); }, 20000));
    QTest::qWait(50);  // a report that follows the operation
    return script.Seen();
  }
};

TEST_F(WizardQuestions, ReplacingAPictureInTheDestinationIsSkippedOrCancelled) {
  Add("A01.jpg", 5);
  const QString best = dir.filePath("Best");
  WriteFile(dir, "Best/A01.jpg", Jpeg(40));  // another picture of the same name
  WriteFile(dir, "Best/A01.xmp", "its own sidecar");
  for (Qt::Key key : kKeys) {
    SCOPED_TRACE(KeyName(key));
    const QStringList before = Snapshot(dir.path());
    // The question, then the report (closed with Escape).
    const QStringList seen = ListAndFinish(roCopy, 5, best, {TDialogScript::Press(key)});
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.first().contains("already holds \"A01.jpg\"")) << seen.join("\n").toStdString();
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

TEST_F(WizardQuestions, CleaningAsksFirstAndKeepsEverything) {
  Add("p1.jpg", 1);
  Add("p2.jpg", -1);
  WriteFile(dir, "p1.xmp", "sidecar");
  for (Qt::Key key : kKeys) {
    SCOPED_TRACE(KeyName(key));
    const QStringList before = Snapshot(dir.path());
    const QStringList seen = ListAndFinish(roClean, 1, {}, {TDialogScript::Press(key)});
    ASSERT_EQ(seen.size(), 1) << seen.join("\n").toStdString();
    EXPECT_TRUE(seen.first().contains("Move these 2 images to the trash?")) << seen.first().toStdString();
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// A RAW file shown alone stands for its side JPEG too; for a clean, including the JPEGs
// means sending more to the trash, so the quick answer leaves them out.
TEST_F(WizardQuestions, ACleanLeavesTheSideJpegsOutUnlessTheUserSaysYes) {
  files.Settings().TreatRawAndJpgAsSingleItem = true;
  Add("IMG_1.CR2", -1);
  WriteFile(dir, "IMG_1.jpg", Jpeg(1));
  files.GetItem(0)->SetSideJpeg(dir.filePath("IMG_1.jpg"));
  for (Qt::Key key : kKeys) {
    SCOPED_TRACE(KeyName(key));
    const QStringList before = Snapshot(dir.path());
    // The side-JPEG question, then the clean question: Escape to both.
    QStringList listed;
    const QStringList seen = ListAndFinish(roClean, 1, {}, {TDialogScript::Press(key), [&](QWidget* w) {
                                                              listed = wizard->Entries();
                                                              TDialogScript::Press(Qt::Key_Escape)(w);
                                                            }});
    ASSERT_EQ(seen.size(), 2) << seen.join("\n").toStdString();
    EXPECT_TRUE(seen.first().contains("Side JPEGs found.")) << seen.first().toStdString();
    EXPECT_EQ(listed, QStringList({dir.filePath("IMG_1.CR2")}));
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// The main window with the running program's own dialogs.
class WindowQuestions : public TMainWindowTest {
protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    SetMessageBeepHandler([] {});
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) WriteFile(dir, n, Jpeg(n[0]));
    w = std::make_unique<TTestWindow>(*store, QStringList{dir.path()});
    w->resize(1000, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ViewLoader()->IsCurrentFileLoaded() && !w->ViewLoader()->Loading(); }, 20000));
  }
};

// Delete asks once, and its quick answer is the one the key asked for: the pictures go to
// the trash, from where they come back, each with its sidecars (both namings, any case)
// beside it. Escape keeps everything.
TEST_F(WindowQuestions, DeleteAsksOnceEnterMovesWithTheSidecarsEscapeKeeps) {
  QTemporaryDir data;
  const ScopedEnv trashHome("XDG_DATA_HOME", QFile::encodeName(data.path()));
  const QString trash = data.path() + "/Trash";
  WriteFile(dir, "a.xmp", "<x:xmpmeta/>");
  WriteFile(dir, "a.jpg.XMP", "<x:xmpmeta other/>");
  WriteFile(dir, "b.jpg.xmp", "<x:xmpmeta/>");
  WriteFile(dir, "c.xmp", "<x:xmpmeta/>");

  // The picture view: a.jpg is shown.
  const QStringList before = Snapshot(dir.path());
  {
    TDialogScript script({TDialogScript::Press(Qt::Key_Escape)});
    Key(Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, 20000));
    ASSERT_EQ(script.Seen().size(), 1);
    EXPECT_TRUE(script.Seen().first().contains("Move \"a.jpg\" to the trash?")) << script.Seen().first().toStdString();
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
  {
    TDialogScript script({TDialogScript::Press(Qt::Key_Return)});
    Key(Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done() && w->Files()->Count() == 2; }, 20000));
  }
  QStringList trashed = QDir(trash + "/files").entryList(QDir::Files);
  trashed.sort();
  EXPECT_EQ(trashed, (QStringList{"a.jpg", "a.jpg.XMP", "a.xmp"}));
  // Each with its own record, as a file manager restores them.
  QStringList records = QDir(trash + "/info").entryList(QDir::Files);
  records.sort();
  EXPECT_EQ(records, (QStringList{"a.jpg.XMP.trashinfo", "a.jpg.trashinfo", "a.xmp.trashinfo"}));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"b.jpg", "b.jpg.xmp", "c.jpg", "c.xmp"}));
  EXPECT_EQ(w->Files()->CurrentFile()->FileTitle(), "b.jpg");

  // The grid's selection: b and c.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  Key(Qt::Key_G);
  ASSERT_TRUE(w->GridShown());
  Key(Qt::Key_Home);
  Key(Qt::Key_End, Qt::ShiftModifier);
  const QStringList left = Snapshot(dir.path());
  {
    TDialogScript script({TDialogScript::Press(Qt::Key_Escape)});
    Key(Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done() && !w->FileOperation()->Running(); }, 20000));
    ASSERT_EQ(script.Seen().size(), 1);
    EXPECT_TRUE(script.Seen().first().contains("Move these 2 pictures to the trash?")) << script.Seen().first().toStdString();
    EXPECT_EQ(Snapshot(dir.path()), left);
  }
  {
    TDialogScript script({TDialogScript::Press(Qt::Key_Return)});
    Key(Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done() && w->Files()->Count() == 0; }, 20000));
  }
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(QDir(trash + "/files").entryList(QDir::Files).size(), 7);
}

// "Save as..." onto a file that exists: the question before replacing it.
TEST_F(WindowQuestions, SavingOverAnotherFileAsksFirstAndKeepsIt) {
  const QString other = WriteFile(dir, "saved/other.jpg", Jpeg(99));
  QAction* saveAs = nullptr;
  for (QAction* a : w->PictureMenu()->actions())
    if (a->text() == "Save as...") saveAs = a;
  ASSERT_NE(saveAs, nullptr);
  for (Qt::Key key : kKeys) {
    SCOPED_TRACE(KeyName(key));
    const QStringList before = Snapshot(dir.path());
    // The file dialog takes the name and Enter; the question comes; then the file dialog,
    // still open after a No, is closed.
    TDialogScript script({[&](QWidget* d) {
                            auto* files = qobject_cast<QFileDialog*>(d);
                            ASSERT_NE(files, nullptr);
                            files->findChild<QLineEdit*>("fileNameEdit")->setText(other);
                            TDialogScript::Press(Qt::Key_Return)(d);
                          },
                          TDialogScript::Press(key)});
    saveAs->trigger();
    ASSERT_TRUE(script.Done());
    ASSERT_GE(script.Seen().size(), 2);
    EXPECT_TRUE(script.Seen()[1].contains("already exists")) << script.Seen()[1].toStdString();
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

}  // namespace
