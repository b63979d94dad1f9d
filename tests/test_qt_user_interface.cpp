// The dialogs of the running program, driven the way a user would answer them.
#include "app/U_QtUserInterface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLinkButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace {

// Calls answer with the first modal dialog as soon as one is shown.
void AnswerNextDialog(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      answer(w);
    }
  });
  timer->start();
}

QAbstractButton* ButtonWithText(QWidget* dialog, const QString& text) {
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
    if (b->text().remove('&') == text) return b;
  return nullptr;
}

TEST(QtUserInterface, MessageBoxShowsTextAndReturnsTheAnswer) {
  QWidget owner;
  TQtUserInterface ui(&owner);
  QString seenText, seenCaption;
  QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
  AnswerNextDialog([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    seenText = box->text();
    seenCaption = box->windowTitle();
    seenIcon = box->icon();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(ui.MessageBox("Delete?\r\nReally", "Velkora", TMsgIcon::Question, TMsgButtons::YesNo),
            TMsgResult::No);
  EXPECT_EQ(seenText, "Delete?\nReally");
  EXPECT_EQ(seenCaption, "Velkora");
  EXPECT_EQ(seenIcon, QMessageBox::Question);
}

TEST(QtUserInterface, TaskDialogCommandLinksAndInput) {
  QWidget owner;
  TQtUserInterface ui(&owner);
  TTaskDialogSpec spec;
  spec.Caption = "Velkora";
  spec.Title = "Can't connect to server";
  spec.Content = "There was a problem.";
  spec.Buttons = {{100, "Try Again"}, {101, "Offline Mode"}};
  spec.CommandLinks = true;
  spec.HasInput = true;
  spec.InputText = "old";
  spec.ExpandedText = "details";
  spec.Footer = "footer";
  AnswerNextDialog([](QWidget* w) {
    w->findChild<QLineEdit*>()->setText("typed");
    QAbstractButton* link = ButtonWithText(w, "Offline Mode");
    ASSERT_NE(link, nullptr);
    EXPECT_NE(qobject_cast<QCommandLinkButton*>(link), nullptr);
    link->click();
  });
  const TTaskDialogResult r = ui.TaskDialog(spec);
  EXPECT_EQ(r.ModalResult, 101);
  EXPECT_EQ(r.InputText, "typed");

  // Escape cancels a dialog that allows it.
  spec.HasInput = false;
  AnswerNextDialog([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(ui.TaskDialog(spec).ModalResult, TaskIdCancel);
}

// Paths and server errors go into these texts; a name such as "<b>2024" is shown as it is.
TEST(QtUserInterface, TextsAreShownAsPlainTextNeverAsMarkup) {
  QWidget owner;
  TQtUserInterface ui(&owner);
  const QString path = "/home/ann/<b>2024/<i>x.jpg";
  const auto expectPlain = [&](QWidget* dialog, const char* kind) {
    int found = 0;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (!label->text().contains(path)) continue;
      ++found;
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << kind << ": " << label->text().toStdString();
    }
    EXPECT_GT(found, 0) << kind;
  };

  AnswerNextDialog([&](QWidget* w) {
    expectPlain(w, "message box");
    qobject_cast<QDialog*>(w)->accept();
  });
  ui.MessageBox("File \"" + path + "\" not found.", "Velkora", TMsgIcon::Warning, TMsgButtons::OK);

  AnswerNextDialog([&](QWidget* w) {
    expectPlain(w, "input prompt");
    qobject_cast<QDialog*>(w)->reject();
  });
  QString value;
  ui.InputQuery("Velkora", "Rename " + path + ":", value);

  TTaskDialogSpec spec;
  spec.Caption = "Velkora";
  spec.Title = "Cannot upload " + path;
  spec.Content = path;
  spec.ExpandedText = "Cannot open file \"" + path + "\".";
  spec.Footer = path;
  spec.OkCancel = true;
  AnswerNextDialog([&](QWidget* w) {
    const QList<QLabel*> labels = w->findChildren<QLabel*>();
    EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->text().contains(path); }), 4);
    expectPlain(w, "task dialog");
    qobject_cast<QDialog*>(w)->reject();
  });
  ui.TaskDialog(spec);

  const std::unique_ptr<IProgressDialog> progress = ui.CreateProgressDialog();
  progress->Start();
  progress->SetLine(1, path, false);
  QWidget* dialog = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->inherits("QProgressDialog")) dialog = top;
  ASSERT_NE(dialog, nullptr);
  expectPlain(dialog, "progress dialog");
  progress->Stop();
}

TEST(QtUserInterface, AWorkerThreadGetsItsAnswerFromTheUserInterfaceThread) {
  QWidget owner;
  TQtUserInterface ui(&owner);
  AnswerNextDialog([](QWidget* w) {
    EXPECT_EQ(w->thread(), qApp->thread());
    qobject_cast<QDialog*>(w)->accept();
  });
  QString value = "start";
  auto answer = std::async(std::launch::async, [&] {
    return ui.InputQuery("Velkora", "Your name:", value);
  });
  while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    QApplication::processEvents();
  EXPECT_TRUE(answer.get());
  EXPECT_EQ(value, "start");
}

}  // namespace
