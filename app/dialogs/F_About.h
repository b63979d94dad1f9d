#pragma once
// The about dialog: the program's name, version and copyright, and the licence notices of
// the libraries it is built on.

#include <QDialog>

class TfrmAbout : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAbout(QWidget* parent = nullptr);
};

// The licence notices shown in the about dialog, one paragraph per library.
QString LibraryNotices();
