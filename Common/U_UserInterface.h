#pragma once
// The one door through which logic code talks to the user: message boxes, questions,
// input prompts, task dialogs and progress dialogs. The application answers with Qt
// dialogs; tests answer with a script and check the exact texts.

#include <QString>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

enum class TMsgIcon { None, Information, Warning, Error, Question };

// The answers a message box can give; the buttons it shows follow from TMsgButtons.
enum class TMsgResult { OK, Cancel, Yes, No };
enum class TMsgButtons { OK, OKCancel, YesNo, YesNoCancel };

struct TTaskButton {
  int Id = 0;
  QString Caption;
};

// What a task dialog's timer may do to its dialog while it is shown.
class ITaskDialogControl {
public:
  virtual ~ITaskDialogControl() = default;
  virtual void SetFooter(const QString& text) = 0;
  // Closes the dialog as if the custom button id had been pressed.
  virtual void ClickButton(int id) = 0;
};

// A link shown below a task dialog's content; a click opens Url in the desktop's browser.
struct TTaskLink {
  QString Url;
  QString Text;  // shown as it is; empty: no link
};

// A small picture button in a task dialog's custom area. Clicking it leaves the dialog open.
struct TTaskImageButton {
  QString Image;  // one of the application's pictures: "facebook", "twitter", "linkedin"
  QString Hint;   // tooltip
  std::function<void()> OnClick;
};

// A task dialog: a main instruction, a content text and custom buttons, optionally an
// input field, an expandable details text and a footer.
struct TTaskDialogSpec {
  QString Caption;          // window title
  QString Title;            // main instruction
  QString Content;
  TMsgIcon Icon = TMsgIcon::None;
  QList<TTaskButton> Buttons;  // custom buttons, in display order
  bool CommandLinks = false;   // show the custom buttons as command links
  bool OkCancel = false;       // the common OK and Cancel buttons
  bool AllowCancel = true;     // Escape closes the dialog
  // The button that Enter presses and that has the focus: a custom button's Id, or
  // TaskIdOK / TaskIdCancel for the common buttons; 0: the first button.
  int DefaultButton = 0;
  QString ExpandedText;        // details, hidden until expanded
  QString ExpandButtonCaption;
  QString CollapseButtonCaption;  // while the details show; empty: ExpandButtonCaption
  QString Footer;
  TMsgIcon FooterIcon = TMsgIcon::None;
  bool HasInput = false;
  QString InputText;           // initial text of the input field
  TTaskLink Link;              // below the content
  // A row of a label and picture buttons between the content and the buttons.
  QString CustomLabel;
  QList<TTaskImageButton> ImageButtons;
  // Called every TimerIntervalMs on the user-interface thread while the dialog is shown.
  int TimerIntervalMs = 200;
  std::function<void(ITaskDialogControl&)> OnTimer;
};

struct TTaskDialogResult {
  // The custom button's Id, or TaskIdOK / TaskIdCancel for the common buttons, Escape
  // and the window's close button.
  int ModalResult = 0;
  QString InputText;
};

constexpr int TaskIdOK = 1;
constexpr int TaskIdCancel = 2;

// A modeless progress dialog for long operations that the user may cancel.
class IProgressDialog {
public:
  virtual ~IProgressDialog() = default;
  virtual void SetTitle(const QString& title) = 0;
  // Line is 1, 2 or 3 (the third for amounts: bytes and speed); a compacted path is
  // shortened in the middle to fit.
  virtual void SetLine(int line, const QString& text, bool compactPath) = 0;
  virtual void SetProgress(qint64 done, qint64 total) = 0;
  // Once the user has cancelled (the window's Cancel, Escape or its close button) the
  // window stays, saying that it stops, until Stop: the work ends its step first.
  virtual bool HasUserCancelled() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

class IUserInterface {
public:
  virtual ~IUserInterface() = default;

  // defaultAnswer is the answer that Enter gives and the button that has the focus (so
  // Space gives it too); without it, the first button. A question whose Yes or OK
  // destroys or replaces a file names the answer that keeps it.
  virtual TMsgResult MessageBox(const QString& text, const QString& caption, TMsgIcon icon,
                                TMsgButtons buttons = TMsgButtons::OK,
                                std::optional<TMsgResult> defaultAnswer = std::nullopt) = 0;
  // Returns false when the user cancelled; value holds the initial text and the answer.
  virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
  virtual TTaskDialogResult TaskDialog(const TTaskDialogSpec& spec) = 0;
  virtual std::unique_ptr<IProgressDialog> CreateProgressDialog() = 0;
};

// The application title, used as the caption of every message box.
inline QString ApplicationTitle() { return QStringLiteral("Velkora"); }
