#include "app/U_QtUserInterface.h"

#include "Common/U_Desktop.h"
#include "app/U_Icons.h"

#include <QApplication>
#include <QCommandLinkButton>
#include <QDialog>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace {

// Runs fn on the user-interface thread and waits for it when called from elsewhere.
template <typename Fn>
void OnGuiThread(Fn&& fn) {
  if (QThread::currentThread() == qApp->thread()) {
    fn();
  } else {
    QMetaObject::invokeMethod(qApp, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
  }
}

QMessageBox::Icon ToQt(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Question: return QMessageBox::Question;
    case TMsgIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

QPixmap IconPixmap(TMsgIcon icon, int size) {
  QStyle* style = QApplication::style();
  switch (icon) {
    case TMsgIcon::Information: return style->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size);
    case TMsgIcon::Warning: return style->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size);
    case TMsgIcon::Error: return style->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size);
    case TMsgIcon::Question: return style->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(size);
    case TMsgIcon::None: break;
  }
  return {};
}

// The Windows texts use CR LF; Qt wants LF alone.
QString Plain(const QString& s) { return QString(s).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// Every text shown here is plain: file names, paths and server errors go into them, and a
// label left to guess would render a folder named "<b>2024</b>" as markup.
QLabel* PlainLabel(const QString& text) {
  auto* label = new QLabel(Plain(text));
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A line of plain text that acts as a hyperlink. Rich text with an anchor would read the
// text as markup, and a button would take its "&" for a mnemonic.
class TLinkLabel : public QLabel {
public:
  TLinkLabel(const QString& text, std::function<void()> onClick)
      : QLabel(text), fOnClick(std::move(onClick)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setForegroundRole(QPalette::Link);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
  }

protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      fPressed = true;
      event->accept();
    } else {
      QLabel::mousePressEvent(event);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool click = fPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    fPressed = false;
    if (click) {
      event->accept();
      fOnClick();
    } else {
      QLabel::mouseReleaseEvent(event);
    }
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      event->accept();
      fOnClick();
    } else {
      QLabel::keyPressEvent(event);
    }
  }

private:
  std::function<void()> fOnClick;
  bool fPressed = false;
};

// A label followed by flat picture buttons, placed at fixed 96-dpi distances: the label
// 13 pixels from the top, the buttons 10, the first 5 right of the label and each next 2
// right of the one before.
QWidget* ImageButtonRow(const TTaskDialogSpec& spec, qreal devicePixelRatio) {
  auto* row = new QWidget;
  int x = 0;
  if (!spec.CustomLabel.isEmpty()) {
    QLabel* label = PlainLabel(spec.CustomLabel);
    label->setParent(row);
    label->adjustSize();
    label->move(0, ScaleToDpi(13));
    x = label->width() + ScaleToDpi(5);
  }
  const int picture = ScaleToDpi(24);
  const int side = picture + ScaleToDpi(6);
  const int top = ScaleToDpi(10);
  for (const TTaskImageButton& b : spec.ImageButtons) {
    auto* button = new QToolButton(row);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    if (const std::optional<TVelkIcon> icon = VelkIconNamed(b.Image))
      button->setIcon(QIcon(VelkIcon(*icon, picture, devicePixelRatio)));
    button->setIconSize(QSize(picture, picture));
    button->setToolTip(b.Hint);
    button->setGeometry(x, top, side, side);
    QObject::connect(button, &QToolButton::clicked, row, [onClick = b.OnClick] {
      if (onClick) onClick();
    });
    x += side + ScaleToDpi(2);
  }
  row->setMinimumSize(x, top + side);
  return row;
}

// What a task dialog's timer gets to change its dialog.
class TTaskControl : public ITaskDialogControl {
public:
  TTaskControl(QLabel* footer, std::function<void(int)> click) : fFooter(footer), fClick(std::move(click)) {}
  void SetFooter(const QString& text) override { fFooter->setText(Plain(text)); }
  void ClickButton(int id) override { fClick(id); }

private:
  QLabel* fFooter;
  std::function<void(int)> fClick;
};

class TTaskWindow : public QDialog {
public:
  TTaskWindow(QWidget* owner, bool allowCancel) : QDialog(owner), fAllowCancel(allowCancel) {}
  void reject() override {
    if (fAllowCancel) QDialog::reject();
  }

private:
  bool fAllowCancel;
};

// The window behind a progress dialog. Its Cancel (the button, Escape, the close button)
// does not close it as a plain QProgressDialog would: the work stops at its next step, and
// until then the window stays and says so. It is shown without taking the keyboard, so
// that the main window goes on paging while it runs, and Enter does not cancel.
class TProgressWindow : public QProgressDialog {
public:
  explicit TProgressWindow(QWidget* owner) : QProgressDialog(owner) {
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMinimumWidth(ScaleToDpi(440));
    disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    connect(this, &QProgressDialog::canceled, this, [this] { RequestCancel(); });
    // The dialog's own button: one set in its place would add a second Escape shortcut,
    // and two make Escape do nothing.
    setCancelButtonText(QStringLiteral("Cancel"));
    fCancel = findChild<QPushButton*>();
    if (fCancel) fCancel->setAutoDefault(false);
  }
  bool Cancelled() const { return fCancelled; }
  QPushButton* CancelButton() const { return fCancel; }

protected:
  void reject() override { RequestCancel(); }
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    RequestCancel();
  }

private:
  void RequestCancel() {
    if (fCancelled) return;
    fCancelled = true;
    if (fCancel) {
      fCancel->setEnabled(false);
      fCancel->setText(QStringLiteral("Cancelling..."));
    }
  }
  bool fCancelled = false;
  QPointer<QPushButton> fCancel;
};

class TQtProgressDialog : public IProgressDialog {
public:
  explicit TQtProgressDialog(QWidget* owner) : fOwner(owner) {}
  ~TQtProgressDialog() override { Stop(); }
  void SetTitle(const QString& title) override {
    fTitle = title;
    OnGuiThread([this] { if (fDialog) fDialog->setWindowTitle(fTitle); });
  }
  void SetLine(int line, const QString& text, bool compactPath) override {
    OnGuiThread([=, this] {
      QString t = text;
      if (compactPath && fDialog)
        t = fDialog->fontMetrics().elidedText(t, Qt::ElideMiddle, ScaleToDpi(400));
      (line == 3 ? fLine3 : line == 2 ? fLine2 : fLine1) = t;
      ShowLines();
    });
  }
  void SetProgress(qint64 done, qint64 total) override {
    OnGuiThread([=, this] {
      if (!fDialog) return;
      // QProgressDialog counts in int; scale large byte counts down together.
      const double scale = total > INT32_MAX ? double(INT32_MAX) / double(total) : 1.0;
      fDialog->setMaximum(static_cast<int>(double(total) * scale));
      fDialog->setValue(static_cast<int>(double(done) * scale));
    });
  }
  bool HasUserCancelled() override {
    bool cancelled = false;
    OnGuiThread([&] { cancelled = fDialog && fDialog->Cancelled(); });
    return cancelled;
  }
  void Start() override {
    OnGuiThread([this] {
      if (fDialog) return;
      fDialog = new TProgressWindow(fOwner);
      fDialog->setWindowTitle(fTitle);
      // The lines name the files being worked on.
      QLabel* label = PlainLabel(QString());
      label->setAlignment(Qt::AlignCenter);
      fDialog->setLabel(label);
      ShowLines();
      fDialog->show();
    });
  }
  void Stop() override {
    OnGuiThread([this] {
      // Hidden at once: a dialog shown next runs its own event loop, inside which the
      // deferred deletion would wait.
      if (fDialog) {
        fDialog->hide();
        fDialog->deleteLater();
      }
      fDialog = nullptr;
    });
  }

private:
  void ShowLines() {
    if (!fDialog) return;
    QString text = fLine1 + QLatin1Char('\n') + fLine2;
    if (!fLine3.isEmpty()) text += QLatin1Char('\n') + fLine3;
    fDialog->setLabelText(text);
  }

  QWidget* fOwner;
  QPointer<TProgressWindow> fDialog;
  QString fTitle, fLine1, fLine2, fLine3;
};

}  // namespace

QMessageBox::StandardButton ToQt(TMsgResult answer) {
  switch (answer) {
    case TMsgResult::OK: return QMessageBox::Ok;
    case TMsgResult::Cancel: return QMessageBox::Cancel;
    case TMsgResult::Yes: return QMessageBox::Yes;
    case TMsgResult::No: return QMessageBox::No;
  }
  return QMessageBox::NoButton;
}

TMsgResult TQtUserInterface::MessageBox(const QString& text, const QString& caption,
                                        TMsgIcon icon, TMsgButtons buttons,
                                        std::optional<TMsgResult> defaultAnswer) {
  TMsgResult result = TMsgResult::Cancel;
  OnGuiThread([&] {
    QMessageBox box(ToQt(icon), caption, Plain(text), QMessageBox::NoButton, fOwner);
    box.setTextFormat(Qt::PlainText);
    switch (buttons) {
      case TMsgButtons::OK: box.setStandardButtons(QMessageBox::Ok); break;
      case TMsgButtons::OKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
      case TMsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      case TMsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // Enter presses the default button and Space the focused one; the box gives the
    // default the focus too.
    if (defaultAnswer) box.setDefaultButton(ToQt(*defaultAnswer));
    switch (box.exec()) {
      case QMessageBox::Ok: result = TMsgResult::OK; break;
      case QMessageBox::Yes: result = TMsgResult::Yes; break;
      case QMessageBox::No: result = TMsgResult::No; break;
      default: result = buttons == TMsgButtons::OK ? TMsgResult::OK
                        : buttons == TMsgButtons::YesNo ? TMsgResult::No
                                                        : TMsgResult::Cancel;
    }
  });
  return result;
}

bool TQtUserInterface::InputQuery(const QString& caption, const QString& prompt, QString& value) {
  bool ok = false;
  OnGuiThread([&] {
    QInputDialog dialog(fOwner);
    dialog.setWindowTitle(caption);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(Plain(prompt));
    // The dialog has no setting for its label's format; the label exists once it has text.
    for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    dialog.setTextValue(value);
    ok = dialog.exec() == QDialog::Accepted;
    if (ok) value = dialog.textValue();
  });
  return ok;
}

TTaskDialogResult TQtUserInterface::TaskDialog(const TTaskDialogSpec& spec) {
  TTaskDialogResult result{TaskIdCancel, spec.InputText};
  OnGuiThread([&] {
    TTaskWindow dlg(fOwner, spec.AllowCancel);
    dlg.setWindowTitle(spec.Caption);
    auto* layout = new QVBoxLayout(&dlg);
    auto* top = new QHBoxLayout;
    if (spec.Icon != TMsgIcon::None) {
      auto* icon = new QLabel;
      icon->setPixmap(IconPixmap(spec.Icon, 32));
      icon->setAlignment(Qt::AlignTop);
      top->addWidget(icon);
    }
    auto* texts = new QVBoxLayout;
    if (!spec.Title.isEmpty()) {
      auto* title = PlainLabel(spec.Title);
      QFont f = title->font();
      f.setPointSizeF(f.pointSizeF() * 1.25);
      title->setFont(f);
      title->setObjectName(QStringLiteral("taskTitle"));  // coloured by the theme
      title->setWordWrap(true);
      texts->addWidget(title);
    }
    if (!spec.Content.isEmpty()) {
      auto* content = PlainLabel(spec.Content);
      content->setWordWrap(true);
      texts->addWidget(content);
    }
    if (!spec.Link.Text.isEmpty()) {
      // The address is opened as it was given: a query's "&" stays a single "&".
      texts->addWidget(new TLinkLabel(Plain(spec.Link.Text), [url = spec.Link.Url] {
        QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
      }));
    }
    QLineEdit* input = nullptr;
    if (spec.HasInput) {
      input = new QLineEdit(spec.InputText);
      texts->addWidget(input);
    }
    top->addLayout(texts, 1);
    layout->addLayout(top);
    if (!spec.ImageButtons.isEmpty()) layout->addWidget(ImageButtonRow(spec, dlg.devicePixelRatioF()));

    QTimer* timer = nullptr;
    auto finish = [&](int id) {
      if (timer) timer->stop();
      result.ModalResult = id;
      dlg.done(QDialog::Accepted);
    };
    auto* buttons = new QDialogButtonBox;
    // In the order shown, with their ids; the default is chosen once all are in the dialog.
    QList<std::pair<int, QPushButton*>> pushes;
    for (const TTaskButton& b : spec.Buttons) {
      QPushButton* push = nullptr;
      if (spec.CommandLinks) {
        push = new QCommandLinkButton(Plain(b.Caption));
        layout->addWidget(push);
      } else {
        push = buttons->addButton(Plain(b.Caption), QDialogButtonBox::ActionRole);
      }
      QObject::connect(push, &QPushButton::clicked, &dlg, [&, id = b.Id] { finish(id); });
      pushes << std::pair{b.Id, push};
    }
    if (spec.OkCancel) {
      QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
      QObject::connect(ok, &QPushButton::clicked, &dlg, [&] { finish(TaskIdOK); });
      QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
      QObject::connect(cancel, &QPushButton::clicked, &dlg, [&] { finish(TaskIdCancel); });
      pushes << std::pair{TaskIdOK, ok} << std::pair{TaskIdCancel, cancel};
    }
    if (!spec.ExpandedText.isEmpty()) {
      auto* expander = new QToolButton;
      expander->setText(spec.ExpandButtonCaption.isEmpty() ? QStringLiteral("Details")
                                                           : spec.ExpandButtonCaption);
      expander->setCheckable(true);
      expander->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      expander->setArrowType(Qt::RightArrow);
      auto* details = PlainLabel(spec.ExpandedText);
      details->setWordWrap(true);
      details->setTextInteractionFlags(Qt::TextSelectableByMouse);
      details->hide();
      QObject::connect(expander, &QToolButton::toggled, details, [=, &dlg](bool on) {
        details->setVisible(on);
        expander->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        if (!spec.CollapseButtonCaption.isEmpty())
          expander->setText(on ? spec.CollapseButtonCaption : spec.ExpandButtonCaption);
        // The window grows and shrinks with the details rather than squeezing the rest.
        dlg.layout()->activate();
        int height = dlg.sizeHint().height();
        // Word-wrapped details are taller at the window's width than their size hint says.
        if (dlg.layout()->hasHeightForWidth())
          height = std::max(height, dlg.layout()->totalHeightForWidth(dlg.width()));
        dlg.resize(dlg.width(), height);
      });
      layout->addWidget(expander, 0, Qt::AlignLeft);
      layout->addWidget(details);
    }
    layout->addWidget(buttons);
    // A timer may set the footer, so it gets a label even while it has no text yet.
    QLabel* footerText = nullptr;
    if (!spec.Footer.isEmpty() || spec.OnTimer) {
      auto* footer = new QHBoxLayout;
      if (spec.FooterIcon != TMsgIcon::None) {
        auto* icon = new QLabel;
        icon->setPixmap(IconPixmap(spec.FooterIcon, 16));
        footer->addWidget(icon);
      }
      footerText = PlainLabel(spec.Footer);
      footerText->setWordWrap(true);
      footer->addWidget(footerText, 1);
      layout->addLayout(footer);
    }
    std::unique_ptr<TTaskControl> control;
    // A handler that opens a message box of its own is not entered again from inside it.
    bool running = false;
    if (spec.OnTimer) {
      control = std::make_unique<TTaskControl>(footerText, finish);
      timer = new QTimer(&dlg);
      timer->setInterval(std::max(1, spec.TimerIntervalMs));
      QObject::connect(timer, &QTimer::timeout, &dlg, [&] {
        if (running || !dlg.isVisible()) return;
        running = true;
        spec.OnTimer(*control);
        running = false;
      });
      // Escape and the close button end the dialog without passing through finish.
      QObject::connect(&dlg, &QDialog::finished, timer, &QTimer::stop);
      timer->start();
    }
    // Set only now: a push button finds the dialog it is the default of through its
    // parents, and Qt would otherwise make the first button the default.
    QPushButton* defaultPush = pushes.isEmpty() ? nullptr : pushes.first().second;
    for (const auto& [id, push] : pushes)
      if (id == spec.DefaultButton) defaultPush = push;
    if (defaultPush) {
      defaultPush->setDefault(true);
      // Typing goes into the input field; otherwise Space presses the default too.
      if (input) input->setFocus(Qt::OtherFocusReason);
      else defaultPush->setFocus(Qt::OtherFocusReason);
    }
    // Escape and the close button reject, unless the dialog may not be cancelled.
    if (dlg.exec() == QDialog::Rejected) {
      result.ModalResult = TaskIdCancel;
    }
    if (input) result.InputText = input->text();
  });
  return result;
}

std::unique_ptr<IProgressDialog> TQtUserInterface::CreateProgressDialog() {
  return std::make_unique<TQtProgressDialog>(fOwner);
}
