// The main window's commands that reach outside it: the folder and catalog choosers, the
// picture menu (save, print, open with, copy the path, show in the file manager) and the
// about dialog.

#include "app/F_Main.h"

#include "Common/U_DebugLog.h"
#include "Common/U_Desktop.h"
#include "Common/U_FileFacts.h"
#include "Common/U_ScreenCursor.h"
#include "Common/U_UserInterface.h"
#include "app/U_ImageView.h"
#include "app/dialogs/F_About.h"
#include "collection/U_LightroomCatalog.h"
#include "collection/U_VelkFileList.h"
#include "loading/C_ShellDragDrop.h"
#include "loading/U_SavePicture.h"
#include "platform/U_FileManager.h"
#include "session/U_Session.h"
#include "session/U_PictureWriter.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryFile>
#include <QUrl>
#include <fcntl.h>

namespace {

// Notes Shift+Esc in a dialog, wherever its focus is, and cancels the dialog with it.
class TShiftEscape : public QObject {
public:
  explicit TShiftEscape(QDialog& dialog) : fDialog(dialog) { qApp->installEventFilter(this); }
  ~TShiftEscape() override { qApp->removeEventFilter(this); }
  bool Pressed() const { return fPressed; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != &fDialog)
      return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || !(key->modifiers() & Qt::ShiftModifier)) return false;
    fPressed = true;
    fDialog.reject();
    return true;
  }

private:
  QDialog& fDialog;
  bool fPressed = false;
};

}  // namespace

void TfrmMain::BrowseForFolder(bool catalog) {
  if (FFiles->Uploading()) return;
  DebugLog(QStringLiteral("BrowseForFolder(%1)").arg(catalog ? QStringLiteral("True") : QStringLiteral("False")));
  // No drop while a chooser is open.
  fDropTarget->SetEnabled(false);
  const QString current = CurrentFolder();
  if (catalog) {
    const QString start = QFileInfo(current).isDir() ? current : QFileInfo(current).absolutePath();
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Select a Lightroom catalog"), start,
                                                      QStringLiteral("Lightroom Catalog (*.lrcat)"));
    if (!file.isEmpty()) fOpener->OpenCatalog(file, true);
  } else {
    // Qt's own dialog, whatever the desktop offers: the note must be seen, Shift+Esc must
    // be caught while the dialog is open (the modifiers read after it closed tell nothing),
    // and no folder is created from here.
    QFileDialog dialog(this, QStringLiteral("Select a folder with your pictures"),
                       QFileInfo(current).isDir() ? current : QString());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::ReadOnly);
    if (auto* newFolder = dialog.findChild<QWidget*>(QStringLiteral("newFolderButton"))) newFolder->hide();
    auto* note = new QLabel(QStringLiteral("Note: Press Shift+ESC to open Lightroom catalogs"), &dialog);
    note->setObjectName(QStringLiteral("lbCatalogNote"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
      grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
    const TShiftEscape shiftEscape(dialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      fOpener->RememberCurrentPicture();
      FFiles->Clear();
      fOpener->BrowseFolder(dialog.selectedFiles().first(), fSession.Settings().IncludeSubfolders, true);
    } else if (shiftEscape.Pressed()) {
      fDropTarget->SetEnabled(true);
      BrowseForFolder(true);
      return;
    }
  }
  fDropTarget->SetEnabled(true);
}

void TfrmMain::SaveAs() {
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (!item || !imView->HasBitmap()) return;
  // Qt's own dialog: it adds the chosen type's extension before it asks whether to replace
  // an existing file, so the question is about the file that is then written.
  QFileDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDirectory(CurrentFolder());
  dialog.selectFile(QFileInfo(item->Filename()).completeBaseName());
  const QStringList filters{QStringLiteral("JPEG (*.jpg)"), QStringLiteral("PNG (*.png)"), QStringLiteral("BMP (*.bmp)"),
                            QStringLiteral("TIFF (*.tif)")};
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(QStringLiteral("jpg"));
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    dialog.setDefaultSuffix(filter.section(QLatin1String("*."), 1).chopped(1));
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString file = SaveAsFileName(dialog.selectedFiles().first(), dialog.defaultSuffix());
  SavePictureTo(file);
}

void TfrmMain::SavePictureTo(const QString& file) {
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (!item) return;
  // The view may hold a preview: written over its own file, it would replace the photo.
  if (IsSameFile(file, item->Filename())) {
    fUi->MessageBox(QStringLiteral("The picture cannot be saved over its own file."), ApplicationTitle(),
                    TMsgIcon::Warning);
    return;
  }
  const TPictureWriteResult result = fWriter->SaveAs(imView->Bitmap(), file);
  if (const TFileWriteOutcome* failed = result.Failure())
    fUi->MessageBox(failed->Error, ApplicationTitle(), TMsgIcon::Error);
}

void TfrmMain::Print() {
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (!item || !imView->HasBitmap()) return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(item->FileTitle());
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The picture as it is shown, fitted to the page and centred on it.
  const QImage& picture = imView->Bitmap();
  QPainter painter(&printer);
  const QRect page = painter.viewport();
  const QSize size = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(QPoint((page.width() - size.width()) / 2, (page.height() - size.height()) / 2), size),
                    picture);
}

namespace {

// The desktop portal's "open with" chooser for a file, when a portal runs.
bool PortalOpenWith(const QString& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"));
  QVariantMap options;
  options.insert(QStringLiteral("ask"), true);
  call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << options;
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  ::close(fd);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

void TfrmMain::OpenWith() {
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (item && !PortalOpenWith(item->Filename())) MessageBeep();
}

void TfrmMain::CopyAsPath() {
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (item) QGuiApplication::clipboard()->setText(item->Filename());
}

void TfrmMain::ShowInFileManager() {
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (item && !ShowItemInFileManager(item->Filename())) MessageBeep();
}

void TfrmMain::ShowAbout() {
  TfrmAbout about(this);
  about.exec();
}
