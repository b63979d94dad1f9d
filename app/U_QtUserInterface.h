#pragma once
// The user interface of the running program: Qt dialogs owned by the main window. Logic
// may call it from a worker thread; the dialog then runs on the user-interface thread
// while the worker waits for the answer.

#include "Common/U_UserInterface.h"

class QWidget;

class TQtUserInterface : public IUserInterface {
public:
  explicit TQtUserInterface(QWidget* owner) : fOwner(owner) {}
  // The window the dialogs belong to, once it exists (the session is made before it).
  void SetOwner(QWidget* owner) { fOwner = owner; }

  TMsgResult MessageBox(const QString& text, const QString& caption, TMsgIcon icon,
                        TMsgButtons buttons, std::optional<TMsgResult> defaultAnswer = std::nullopt) override;
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
  TTaskDialogResult TaskDialog(const TTaskDialogSpec& spec) override;
  std::unique_ptr<IProgressDialog> CreateProgressDialog() override;

private:
  QWidget* fOwner;
};
