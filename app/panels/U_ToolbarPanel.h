#pragma once
// The look and behaviour the tools and share windows share: a dark frameless window above
// the bottom toolbar that never takes the focus, large bold buttons, and Closed when it
// hides, which releases the toolbar button that opened it.

#include <QWidget>
#include <functional>

class QPushButton;

class TToolbarPanel : public QWidget {
  Q_OBJECT
 public:
  TToolbarPanel(QWidget* mainWindow, const QString& caption);

 signals:
  void Closed();

 protected:
  // A button of the panel's style; clicked hides the panel first, then runs action.
  QPushButton* AddButton(const QString& caption, std::function<void()> action);
  void hideEvent(QHideEvent* event) override;
};
