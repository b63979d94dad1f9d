#pragma once
// The Dropbox sign-in code prompt: it offers the authorization page in the browser and
// takes the code that Dropbox then shows. It is a task dialog with an input field, so it
// goes through the user-interface door like every other prompt; "Connect to Dropbox" and
// "Paste" act and bring the prompt back with what was typed so far.

#include <QString>

class IUserInterface;
class TDropboxBase;

class TfrmDropboxCode {
public:
  static constexpr int IdConnect = 100;
  static constexpr int IdPaste = 101;

  // Takes a fresh authorization address (new state) from the client, as each showing must.
  // A reason, when given, shows in the footer: why the user is asked to sign in again.
  TfrmDropboxCode(TDropboxBase& dropbox, IUserInterface& ui, const QString& reason = {});

  // False when cancelled; code holds the text entered, trimmed (possibly empty).
  bool Execute(QString& code);
  QString Url() const { return fUrl; }

private:
  void Label3Click();
  QString ClipboardText() const;

  IUserInterface& fUi;
  QString fUrl;
  QString fReason;
};
