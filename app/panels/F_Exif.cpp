#include "app/panels/F_Exif.h"

#include "Common/U_Desktop.h"
#include "app/U_Icons.h"
#include "platform/U_SettingsStore.h"

#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

namespace {

// The frame as stored: 5 a resizable tool window, 0 none.
constexpr int kFramed = 5;
constexpr int kFrameless = 0;

QString Key() { return QString::fromLatin1(VelkoraKey); }

}  // namespace

TfrmExif::TfrmExif(QWidget* mainWindow, const TSettingsStore& store)
    : TFloatingPanel(mainWindow, QStringLiteral("EXIF")),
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
  const QString key = Key();
  const bool framed = store.ReadInteger(key, QStringLiteral("ExifInfoBStyle"), kFramed) != kFrameless;
  if (framed != Framed()) SetFramed(framed);
  const int top = store.ReadInteger(key, QStringLiteral("ExifInfoTop"), -1);
  const int left = store.ReadInteger(key, QStringLiteral("ExifInfoLeft"), -1);
  if (top >= 0 && left >= 0) move(left, top);
  const int width = store.ReadInteger(key, QStringLiteral("ExifInfoWidth"), -1);
  const int height = store.ReadInteger(key, QStringLiteral("ExifInfoHeight"), -1);
  if (width >= 0 && height >= 0) resize(std::max(width, minimumWidth()), std::max(height, minimumHeight()));
}

void TfrmExif::SetMinimumClientSize() { setMinimumSize(ScaleToDpi(200), ScaleToDpi(65)); }

void TfrmExif::SavePlace(TSettingsStore& store) const {
  const QString key = Key();
  store.WriteValues(key, {{QStringLiteral("ExifInfoBStyle"), MakeSettingsValue(int32_t{Framed() ? kFramed : kFrameless})},
                          {QStringLiteral("ExifInfoTop"), MakeSettingsValue(int32_t(pos().y()))},
                          {QStringLiteral("ExifInfoLeft"), MakeSettingsValue(int32_t(pos().x()))}});
  // The size is not kept from one run to the next.
  for (const QString& name : {QStringLiteral("ExifInfoWidth"), QStringLiteral("ExifInfoHeight")})
    if (store.ValueExists(key, name)) store.DeleteValue(key, name);
}

void TfrmExif::SetText(const QString& html) {
  // The summary's heading gives its size in points; a rich-text label reads a font's size
  // attribute as one of the seven HTML steps, where 12 would be the largest.
  static const QRegularExpression pointSize(QStringLiteral("<font size=\"(\\d+)\">"));
  QString text = html;
  text.replace(pointSize, QStringLiteral("<font style=\"font-size:\\1pt\">"));
  fText->setText(text);
  UpdateGPSImgPosition();
}

void TfrmExif::SetLocationVisible(bool visible) {
  fGps->setVisible(visible);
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
