#pragma once
// Answering the program's modal dialogs from a test, the way a user would.

#include <QWidget>
#include <functional>

// Calls answer with the first modal dialog as soon as one is shown.
void AnswerNextDialog(std::function<void(QWidget*)> answer);

// Types key into dialog as a user's key press arrives: once the dialog is the active window
// (a user types into what they see; until then the dialog may not have given the focus to
// its default button), to the widget with the focus.
void PressInDialog(QWidget* dialog, Qt::Key key);
