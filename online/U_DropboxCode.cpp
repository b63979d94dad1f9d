#include "online/U_DropboxCode.h"

#include "Common/U_UserInterface.h"
#include "online/U_Dropbox.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

TfrmDropboxCode::TfrmDropboxCode(TDropboxBase& dropbox, IUserInterface& ui, const QString& reason)
    : fUi(ui), fUrl(dropbox.GetAuthenticateByBrowserUrl()), fReason(reason) {}

void TfrmDropboxCode::Label3Click() {
  if (!QDesktopServices::openUrl(QUrl(fUrl)))
    fUi.MessageBox(QStringLiteral("Unable to open browser"), ApplicationTitle(), TMsgIcon::Warning);
}

QString TfrmDropboxCode::ClipboardText() const {
  // No clipboard without a GUI application (a failure the Paste button ignores).
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->text() : QString();
}

bool TfrmDropboxCode::Execute(QString& code) {
  TTaskDialogSpec spec;
  spec.Caption = QStringLiteral("Dropbox");
  spec.Title = QStringLiteral("Please log into Dropbox in your browser:");
  spec.Content = QStringLiteral("Then copy the displayed code and paste it here:");
  spec.Buttons = {{IdConnect, QStringLiteral("Connect to Dropbox")}, {IdPaste, QStringLiteral("Paste")}};
  spec.OkCancel = true;
  spec.DefaultButton = TaskIdOK;
  spec.HasInput = true;
  if (!fReason.isEmpty()) {
    spec.Footer = fReason;
    spec.FooterIcon = TMsgIcon::Warning;
  }
  for (;;) {
    const TTaskDialogResult result = fUi.TaskDialog(spec);
    spec.InputText = result.InputText;
    switch (result.ModalResult) {
      case IdConnect:
        Label3Click();
        break;
      case IdPaste:
        if (const QString pasted = ClipboardText().trimmed(); !pasted.isEmpty()) spec.InputText = pasted;
        break;
      case TaskIdOK:
        code = result.InputText.trimmed();
        return true;
      default:
        return false;
    }
  }
}
