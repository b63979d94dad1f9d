#include "app/dialogs/F_Metadata.h"

#include "Common/U_UserInterface.h"
#include "loading/U_ImageParams.h"
#include "loading/U_IptcText.h"
#include "loading/U_MetadataSave.h"
#include "session/U_PictureWriter.h"

#include <QApplication>
#include <QClipboard>
#include <QHideEvent>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <functional>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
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

  // Type-to-find goes by the names, whichever column an edit left current.
  void keyboardSearch(const QString& search) override {
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.column() != 0)
      selectionModel()->setCurrentIndex(current.siblingAtColumn(0), QItemSelectionModel::NoUpdate);
    QTreeWidget::keyboardSearch(search);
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
  // The name column fits its names up to a cap (see Refresh), so that a long XMP name
  // neither hides the values nor pushes the date editors out of the list.
  fList->header()->setSectionResizeMode(0, QHeaderView::Interactive);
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
  // The date editor moves with its row.
  connect(fList->verticalScrollBar(), &QScrollBar::valueChanged, this, &TfrmMetadata::PlaceDateEditor);
  connect(fList->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TfrmMetadata::PlaceDateEditor);
  connect(fList->header(), &QHeaderView::sectionResized, this, &TfrmMetadata::PlaceDateEditor);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
  connect(fOK, &QPushButton::clicked, this, [this] {
    if (fModified && !Apply()) return;  // a failed save keeps the dialog and its edits
    close();
  });
  connect(fCancel, &QPushButton::clicked, this, &QDialog::close);
  connect(fApply, &QPushButton::clicked, this, [this] { Apply(); });
  qApp->installEventFilter(this);
}

TfrmMetadata::~TfrmMetadata() {
  // The base classes destroy the children after this part of the dialog is gone, and a
  // child that goes moves the focus: neither the application's signals nor the children's
  // may reach the dialog from then on.
  qApp->removeEventFilter(this);
  disconnect(qApp, nullptr, this, nullptr);
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

QTreeWidget* TfrmMetadata::IEMetaListView1() const { return fList; }

void TfrmMetadata::Execute(const QString& path, TPictureWriter* writer, QWidget* centreOn) {
  CloseDateEditor(false);
  fList->CloseEditor(false);
  fPath = path;
  fWriter = writer;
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
    item->setToolTip(0, row.Name);  // a name longer than the column is cut
    item->setData(0, kRowRole, i);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (fCanEdit && MetaEditorFor(row.Type, row.Field) == TMetaEditor::Text) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
  }
  fList->expandAll();
  fList->resizeColumnToContents(0);
  fNameWidth = fList->columnWidth(0);
  fList->setColumnWidth(0, qMin(fNameWidth, NameColumnCap()));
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

int TfrmMetadata::NameColumnCap() const {
  // Before the dialog is first shown its pages have no size yet; the list then takes the
  // tab page's width less its margins and frame.
  const int width = fList->isVisible() ? fList->viewport()->width() : fPages->width() - 2 * 4 - 2 * 4 - 4;
  return width / 2;
}

void TfrmMetadata::EditRow(QTreeWidgetItem* item) {
  const TMetaRow* row = RowOf(item);
  if (!fCanEdit || !row) return;
  CloseDateEditor(true);
  // An EXIF offset is edited with its date, in the zone chooser beside it.
  if (row->Type == TMetaType::Exif && ExifDateField(row->Field) >= 0) {
    item = RowItem(TMetaType::Exif, ExifDateField(row->Field));
    row = RowOf(item);
    if (!row) return;
    fList->setCurrentItem(item);
  }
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
  bool withZone = kind == TMetaEditor::Time;
  fZoneField = -1;
  if (kind == TMetaEditor::DateTime) {
    value = ParseDisplayDateTime(text, locale);
    fOpenedText = text;
    // The capture date always offers its zone; the other dates where the file has one.
    const int offsetField = ExifOffsetField(FDataIndex);
    const QTreeWidgetItem* offset = RowItem(TMetaType::Exif, offsetField);
    if (offset || FDataIndex == efDateTimeOriginal) {
      withZone = true;
      fZoneField = offsetField;
      zone = offset ? ZoneCaptionOfExifOffset(offset->text(1)) : NoZoneCaption();
    }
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
  fEditorKind = kind;
  fOpenedZone = zone;
  fList->scrollToItem(item);
  if (!fDateTimePicker) fDateTimePicker = new QDateTimeEdit(fList->viewport());
  fDateTimePicker->setDisplayFormat(kind == TMetaEditor::DateTime ? LocaleDateTimeFormat(locale)
                                    : kind == TMetaEditor::Date   ? QStringLiteral("yyyy-MM-dd")
                                                                  : QStringLiteral("HH:mm:ss"));
  fDateTimePicker->setCalendarPopup(kind != TMetaEditor::Time);
  fDateTimePicker->setDateTime(value);
  if (withZone) ShowZoneButton(zone);
  fDateTimePicker->show();
  PlaceDateEditor();
  fDateTimePicker->setFocus();
}

void TfrmMetadata::ShowZoneButton(const QString& zone) {
  if (!fTimezoneBtn) {
    fTimezoneBtn = new QToolButton(fList->viewport());
    fTimezoneBtn->setPopupMode(QToolButton::MenuButtonPopup);
    fTimezoneBtn->setMenu(fTimeZoneMenu);
    connect(fTimezoneBtn, &QToolButton::clicked, fTimezoneBtn, &QToolButton::showMenu);
  }
  fTimezoneBtn->setText(zone);
  fTimezoneBtn->show();
}

void TfrmMetadata::PlaceDateEditor() {
  if (!fDateTimePicker || !fDateTimePicker->isVisible() || !FItem) return;
  const QRect rowRect = fList->visualItemRect(FItem);
  const QRect view = fList->viewport()->rect();
  // A row scrolled out of sight takes its editor along: closed, keeping what it holds.
  if (!rowRect.isValid() || !view.intersects(rowRect)) {
    CloseDateEditor(true);
    return;
  }
  const int rowHeight = rowRect.height();
  const int height = rowHeight + 2;
  const int width = Scaled(this, fEditorKind == TMetaEditor::DateTime ? 180 : 100);
  const bool zone = fTimezoneBtn && fTimezoneBtn->isVisible();
  const int zoneWidth = zone ? 2 + 80 : 0;
  // Beside the name, as far as the list has room for the editor and its zone button.
  const int value = fList->header()->sectionViewportPosition(1);
  const int left = qMax(0, qMin(value, view.width() - width - zoneWidth));
  fDateTimePicker->setGeometry(left, rowRect.top() - (height - rowHeight) / 2, width, height);
  if (zone) {
    const QRect picker = fDateTimePicker->geometry();
    fTimezoneBtn->setGeometry(picker.right() + 1 + 2, picker.top() - 1, 80, picker.height() + 2);
  }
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
    // Hidden first: what follows may move the focus or scroll, which would close it again.
    fDateTimePicker->hide();
    const TMetaRow* row = RowOf(FItem);
    if (keep && row) {
      const QLocale locale;
      const QDateTime value = fDateTimePicker->dateTime();
      const QString zone = fTimezoneBtn ? fTimezoneBtn->text() : QString();
      QString text;
      if (FMetaType == TMetaType::Exif) {
        text = DisplayDateTime(value, locale);
      } else if (FDataIndex == kIptcDateCreated) {
        text = FormatIptcDate(value.date());
      } else {
        text = FormatIptcTime(value.time(), zone);
      }
      // An editor closed without a change leaves the row as it was, in whatever form the
      // file had it.
      if (text != fOpenedText) FItem->setText(1, text);
      if (fZoneField >= 0 && zone != fOpenedZone) SetExifOffset(fZoneField, ExifOffsetOfZoneCaption(zone));
    }
  }
  if (fTimezoneBtn) fTimezoneBtn->hide();
  if (isVisible()) fList->setFocus();
}

void TfrmMetadata::SetExifOffset(int field, const QString& offset) {
  QTreeWidgetItem* item = RowItem(TMetaType::Exif, field);
  if (!item) {
    // A zone for a date that had none: the offset gets a row of its own, beside its date.
    QTreeWidgetItem* date = RowItem(TMetaType::Exif, ExifDateField(field));
    if (!date || !date->parent()) return;
    fListing.Rows.append({TMetaType::Exif, field, 0, QString::fromLatin1(ExifFieldInfo(field).Name), QString()});
    fRowModified.append(false);
    fFilling = true;
    QTreeWidgetItem* group = date->parent();
    item = new QTreeWidgetItem({fListing.Rows.last().Name, QString()});
    group->insertChild(group->indexOfChild(date) + 1, item);
    item->setToolTip(0, fListing.Rows.last().Name);
    item->setData(0, kRowRole, int(fListing.Rows.size() - 1));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    fFilling = false;
  }
  item->setText(1, offset);
}

void TfrmMetadata::ItemChanged(QTreeWidgetItem* item, int column) {
  if (fFilling || column != 1) return;
  bool ok = false;
  const int i = item->data(0, kRowRole).toInt(&ok);
  if (!ok || i < 0 || i >= fListing.Rows.size() || fListing.Rows[i].Value == item->text(1)) return;
  const TMetaRow& row = fListing.Rows[i];
  if (row.Type == TMetaType::Iptc) {
    const QString problem = IptcLengthProblem(row.Field, item->text(1), fListing.IptcUtf8);
    if (!problem.isEmpty()) {
      RefuseTooLong(i, item->text(1), problem);
      return;
    }
  }
  fListing.Rows[i].Value = item->text(1);
  fRowModified[i] = true;
  fModified = true;
  fApply->setEnabled(true);
}

void TfrmMetadata::RefuseTooLong(int row, const QString& text, const QString& problem) {
  QTreeWidgetItem* item = RowItem(fListing.Rows[row].Type, fListing.Rows[row].Field, fListing.Rows[row].Occurrence);
  fFilling = true;
  item->setText(1, fListing.Rows[row].Value);
  fFilling = false;
  // Told once the list's editor is gone, and the text given back to be shortened: the
  // editor is still closing while its change arrives here.
  const TMetaRow refused = fListing.Rows[row];
  QTimer::singleShot(0, this, [this, refused, text, problem] {
    fUi.MessageBox(problem + QStringLiteral("\r\nShorten the text; the field keeps its old value until then."),
                   ApplicationTitle(), TMsgIcon::Warning);
    QTreeWidgetItem* again = RowItem(refused.Type, refused.Field, refused.Occurrence);
    if (!again || !isVisible()) return;
    fList->OpenTextEditor(again);
    if (auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())) editor->setText(text);
  });
}

bool TfrmMetadata::Apply() {
  CloseDateEditor(true);
  fList->CloseEditor(true);
  const QLocale locale;
  TMetadataChanges changes;
  for (int i = 0; i < fListing.Rows.size(); ++i) {
    if (!fRowModified[i]) continue;
    const TMetaRow& row = fListing.Rows[i];
    if (row.Type == TMetaType::Exif) {
      QString text = row.Value;
      if (MetaEditorFor(row.Type, row.Field) == TMetaEditor::DateTime && ExifDateField(row.Field) < 0)
        text = DisplayToExifDate(text, locale);
      changes.Exif.append({row.Field, text});
    } else if (row.Type == TMetaType::Iptc) {
      changes.Iptc.append({row.Field, row.Occurrence, row.Value});
    }
  }
  if (changes.IsEmpty()) {
    Refresh();
    return true;
  }
  // Through the program's writer the folder watch does not take the save for another
  // program's change, and every copy of the picture is dropped and the shown one loaded
  // again; without one, a writer that has nothing to tell.
  TPictureWriter standalone(nullptr);
  const TPictureWriteResult result = (fWriter ? *fWriter : standalone).WriteMetadata(fPath, changes);
  const bool ok = result.Ok;
  if (const TFileWriteOutcome* failed = result.Failure())
    fUi.MessageBox(
        QStringLiteral("Unable to save the metadata of \"%1\".\r\n%2").arg(QFileInfo(fPath).fileName(), failed->Error),
        ApplicationTitle(), TMsgIcon::Error);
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
  // The list learns its real width only as it is laid out, and loses some to a scroll bar.
  if (event->type() == QEvent::Resize && watched == fList->viewport())
    fList->setColumnWidth(0, qMin(fNameWidth, NameColumnCap()));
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
