/*
 * Shows the link history as a list with one row per history line that SplitUrlHistoryLine accepts;
 * a delegate paints each row's date and link separately. The file is loaded again on every show.
 * Delete removes the current entry and marks the dialog changed, and that change is saved when the
 * dialog closes. Clear empties the history and saves it at once. A press on the link part opens it
 * with the desktop's default handler, and the context menu copies it.
 */
#include "app/dialogs/F_History.h"

#include "Common/U_Desktop.h"
#include "Common/U_UserInterface.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// What a row holds besides its plain text "[date]  link".
constexpr int kUrlRole = Qt::UserRole;        // the link
constexpr int kPrefixRole = Qt::UserRole + 1;  // "[date]  ", the part before the link
// Needed because lines that do not split are skipped, so a row's number need not equal its line's
// index.
constexpr int kLineRole = Qt::UserRole + 2;    // the entry's line in the history

// Paints a row as its date in the text colour and its link in the link colour, cut with
// an ellipsis where the row is too narrow, and reports a press of the primary button on
// the link. The link is kept as data, not as HTML: an address with "<", "&" or a quote
// shows and opens as it is.
class THistoryRowDelegate : public QStyledItemDelegate {
 public:
  // onLink receives the row whose link was pressed; the dialog passes a call to OpenLink.
  THistoryRowDelegate(QObject* parent, std::function<void(int)> onLink)
      : QStyledItemDelegate(parent), fOnLink(std::move(onLink)) {}

  // Every row gets the same height scaled to the screen's DPI, which suits the list's uniform item
  // sizes; only the width comes from the style.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), ScaleToDpi(18)};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The style draws only the background, selection and focus with the text cleared, so the two
    // parts drawn below are not doubled.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const TParts parts = Layout(opt, index);
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(opt.font);
    // On a selected row both parts take the highlighted text colour so they stay readable on the
    // selection.
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(parts.Prefix, Qt::AlignLeft | Qt::AlignVCenter, parts.PrefixText);
    if (!parts.LinkText.isEmpty()) {
      QFont underlined = opt.font;
      underlined.setUnderline(true);
      painter->setFont(underlined);
      painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Link));
      painter->drawText(parts.Link, Qt::AlignLeft | Qt::AlignVCenter, parts.LinkText);
    }
    painter->restore();
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // The hit test reuses Layout with the same option, so the clickable area is exactly the
      // painted link, not the date or the empty rest of the row.
      if (mouse->button() == Qt::LeftButton &&
          Layout(option, index).Link.contains(mouse->position().toPoint()))
        fOnLink(index.row());
    }
    // The base class's answer is still returned, so opening a link does not take the press away
    // from the view's usual handling.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }

 private:
  struct TParts {
    QRect Prefix, Link;
    QString PrefixText, LinkText;
  };

  // Lays a row out inside its rectangle less 3 scaled pixels on each side. The date is elided
  // first, and only when it fits whole does the link get the remaining room, elided at the right:
  // with an area 200 wide and a date 80 wide, the link gets 120. When even the date is cut, there
  // is no link text and Link stays an empty rectangle, so nothing can be clicked.
  static TParts Layout(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QFontMetrics metrics(option.font);
    const QRect area = option.rect.adjusted(ScaleToDpi(3), 0, -ScaleToDpi(3), 0);
    TParts parts;
    const QString prefix = index.data(kPrefixRole).toString();
    parts.PrefixText = metrics.elidedText(prefix, Qt::ElideRight, area.width());
    const int prefixWidth = metrics.horizontalAdvance(parts.PrefixText);
    parts.Prefix = QRect(area.left(), area.top(), prefixWidth, area.height());
    if (parts.PrefixText == prefix) {
      const int room = area.width() - prefixWidth;
      parts.LinkText = metrics.elidedText(index.data(kUrlRole).toString(), Qt::ElideRight, room);
      parts.Link = QRect(area.left() + prefixWidth, area.top(),
                         metrics.horizontalAdvance(parts.LinkText), area.height());
    }
    return parts;
  }

  std::function<void(int)> fOnLink;
};

}  // namespace

TfrmHistory::TfrmHistory(const QString& historyFile, IUserInterface& ui, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      fUi(ui),
      fHistory(historyFile) {
  setObjectName(QStringLiteral("frmHistory"));
  setWindowTitle(QStringLiteral("Link History"));

  fList = new QListWidget(this);
  fList->setObjectName(QStringLiteral("lbxHistory"));
  fList->setSelectionMode(QAbstractItemView::SingleSelection);
  fList->setUniformItemSizes(true);
  // The delegate is parented to the list and calls back with a row number, which OpenLink looks
  // up.
  fList->setItemDelegate(new THistoryRowDelegate(fList, [this](int row) { OpenLink(row); }));
  // The dialog filters the list's key presses to catch Delete; see eventFilter.
  fList->installEventFilter(this);
  fList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fList, &QWidget::customContextMenuRequested, this, &TfrmHistory::ShowContextMenu);

  fMenu = new QMenu(this);
  fCopyUrl = fMenu->addAction(QStringLiteral("Copy URL"));
  connect(fCopyUrl, &QAction::triggered, this, &TfrmHistory::CopyUrl);

  fClear = new QPushButton(QStringLiteral("Clear"), this);
  fClear->setObjectName(QStringLiteral("btClear"));
  // Not auto-default, so Enter never triggers Clear, which erases and saves without asking.
  fClear->setAutoDefault(false);
  connect(fClear, &QPushButton::clicked, this, &TfrmHistory::Clear);
  fClose = new QPushButton(QStringLiteral("Close"), this);
  fClose->setObjectName(QStringLiteral("btClose"));
  // close leads through reject to done, so unsaved deletions are written however the dialog ends.
  connect(fClose, &QPushButton::clicked, this, &QDialog::close);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(fClear);
  buttons->addStretch(1);
  buttons->addWidget(fClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fList, 1);
  layout->addLayout(buttons);

  setMinimumSize(ScaleToDpi(300), ScaleToDpi(250));
  resize(ScaleToDpi(484), ScaleToDpi(342));
}

// Centres the dialog's own size on the other window's frame, then runs it modally until it closes.
void TfrmHistory::Execute(QWidget* centreOn) {
  if (centreOn != nullptr) {
    const QRect outer = centreOn->frameGeometry();
    move(outer.x() + (outer.width() - width()) / 2, outer.y() + (outer.height() - height()) / 2);
  }
  exec();
}

void TfrmHistory::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each showing starts clean: any earlier unsaved state is dropped when the file is read again.
  fChanged = false;
  QString error;
  if (!fHistory.Load(&error))
    fUi.MessageBox(QStringLiteral("The link history could not be read: %1").arg(error),
                   ApplicationTitle(), TMsgIcon::Error);
  // The list is refilled even after a load error, from whatever Lines then holds.
  Refill();
  if (fList->count() > 0) fList->setCurrentRow(fList->count() - 1);
}

void TfrmHistory::Refill() {
  fList->clear();
  const QStringList& lines = fHistory.Lines();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString date, url;
    // A skipped line still advances i, so kLineRole keeps the true index into the history.
    if (!SplitUrlHistoryLine(lines[i], date, url)) continue;
    const QString prefix = QStringLiteral("[%1]  ").arg(date);
    auto* item = new QListWidgetItem(prefix + url, fList);
    item->setData(kUrlRole, url);
    item->setData(kPrefixRole, prefix);
    item->setData(kLineRole, int(i));
  }
}

// A row with no item, or whose trimmed link is empty, opens nothing. TolerantMode accepts
// addresses that a strict parse would reject.
void TfrmHistory::OpenLink(int row) {
  const QListWidgetItem* item = fList->item(row);
  if (!item) return;
  const QString url = item->data(kUrlRole).toString().trimmed();
  if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

// Removes the current row's line by its stored index, then rebuilds the list because later rows'
// indices shift. The row now at the same place is selected, or the last row when the last was
// deleted: deleting row 4 of 5 leaves 4 rows and selects min(4, 3) = 3. Saving waits for done.
void TfrmHistory::DeleteSelected() {
  const int row = fList->currentRow();
  const QListWidgetItem* item = fList->item(row);
  if (!item) return;
  fHistory.RemoveAt(item->data(kLineRole).toInt());
  fChanged = true;
  Refill();
  if (fList->count() > 0) fList->setCurrentRow(std::min(row, fList->count() - 1));
}

// Saves at once instead of waiting for done; the list is cleared first so it shows empty even if
// saving fails.
void TfrmHistory::Clear() {
  fList->clear();
  fHistory.Clear();
  SaveHistory();
}

void TfrmHistory::CopyUrl() {
  const QListWidgetItem* item = fList->currentItem();
  if (item) QApplication::clipboard()->setText(item->data(kUrlRole).toString().trimmed());
}

// A right-click on a row makes it current first, so Copy URL acts on the row under the pointer;
// over empty space the menu acts on the current row, if there is one.
void TfrmHistory::ShowContextMenu(const QPoint& pos) {
  if (QListWidgetItem* item = fList->itemAt(pos)) fList->setCurrentItem(item);
  fMenu->popup(fList->viewport()->mapToGlobal(pos));
}

// Returning true consumes Delete so the list does not also handle the key.
bool TfrmHistory::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fList && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    DeleteSelected();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// done is where every way of closing ends (Close, Escape, the title bar), so deletions are saved
// once, here.
void TfrmHistory::done(int result) {
  if (fChanged) SaveHistory();
  QDialog::done(result);
}

// fChanged is cleared only when the save succeeds; on failure an error box is shown and the flag
// stays set.
void TfrmHistory::SaveHistory() {
  QString error;
  if (fHistory.Save(&error))
    fChanged = false;
  else
    fUi.MessageBox(QStringLiteral("The link history could not be saved: %1").arg(error),
                   ApplicationTitle(), TMsgIcon::Error);
}
