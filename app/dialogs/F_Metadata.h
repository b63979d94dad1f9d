#pragma once
// The metadata dialog: lists the shown picture's metadata by group, lets the user edit its
// EXIF and IPTC values (dates and times with their own editors, the IPTC time with a zone
// chooser) and saves them into the file; a second tab shows the generation prompt that some
// pictures carry. Modeless, one instance for the whole run.
//
// Only JPEG files are edited. A TIFF's values are shown read-only: its metadata lives among
// the picture's own directories, which our byte-level editor does not rewrite.
//
// The date editors stay inside the list: they follow their row when the list scrolls and
// are pulled left when the name column is wide. An EXIF date's zone (its offset field) is
// chosen beside its date, as the IPTC time's is.

#include "loading/U_MetadataRows.h"

#include <QDialog>
#include <QPointer>

class IUserInterface;
class QAction;
class QDateTimeEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMetaListView;
class TPictureWriter;

class TfrmMetadata : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmMetadata(IUserInterface& ui, QWidget* parent = nullptr);
  ~TfrmMetadata() override;

  // Lists the metadata of the picture at path and shows the dialog without blocking.
  // A save goes through writer, the way every picture file of the program changes (the
  // folder watch paused, every copy of the picture dropped and the shown one loaded
  // again). Without one nobody is told of the save.
  void Execute(const QString& path, TPictureWriter* writer, QWidget* centreOn = nullptr);
  // The "AI Prompt" page's text; empty hides the page.
  void SetPrompt(const QString& text);
  // Lists the metadata of another picture (or the same one read again) without moving or
  // activating the dialog.
  void ShowPicture(const QString& path);
  QString Path() const { return fPath; }

  // The edit request for a row (double-click, F2, "Edit"): opens the editor its rules give.
  void EditRow(QTreeWidgetItem* item);
  void CloseDateEditor(bool keep);
  // Writes the edits into the file; false when the save failed (the edits stay).
  bool Apply();
  // Updates the popup menu for the selected row, as before it opens.
  void PopupMenu1Popup();

  // For tests: the parts of the dialog.
  QPushButton* btOK() const { return fOK; }
  QPushButton* btCancel() const { return fCancel; }
  QPushButton* btApply() const { return fApply; }
  QTabWidget* PageControl1() const { return fPages; }
  QTreeWidget* IEMetaListView1() const;
  QPlainTextEdit* memAIPrompt() const { return fPrompt; }
  QAction* mnuEdit() const { return fMnuEdit; }
  QAction* mnuCopy() const { return fMnuCopy; }
  QAction* mnuSelectAll() const { return fMnuSelectAll; }
  QDateTimeEdit* DateTimePicker() const { return fDateTimePicker; }
  QToolButton* TimezoneButton() const { return fTimezoneBtn; }
  QMenu* TimeZoneMenu() const { return fTimeZoneMenu; }
  bool CanEdit() const { return fCanEdit; }
  // The most the name column takes of the list's width, so that values stay readable.
  int NameColumnCap() const;
  bool ListModified() const { return fModified; }
  // The row of this type, field and occurrence; none when the picture has no such row.
  QTreeWidgetItem* RowItem(TMetaType type, int field, int occurrence = 0) const;
  const TMetaRow* RowOf(const QTreeWidgetItem* item) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Refresh();
  void OpenDatePicker(QTreeWidgetItem* item, TMetaEditor kind);
  void ShowZoneButton(const QString& zone);
  // Puts the date editor and its zone button beside their row, inside the list.
  void PlaceDateEditor();
  void SetExifOffset(int field, const QString& offset);
  void ItemChanged(QTreeWidgetItem* item, int column);
  void RefuseTooLong(int row, const QString& text, const QString& problem);
  void FocusChanged(QWidget* now);
  void CopySelected();
  bool IsInsideDateEditor(QWidget* w) const;

  IUserInterface& fUi;
  QString fPath;
  QPointer<TPictureWriter> fWriter;
  TMetadataListing fListing;
  QList<bool> fRowModified;
  bool fModified = false;
  bool fFilling = false;
  bool fCanEdit = false;
  int fNameWidth = 0;  // what the names would take
  TMetaType FMetaType = TMetaType::General;
  int FDataIndex = -1;
  QTreeWidgetItem* FItem = nullptr;  // the row the date editor edits
  TMetaEditor fEditorKind = TMetaEditor::None;
  QString fOpenedText;               // what the date editor showed when it opened, as the row stores it
  int fZoneField = -1;               // the EXIF offset the zone button edits; -1: none, or the IPTC time's
  QString fOpenedZone;               // what the zone button showed when it opened

  QTabWidget* fPages;
  QWidget* fGeneral;
  QWidget* fAIPrompt;
  TMetaListView* fList;
  QPlainTextEdit* fPrompt;
  QPushButton* fOK;
  QPushButton* fCancel;
  QPushButton* fApply;
  QMenu* fPopup;
  QAction* fMnuCopy;
  QAction* fMnuSelectAll;
  QAction* fMnuEdit;
  QDateTimeEdit* fDateTimePicker = nullptr;
  QToolButton* fTimezoneBtn = nullptr;
  QMenu* fTimeZoneMenu;
};
