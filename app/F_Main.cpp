#include "app/F_Main.h"

#include "Common/U_CommandLine.h"
#include "Common/U_VelkCommon.h"
#include "app/U_QtUserInterface.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_Precacher.h"
#include "online/U_TokenStore.h"
#include "platform/U_CredentialCipher.h"
#include "platform/U_SettingsStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TfrmMain::TfrmMain(TSettingsStore& store, const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), fStore(store), fUI(std::make_unique<TQtUserInterface>(this)) {
  fCipher = std::make_unique<TCredentialCipher>(TokenPassPhrase(fStore));
  fMainCaption = ApplicationTitle() + QLatin1Char(' ') + FileVersion();

  FFiles = std::make_unique<TVelkFileList>(fUI.get());
  FFiles->OnFileChanged = [this](TVelkFileList*) { UpdateCounters(); };
  fOpener = std::make_unique<TFolderOpener>(*FFiles, *fUI, static_cast<IOpenerView&>(*this));
  fOpener->OnStartPrecacher = [this](const QString& folder, const std::vector<TScannedFile>& scanned,
                                     bool precacheThumbs) {
    auto* precacher = new TPrecacher(folder);
    for (const TScannedFile& f : scanned) precacher->AddFile(f.Path, f.Item);
    precacher->PrecacheThumbs = precacheThumbs;
    precacher->LoadRating = true;
    connect(precacher, &QThread::finished, this, [this] { --fPrecachingCount; });
    ++fPrecachingCount;
    precacher->start();
  };

  setWindowTitle(fMainCaption);
  auto* central = new QWidget(this);
  central->setAutoFillBackground(true);
  central->setStyleSheet(QStringLiteral("background: black; color: white;"));
  auto* layout = new QVBoxLayout(central);
  lbPath = new QLabel(QStringLiteral(" <Select>"));
  lbPath->setToolTip(QStringLiteral("Click to change folder\nShift+Click to open Lightroom catalog"));
  lbInfo = new QLabel;
  lbInfo->setAlignment(Qt::AlignCenter);
  layout->addWidget(lbPath);
  layout->addWidget(lbInfo, 1);
  setCentralWidget(central);
  resize(1024, 700);

  fSettings = TAppSettings::Read(fStore);
  fFirstRun = fSettings.FirstRun;
  fSettings.ApplyTo(*FFiles);
  fOpener->Precaching = fSettings.Precaching;

  const QString path = CommandLinePath(arguments);
  if (!path.isEmpty()) fOpener->OpenPath(path);

  // A window larger than the screen's work area is cut down to it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect work = screen->availableGeometry();
    resize(std::min(width(), work.width()), std::min(height(), work.height()));
  }
}

TfrmMain::~TfrmMain() = default;

bool TfrmMain::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && !fFirstFocusDone) {
    fFirstFocusDone = true;
    FirstFocus();
  }
  return QMainWindow::event(e);
}

void TfrmMain::FirstFocus() {
  if (!fOpener->FileHandled() && !fSettings.LastFolder.isEmpty())
    fOpener->BrowseFolder(fSettings.LastFolder, FFiles->IncludeSubfolders(), false);
  if (FFiles->Count() == 0) ShowNoFiles();
  LoadTokens(fStore, *fCipher, FFiles->Dropbox(), QStringLiteral("Dropbox"));
}

void TfrmMain::UpdateCounters() {
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (!item) return;
  lbInfo->setText(QStringLiteral("%1 / %2\n%3")
                      .arg(FFiles->CurrentIndex() + 1)
                      .arg(FFiles->DisplayCount())
                      .arg(item->FileTitle()));
}

void TfrmMain::ShowNoFiles() { lbInfo->setText(QStringLiteral("No files to display")); }

void TfrmMain::ShowFolderPath(const QString& path) { lbPath->setText(QLatin1Char(' ') + path); }

void TfrmMain::ShowSelectPrompt() { lbPath->setText(QStringLiteral(" <Select>")); }

void TfrmMain::HideInformationLabel() { lbInfo->clear(); }

void TfrmMain::SetBusyCursor(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (FFiles && FFiles->Uploading()) {
    event->ignore();
    return;
  }
  TClosingSettings s;
  s.FirstRun = fFirstRun;
  s.LastFolder = fOpener->CurrentFolder();
  s.UserId = FFiles->UserId();
  s.SortBy = FFiles->SortBy();
  s.SortOrder = FFiles->SortOrder();
  s.DontOverlayImage = fSettings.DontOverlayImage;
  WriteClosingSettings(fStore, s);
  SaveTokens(fStore, *fCipher, FFiles->Dropbox(), QStringLiteral("Dropbox"));
  AppClosing().store(true);
  DeleteTempFiles(FTempFiles);
  event->accept();
}
