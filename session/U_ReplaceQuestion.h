#pragma once
// The question before a copy or move would replace a file in the destination folder. It
// remembers "Replace All" and "Skip All" for the rest of one operation.

#include "Common/U_UserInterface.h"

#include <QString>

// Ids of the question's buttons. Its "Cancel" button has the id TaskIdCancel, which
// Escape and the window's close button give too.
enum TReplaceButton { rbReplace = 101, rbSkip, rbReplaceAll, rbSkipAll };

enum class TReplaceDecision { Replace, Skip, Cancel };

class TReplaceQuestion {
public:
  // moving: the question speaks of a move instead of a copy.
  TReplaceQuestion(IUserInterface& ui, bool moving) : fUi(ui), fMoving(moving) {}
  // existing is the file in the destination folder, incoming the one that would replace it.
  TReplaceDecision Ask(const QString& existing, const QString& incoming);

private:
  IUserInterface& fUi;
  bool fMoving;
  bool fForAll = false;
  TReplaceDecision fAllDecision = TReplaceDecision::Skip;
};
