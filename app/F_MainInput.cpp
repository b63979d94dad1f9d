// The main window's input: the keys, the mouse zones, the wheel, the navigation arrows,
// the magnifier on the held right button, touch swipes, rotation and deletion. Z's zoom and
// the undo of rating changes are in F_MainZoom.cpp.

#include "app/F_Main.h"
#include "app/panels/F_Tools.h"

#include "Common/U_DebugLog.h"
#include "Common/U_Desktop.h"
#include "Common/U_Extensions.h"
#include "Common/U_FileFacts.h"
#include "Common/U_ScreenCursor.h"
#include "Common/U_UserInterface.h"
#include "collection/U_RateSelection.h"
#include "app/U_ActionTable.h"
#include "app/U_CrashReport.h"
#include "app/U_ImageView.h"
#include "app/dialogs/F_KeyboardShortcuts.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ThumbnailService.h"
#include "session/U_RatingClient.h"
#include "session/U_Session.h"
#include "session/U_PictureWriter.h"
#include "session/U_RatingCommands.h"
#include "session/U_ViewLoader.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <functional>

// --- commands

void TfrmMain::GoPrevious() {
  if (!FFiles || FFiles->Uploading() || fZoomed) return;
  if (!FFiles->PrevFile()) MessageBeep();
}

void TfrmMain::GoNext() {
  if (!FFiles || FFiles->Uploading() || fZoomed) return;
  if (!FFiles->NextFile()) MessageBeep();
}

void TfrmMain::GoFirst() {
  if (!FFiles || FFiles->Uploading()) return;
  if (!FFiles->FirstFile()) MessageBeep();
}

void TfrmMain::GoLast() {
  if (!FFiles || FFiles->Uploading()) return;
  if (!FFiles->LastFile()) MessageBeep();
}

void TfrmMain::RateCurrentUp() {
  TVelkFileItem* item = FFiles->CurrentFile();
  if (!item || FFiles->Uploading() || fZoomed || RefuseWhileFilesMove()) return;
  if (fRatingCommands->RateUp(*item)) ShowOverlay(1, false);
}

void TfrmMain::RateCurrentDown() {
  TVelkFileItem* item = FFiles->CurrentFile();
  if (!item || FFiles->Uploading() || fZoomed || RefuseWhileFilesMove()) return;
  if (fRatingCommands->RateDown(*item)) ShowOverlay(-1, false);
}

void TfrmMain::SetCurrentRating(int n) {
  TVelkFileItem* item = FFiles->CurrentFile();
  if (!item || RefuseWhileFilesMove()) return;
  if (fRatingCommands->OverrideRating(*item, TPictureMarks::Stars(n))) ShowOverlay(n, true);
}

void TfrmMain::RefreshStats() {
  if (FFiles->Count() == 0) return;
  SetScreenCursor(TScreenCursor::HourGlass);
  fSession.Rating().LoadStats(CurrentFolder());
  UpdateCounters();
  MessageBeep();
  SetScreenCursor(TScreenCursor::Default);
}

void TfrmMain::RotateCurrent(bool counterClockwise) {
  if (RefuseWhileFilesMove()) return;
  if (FFiles->Loading()) {
    MessageBeep();
    return;
  }
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (!item) return;
  const QString file = item->Filename();
  if (!IsJpegFile(file)) {
    MessageBeep();
    return;
  }
  SetScreenCursor(TScreenCursor::HourGlass);
  // The writer drops every copy of the picture and has the turned one shown; the cursor
  // returns to normal then.
  const TPictureWriteResult result = fWriter->Rotate(file, counterClockwise);
  if (result.Ok) return;
  if (!FFiles->Loading()) SetScreenCursor(TScreenCursor::Default);
  const TFileWriteOutcome* failed = result.Failure();
  if (result.Refused || !failed) {
    MessageBeep();
  } else if (failed->ReadOnly) {
    fUi->MessageBox(QStringLiteral("Unable to rotate: File is read-only."), ApplicationTitle(), TMsgIcon::Warning);
  } else {
    fUi->MessageBox(failed->Error, ApplicationTitle(), TMsgIcon::Error);
  }
}

void TfrmMain::DeleteCurrent() {
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (!item || RefuseWhileFilesMove()) return;
  const QString file = item->Filename();
  // A RAW file shown with its JPEG is one photo: both go.
  const QStringList twins =
      fSession.Settings().TreatRawAndJpgAsSingleItem ? SideJpegsOf(*FFiles, {file}) : QStringList();
  if (!AskMoveToTrash({item->FileTitle()}, !twins.isEmpty())) return;
  // The folder may have been read again while the question was open.
  item = FFiles->CurrentFile();
  if (!item || item->Filename() != file) return;
  // Positions are those of the display order, which a filter makes differ from the
  // collection's. The picture that followed is found again by its name: the reload may
  // have placed it elsewhere.
  const int position = FFiles->DisplayIndexOf(*item);
  const TVelkFileItem* next = FFiles->DisplayItem(position + 1);
  const QString follower = next ? next->Filename() : QString();
  // The desktop's trash: the files can be restored from there, as from the recycle bin.
  const TPictureWriteResult result = fWriter->MoveToTrash(QStringList{file} + twins);
  if (const TFileWriteOutcome* failed = result.Failure()) {
    DebugLog(QStringLiteral("Moving to the trash failed: %1").arg(failed->Error));
    fUi->MessageBox(failed->Error, ApplicationTitle(), TMsgIcon::Error);
    return;
  }
  ReloadFolder();
  int target = -1;
  for (int i = 0; i < FFiles->DisplayCount() && target < 0 && !follower.isEmpty(); ++i)
    if (FFiles->DisplayItem(i)->Filename() == follower) target = i;
  // At the end of the display order (or when the follower went too), the same position,
  // or the new last one.
  if (target < 0) target = std::min(position, FFiles->DisplayCount() - 1);
  if (target >= 0 && target != FFiles->CurrentIndex()) FFiles->SelectIndex(target);
}

void TfrmMain::ShowHelp() {
  if (!fShortcutsWindow) fShortcutsWindow = new TfrmKeyboardShortcuts(*fKeys, this);
  fShortcutsWindow->show();
  fShortcutsWindow->raise();
  fShortcutsWindow->activateWindow();
}

// --- keys

void TfrmMain::BuildKeys() {
  fKeys = new TActionTable(fSession.Settings().Shortcuts, this);
  // In the grid the rating and delete keys act on its selection, and its cells are chosen,
  // not shown: the turns and the paging keys act in the picture view only (the table says
  // where each command acts).
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"PreviousPicture", [this] { GoPrevious(); }},
      {"NextPicture", [this] { GoNext(); }},
      {"FirstPicture", [this] { GoFirst(); }},
      {"LastPicture", [this] { GoLast(); }},
      {"RateUp", [this] { GridShown() ? RateGridSelection(1, true) : RateCurrentUp(); }},
      {"RateDown", [this] { GridShown() ? RateGridSelection(-1, true) : RateCurrentDown(); }},
      {"SetRating1", [this] { GridShown() ? RateGridSelection(1, false) : SetCurrentRating(1); }},
      {"SetRating2", [this] { GridShown() ? RateGridSelection(2, false) : SetCurrentRating(2); }},
      {"SetRating3", [this] { GridShown() ? RateGridSelection(3, false) : SetCurrentRating(3); }},
      {"SetRating4", [this] { GridShown() ? RateGridSelection(4, false) : SetCurrentRating(4); }},
      {"SetRating5", [this] { GridShown() ? RateGridSelection(5, false) : SetCurrentRating(5); }},
      {"DeletePicture", [this] { GridShown() ? DeleteGridSelection() : DeleteCurrent(); }},
      {"RefreshStats", [this] { RefreshStats(); }},
      {"OverviewGrid", [this] { ShowGrid(!GridShown()); }},
      {"CloseGrid", [this] { ShowGrid(false); }},
      {"ToggleExif", [this] { ToggleExif(); }},
      {"RotateLeft", [this] { RotateCurrent(true); }},
      {"RotateRight", [this] { RotateCurrent(false); }},
      {"KeyboardShortcuts", [this] { ShowHelp(); }},
      {"FullScreen", [this] { SetViewMode(NextViewMode(FViewMode, Qt::Key_F11)); }},
      {"Toolbars", [this] { SetViewMode(NextViewMode(FViewMode, Qt::Key_F12)); }},
      {"CrashReport", [] { WriteCrashReport(QStringLiteral("Manual exception triggered")); }},
      {"ClearRating", [this] { GridShown() ? RateGridSelection(0, false) : SetCurrentRating(0); }},
      {"Reject", [this] { GridShown() ? RateGridSelection(-1, false) : SetCurrentRating(-1); }},
      {"Undo", [this] { UndoMarks(true); }},
      {"Redo", [this] { UndoMarks(false); }},
      {"ZoomToggle", [this] { ToggleZoom(); }},
      {"GoToPicture", [this] { GotoImage(); }},
      {"Filmstrip", [this] { fFilmstripAction->toggle(); }},
  };
  for (const auto& [name, command] : commands) {
    QAction* action = fKeys->Action(QLatin1String(name));
    Q_ASSERT(action);
    if (action) connect(action, &QAction::triggered, this, command);
  }
  fPictureMenu->addSeparator();
  fPictureMenu->addAction(fKeys->Action(QStringLiteral("KeyboardShortcuts")));
}

bool TfrmMain::HookKey(QKeyEvent* e, TKeyPhase phase) {
  // A key whose press did a command does nothing when it comes up: Ctrl+Z undoes, and Z
  // released after Ctrl (as hands often do) must not zoom too.
  if (phase == TKeyPhase::Release && !e->isAutoRepeat() && e->key() == fKeyTakenAtPress) {
    fKeyTakenAtPress = 0;
    return true;
  }
  QAction* action = fKeys->Find(*e, GridShown() ? TKeyPlace::Grid : TKeyPlace::View, phase);
  if (phase == TKeyPhase::Press && !e->isAutoRepeat()) fKeyTakenAtPress = action ? e->key() : 0;
  if (!action) return false;
  action->trigger();
  return true;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      if (IsFirstKeyReceiver(watched) && HookKey(static_cast<QKeyEvent*>(event), TKeyPhase::Press)) return true;
      break;
    case QEvent::KeyRelease:
      if (IsFirstKeyReceiver(watched) && HookKey(static_cast<QKeyEvent*>(event), TKeyPhase::Release)) return true;
      break;
    default: break;
  }
  if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
    // Hints stay 4 seconds, those of the folder icon and label 6.
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() == this && !widget->toolTip().isEmpty()) {
      const bool path = widget == imPath || widget == lbPath;
      // The path label's hint carries the folder's name, which must not be read as markup.
      QString hint = widget->toolTip();
      if (Qt::mightBeRichText(hint)) hint = Qt::convertFromPlainText(hint, Qt::WhiteSpaceNoWrap);
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), hint, widget, {}, path ? 6000 : 4000);
      return true;
    }
  }
  if (watched == imView) return ViewMouseEvent(event);
  const bool clickable = watched == imPath || watched == lbPath || watched == lbCount || watched == lbCurrentVelk ||
                         watched == imPen || watched == lbUser || watched == imArrowLeft || watched == imArrowRight;
  // A label ignores the press, which would then go to its parents and take the release
  // with it; taken here, the release comes back to the label.
  if (clickable && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    return true;
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    const auto* me = static_cast<QMouseEvent*>(event);
    if (watched == imPath || watched == lbPath) {
      BrowseForFolder(me->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
      return true;
    }
    if (watched == lbCount) {
      GotoImage();
      return true;
    }
    if (watched == lbCurrentVelk || watched == imPen || watched == lbUser) {
      UserLabelClicked();
      return true;
    }
    if (watched == imArrowLeft) {
      GoPrevious();
      return true;
    }
    if (watched == imArrowRight) {
      GoNext();
      return true;
    }
  }
  if ((watched == pnlTop || watched == pnlBottom) && event->type() == QEvent::MouseButtonPress) {
    const auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::RightButton) {
      fToolbarMenu->popup(me->globalPosition().toPoint());
      return true;
    }
  }
  if (watched == pnlTop && event->type() == QEvent::MouseButtonDblClick) {
    CycleViewMode();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::IsFirstKeyReceiver(QObject* watched) const {
  // The application-wide hook sees a key once per widget it passes through; it acts on the
  // first, and only while this window is the active one (or no window is, as in tests).
  if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != this) return false;
  const QWidget* active = QApplication::activeWindow();
  // Its floating panels (overlay, EXIF, ratings) never take the keys: while the platform
  // holds one of them active, a key can only be meant for this window.
  const bool panel = active && active->parentWidget() && active->parentWidget()->window() == this &&
                     active->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
  if (active && active != this && !panel) return false;
  const QWidget* focus = QApplication::focusWidget();
  return focus && focus->window() == this ? watched == focus : watched == this;
}

// --- mouse over the picture

int TfrmMain::MouseArea() const {
  if (!FFiles || FFiles->Uploading()) return 0;
  const QPoint p = imView->mapFromGlobal(QCursor::pos());
  if (!imView->rect().contains(p)) return 0;
  return MouseZone(p.x(), imView->width());
}

bool TfrmMain::ViewMouseEvent(QEvent* event) {
  if (KeyZoomMouseEvent(event)) return true;  // Z's 100 %: the left button pans
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      HidePopups();  // a click on the picture closes the tools and share windows
      if (me->button() == Qt::RightButton) {
        fRightDown = true;
        fPressScreen = me->globalPosition().toPoint();
        fPressView = me->position().toPoint();
        ZoomTimer->start();
        return true;
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() == Qt::RightButton) {
        fRightDown = false;
        if (ZoomTimer->isActive()) {
          ZoomTimer->stop();
          if (FFiles->CurrentFile()) fPictureMenu->popup(me->globalPosition().toPoint());
        } else if (fZoomed) {
          ZoomOut();
        } else {
          AbandonLargerImage();  // released while the larger picture was still on its way
        }
        return true;
      }
      if (me->button() == Qt::LeftButton) {
        const int zone = MouseZone(int(me->position().x()), imView->width());
        if (zone == 1) GoPrevious();
        if (zone == 2) GoNext();
        return zone != 0;
      }
      return false;
    }
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() == Qt::LeftButton && MouseZone(int(me->position().x()), imView->width()) == 0) {
        CycleViewMode();
        return true;
      }
      return false;
    }
    case QEvent::MouseMove:
      if (fZoomed) {
        // The picture follows the hand.
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint delta = me->globalPosition().toPoint() - fPressScreen;
        const double rate = imView->MouseScrollRate();
        imView->SetViewXY(fZoomOffset.x() - int(delta.x() * rate), fZoomOffset.y() - int(delta.y() * rate));
        return true;
      }
      return false;
    case QEvent::Leave:
      if (fZoomed) ZoomOut();
      return false;
    case QEvent::Wheel: {
      const auto* we = static_cast<QWheelEvent*>(event);
      const int pages = fWheelSteps.Pages(we->angleDelta().y(), we->pixelDelta().y(), we->phase());
      for (int i = 0; i < pages; ++i) GoNext();
      for (int i = 0; i > pages; --i) GoPrevious();
      return true;  // the wheel never zooms
    }
    default: return false;
  }
}

void TfrmMain::MouseTimerTick() {
  const TVelkFileItem* item = FFiles ? FFiles->CurrentFile() : nullptr;
  bool left = false, right = false;
  if (item && !fZoomed && !imView->IsEnlargedBeyondFit()) {
    const int area = MouseArea();
    left = area == 1 && FFiles->DisplayIndexOf(*item) > 0;
    right = area == 2 && FFiles->DisplayIndexOf(*item) < FFiles->DisplayCount() - 1;
  }
  imArrowLeft->setVisible(left);
  imArrowRight->setVisible(right);
  if (fZoomed && !(QApplication::mouseButtons() & Qt::RightButton) && !fRightDown) ZoomOut();
}

void TfrmMain::ZoomTimerFired() {
  ZoomTimer->stop();
  if (fKeyZoom || fKeyZoomWaiting) KeyZoomOut();  // the magnifier takes over from Z
  const bool bigger = imView->BitmapWidth() > imView->width() || imView->BitmapHeight() > imView->height();
  fOldEnableGestures = imView->EnableGestures();
  SetEnableGestures(false);
  if (!fSession.Settings().OnlyUsePreviewImage || FLastStatus == stFullImage || (FLastStatus > stWinPreview && bigger)) {
    DoZoomIn();
  } else {
    DebugLog(QStringLiteral("Loading larger image"));
    SetScreenCursor(TScreenCursor::AppStart);
    StartLargerImageLoader();
  }
}

void TfrmMain::AbandonLargerImage() {
  // One larger picture at a time, and none that nobody waits for: a 24-megapixel decode
  // holds up the pictures of the photos the user pages to.
  if (fViewLoader) fViewLoader->AbandonLarger();
  if (fZoomed || !fLoadingLargerImage) return;
  fLoadingLargerImage = false;
  SetScreenCursor(TScreenCursor::Default);
  SetEnableGestures(fOldEnableGestures);
}

void TfrmMain::StartLargerImageLoader() {
  if (!FFiles->CurrentFile() || !fViewLoader) return;
  // The view's loader decodes it and answers with LargerPictureArrived.
  fLoadingLargerImage = true;
  fViewLoader->LoadLarger();
}

void TfrmMain::LargerPictureArrived(const QString& file, const QImage& picture, const TImageParams& params) {
  if (fKeyZoomWaiting) {
    KeyZoomPictureArrived(file, picture, params);
    return;
  }
  // A picture that failed, or one of another photo (the user paged on meanwhile) or for a
  // button released meanwhile, is dropped: the preview stays, the magnifier off.
  const TVelkFileItem* current = FFiles->CurrentFile();
  if (picture.isNull() || !current || current->Filename() != file || !fRightDown) {
    AbandonLargerImage();
    return;
  }
  fLoadingLargerImage = false;
  SetScreenCursor(TScreenCursor::Default);
  imView->LockUpdate();
  imView->AssignBitmap(picture);
  imView->AssignParams(params);
  DoZoomIn();
  imView->UnlockUpdate();
  FLastStatus = stFullImage;
}

void TfrmMain::DoZoomIn() {
  DebugLog(QStringLiteral("DoZoomIn()"));
  fZoomed = true;
  pnlTop->hide();
  pnlBottom->hide();
  LayoutControls();
  const double percent = logicalDpiX() >= 140 ? 200 : 100;
  imView->ZoomAt(percent, fPressView);
  fZoomOffset = QPoint(imView->ViewX(), imView->ViewY());
  imView->SetMagnifierCursor(true);
}

void TfrmMain::ZoomOut() {
  DebugLog(QStringLiteral("ZoomOut()"));
  imView->SetFit(true);
  imView->SetMagnifierCursor(false);
  imView->update();
  SetEnableGestures(fOldEnableGestures);
  fPressScreen = QPoint();
  fPressView = QPoint();
  fZoomed = false;
  if (FViewMode == vmWindowed || FViewMode == vmFullscreenToolbar) ShowToolbars(true);
}

// --- touch swipes

void TfrmMain::OnViewGesture(TViewGesture kind, QPoint location) {
  if (kind == TViewGesture::Begin) {
    DebugLog(QStringLiteral("Gesture begin at %1, %2").arg(location.x()).arg(location.y()));
    fGestureBegin = location;
    fFirstGesture = TViewGesture::Begin;
    fLastGesture = TViewGesture::Begin;
    return;
  }
  if (kind == TViewGesture::End) {
    DebugLog(QStringLiteral("Gesture end at %1, %2").arg(location.x()).arg(location.y()));
    if (!imView->IsEnlargedBeyondFit() && fFirstGesture == TViewGesture::Pan && fLastGesture == TViewGesture::Pan) {
      const int dx = location.x() - fGestureBegin.x();
      const int dy = location.y() - fGestureBegin.y();
      DebugLog(QStringLiteral("dx=%1  dy=%2").arg(dx).arg(dy));
      const int t = ScaleToDpi(90);
      int code = -1;
      if (std::abs(dy) < std::abs(dx) && std::abs(dy) < t) code = dx > 0 ? 0 : 1;
      else if (std::abs(dx) <= std::abs(dy) && std::abs(dx) < t) code = dy > 0 ? 3 : 2;
      // The command runs after the gesture handling has returned.
      if (code >= 0) QTimer::singleShot(0, this, [this, code] { DoSwipeCommand(code); });
    }
    fLastGesture = kind;
    return;
  }
  fLastGesture = kind;
  if (fFirstGesture == TViewGesture::Begin) fFirstGesture = kind;
}

void TfrmMain::DoSwipeCommand(int code) {
  switch (code) {
    case 0: GoNext(); break;
    case 1: GoPrevious(); break;
    case 2: RateCurrentUp(); break;
    case 3: RateCurrentDown(); break;
    default: break;
  }
}
