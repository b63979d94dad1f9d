/*
 * Turns an address into the user label's text and sets or asks for the user's address, storing
 * each confirmed entry through the rating client and raising UserLabelChanged with the label's new
 * text.
 */
#include "session/U_UserIdPrompt.h"

#include "Common/U_UserInterface.h"
#include "session/U_RatingClient.h"

QString UserLabelText(const QString& userId) {
  return userId.isEmpty() ? QStringLiteral("<not set>") : userId;
}

void TUserIdPrompt::SetUserId(const QString& value) {
  fRating.SetUserId(value);
  emit UserLabelChanged(UserLabelText(value));
}

bool TUserIdPrompt::PromptForUser(const QString& msg) {
  for (;;) {
    TTaskDialogSpec spec;
    spec.Caption = ApplicationTitle();
    spec.Title = QStringLiteral("Define user");
    spec.Content = msg.isEmpty() ? QStringLiteral("Please enter your email address:") : msg;
    spec.OkCancel = true;
    spec.DefaultButton = TaskIdOK;
    spec.HasInput = true;
    spec.InputText = fRating.UserId();
    const TTaskDialogResult answer = fUi.TaskDialog(spec);
    // Any answer other than OK, including closing the dialog, returns false and leaves the address
    // as last stored.
    if (answer.ModalResult != TaskIdOK) return false;

    SetUserId(answer.InputText);
    if (fRating.UserIdValid(answer.InputText)) return true;
    fUi.MessageBox(QStringLiteral("Please enter a valid email address."), ApplicationTitle(),
                   TMsgIcon::Warning);
  }
}
