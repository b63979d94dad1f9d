#pragma once
// The small translucent square that flashes over the main window after a rating command:
// a thumb up, a thumb down, the number of stars just given (with the stars drawn under it
// as the grid and the bottom bar draw them) or the rejected picture's red mark. It never
// takes the focus, so rating keys keep going to the main window while it shows.
//
// The one-second timer that hides it lives here rather than in the main window: the
// overlay is its only user, and keeping both together lets the main window simply call
// ShowOverlay again to replace the content and restart the time.

#include <QPixmap>
#include <QWidget>

class QLabel;
class QTimer;
class TWipePicture;

class TfrmOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmOverlay(QWidget* parent = nullptr);
  ~TfrmOverlay() override;

  // Takes the two pictures once; later calls are ignored. A picture smaller than the 32 x 32
  // control (scaled) is resampled to the control's size.
  void InitPictures(const QPixmap& thumbUp, const QPixmap& thumbDown);

  // Centres the overlay on mainWindow (when given) and shows it without activating it.
  // isNumber: the number alone (a negative one: the rejected mark); otherwise a thumb down when number < 1, else a thumb up,
  // each revealed with its wipe. Restarts the hide timer from zero.
  void ShowOverlay(int number, bool isNumber, QWidget* mainWindow);

  // Hides both pictures and the number; the window itself stays until the timer.
  void HidePictures();

  // Puts the overlay's middle on the middle of mainWindow's frame.
  void CenterOn(QWidget* mainWindow);

  // For tests and the main window's state checks.
  QString NumberText() const;
  bool RejectedVisible() const;
  int StarsShown() const { return fStars; }
  bool ThumbUpVisible() const;
  bool ThumbDownVisible() const;
  bool NumberVisible() const;
  bool TimerActive() const;
  static constexpr int kOverlayTime = 1000;  // milliseconds

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OverlayTimerTimer();

  bool fInitPictures = false;
  TWipePicture* imThumbUp = nullptr;
  TWipePicture* imThumbDown = nullptr;
  QLabel* lbNumber = nullptr;
  QTimer* OverlayTimer = nullptr;
  int fStars = -1;  // the stars drawn under the number; -1: none
};
