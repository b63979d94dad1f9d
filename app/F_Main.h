#pragma once
// The main window. It reads the settings into itself and the collection when it is
// created, opens the command-line path or, at the first activation, the last folder, and
// writes the settings back when it closes.

#include "Common/U_AppSettings.h"
#include "collection/U_FolderOpener.h"

#include <QMainWindow>
#include <QStringList>
#include <memory>

class QLabel;
class TCredentialCipher;
class TQtUserInterface;
class TSettingsStore;
class TVelkFileList;

class TfrmMain : public QMainWindow, private IOpenerView {
  Q_OBJECT
public:
  TfrmMain(TSettingsStore& store, const QStringList& arguments, QWidget* parent = nullptr);
  ~TfrmMain() override;

  TVelkFileList* Files() const { return FFiles.get(); }
  QString CurrentFolder() const { return fOpener->CurrentFolder(); }
  bool Precache() const { return fSettings.Precaching; }
  bool EnableGestures() const { return fSettings.EnableGestures; }
  QStringList& TempFiles() { return FTempFiles; }
  TFolderOpener& Opener() { return *fOpener; }

protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

private:
  void FirstFocus();
  void UpdateCounters();

  // IOpenerView
  void ShowNoFiles() override;
  void ShowFolderPath(const QString& path) override;
  void ShowSelectPrompt() override;
  void HideInformationLabel() override;
  void SetRateButtonsVisible(bool) override {}
  void ShowScores(bool) override {}
  void SetBusyCursor(bool busy) override;
  void ShowLoadStatus() override { UpdateCounters(); }

  TSettingsStore& fStore;
  std::unique_ptr<TQtUserInterface> fUI;
  std::unique_ptr<TCredentialCipher> fCipher;
  std::unique_ptr<TVelkFileList> FFiles;
  std::unique_ptr<TFolderOpener> fOpener;
  TAppSettings fSettings;
  bool fFirstRun = true;
  int fPrecachingCount = 0;  // precachers started and not yet finished
  bool fFirstFocusDone = false;
  QString fMainCaption;
  QStringList FTempFiles;
  QLabel* lbPath = nullptr;
  QLabel* lbInfo = nullptr;
};
