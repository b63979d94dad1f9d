// The dialogs of the running program, driven the way a user would answer them.
#include "app/U_QtUserInterface.h"

#include "online/U_Dropbox.h"
#include "support/ModalDialogs.h"
#include "support/UrlCatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLinkButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace {

// The '&' mnemonic markers are stripped, so "&Replace" matches "Replace"; the first match wins,
// and nullptr means no button has that text.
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
  // The callback inspects the dialog that shows next and answers it by clicking No.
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
  // The "\r\n" in the message is shown as a plain "\n".
  EXPECT_EQ(seenText, "Delete?\nReally");
  EXPECT_EQ(seenCaption, "Velkora");
  EXPECT_EQ(seenIcon, QMessageBox::Question);
}

// What a key does to the dialog it is typed into: it goes to the widget with the focus,
// as a real key press would.
void TypeInto(QWidget* dialog, Qt::Key key) {
  // The timer is parented to the dialog, so it is dropped if the dialog is destroyed first;
  // done(-1) yields a result that matches no expected answer, which makes the test fail.
  PressInDialog(dialog, key);
  // A key that answered nothing leaves the dialog open: close it so the test ends.
  QTimer::singleShot(200, dialog, [dialog] {
    if (dialog->isVisible()) qobject_cast<QDialog*>(dialog)->done(-1);
  });
}

// Enter presses the default button and Space the focused one, so both give the answer the
// caller named, whichever button comes first; Escape gives the cancelling answer.
TEST(QtUserInterface, EnterSpaceAndEscapeGiveTheNamedDefaultAnswer) {
  QWidget owner;
  TQtUserInterface ui(&owner);
  // Return is the main keyboard key and Enter is the keypad key; both must act alike.
  const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape};
  // The answer is armed before show() opens the modal dialog, which then blocks until it is
  // answered.
  const auto ask = [&](Qt::Key key, const std::function<int()>& show) {
    AnswerNextDialog([key](QWidget* w) { TypeInto(w, key); });
    return show();
  };

  // Each row gives the buttons, the default answer the caller names, and the answers expected for
  // Enter or Space and for Escape. Without a default, Enter gives the first button, Yes. Escape
  // gives No for YesNo but Cancel for YesNoCancel, even when No is the default.
  const struct {
    TMsgButtons buttons;
    std::optional<TMsgResult> def;
    TMsgResult onEnter, onEscape;
  } boxes[] = {
      {TMsgButtons::YesNo, TMsgResult::No, TMsgResult::No, TMsgResult::No},
      {TMsgButtons::YesNo, std::nullopt, TMsgResult::Yes, TMsgResult::No},
      {TMsgButtons::OKCancel, TMsgResult::Cancel, TMsgResult::Cancel, TMsgResult::Cancel},
      {TMsgButtons::YesNoCancel, TMsgResult::No, TMsgResult::No, TMsgResult::Cancel},
  };
  for (const auto& c : boxes)
    for (Qt::Key key : keys) {
      // The answer goes through int so that one ask serves both MessageBox and TaskDialog.
      const TMsgResult r = static_cast<TMsgResult>(ask(key, [&] {
        return static_cast<int>(ui.MessageBox("Replace it?", "Velkora", TMsgIcon::Question, c.buttons, c.def));
      }));
      EXPECT_EQ(r, key == Qt::Key_Escape ? c.onEscape : c.onEnter)
          << "buttons " << int(c.buttons) << " key " << key;
    }

  TTaskDialogSpec spec;
  spec.Caption = "Velkora";
  spec.Title = "The destination folder already holds \"A01.jpg\".";
  spec.Buttons = {{101, "Replace"}, {102, "Skip"}, {103, "Replace All"}, {TaskIdCancel, "Cancel"}};
  for (const bool links : {false, true}) {
    spec.CommandLinks = links;
    for (const int def : {102, TaskIdCancel, 0}) {
      spec.DefaultButton = def;
      for (Qt::Key key : keys) {
        // Escape always cancels; a default of 0 falls back to the first button, 101; otherwise the
        // default wins, so def=102 with Space gives 102.
        const int expected = key == Qt::Key_Escape ? TaskIdCancel : def == 0 ? 101 : def;
        EXPECT_EQ(ask(key, [&] { return ui.TaskDialog(spec).ModalResult; }), expected)
            << "links " << links << " default " << def << " key " << key;
      }
    }
  }
  // With an input field the typing goes there; Enter still gives the default.
  spec = {};
  spec.Caption = "Velkora";
  spec.HasInput = true;
  spec.OkCancel = true;
  spec.DefaultButton = TaskIdOK;
  EXPECT_EQ(ask(Qt::Key_Return, [&] { return ui.TaskDialog(spec).ModalResult; }), TaskIdOK);
  // A second showing checks that the focus starts in the line edit.
  AnswerNextDialog([](QWidget* w) {
    EXPECT_NE(qobject_cast<QLineEdit*>(w->focusWidget()), nullptr);
    qobject_cast<QDialog*>(w)->reject();
  });
  ui.TaskDialog(spec);
}

// An upload's report lists every picture that failed in its details: opened, the window
// must be tall enough for all of the wrapped lines, the last one included.
TEST(QtUserInterface, OpenedDetailsShowTheirLastWrappedLine) {
  QWidget owner;
  TQtUserInterface ui(&owner);
  TTaskDialogSpec spec;
  spec.Caption = "Velkora";
  spec.Title = "Upload finished";
  spec.Content = "Your images have been uploaded with some errors.";
  spec.ExpandedText = "1 successful\r\n1 skipped\r\n2 failed\r\n\r\nFailed:";
  for (int i = 0; i < 2; ++i)
    spec.ExpandedText += QStringLiteral("\r\nholiday-%1.jpg: path/malformed_path/.. Dropbox refused the name of "
                                        "this picture for good")
                             .arg(i);
  spec.ExpandedText += "\r\n\r\nSkipped:\r\nlast.jpg: not sent: not signed in to Dropbox";
  spec.ExpandButtonCaption = "Show Details";
  spec.Buttons = {{TaskIdOK, "OK"}};
  // A shown value of -1 means that no visible label with the last line was found.
  int shown = -1, needed = 0;
  AnswerNextDialog([&](QWidget* w) {
    if (auto* expander = w->findChild<QToolButton*>()) expander->click();
    // The events are processed so that the opened details are laid out before they are measured.
    QApplication::processEvents();
    for (QLabel* label : w->findChildren<QLabel*>()) {
      if (!label->text().contains("last.jpg") || !label->isVisible()) continue;
      shown = label->height();
      // heightForWidth gives the height the wrapped text needs at the label's actual width.
      needed = label->heightForWidth(label->width());
    }
    qobject_cast<QDialog*>(w)->accept();
  });
  ui.TaskDialog(spec);
  ASSERT_GE(shown, 0) << "the details did not open";
  EXPECT_GE(shown, needed);
}

// Without an app key the sign-in only explains where to get one; Enter and Escape both
// close that message, and no sign-in window follows.
TEST(QtUserInterface, TheMissingDropboxAppKeyIsExplainedAndEnterOrEscapeEndTheSignIn) {
  QWidget owner;
  TQtUserInterface ui(&owner);
  // Here the sign-in has no app key to use, so Login shows only the explanation and fails,
  // whichever key closes it.
  TDropboxBase dropbox(&ui);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    QString text;
    AnswerNextDialog([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      text = box->text();
      TypeInto(w, key);
    });
    EXPECT_FALSE(dropbox.Login(true));
    EXPECT_TRUE(text.contains("https://www.dropbox.com/developers/apps")) << text.toStdString();
    EXPECT_TRUE(text.contains("Options > Accounts > Dropbox app key"));
  }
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
    // The typed text is returned in InputText even though the chosen button is not OK.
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
  // Every label that contains the path must be plain text, and at least one must contain it.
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
    // The path appears in four places: the title, the content, the expanded text and the footer.
    EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->text().contains(path); }), 4);
    expectPlain(w, "task dialog");
    qobject_cast<QDialog*>(w)->reject();
  });
  ui.TaskDialog(spec);

  // The progress dialog is not modal, so it is found among the visible top-level widgets rather
  // than answered.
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
  // InputQuery runs on another thread while this one processes events, so that the dialog can be
  // created and answered on the user interface thread.
  auto answer = std::async(std::launch::async, [&] {
    return ui.InputQuery("Velkora", "Your name:", value);
  });
  while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    QApplication::processEvents();
  EXPECT_TRUE(answer.get());
  // Accepting without editing leaves the value as it was and still returns true.
  EXPECT_EQ(value, "start");
}

QStringList LabelTexts(QWidget* dialog) {
  QStringList texts;
  for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// An update that counts down in the footer and installs when it reaches zero; the footer
// starts out empty.
TEST(QtUserInterface, TaskDialogTimerCountsDownTheFooterAndPressesAButton) {
  QWidget owner;
  TQtUserInterface ui(&owner);
  TTaskDialogSpec spec;
  spec.Caption = "Velkora";
  spec.Title = "An update is ready";
  spec.Buttons = {{100, "Later"}, {101, "Install Now"}};
  // A 10 ms interval keeps the countdown short.
  spec.TimerIntervalMs = 10;
  int calls = 0, left = 3;
  QStringList shown;
  spec.OnTimer = [&](ITaskDialogControl& control) {
    ++calls;
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    if (calls > 50) {  // the button press did not close it: fail rather than hang
      qobject_cast<QDialog*>(dialog)->reject();
      return;
    }
    if (left == 0) {
      control.ClickButton(101);
      return;
    }
    // The "&" checks that the footer is shown as given, not as a mnemonic or markup.
    const QString footer = QString("Installing in %1 s & more").arg(left--);
    control.SetFooter(footer);
    if (LabelTexts(dialog).contains(footer)) shown << footer;
  };
  // Three footers and then the click at zero make four calls.
  EXPECT_EQ(ui.TaskDialog(spec).ModalResult, 101);
  EXPECT_EQ(shown, QStringList({"Installing in 3 s & more", "Installing in 2 s & more", "Installing in 1 s & more"}));
  EXPECT_EQ(calls, 4);
  // The wait gives a timer that is still running the chance to fire.
  QTest::qWait(50);
  EXPECT_EQ(calls, 4) << "the timer ran on after its dialog closed";

  // Closed with Escape, the dialog calls the timer no more either.
  calls = 0;
  spec.OnTimer = [&](ITaskDialogControl&) {
    // The second tick presses Escape, which must cancel the dialog and stop the timer.
    if (++calls == 2) QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
  };
  EXPECT_EQ(ui.TaskDialog(spec).ModalResult, TaskIdCancel);
  QTest::qWait(50);
  EXPECT_EQ(calls, 2);
}

TEST(QtUserInterface, TaskDialogLinkOpensItsAddressAsGivenAndStaysOpen) {
  QWidget owner;
  TQtUserInterface ui(&owner);
  // The catcher records the addresses opened for the "https" scheme in place of a browser.
  TUrlCatcher browser("https");
  const QString url = "https://velkora.invalid/share?a=1&b=2";
  const QString text = "Terms & \"conditions\" <b>here</b>";
  TTaskDialogSpec spec;
  spec.Caption = "Velkora";
  spec.Content = "Your link is ready.";
  spec.Link = {url, text};
  spec.Buttons = {{100, "Close"}};
  bool openAfterClick = false;
  AnswerNextDialog([&](QWidget* w) {
    QLabel* link = nullptr;
    for (QLabel* label : w->findChildren<QLabel*>())
      if (label->text() == text) link = label;
    if (!link) {
      ADD_FAILURE() << "no link among " << LabelTexts(w).join(" | ").toStdString();
      return qobject_cast<QDialog*>(w)->reject();
    }
    EXPECT_EQ(link->textFormat(), Qt::PlainText);
    // The click lands 3 pixels in, at half the label's height, inside the text.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, link->height() / 2));
    openAfterClick = w->isVisible();
    ButtonWithText(w, "Close")->click();
  });
  EXPECT_EQ(ui.TaskDialog(spec).ModalResult, 100);
  EXPECT_TRUE(openAfterClick);
  ASSERT_EQ(browser.Urls.size(), 1);
  EXPECT_EQ(browser.Urls[0].toString(), url);
  // The query keeps its '&' unescaped.
  EXPECT_EQ(browser.Urls[0].query(), "a=1&b=2");
}

TEST(QtUserInterface, TaskDialogPictureButtonsRunTheirActionAndKeepTheDialogOpen) {
  QWidget owner;
  TQtUserInterface ui(&owner);
  QStringList clicked;
  TTaskDialogSpec spec;
  spec.Caption = "Velkora";
  spec.Content = "https://velkora.invalid/s/abc";
  spec.CustomLabel = "Share on <b>&</b>:";
  for (const char* name : {"facebook", "twitter", "linkedin"})
    spec.ImageButtons << TTaskImageButton{name, QString("Post on ") + name, [&clicked, name] { clicked << name; }};
  spec.Buttons = {{100, "Done"}};
  bool openAfterClick = false;
  AnswerNextDialog([&](QWidget* w) {
    EXPECT_TRUE(LabelTexts(w).contains(spec.CustomLabel));
    QToolButton* twitter = nullptr;
    for (QToolButton* b : w->findChildren<QToolButton*>()) {
      if (!b->toolTip().startsWith("Post on ")) continue;
      EXPECT_FALSE(b->icon().isNull()) << b->toolTip().toStdString();
      if (b->toolTip() == "Post on twitter") twitter = b;
    }
    if (!twitter) {
      ADD_FAILURE() << "no picture button for twitter";
      return qobject_cast<QDialog*>(w)->reject();
    }
    QTest::mouseClick(twitter, Qt::LeftButton);
    openAfterClick = w->isVisible();
    ButtonWithText(w, "Done")->click();
  });
  EXPECT_EQ(ui.TaskDialog(spec).ModalResult, 100);
  EXPECT_TRUE(openAfterClick);
  // Only the clicked button's action ran.
  EXPECT_EQ(clicked, QStringList({"twitter"}));
}

}  // namespace
