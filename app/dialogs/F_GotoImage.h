#pragma once
// "Go to image number": asks for a position among the pictures on display. The field cannot
// hold a number outside 1 ... Count, so the caller never has to check the answer.

#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;

class TfrmGotoImage : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmGotoImage(QWidget* parent = nullptr);

  // Modal, centred on centreOn (when given). On OK num := the chosen number and the result
  // is true; Cancel leaves num alone. False at once when there is nothing to go to.
  bool Execute(int& num, int count, QWidget* centreOn = nullptr);

  // The state Execute opens the dialog in: range 1 ... count, value num raised to 1 when
  // lower, "of count" beside the field, the whole field selected so that typing replaces it.
  void Prepare(int num, int count);
  // The field's value, taking in digits typed but not yet confirmed.
  int Value() const;

  QSpinBox* edNumber() const { return fNumber; }
  QLabel* lbOf() const { return fOf; }
  QPushButton* btOK() const { return fOK; }
  QPushButton* btCancel() const { return fCancel; }

 private:
  QSpinBox* fNumber;
  QLabel* fOf;
  QPushButton* fOK;
  QPushButton* fCancel;
};
