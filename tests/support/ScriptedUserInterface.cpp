/*
 * Stands in for IUserInterface in tests. It records each dialog in fShown under fLock and answers
 * from per-kind queues that the test fills beforehand. Each progress dialog is a
 * TRecordingProgress that shares a TScriptedProgressState with the interface through a shared_ptr.
 * The record therefore outlives the dialog, and Progress can read it later under the state's own
 * lock. A task dialog answers either from the queue or by running its OnTimer callback against a
 * TRecordingControl, with no real delay between ticks.
 */
#include "support/ScriptedUserInterface.h"

// The cancel settings are copied in when the dialog is created, so later changes to the interface
// reach only dialogs created afterwards.
struct TScriptedProgressState {
  // Guards Record and the cancel settings. This lock is separate from the interface's, so dialog
  // calls from workers do not wait on fLock.
  std::mutex Lock;
  TProgressRecord Record;
  int CancelAfterPolls = 0;
  QString CancelOnLine2;  // cancels at the first question once line 2 reads this
};

namespace {
class TRecordingProgress : public IProgressDialog {
public:
  explicit TRecordingProgress(std::shared_ptr<TScriptedProgressState> state)
      : fState(std::move(state)) {}
  void SetTitle(const QString& title) override {
    std::lock_guard g(fState->Lock);
    fState->Record.Title = title;
  }
  void SetLine(int line, const QString& text, bool compactPath) override {
    std::lock_guard g(fState->Lock);
    if (line == 3) {
      fState->Record.Line3 = text;
      fState->Record.Line3History << text;
    } else if (line == 2) {
      fState->Record.Line2 = text;
      fState->Record.Line2Compacted = compactPath;
      fState->Record.Line2History << text;
    } else {
      fState->Record.Line1 = text;
      fState->Record.Line1History << text;
    }
  }
  void SetProgress(qint64 done, qint64 total) override {
    std::lock_guard g(fState->Lock);
    fState->Record.Progress.emplace_back(done, total);
  }
  bool HasUserCancelled() override {
    std::lock_guard g(fState->Lock);
    // Polls is counted before the check, so with CancelAfterPolls = 3 the first two polls answer
    // false and the third and later answer true.
    const int polls = ++fState->Record.Polls;
    const bool cancelled = (fState->CancelAfterPolls > 0 && polls >= fState->CancelAfterPolls) ||
                           (!fState->CancelOnLine2.isEmpty() && fState->Record.Line2 == fState->CancelOnLine2);
    // Stays true once any poll has answered true.
    fState->Record.CancelReported = fState->Record.CancelReported || cancelled;
    return cancelled;
  }
  void Start() override {
    std::lock_guard g(fState->Lock);
    ++fState->Record.Starts;
  }
  void Stop() override {
    std::lock_guard g(fState->Lock);
    ++fState->Record.Stops;
  }

private:
  std::shared_ptr<TScriptedProgressState> fState;
};
}  // namespace

void TScriptedUserInterface::QueueMessageResult(TMsgResult r) {
  std::lock_guard g(fLock);
  fMessageAnswers.push_back(r);
}

void TScriptedUserInterface::QueueInput(bool accepted, const QString& text) {
  std::lock_guard g(fLock);
  fInputAnswers.emplace_back(accepted, text);
}

void TScriptedUserInterface::QueueTaskResult(int modalResult, const QString& input) {
  std::lock_guard g(fLock);
  fTaskAnswers.push_back({modalResult, input});
}

std::vector<TShownDialog> TScriptedUserInterface::Shown() const {
  std::lock_guard g(fLock);
  return fShown;
}

int TScriptedUserInterface::Count() const {
  std::lock_guard g(fLock);
  return static_cast<int>(fShown.size());
}

TShownDialog TScriptedUserInterface::Last() const {
  std::lock_guard g(fLock);
  return fShown.empty() ? TShownDialog{} : fShown.back();
}

void TScriptedUserInterface::Clear() {
  std::lock_guard g(fLock);
  fShown.clear();
}

TMsgResult TScriptedUserInterface::MessageBox(const QString& text, const QString& caption,
                                              TMsgIcon icon, TMsgButtons buttons,
                                              std::optional<TMsgResult> defaultAnswer) {
  std::lock_guard g(fLock);
  // The dialog is recorded before answering, so Shown lists it even when no answer was queued.
  fShown.push_back({TShownDialog::Message, caption, text, icon, {}, buttons, defaultAnswer, {}});
  if (!fMessageAnswers.empty()) {
    TMsgResult r = fMessageAnswers.front();
    fMessageAnswers.pop_front();
    return r;
  }
  // With no queued answer, OK-only boxes answer OK, OKCancel boxes answer Cancel, and every other
  // button set answers No.
  return buttons == TMsgButtons::OK ? TMsgResult::OK
         : buttons == TMsgButtons::OKCancel ? TMsgResult::Cancel
                                            : TMsgResult::No;
}

bool TScriptedUserInterface::InputQuery(const QString& caption, const QString& prompt,
                                        QString& value) {
  std::lock_guard g(fLock);
  // Recorded with no icon and OK buttons, since an input prompt has neither.
  fShown.push_back({TShownDialog::Input, caption, prompt, TMsgIcon::None, {}, TMsgButtons::OK, {}, {}});
  if (fInputAnswers.empty()) return false;
  auto [accepted, text] = fInputAnswers.front();
  fInputAnswers.pop_front();
  // On a rejected answer, value is left alone, so the caller keeps its initial text.
  if (accepted) value = text;
  return accepted;
}

namespace {

// Stored in ModalResult, with the tick count carried as text in InputText.
constexpr int kTimerRun = -1000;  // a queued answer: let the dialog's timer decide

class TRecordingControl : public ITaskDialogControl {
public:
  explicit TRecordingControl(QStringList& footers) : fFooters(footers) {}
  void SetFooter(const QString& text) override { fFooters << text; }
  // Keeps only the last click. 0 means no click, so a button id of 0 would look unclicked.
  void ClickButton(int id) override { Clicked = id; }
  int Clicked = 0;

private:
  QStringList& fFooters;
};

}  // namespace

void TScriptedUserInterface::QueueTaskTimerRun(int maxTicks) {
  std::lock_guard g(fLock);
  fTaskAnswers.push_back({kTimerRun, QString::number(maxTicks)});
}

TTaskDialogResult TScriptedUserInterface::TaskDialog(const TTaskDialogSpec& spec) {
  // The answer when nothing is queued: Cancel, with the spec's own input text.
  TTaskDialogResult r{TaskIdCancel, spec.InputText};
  size_t index = 0;
  {
    std::lock_guard g(fLock);
    // The entry's index is kept so the footers can be attached to it after the lock is released.
    index = fShown.size();
    fShown.push_back({TShownDialog::TaskDialog, spec.Caption, spec.Content, spec.Icon, spec, TMsgButtons::OK, {}, {}});
    if (fTaskAnswers.empty()) return r;
    r = fTaskAnswers.front();
    fTaskAnswers.pop_front();
    // An ordinary queued answer is returned as it is, including its input text.
    if (r.ModalResult != kTimerRun) return r;
  }
  // The timer runs outside the lock: its steps may ask this interface again.
  const int maxTicks = r.InputText.toInt();
  QStringList footers;
  TRecordingControl control(footers);
  // Stops after maxTicks, at the first click, or at once when the spec has no OnTimer.
  for (int tick = 0; tick < maxTicks && control.Clicked == 0 && spec.OnTimer; ++tick) spec.OnTimer(control);
  std::lock_guard g(fLock);
  // The bounds check covers a Clear that shrank fShown while the timer ran.
  if (index < fShown.size()) fShown[index].Footers = footers;
  return {control.Clicked != 0 ? control.Clicked : TaskIdCancel, spec.InputText};
}

std::unique_ptr<IProgressDialog> TScriptedUserInterface::CreateProgressDialog() {
  std::lock_guard g(fLock);
  // When unavailable, no state is recorded, so ProgressDialogCount does not grow.
  if (!fProgressAvailable) return nullptr;
  auto state = std::make_shared<TScriptedProgressState>();
  state->CancelAfterPolls = fCancelAfterPolls;
  state->CancelOnLine2 = fCancelOnLine2;
  fProgress.push_back(state);
  return std::make_unique<TRecordingProgress>(std::move(state));
}

void TScriptedUserInterface::CancelProgressOnLine2(const QString& text) {
  std::lock_guard g(fLock);
  fCancelOnLine2 = text;
}

void TScriptedUserInterface::SetProgressDialogsAvailable(bool available) {
  std::lock_guard g(fLock);
  fProgressAvailable = available;
}

void TScriptedUserInterface::CancelProgressAfterPolls(int polls) {
  std::lock_guard g(fLock);
  fCancelAfterPolls = polls;
}

int TScriptedUserInterface::ProgressDialogCount() const {
  std::lock_guard g(fLock);
  return static_cast<int>(fProgress.size());
}

TProgressRecord TScriptedUserInterface::Progress(int index) const {
  std::shared_ptr<TScriptedProgressState> state;
  {
    std::lock_guard g(fLock);
    if (fProgress.empty()) return {};
    // A negative index means the last dialog, and an index past the end gives an empty record.
    const size_t i = index < 0 ? fProgress.size() - 1 : static_cast<size_t>(index);
    if (i >= fProgress.size()) return {};
    // The state is taken under fLock and then read under its own lock, so the two locks are never
    // held together.
    state = fProgress[i];
  }
  std::lock_guard g(state->Lock);
  return state->Record;
}
