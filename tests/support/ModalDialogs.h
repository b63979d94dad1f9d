#pragma once
// Answering the program's modal dialogs from a test, the way a user would.

#include <QWidget>
#include <functional>

// Calls answer with the first modal dialog as soon as one is shown.
void AnswerNextDialog(std::function<void(QWidget*)> answer);
