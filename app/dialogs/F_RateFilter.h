#pragma once
// The rate-filter wizard: selects photos of the open collection by their votes, their heart
// score and their personal rating, then copies, moves or cleans them (with their sidecars),
// marks them for an upload, or, in filter mode, only hands the criteria back for the main
// window's display filter. Created once and reused; it keeps its criteria between uses.

#include "Common/U_BackgroundTask.h"
#include "collection/U_VelkTypes.h"

#include <QDialog>
#include <functional>

class IUserInterface;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolButton;
class TPictureWriter;
class TVelkFileList;

enum TRateOperation { roCopy, roMove, roClean, roUpload, roFilter };

class TfrmRateFilter : public QDialog {
  Q_OBJECT
 public:
  // Copies, moves and cleans go through the picture writer, which runs them in the
  // background.
  TfrmRateFilter(TVelkFileList* files, IUserInterface& ui, TPictureWriter& writer, QWidget* mainWindow);
  ~TfrmRateFilter() override;

  TRateOperation Operation = roFilter;
  TRateCondition Condition = cdLargerEqual;
  // After a move or a clean has ended: the main window reads its folder again.
  std::function<void()> OnReloadFolder;

  // Modal; true when it closed with OK.
  bool Execute();
  bool FilterActive() const;
  void SetFilterVals(const TFilterVals& filter);
  void GetFilterVals(TFilterVals& filter) const;
  void SetInfo(const QString& text);
  void SetFolder(const QString& folder);

  // For tests: the parts the user works with.
  QLabel* lbCount() const { return fCount; }
  QLabel* lbInfo() const { return fInfo; }
  QCheckBox* ckVotes() const { return fChecks[0]; }
  QCheckBox* ckHeart() const { return fChecks[1]; }
  QCheckBox* ckStar() const { return fChecks[2]; }
  QSpinBox* seVotes() const { return fSpins[0]; }
  QSpinBox* seHeart() const { return fSpins[1]; }
  QSpinBox* seStar() const { return fSpins[2]; }
  QLabel* CondLabel(int row) const { return fConds[row]; }
  QPushButton* btReset() const { return fReset; }
  QPushButton* btNext() const { return fNext; }
  QPushButton* btFinish() const { return fFinish; }
  QPushButton* btBack() const { return fBack; }
  QListWidget* List() const { return fList; }
  QLineEdit* edFolder() const { return fFolder; }
  QComboBox* cbAction() const { return fAction; }
  bool OnListPage() const;
  QTimer* CountTimer() const { return fCountTimer; }
  // The list's files in order.
  QStringList Entries() const;
  void RemoveSelected();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildFilterPage(QWidget* page);
  void BuildListPage(QWidget* page);
  void RefreshRow(int row);
  void ConditionChanged();
  void Count();
  void Next();
  void Finish();
  // The one question before a clean; true to go on.
  bool ConfirmClean(const QStringList& entries);
  void ShowFilterPage();
  void UpdateTitle();
  void BrowseFolder();
  void LoadThumbnails();

  TVelkFileList* const fFiles;
  IUserInterface& fUi;
  TPictureWriter& fWriter;
  QWidget* const fMainWindow;
  QString fCaption;
  bool fRefreshing = false;  // rows refreshed by Execute, not changed by the user

  QStackedWidget* fPages;
  QLabel* fInfo;
  QCheckBox* fChecks[3];
  QSpinBox* fSpins[3];
  QLabel* fConds[3];
  QLabel* fIcons[3];
  QLabel* fCount;
  QPushButton* fReset;
  QPushButton* fNext;
  QPushButton* fCancel1;
  QListWidget* fList;
  QWidget* fLine;
  QLabel* fFolderLabel;
  QLineEdit* fFolder;
  QToolButton* fBrowse;
  QLabel* fActionLabel;
  QComboBox* fAction;
  QPushButton* fBack;
  QPushButton* fFinish;
  QPushButton* fCancel2;
  QTimer* fCountTimer;
  // The list's thumbnails, read from the thumbnail cache (made there when missing).
  TBackgroundTasks fThumbnails{this, "WizardThumbnails"};
};
