#pragma once
// The options dialog: the settings a user may change (General), the picture file types the
// desktop opens with Velkora (File Formats), and the upload service with its sign-in
// (Accounts). Values and settings change only on OK. It is made once and reused: the file
// format check marks stay between openings and are checked against the desktop's
// associations each time it shows.

#include <QDialog>
#include <QList>

#include <functional>

class IUserInterface;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class TFileAssociations;
class TSettingsStore;
class TUploadSession;
class TVelkFileList;

// What the dialog needs of the main window.
struct TOptionsHost {
  std::function<bool()> EnableGestures;
  std::function<void(bool)> SetEnableGestures;
  std::function<void()> ReloadFolder;
  // Signs in to the service (1 = Dropbox) interactively; true when signed in.
  std::function<bool(int service, bool check)> PromptForLogin;
};

class TfrmOptions : public QDialog {
  Q_OBJECT
 public:
  enum { pgGeneral = 0, pgFileFormats = 1, pgAccounts = 2 };

  TfrmOptions(TVelkFileList& files, TUploadSession& uploads, TSettingsStore& store, TFileAssociations& associations,
              IUserInterface& ui,
              TOptionsHost host, QWidget* parent = nullptr);

  // Fills and shows the dialog on page (only: that page's tab alone); true when closed
  // with OK.
  bool Execute(int page, bool only);
  // Associates (all: every format) or releases the formats by their check marks.
  void RegisterFileFormats(bool all);

  // For tests: the controls.
  QTabWidget* Pages() const { return fPages; }
  QRadioButton* rbOriginalSize() const { return fOriginal; }
  QRadioButton* rbCustomSize() const { return fCustom; }
  QSpinBox* edWidth() const { return fWidth; }
  QSpinBox* edHeight() const { return fHeight; }
  QCheckBox* Check(const QString& caption) const;
  QTreeWidget* lvFormats() const { return fFormats; }
  QPushButton* btSelectAll() const { return fSelectAll; }
  QPushButton* btSelectNone() const { return fSelectNone; }
  QListWidget* lvServices() const { return fServices; }
  QLabel* lbConfigure() const { return fConfigure; }
  QLabel* lbRemove() const { return fRemove; }
  QCheckBox* cbAlwaysAsk() const { return fAlwaysAsk; }
  QLineEdit* edAppKey() const { return fAppKey; }
  QPushButton* btOK() const { return fOK; }
  bool FileTypesChanged() const { return fFileTypesChanged; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* MakeGeneralPage();
  QWidget* MakeFormatsPage();
  QWidget* MakeAccountsPage();
  void FillGeneral();
  void ApplyOK();
  void SetAllFormats(bool checked);
  int SelectedService() const;  // 0: none
  void RefreshAccountLinks();
  void Configure();
  void Remove();
  // Takes the typed Dropbox app key into the settings and their file; false when the file
  // could not be written.
  bool ApplyAppKey();

  TVelkFileList& fFiles;
  TUploadSession& fUploads;
  TSettingsStore& fStore;
  TFileAssociations& fAssociations;
  IUserInterface& fUi;
  TOptionsHost fHost;

  QTabWidget* fPages;
  QRadioButton* fOriginal;
  QRadioButton* fCustom;
  QSpinBox* fWidth;
  QSpinBox* fHeight;
  QList<QCheckBox*> fChecks;
  QTreeWidget* fFormats;
  QPushButton* fSelectAll;
  QPushButton* fSelectNone;
  QListWidget* fServices;
  QLabel* fConfigure;
  QLabel* fRemove;
  QCheckBox* fAlwaysAsk;
  QLineEdit* fAppKey;
  QPushButton* fOK;
  bool fFileTypesChanged = false;
  bool fFillingFormats = false;  // check marks set by the dialog, not by the user
};
