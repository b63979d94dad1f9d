#pragma once
// The EXIF panel: the camera summary of the shown picture as rich text, and for a picture
// with a recorded location a map pin that opens it on a map service. It floats over the
// main window, never takes the focus, and keeps its place and frame from one run to the next
// (not its size).

#include "Common/U_MapLinks.h"
#include "app/panels/U_FloatingPanel.h"

class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
class TSettingsStore;

class TfrmExif : public TFloatingPanel {
  Q_OBJECT
 public:
  // The frame, place and size are read from store.
  TfrmExif(QWidget* mainWindow, const TSettingsStore& store);

  void Execute() { ShowWithoutActivating(); }
  void SetText(const QString& html);
  void SetLocationVisible(bool visible);
  // Lays out the pin and the text for the panel's width.
  void UpdateGPSImgPosition();
  // The frame and place, for the next run; a stored size is removed.
  void SavePlace(TSettingsStore& store) const;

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

  QScrollArea* fScroll;
  QWidget* fContent;
  QLabel* fText;
  QToolButton* fGps;
  QMenu* fLocationMenu;
  QMenu* fPanelMenu;
  QAction* fCloseAction;
};
