#pragma once
// The small circular busy indicator beside the path label: an arc that turns while folder
// work (precaching, rating loading) runs in the background.

#include <QWidget>

class QTimer;

class TBusyIndicator : public QWidget {
  Q_OBJECT
public:
  explicit TBusyIndicator(QWidget* parent = nullptr);
  // Shows and animates, or stops and hides.
  void SetActive(bool active);
  bool Active() const { return isVisible(); }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QTimer* fTimer;
  int fAngle = 0;
};
