#pragma once
// The main window as the program makes it: a session first, the window given it, and the
// window going before its session. Without a scripted user interface the window answers
// with the program's own Qt dialogs.

#include "Common/U_UserInterface.h"
#include "app/F_Main.h"
#include "app/U_QtUserInterface.h"
#include "session/U_Session.h"

#include <QStringList>
#include <memory>

struct TTestWindowParts {
  TTestWindowParts(TSettingsStore& store, IUserInterface* ui)
      : QtUi(ui ? nullptr : std::make_unique<TQtUserInterface>(nullptr)),
        OwnSession(std::make_unique<TSession>(store, ui ? *ui : *QtUi)) {}
  std::unique_ptr<TQtUserInterface> QtUi;
  std::unique_ptr<TSession> OwnSession;
};

class TTestWindow : private TTestWindowParts, public TfrmMain {
public:
  TTestWindow(TSettingsStore& store, const QStringList& arguments, IUserInterface& ui)
      : TTestWindowParts(store, &ui), TfrmMain(*OwnSession, arguments) {}
  // With the program's own dialogs, owned by this window.
  TTestWindow(TSettingsStore& store, const QStringList& arguments)
      : TTestWindowParts(store, nullptr), TfrmMain(*OwnSession, arguments) {
    QtUi->SetOwner(this);
  }
};
