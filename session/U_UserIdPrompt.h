#pragma once
// The user's identity towards the rating service, as the main window handles it: setting
// the e-mail address and asking for it. The window keeps one of these, shows the label
// text it hands out, and routes the collection's requests for an address through it:
//
//   TUserIdPrompt prompt(rating, ui);
//   connect(&prompt, &TUserIdPrompt::UserLabelChanged, lbUser, &QLabel::setText);
//   rating.OnPromptForUser = [&prompt](const QString& msg) { return prompt.PromptForUser(msg); };

#include <QString>
#include <QObject>

class IUserInterface;
class TRatingClient;

// What the user label shows for an address: the address, or "<not set>" when it is empty.
QString UserLabelText(const QString& userId);

class TUserIdPrompt : public QObject {
  Q_OBJECT
public:
  TUserIdPrompt(TRatingClient& rating, IUserInterface& ui) : fRating(rating), fUi(ui) {}

  // Stores the address in the settings and raises UserLabelChanged with the label's text.
  void SetUserId(const QString& value);

  // Asks with an input task dialog ("Define user", msg or "Please enter your email
  // address:", the current address filled in) until a valid address is entered, which
  // returns true, or the user cancels, which returns false. Every confirmed entry is
  // stored, even one that is then refused as invalid, so the next round shows it again.
  bool PromptForUser(const QString& msg = {});

signals:
  void UserLabelChanged(const QString& labelText);

private:
  TRatingClient& fRating;
  IUserInterface& fUi;
};
