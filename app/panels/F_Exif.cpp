#include "app/panels/F_Exif.h"

#include "Common/U_AppSettings.h"
#include "Common/U_Desktop.h"
#include "Common/U_ScreenPlace.h"
#include "app/U_Icons.h"
#include "app/U_WindowPlace.h"

#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace {

// The frame as stored: 5 a resizable tool window, 0 none.
constexpr int kFramed = 5;
constexpr int kFrameless = 0;
// The panel grows with its longest line up to this width (at 96 dots per inch), then wraps.
constexpr int kWidestText = 560;

}  // namespace

TfrmExif::TfrmExif(QWidget* mainWindow, const TAppSettings& settings)
    : TFloatingPanel(mainWindow, QStringLiteral("EXIF")),
      fMainWindow(mainWindow),
      fScroll(new QScrollArea(this)),
      fContent(new QWidget),
      fText(new QLabel(fContent)),
      fGps(new QToolButton(fContent)),
      fLocationMenu(new QMenu(this)),
      fPanelMenu(new QMenu(this)) {
  fScroll->setFrameShape(QFrame::NoFrame);
  fScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  fScroll->setWidget(fContent);
  fScroll->viewport()->setAutoFillBackground(false);
  fContent->setAutoFillBackground(false);

  QFont font = fText->font();
  font.setPixelSize(11);
  fText->setFont(font);
  fText->setStyleSheet(QStringLiteral("color: silver; background: transparent;"));
  fText->setTextFormat(Qt::RichText);
  fText->setWordWrap(true);
  fText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  const int pin = logicalDpiX() > 140 ? 24 : 16;
  fGps->setIcon(QIcon(VelkIcon(viLocation, pin, devicePixelRatioF())));
  fGps->setIconSize(QSize(pin, pin));
  fGps->setFixedSize(pin, pin);
  fGps->setAutoRaise(true);
  fGps->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  fGps->setCursor(Qt::PointingHandCursor);
  fGps->setToolTip(QStringLiteral("Open GPS Location"));
  fGps->setFocusPolicy(Qt::NoFocus);
  fGps->hide();
  const std::pair<const char*, E_MapService> services[] = {
      {"Google Maps", msGoogleMaps}, {"Bing Maps", msBingMaps}, {"OpenStreetMap", msOpenStreetMap},
      {"DuckDuckGo", msDuckDuckGo}};
  for (const auto& [caption, service] : services)
    fLocationMenu->addAction(QString::fromLatin1(caption), this, [this, s = service] { emit ShowOnMap(s); });
  const auto openLocationMenu = [this] { fLocationMenu->popup(fGps->mapToGlobal(QPoint(0, fGps->height()))); };
  connect(fGps, &QToolButton::clicked, this, openLocationMenu);
  fGps->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fGps, &QWidget::customContextMenuRequested, this, openLocationMenu);

  fPanelMenu->addAction(QStringLiteral("All Metadata..."), this, [this] { emit AllMetadata(); });
  fPanelMenu->addSeparator();
  fCloseAction = fPanelMenu->addAction(QStringLiteral("Close"), this, [this] { hide(); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    fCloseAction->setVisible(!Framed());  // a frame has its own close button
    fPanelMenu->popup(mapToGlobal(at));
  });
  for (QWidget* w : {static_cast<QWidget*>(fText), fContent, fScroll->viewport()}) DragBy(w);
  connect(this, &TFloatingPanel::FrameChanged, this, [this] { SetMinimumClientSize(); });

  resize(ScaleToDpi(344), ScaleToDpi(75));
  SetMinimumClientSize();
  const bool framed = settings.ExifInfoBStyle != kFrameless;
  if (framed != Framed()) SetFramed(framed);
  if (settings.ExifInfoTop >= 0 && settings.ExifInfoLeft >= 0) {
    move(settings.ExifInfoLeft, settings.ExifInfoTop);
    fPlaced = true;
  }
  if (settings.ExifInfoWidth >= 0 && settings.ExifInfoHeight >= 0)
    resize(std::max(settings.ExifInfoWidth, minimumWidth()), std::max(settings.ExifInfoHeight, minimumHeight()));
  fBaseWidth = width();
}

void TfrmExif::SetMinimumClientSize() { setMinimumSize(ScaleToDpi(200), ScaleToDpi(65)); }

void TfrmExif::Execute() {
  ShowWithoutActivating();
  if (!fPlaced && fMainWindow) {
    // Top right of the picture, clear of the top toolbar's icons.
    const QRect main = fMainWindow->geometry();
    move(main.right() - frameGeometry().width() - ScaleToDpi(12), main.top() + ScaleToDpi(33 + 12));
  }
  fPlaced = true;
  KeepWindowOnScreen(this);
}

void TfrmExif::SavePlace(TAppSettings& settings) const {
  settings.ExifInfoBStyle = Framed() ? kFramed : kFrameless;
  // A panel never shown has no place of its own: the stored one stays.
  if (!fPlaced) return;
  settings.ExifInfoTop = pos().y();
  settings.ExifInfoLeft = pos().x();
}

void TfrmExif::FitToText() {
  // The text's natural width, as the label lays it out, plus its margins and the pin.
  QTextDocument document;
  document.setDefaultFont(fText->font());
  document.setDocumentMargin(0);
  document.setHtml(fText->text());
  const int pin = fGps->isVisibleTo(this) ? fGps->width() + ScaleToDpi(8) : 0;
  const int natural = int(std::ceil(document.idealWidth())) + 4 + ScaleToDpi(6) + pin;
  const int wanted = std::clamp(natural, fBaseWidth, std::max(fBaseWidth, ScaleToDpi(kWidestText)));
  const int textWidth = std::max(1, wanted - 4 - ScaleToDpi(6) - pin);
  const int textHeight = std::max(fText->heightForWidth(textWidth), fText->fontMetrics().height());
  const int contentHeight = std::max(4 + textHeight, pin ? 4 + fGps->height() : 0) + 4;
  // Never taller than most of the screen: a long prompt scrolls.
  const int highest = ScreenAreaOf(frameGeometry()).height() * 3 / 4;
  resize(wanted, std::clamp(contentHeight, minimumHeight(), std::max(minimumHeight(), highest)));
  if (isVisible()) KeepWindowOnScreen(this);
}

void TfrmExif::SetText(const QString& html) {
  // The summary's heading gives its size in points; a rich-text label reads a font's size
  // attribute as one of the seven HTML steps, where 12 would be the largest.
  static const QRegularExpression pointSize(QStringLiteral("<font size=\"(\\d+)\">"));
  QString text = html;
  text.replace(pointSize, QStringLiteral("<font style=\"font-size:\\1pt\">"));
  fText->setText(text);
  FitToText();
  UpdateGPSImgPosition();
}

void TfrmExif::SetLocationVisible(bool visible) {
  fGps->setVisible(visible);
  FitToText();
  UpdateGPSImgPosition();
}

void TfrmExif::UpdateGPSImgPosition() {
  fScroll->setGeometry(rect());
  // Worked out from the panel's own size: the scroll area lays its viewport out only later.
  // The scroll bar shows when the text does not fit, which the text's width decides.
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const bool pin = fGps->isVisibleTo(this);
  int iconLeft = 0, textWidth = 0, contentHeight = 0;
  const auto layOut = [&](bool scrollBar) {
    const int bar = scrollBar ? extent : 0;
    iconLeft = width() - fGps->width() - ScaleToDpi(6) - bar;
    textWidth = std::max(1, pin ? iconLeft - ScaleToDpi(8) : width() - bar - ScaleToDpi(6));
    const int textHeight = std::max(fText->heightForWidth(textWidth), fText->fontMetrics().height());
    contentHeight = std::max(4 + textHeight, pin ? 4 + fGps->height() : 0) + 4;
  };
  layOut(false);
  const bool scrollBar = contentHeight > height();
  if (scrollBar) layOut(true);
  fGps->move(iconLeft, 4);
  fText->setGeometry(4, 4, textWidth, contentHeight - 8);
  fContent->resize(width() - (scrollBar ? extent : 0), contentHeight);
}

void TfrmExif::resizeEvent(QResizeEvent* event) {
  TFloatingPanel::resizeEvent(event);
  UpdateGPSImgPosition();
}
