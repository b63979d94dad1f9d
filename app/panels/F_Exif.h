#pragma once
// The EXIF panel: the camera summary of the shown picture as rich text, and for a picture
// with a recorded location a map pin that opens it on a map service. It floats over the
// main window, never takes the focus, and keeps its place and frame from one run to the next
// (not its size: it is as large as its lines, without scrolling for the usual ones).

#include "Common/U_MapLinks.h"
#include "app/panels/U_FloatingPanel.h"

class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
struct TAppSettings;

class TfrmExif : public TFloatingPanel {
  Q_OBJECT
 public:
  // The frame, place and size are taken from settings.
  TfrmExif(QWidget* mainWindow, const TAppSettings& settings);

  // Shows the panel without activating it; never placed before, it goes to the top right
  // of the main window, below the top toolbar. Kept on the screen.
  void Execute();
  void SetText(const QString& html);
  void SetLocationVisible(bool visible);
  // Lays out the pin and the text for the panel's width.
  void UpdateGPSImgPosition();
  // The frame and, once it was placed, the place, into settings for the next run.
  void SavePlace(TAppSettings& settings) const;

  QLabel* TextLabel() const { return fText; }
  QToolButton* LocationButton() const { return fGps; }
  QMenu* LocationMenu() const { return fLocationMenu; }
  QMenu* PanelMenu() const { return fPanelMenu; }

 signals:
  void ShowOnMap(E_MapService service);
  void AllMetadata();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetMinimumClientSize();
  // Width for the longest line within bounds, height for every line.
  void FitToText();

  QWidget* const fMainWindow;
  bool fPlaced = false;  // a stored place was taken, or the panel was shown
  int fBaseWidth = 0;    // the narrowest the text makes it

  QScrollArea* fScroll;
  QWidget* fContent;
  QLabel* fText;
  QToolButton* fGps;
  QMenu* fLocationMenu;
  QMenu* fPanelMenu;
  QAction* fCloseAction;
};
