#include "app/U_DarkTheme.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

// Fusion draws every control from the palette, so one dark palette reaches scroll bars,
// combo boxes, check boxes, tabs and the raised panel of a hovered tool button (which the
// light default painted as a white square under the white toolbar icons).
class TDarkStyle : public QProxyStyle {
public:
  TDarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // The plain Linux desktop theme asks for pictures on dialog buttons; its "OK" picture
    // is an olive arrow that means nothing beside the word.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

  QPalette standardPalette() const override { return DarkPalette(); }
};

}  // namespace

QPalette DarkPalette() {
  const QColor window(45, 45, 48), base(30, 30, 32), alternate(40, 40, 43);
  const QColor text(230, 230, 230), disabledText(125, 125, 125);
  const QColor button(58, 58, 62), highlight(46, 110, 190);
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, alternate);
  p.setColor(QPalette::ToolTipBase, QColor(38, 38, 40));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(255, 90, 90));
  p.setColor(QPalette::Light, QColor(80, 80, 85));
  p.setColor(QPalette::Midlight, QColor(68, 68, 72));
  p.setColor(QPalette::Mid, QColor(40, 40, 42));
  p.setColor(QPalette::Dark, QColor(25, 25, 27));
  p.setColor(QPalette::Shadow, QColor(0, 0, 0));
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  // Link blue light enough to read on the dark window and on the black view.
  p.setColor(QPalette::Link, QColor(110, 170, 255));
  p.setColor(QPalette::LinkVisited, QColor(170, 140, 255));
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabledText);
  p.setColor(QPalette::Disabled, QPalette::Button, QColor(48, 48, 51));
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 75));
  p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
  p.setColor(QPalette::Inactive, QPalette::Highlight, highlight.darker(130));
  return p;
}

QString DarkStyleSheet() {
  // Sizes in points or em, never pixels: they follow the screen's scale.
  return QStringLiteral(
      "QToolTip { color: #e6e6e6; background-color: #262628; border: 1px solid #5a5a60;"
      " padding: 2px; }"
      "QLabel#taskTitle { color: #a6c8ff; }");
}

void ApplyDarkTheme(QApplication& app) {
  QApplication::setStyle(new TDarkStyle);  // the application owns it
  QApplication::setPalette(DarkPalette());
  app.setStyleSheet(DarkStyleSheet());
}
