// The program's dark theme on real widgets: readable text in every palette group, the
// white toolbar icons still visible on a hovered button, dialog buttons without pictures,
// and the go-to dialog wide enough for its title.
#include "app/U_DarkTheme.h"
#include "app/U_Icons.h"
#include "app/dialogs/F_GotoImage.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>

namespace {

double Luminance(const QColor& c) {
  const auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The contrast ratio of the web's accessibility rules: 1 (none) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The theme for one test; the application's own look comes back afterwards, so that the
// other tests in this process see what they always saw.
class DarkTheme : public ::testing::Test {
 protected:
  void SetUp() override {
    fStyle = QApplication::style()->name();
    fPalette = QApplication::palette();
    fSheet = qApp->styleSheet();
    ApplyDarkTheme(*qApp);
  }
  void TearDown() override {
    qApp->setStyleSheet(fSheet);
    QApplication::setStyle(QStyleFactory::create(fStyle));
    QApplication::setPalette(fPalette);
  }

 private:
  QString fStyle;
  QPalette fPalette;
  QString fSheet;
};

TEST_F(DarkTheme, EveryTextRoleReadsOnItsBackground) {
  const QPalette p = QApplication::palette();
  EXPECT_LT(Luminance(p.color(QPalette::Window)), 0.1) << "a dark window";
  const struct { QPalette::ColorRole Text, Back; double Least; } pairs[] = {
      {QPalette::WindowText, QPalette::Window, 7},     {QPalette::Text, QPalette::Base, 7},
      {QPalette::ButtonText, QPalette::Button, 7},     {QPalette::ToolTipText, QPalette::ToolTipBase, 7},
      {QPalette::HighlightedText, QPalette::Highlight, 4.5}, {QPalette::Link, QPalette::Window, 4.5},
      {QPalette::Link, QPalette::Base, 4.5},
  };
  for (const auto group : {QPalette::Active, QPalette::Inactive})
    for (const auto& pair : pairs)
      EXPECT_GE(Contrast(p.color(group, pair.Text), p.color(group, pair.Back)), pair.Least)
          << "group " << group << " role " << pair.Text << " on " << pair.Back;
  // Disabled text is visibly weaker, yet still legible.
  const double disabled = Contrast(p.color(QPalette::Disabled, QPalette::WindowText), p.color(QPalette::Window));
  EXPECT_GE(disabled, 3.0);
  EXPECT_LT(disabled, Contrast(p.color(QPalette::WindowText), p.color(QPalette::Window)));
  // The task dialog's heading (its own colour in the style sheet) reads on the window.
  EXPECT_TRUE(qApp->styleSheet().contains("QLabel#taskTitle { color: #a6c8ff; }"));
  EXPECT_GE(Contrast(QColor("#a6c8ff"), p.color(QPalette::Window)), 7);
}

TEST_F(DarkTheme, HoveredToolbarButtonKeepsItsWhiteIconVisible) {
  for (const qreal ratio : {1.0, 2.0}) {
    QToolButton button;
    button.setAutoRaise(true);
    button.setIcon(QIcon(VelkIcon(viSort, 24, ratio)));
    button.setIconSize(QSize(24, 24));
    button.resize(36, 36);
    button.setAttribute(Qt::WA_UnderMouse);  // as with the pointer over it
    const QImage shot = button.grab().toImage();
    // The raised panel of the hover, just inside its frame, is dark, so the white strokes
    // of the icon stand out from it.
    const QColor panel = shot.pixelColor(shot.width() / 2, qRound(4 * shot.devicePixelRatio()));
    EXPECT_LT(Luminance(panel), 0.1) << "ratio " << ratio << " panel " << panel.name().toStdString();
    int white = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (Luminance(shot.pixelColor(x, y)) > 0.8) ++white;
    EXPECT_GT(white, 20) << "the icon's strokes are drawn";
    EXPECT_LT(white, shot.width() * shot.height() / 3) << "not a blank white square";
  }
}

TEST_F(DarkTheme, DialogButtonsCarryNoPictures) {
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
  QMessageBox box(QMessageBox::Question, "Velkora", "Reload the current folder?",
                  QMessageBox::Yes | QMessageBox::No);
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  for (QPushButton* b : box.findChildren<QPushButton*>() + buttons.findChildren<QPushButton*>())
    EXPECT_TRUE(b->icon().isNull()) << b->text().toStdString();
}

TEST_F(DarkTheme, GotoDialogIsWideEnoughForItsTitle) {
  TfrmGotoImage dialog(nullptr);
  int num = 3;
  QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
  dialog.Execute(num, 12000, nullptr);
  QFont title = dialog.font();
  title.setBold(true);
  EXPECT_GE(dialog.width(), QFontMetrics(title).horizontalAdvance(dialog.windowTitle()) + 80);
}

}  // namespace
