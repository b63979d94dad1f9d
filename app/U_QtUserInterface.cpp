#include "app/U_QtUserInterface.h"

#include <QApplication>
#include <QCommandLinkButton>
#include <QDialog>
#include <QDialogButtonBox>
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
#include <QToolButton>
#include <QVBoxLayout>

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

class TTaskWindow : public QDialog {
public:
  TTaskWindow(QWidget* owner, bool allowCancel) : QDialog(owner), fAllowCancel(allowCancel) {}
  void reject() override {
    if (fAllowCancel) QDialog::reject();
  }

private:
  bool fAllowCancel;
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
        t = fDialog->fontMetrics().elidedText(t, Qt::ElideMiddle, 360);
      (line == 2 ? fLine2 : fLine1) = t;
      if (fDialog) fDialog->setLabelText(fLine1 + QLatin1Char('\n') + fLine2);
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
    OnGuiThread([&] { cancelled = fDialog && fDialog->wasCanceled(); });
    return cancelled;
  }
  void Start() override {
    OnGuiThread([this] {
      if (fDialog) return;
      fDialog = new QProgressDialog(fOwner);
      fDialog->setWindowTitle(fTitle);
      fDialog->setAutoClose(false);
      fDialog->setAutoReset(false);
      fDialog->setMinimumDuration(0);
      fDialog->setWindowModality(Qt::NonModal);
      // The lines name the files being worked on.
      QLabel* label = PlainLabel(QString());
      label->setAlignment(Qt::AlignCenter);
      fDialog->setLabel(label);
      fDialog->setLabelText(fLine1 + QLatin1Char('\n') + fLine2);
      fDialog->show();
    });
  }
  void Stop() override {
    OnGuiThread([this] {
      if (fDialog) fDialog->deleteLater();
      fDialog = nullptr;
    });
  }

private:
  QWidget* fOwner;
  QPointer<QProgressDialog> fDialog;
  QString fTitle, fLine1, fLine2;
};

}  // namespace

TMsgResult TQtUserInterface::MessageBox(const QString& text, const QString& caption,
                                        TMsgIcon icon, TMsgButtons buttons) {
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
      title->setStyleSheet(QStringLiteral("color: #1f3f8f"));
      title->setWordWrap(true);
      texts->addWidget(title);
    }
    if (!spec.Content.isEmpty()) {
      auto* content = PlainLabel(spec.Content);
      content->setWordWrap(true);
      texts->addWidget(content);
    }
    QLineEdit* input = nullptr;
    if (spec.HasInput) {
      input = new QLineEdit(spec.InputText);
      texts->addWidget(input);
    }
    top->addLayout(texts, 1);
    layout->addLayout(top);

    auto finish = [&](int id) {
      result.ModalResult = id;
      dlg.done(QDialog::Accepted);
    };
    auto* buttons = new QDialogButtonBox;
    for (const TTaskButton& b : spec.Buttons) {
      if (spec.CommandLinks) {
        auto* link = new QCommandLinkButton(Plain(b.Caption));
        QObject::connect(link, &QPushButton::clicked, &dlg, [&, id = b.Id] { finish(id); });
        layout->addWidget(link);
        if (b.Id == spec.DefaultButton) link->setDefault(true);
      } else {
        QPushButton* push = buttons->addButton(Plain(b.Caption), QDialogButtonBox::ActionRole);
        QObject::connect(push, &QPushButton::clicked, &dlg, [&, id = b.Id] { finish(id); });
        if (b.Id == spec.DefaultButton) push->setDefault(true);
      }
    }
    if (spec.OkCancel) {
      QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
      QObject::connect(ok, &QPushButton::clicked, &dlg, [&] { finish(TaskIdOK); });
      QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
      QObject::connect(cancel, &QPushButton::clicked, &dlg, [&] { finish(TaskIdCancel); });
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
      QObject::connect(expander, &QToolButton::toggled, details, [=](bool on) {
        details->setVisible(on);
        expander->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
      });
      layout->addWidget(expander, 0, Qt::AlignLeft);
      layout->addWidget(details);
    }
    layout->addWidget(buttons);
    if (!spec.Footer.isEmpty()) {
      auto* footer = new QHBoxLayout;
      if (spec.FooterIcon != TMsgIcon::None) {
        auto* icon = new QLabel;
        icon->setPixmap(IconPixmap(spec.FooterIcon, 16));
        footer->addWidget(icon);
      }
      auto* text = PlainLabel(spec.Footer);
      text->setWordWrap(true);
      footer->addWidget(text, 1);
      layout->addLayout(footer);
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
