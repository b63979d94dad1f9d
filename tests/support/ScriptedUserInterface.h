#pragma once
// A user interface for tests: it records every dialog it is asked to show and answers
// from a queue that the test fills beforehand.

#include "Common/U_UserInterface.h"

#include <QStringList>
#include <deque>
#include <memory>
#include <mutex>

struct TShownDialog {
  enum Kind { Message, Input, TaskDialog } kind = Message;
  QString Caption;
  QString Text;   // message text, input prompt, or the task dialog's content
  TMsgIcon Icon = TMsgIcon::None;
  TTaskDialogSpec Task;  // the whole spec of a task dialog
  TMsgButtons Buttons = TMsgButtons::OK;  // the buttons of a message box
  std::optional<TMsgResult> DefaultAnswer;  // a message box's named default, if any
  QStringList Footers;  // every footer a task dialog's timer set, in order
};

// What one progress dialog was told; it outlives the dialog.
struct TProgressRecord {
  QString Title;
  QString Line1, Line2, Line3;
  bool Line2Compacted = false;
  QStringList Line1History, Line2History, Line3History;  // every text of each line, in order
  std::vector<std::pair<qint64, qint64>> Progress;  // every (done, total), in order
  int Starts = 0, Stops = 0, Polls = 0;
  bool CancelReported = false;  // HasUserCancelled has answered true
};

struct TScriptedProgressState;  // shared by a progress dialog and its interface

class TScriptedUserInterface : public IUserInterface {
public:
  // Answers are taken in order; when the queue is empty, message boxes answer OK (or No
  // for questions), input prompts are cancelled and task dialogs answer Cancel.
  void QueueMessageResult(TMsgResult r);
  void QueueInput(bool accepted, const QString& text = {});
  void QueueTaskResult(int modalResult, const QString& input = {});
  // The next task dialog lets its timer run, at once, up to maxTicks times: its answer is
  // the button the timer clicks, or Cancel when it clicks none.
  void QueueTaskTimerRun(int maxTicks = 10000);

  // Progress dialogs: when unavailable, CreateProgressDialog gives nullptr. A dialog
  // created after CancelProgressAfterPolls(n) answers HasUserCancelled with true from its
  // n-th question on (0: never).
  void SetProgressDialogsAvailable(bool available);
  void CancelProgressAfterPolls(int polls);
  // A dialog created afterwards answers true once its line 2 reads text.
  void CancelProgressOnLine2(const QString& text);
  int ProgressDialogCount() const;
  TProgressRecord Progress(int index = -1) const;  // -1: the last one created

  std::vector<TShownDialog> Shown() const;
  int Count() const;
  TShownDialog Last() const;
  void Clear();

  TMsgResult MessageBox(const QString& text, const QString& caption, TMsgIcon icon,
                        TMsgButtons buttons, std::optional<TMsgResult> defaultAnswer = std::nullopt) override;
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
  TTaskDialogResult TaskDialog(const TTaskDialogSpec& spec) override;
  std::unique_ptr<IProgressDialog> CreateProgressDialog() override;

private:
  mutable std::mutex fLock;  // workers may ask too
  std::vector<TShownDialog> fShown;
  std::deque<TMsgResult> fMessageAnswers;
  std::deque<std::pair<bool, QString>> fInputAnswers;
  std::deque<TTaskDialogResult> fTaskAnswers;  // ModalResult kTimerRun: let the timer run
  std::vector<std::shared_ptr<TScriptedProgressState>> fProgress;
  bool fProgressAvailable = true;
  int fCancelAfterPolls = 0;
  QString fCancelOnLine2;
};
