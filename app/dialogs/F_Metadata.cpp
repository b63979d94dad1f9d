#include "app/dialogs/F_Metadata.h"

#include "Common/U_UserInterface.h"
#include "collection/U_MetadataWrite.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ImageParams.h"
#include "loading/U_MetadataSave.h"
#include "loading/U_XmpCreateDate.h"

#include <QApplication>
#include <QClipboard>
#include <QHideEvent>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <functional>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// The list: every edit the user asks for (double-click, F2, the popup's "Edit") first goes
// to the dialog, which decides which editor the row gets.
class TMetaListView : public QTreeWidget {
 public:
  explicit TMetaListView(QWidget* parent) : QTreeWidget(parent) {}
  std::function<void(QTreeWidgetItem*)> OnEditRequest;

  bool EditorActive() const { return state() == EditingState; }
  // The text editor on the row's value.
  void OpenTextEditor(QTreeWidgetItem* item) {
    setCurrentItem(item, 1);
    QTreeWidget::edit(currentIndex(), AllEditTriggers, nullptr);
  }
  // Closes the open text editor, keeping its text or not.
  void CloseEditor(bool keep) {
    QWidget* editor = QApplication::focusWidget();
    if (!EditorActive() || !editor || !viewport()->isAncestorOf(editor)) return;
    if (keep) commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    setFocus();
  }

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    // What the user did; the editor itself is opened by OpenTextEditor.
    const bool userRequest = trigger == DoubleClicked || trigger == EditKeyPressed ||
                             trigger == SelectedClicked || trigger == AnyKeyPressed;
    if (!userRequest || !index.isValid()) return QTreeWidget::edit(index, trigger, event);
    if (!(editTriggers() & trigger)) return false;
    if (OnEditRequest) OnEditRequest(itemFromIndex(index));
    return false;
  }
};

namespace {

constexpr int kRowRole = Qt::UserRole;

int Scaled(const QWidget* w, int pixels) { return pixels * w->logicalDpiX() / 96; }

}  // namespace

TfrmMetadata::TfrmMetadata(IUserInterface& ui, QWidget* parent) : QDialog(parent), fUi(ui) {
  setWindowTitle(QStringLiteral("Metadata"));
  setFixedSize(385, 438);
  fPages = new QTabWidget(this);
  fPages->setGeometry(4, 4, 376, 397);
  fGeneral = new QWidget;
  fAIPrompt = new QWidget;
  fPages->addTab(fGeneral, QStringLiteral("General"));
  fPages->addTab(fAIPrompt, QStringLiteral("AI Prompt"));

  fList = new TMetaListView(fGeneral);
  fList->setColumnCount(2);
  fList->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
  fList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  fList->header()->setStretchLastSection(true);
  fList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  fList->setContextMenuPolicy(Qt::CustomContextMenu);
  fList->OnEditRequest = [this](QTreeWidgetItem* item) { EditRow(item); };
  auto* generalLayout = new QVBoxLayout(fGeneral);
  generalLayout->setContentsMargins(4, 4, 4, 4);
  generalLayout->addWidget(fList);

  fPrompt = new QPlainTextEdit(fAIPrompt);
  fPrompt->setReadOnly(true);
  fPrompt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* promptLayout = new QVBoxLayout(fAIPrompt);
  promptLayout->setContentsMargins(4, 4, 4, 4);
  promptLayout->addWidget(fPrompt);

  fOK = new QPushButton(QStringLiteral("OK"), this);
  fOK->setGeometry(122, 407, 82, 24);
  fOK->setDefault(true);
  fCancel = new QPushButton(QStringLiteral("Cancel"), this);
  fCancel->setGeometry(210, 407, 82, 24);
  fApply = new QPushButton(QStringLiteral("Apply"), this);
  fApply->setGeometry(298, 407, 82, 24);
  fApply->setEnabled(false);

  fPopup = new QMenu(this);
  fMnuCopy = fPopup->addAction(QStringLiteral("Copy"), this, [this] { CopySelected(); });
  fMnuSelectAll = fPopup->addAction(QStringLiteral("Select All"), fList, &QTreeWidget::selectAll);
  fPopup->addSeparator();
  fMnuEdit = fPopup->addAction(QStringLiteral("Edit"), this, [this] { EditRow(fList->currentItem()); });
  connect(fList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    PopupMenu1Popup();
    fPopup->popup(fList->viewport()->mapToGlobal(pos));
  });

  fTimeZoneMenu = new QMenu(this);
  for (const QString& caption : TimeZoneCaptions())
    fTimeZoneMenu->addAction(caption, this, [this, caption] {
      if (fTimezoneBtn) fTimezoneBtn->setText(caption);
    });

  connect(fList, &QTreeWidget::itemChanged, this, &TfrmMetadata::ItemChanged);
  // Scrolling moves the row away from under the date editor.
  connect(fList->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { CloseDateEditor(true); });
  connect(fList->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { CloseDateEditor(true); });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
  connect(fOK, &QPushButton::clicked, this, [this] {
    if (fModified && !Apply()) return;  // a failed save keeps the dialog and its edits
    close();
  });
  connect(fCancel, &QPushButton::clicked, this, &QDialog::close);
  connect(fApply, &QPushButton::clicked, this, [this] { Apply(); });
  qApp->installEventFilter(this);
}

TfrmMetadata::~TfrmMetadata() { qApp->removeEventFilter(this); }

QTreeWidget* TfrmMetadata::IEMetaListView1() const { return fList; }

void TfrmMetadata::Execute(const QString& path, TVelkFileList* files, QWidget* centreOn) {
  CloseDateEditor(false);
  fList->CloseEditor(false);
  fPath = path;
  fFiles = files;
  fDateModified = false;
  Refresh();
  fPages->setCurrentIndex(0);
  if (centreOn) move(centreOn->geometry().center() - rect().center());
  show();
  raise();
  activateWindow();
  fList->setFocus();
}

void TfrmMetadata::ShowPicture(const QString& path) {
  CloseDateEditor(false);
  fList->CloseEditor(false);
  fPath = path;
  fDateModified = false;
  Refresh();
}

void TfrmMetadata::SetPrompt(const QString& text) {
  fPrompt->setPlainText(text);
  fPages->setTabVisible(fPages->indexOf(fAIPrompt), !text.isEmpty());
}

void TfrmMetadata::Refresh() {
  FItem = nullptr;
  FDataIndex = -1;
  fListing = ReadMetadataListing(fPath, QLocale());
  fCanEdit = fListing.Writable;
  fRowModified = QList<bool>(fListing.Rows.size(), false);
  fFilling = true;
  fList->clear();
  QTreeWidgetItem* group = nullptr;
  TMetaType groupType = TMetaType::General;
  for (int i = 0; i < fListing.Rows.size(); ++i) {
    const TMetaRow& row = fListing.Rows[i];
    if (!group || row.Type != groupType) {
      group = new QTreeWidgetItem(fList, {MetaGroupName(row.Type)});
      group->setFlags(Qt::ItemIsEnabled);
      QFont bold = group->font(0);
      bold.setBold(true);
      group->setFont(0, bold);
      groupType = row.Type;
    }
    auto* item = new QTreeWidgetItem(group, {row.Name, row.Value});
    item->setData(0, kRowRole, i);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (fCanEdit && MetaEditorFor(row.Type, row.Field) == TMetaEditor::Text) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
  }
  fList->expandAll();
  fFilling = false;
  fModified = false;
  fApply->setEnabled(false);
}

const TMetaRow* TfrmMetadata::RowOf(const QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  bool ok = false;
  const int i = item->data(0, kRowRole).toInt(&ok);
  return ok && i >= 0 && i < fListing.Rows.size() ? &fListing.Rows[i] : nullptr;
}

QTreeWidgetItem* TfrmMetadata::RowItem(TMetaType type, int field, int occurrence) const {
  for (QTreeWidgetItemIterator it(fList); *it; ++it) {
    const TMetaRow* row = RowOf(*it);
    if (row && row->Type == type && row->Field == field && row->Occurrence == occurrence) return *it;
  }
  return nullptr;
}

void TfrmMetadata::EditRow(QTreeWidgetItem* item) {
  const TMetaRow* row = RowOf(item);
  if (!fCanEdit || !row) return;
  CloseDateEditor(true);
  // One row at a time: the focused one.
  if (fList->selectedItems().size() > 1) {
    fList->clearSelection();
    item->setSelected(true);
  }
  FItem = item;
  FDataIndex = row->Field;
  FMetaType = row->Type;
  const TMetaEditor editor = MetaEditorFor(row->Type, row->Field);
  switch (editor) {
    case TMetaEditor::None:
      return;
    case TMetaEditor::Text:
      fList->OpenTextEditor(item);
      return;
    default:
      OpenDatePicker(item, editor);
  }
}

void TfrmMetadata::OpenDatePicker(QTreeWidgetItem* item, TMetaEditor kind) {
  const QString text = item->text(1);
  const QLocale locale;
  QDateTime value;
  QString zone;
  if (kind == TMetaEditor::DateTime) {
    value = ParseDisplayDateTime(text, locale);
    fOpenedText = text;
  } else if (kind == TMetaEditor::Date) {
    value = QDateTime(ParseIptcDate(text), QTime(0, 0));
    fOpenedText = FormatIptcDate(value.date());
  } else {
    const TIptcTime t = ParseIptcTime(text);
    value = QDateTime(QDate(2000, 1, 1), t.Time);
    zone = t.Zone;
    fOpenedText = FormatIptcTime(t.Time, zone);
  }
  // A text that is no date opens nothing; the row stays as it is.
  if (!value.isValid()) {
    FItem = nullptr;
    return;
  }
  if (!fDateTimePicker) {
    fDateTimePicker = new QDateTimeEdit(fList->viewport());
    fDateTimePicker->setCalendarPopup(kind != TMetaEditor::Time);
  }
  fDateTimePicker->setDisplayFormat(kind == TMetaEditor::DateTime ? LocaleDateTimeFormat(locale)
                                    : kind == TMetaEditor::Date   ? QStringLiteral("yyyy-MM-dd")
                                                                  : QStringLiteral("HH:mm:ss"));
  fDateTimePicker->setCalendarPopup(kind != TMetaEditor::Time);
  fDateTimePicker->setDateTime(value);
  const QRect rowRect = fList->visualItemRect(item);
  const int rowHeight = rowRect.height();
  const int height = rowHeight + 2;
  const int width = Scaled(this, kind == TMetaEditor::DateTime ? 180 : 100);
  fDateTimePicker->setGeometry(fList->columnWidth(0), rowRect.top() - (height - rowHeight) / 2, width, height);
  fDateTimePicker->show();
  fDateTimePicker->setFocus();
  if (kind == TMetaEditor::Time) ShowZoneButton(zone);
}

void TfrmMetadata::ShowZoneButton(const QString& zone) {
  if (!fTimezoneBtn) {
    fTimezoneBtn = new QToolButton(fList->viewport());
    fTimezoneBtn->setPopupMode(QToolButton::MenuButtonPopup);
    fTimezoneBtn->setMenu(fTimeZoneMenu);
    connect(fTimezoneBtn, &QToolButton::clicked, fTimezoneBtn, &QToolButton::showMenu);
  }
  const QRect picker = fDateTimePicker->geometry();
  fTimezoneBtn->setGeometry(picker.right() + 1 + 2, picker.top() - 1, 80, picker.height() + 2);
  fTimezoneBtn->setText(zone);
  fTimezoneBtn->show();
}

bool TfrmMetadata::IsInsideDateEditor(QWidget* w) const {
  for (; w; w = w->parentWidget()) {
    if (w == fDateTimePicker || w == fTimezoneBtn || w == fTimeZoneMenu) return true;
    if (w->isWindow() && w->parentWidget() == fDateTimePicker) return true;  // its calendar
  }
  return false;
}

void TfrmMetadata::FocusChanged(QWidget* now) {
  if (!fDateTimePicker || !fDateTimePicker->isVisible() || !now) return;
  if (!IsInsideDateEditor(now)) CloseDateEditor(true);
}

void TfrmMetadata::CloseDateEditor(bool keep) {
  if (fDateTimePicker && fDateTimePicker->isVisible()) {
    const TMetaRow* row = RowOf(FItem);
    if (keep && row) {
      const QLocale locale;
      const QDateTime value = fDateTimePicker->dateTime();
      QString text;
      if (FMetaType == TMetaType::Exif) {
        text = DisplayDateTime(value, locale);
      } else if (FDataIndex == kIptcDateCreated) {
        text = FormatIptcDate(value.date());
      } else {
        text = FormatIptcTime(value.time(), fTimezoneBtn ? fTimezoneBtn->text() : QString());
      }
      // An editor closed without a change leaves the row as it was, in whatever form the
      // file had it.
      if (text != fOpenedText) {
        FItem->setText(1, text);
        if (FMetaType == TMetaType::Exif) fDateModified = true;
      }
    }
    fDateTimePicker->hide();
  }
  if (fTimezoneBtn) fTimezoneBtn->hide();
  if (isVisible()) fList->setFocus();
}

void TfrmMetadata::ItemChanged(QTreeWidgetItem* item, int column) {
  if (fFilling || column != 1) return;
  bool ok = false;
  const int i = item->data(0, kRowRole).toInt(&ok);
  if (!ok || i < 0 || i >= fListing.Rows.size() || fListing.Rows[i].Value == item->text(1)) return;
  fListing.Rows[i].Value = item->text(1);
  fRowModified[i] = true;
  fModified = true;
  fApply->setEnabled(true);
}

bool TfrmMetadata::Apply() {
  CloseDateEditor(true);
  fList->CloseEditor(true);
  const QLocale locale;
  TMetadataChanges changes;
  QString dateTimeOriginal = fListing.Params.EXIF_Field(efDateTimeOriginal);
  for (int i = 0; i < fListing.Rows.size(); ++i) {
    if (!fRowModified[i]) continue;
    const TMetaRow& row = fListing.Rows[i];
    if (row.Type == TMetaType::Exif) {
      QString text = row.Value;
      if (MetaEditorFor(row.Type, row.Field) == TMetaEditor::DateTime) text = DisplayToExifDate(text, locale);
      if (row.Field == efDateTimeOriginal) dateTimeOriginal = text;
      changes.Exif.append({row.Field, text});
    } else if (row.Type == TMetaType::Iptc) {
      changes.Iptc.append({2, row.Field, row.Occurrence, row.Value.toUtf8()});
    }
  }
  if (fDateModified && !fListing.Params.XMP_Info.isEmpty()) {
    const TXmpDateCorrection c = XmpCreateDateCorrection(fListing.Params.XMP_Info, dateTimeOriginal);
    if (c.Needed()) {
      changes.XmpOld = c.Old;
      changes.XmpNew = c.New;
    }
  }
  if (changes.IsEmpty()) {
    Refresh();
    return true;
  }
  bool ok;
  if (fFiles) {
    ok = WriteMetadataChanges(*fFiles, fPath, changes);
  } else {
    QString error;
    ok = SaveMetadataChanges(fPath, changes, &error);
    if (!ok)
      fUi.MessageBox(QStringLiteral("Unable to save the metadata of \"%1\".\r\n%2").arg(QFileInfo(fPath).fileName(), error),
                     ApplicationTitle(), TMsgIcon::Error);
  }
  if (ok) Refresh();
  return ok;
}

void TfrmMetadata::PopupMenu1Popup() {
  const QList<QTreeWidgetItem*> selected = fList->selectedItems();
  const TMetaRow* row = selected.isEmpty() ? nullptr : RowOf(fList->currentItem());
  fMnuEdit->setVisible(fCanEdit && row && row->Type != TMetaType::General &&
                       MetaEditMenuVisible(row->Type, row->Field));
}

void TfrmMetadata::CopySelected() {
  QStringList lines;
  for (QTreeWidgetItemIterator it(fList, QTreeWidgetItemIterator::Selected); *it; ++it)
    lines << (*it)->text(0) + QLatin1Char('\t') + (*it)->text(1);
  if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

bool TfrmMetadata::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !isVisible() || !watched->isWidgetType() ||
      static_cast<QWidget*>(watched)->window() != this)
    return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (!enter && key != Qt::Key_Escape) return false;
  // With an editor open, Enter and Escape end the edit (keeping it or not) and go no
  // further: they neither press OK nor close the dialog.
  const bool listEditor = fList->EditorActive();
  const bool dateEditor = fDateTimePicker && fDateTimePicker->isVisible();
  if (!listEditor && !dateEditor) return false;
  if (listEditor) fList->CloseEditor(enter);
  if (dateEditor) CloseDateEditor(enter);
  return true;
}

void TfrmMetadata::hideEvent(QHideEvent* event) {
  CloseDateEditor(false);
  fList->CloseEditor(false);
  fApply->setEnabled(false);
  QDialog::hideEvent(event);
}
