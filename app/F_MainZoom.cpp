// The main window's Z key (fit or 100 % at the mouse, a drag pans, paging returns to fit)
// and the undo and redo of rating changes, with the short text both show over the picture.

#include "app/F_Main.h"

#include "Common/U_DebugLog.h"
#include "Common/U_Desktop.h"
#include "Common/U_ScreenCursor.h"
#include "app/U_ImageView.h"
#include "app/U_PictureGrid.h"
#include "collection/U_VelkFileList.h"
#include "session/U_RatingCommands.h"
#include "session/U_ViewLoader.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int kFlashTime = 1000;  // milliseconds, as long as the rating overlay

}  // namespace

void TfrmMain::FlashText(const QString& text) {
  if (!lbFlash) {
    // A child of the view, so that it shows in every view mode and takes no focus; the
    // palette's tool tip colours, as the rest of the program's small notes.
    lbFlash = new QLabel(imView);
    lbFlash->setObjectName(QStringLiteral("lbFlash"));
    lbFlash->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbFlash->setAutoFillBackground(true);
    lbFlash->setBackgroundRole(QPalette::ToolTipBase);
    lbFlash->setForegroundRole(QPalette::ToolTipText);
    lbFlash->setMargin(ScaleToDpi(8));
    QFont font = lbFlash->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.5);
    lbFlash->setFont(font);
    fFlashTimer = new QTimer(this);
    fFlashTimer->setSingleShot(true);
    fFlashTimer->setInterval(kFlashTime);
    connect(fFlashTimer, &QTimer::timeout, lbFlash, &QLabel::hide);
  }
  lbFlash->setText(text);
  lbFlash->adjustSize();
  // Near the top, in the middle: clear of the picture's centre that the user looks at.
  lbFlash->move((imView->width() - lbFlash->width()) / 2, ScaleToDpi(48));
  lbFlash->show();
  lbFlash->raise();
  fFlashTimer->start();
}

// --- Z

void TfrmMain::ToggleZoom() {
  // The magnifier has the view while the right button is held.
  if (fZoomed || fRightDown) return;
  if (fKeyZoom || fKeyZoomWaiting) {
    KeyZoomOut();
    return;
  }
  const TVelkFileItem* item = FFiles ? FFiles->CurrentFile() : nullptr;
  if (!item || !imView->HasBitmap()) {
    MessageBeep();
    return;
  }
  const QPoint mouse = imView->mapFromGlobal(QCursor::pos());
  fKeyZoomAt = imView->rect().contains(mouse) ? mouse : imView->rect().center();
  fKeyZoomFile = item->Filename();
  // The "full image" of a large photo may be decoded reduced to the screen: what the file
  // holds decides, when the file says its size.
  const TImageParams& params = imView->Params();
  const int whole = std::max(params.OriginalWidth, params.OriginalHeight);
  const int shown = std::max(imView->BitmapWidth(), imView->BitmapHeight());
  const bool complete = fKeyLargerFile == fKeyZoomFile || (whole > 0 ? shown >= whole : FLastStatus == stFullImage);
  if (complete || !fViewLoader) {
    KeyZoomIn();
    return;
  }
  // A preview at 100 % would be a blurred enlargement: the loader decodes the picture
  // itself off this thread, as for the magnifier, and the zoom follows when it arrives.
  DebugLog(QStringLiteral("Loading larger image for 100 %"));
  fKeyZoomWaiting = true;
  SetScreenCursor(TScreenCursor::AppStart);
  fViewLoader->LoadLarger();
}

void TfrmMain::KeyZoomIn() {
  fKeyZoom = true;
  // One picture pixel per device pixel: the view's percent counts device-independent ones.
  const double percent = 100.0 / imView->devicePixelRatioF();
  imView->ZoomAt(percent, fKeyZoomAt);
  imView->setCursor(Qt::OpenHandCursor);
  FlashText(QStringLiteral("100 %"));
}

void TfrmMain::KeyZoomOut() {
  if (fKeyZoomWaiting) {
    fKeyZoomWaiting = false;
    if (fViewLoader) fViewLoader->AbandonLarger();
    SetScreenCursor(TScreenCursor::Default);
  }
  const bool was = fKeyZoom;
  fKeyZoom = false;
  fKeyPanning = false;
  fKeyZoomFile.clear();
  imView->unsetCursor();
  imView->SetFit(true);
  // No percentage: the view may hold a preview, whose fit zoom says nothing of the photo's.
  if (was) FlashText(QStringLiteral("Fit"));
}

bool TfrmMain::KeepKeyZoom() {
  const TVelkFileItem* item = FFiles ? FFiles->CurrentFile() : nullptr;
  // Paged on: coming back shows the photo as the loader decodes it, not the larger picture.
  if (!item || item->Filename() != fKeyLargerFile) fKeyLargerFile.clear();
  if (!fKeyZoom && !fKeyZoomWaiting) return false;
  if (item && item->Filename() == fKeyZoomFile) return fKeyZoom;
  // Paged on: the next picture is shown fitted, and no larger picture is awaited.
  KeyZoomOut();
  if (lbFlash) lbFlash->hide();
  return false;
}

void TfrmMain::KeyZoomPictureArrived(const QString& file, const QImage& picture, const TImageParams& params) {
  fKeyZoomWaiting = false;
  SetScreenCursor(TScreenCursor::Default);
  const TVelkFileItem* current = FFiles->CurrentFile();
  if (!current || current->Filename() != file || file != fKeyZoomFile) return;  // paged on meanwhile
  if (!picture.isNull()) {
    imView->LockUpdate();
    imView->AssignBitmap(picture);
    imView->AssignParams(params);
    FLastStatus = stFullImage;
    fKeyLargerFile = file;  // as large as the loader gives it: not asked for again
    KeyZoomIn();
    imView->UnlockUpdate();
  } else {
    KeyZoomIn();  // the decode failed: what the view shows, at 100 %
  }
}

bool TfrmMain::KeyZoomMouseEvent(QEvent* event) {
  if (!fKeyZoom) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() != Qt::LeftButton) return false;
      fKeyPanning = true;
      fKeyPanFrom = me->globalPosition().toPoint();
      fKeyPanOffset = QPoint(imView->ViewX(), imView->ViewY());
      imView->setCursor(Qt::ClosedHandCursor);
      return true;
    }
    case QEvent::MouseMove: {
      if (!fKeyPanning) return false;
      auto* me = static_cast<QMouseEvent*>(event);
      const QPoint delta = me->globalPosition().toPoint() - fKeyPanFrom;
      imView->SetViewXY(fKeyPanOffset.x() - delta.x(), fKeyPanOffset.y() - delta.y());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      // The click zones do not page at 100 %: a drag ends here.
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() != Qt::LeftButton) return false;
      fKeyPanning = false;
      imView->setCursor(Qt::OpenHandCursor);
      return true;
    }
    default: return false;
  }
}

// --- undo

void TfrmMain::UndoMarks(bool undo) {
  if (FFiles->Uploading() || RefuseWhileFilesMove()) return;
  const TMarksUndoResult r = undo ? fRatingCommands->Undo() : fRatingCommands->Redo();
  if (r.Applied == 0 && r.Skipped == 0) MessageBeep();
  // A photographer wants to see what came back.
  if (TVelkFileItem* item = r.Picture.isEmpty() ? nullptr : FFiles->FindByExactFilename(r.Picture)) {
    const int position = FFiles->DisplayIndexOf(*item);
    if (GridShown()) {
      if (position >= 0) fGrid->SelectRow(position);
      fGrid->viewport()->update();
    } else if (position >= 0 && FFiles->CurrentFile() != item) {
      FFiles->SelectIndex(position);
    }
  }
  if (!r.Status.isEmpty()) FlashText(r.Status);
}
