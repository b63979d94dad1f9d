#include "app/panels/F_Exif.h"

#include "Common/U_Desktop.h"
#include "app/U_Icons.h"
#include "platform/U_SettingsStore.h"

#include <QLabel>
#include <QMenu>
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
  fText->setText(html);
  UpdateGPSImgPosition();
}

void TfrmExif::SetLocationVisible(bool visible) {
  fGps->setVisible(visible);
  UpdateGPSImgPosition();
}

void TfrmExif::UpdateGPSImgPosition() {
  fScroll->setGeometry(rect());
  const int clientWidth = fScroll->viewport()->width();
  int iconLeft = width() - fGps->width() - ScaleToDpi(6);
  if (fScroll->verticalScrollBar()->isVisible()) iconLeft -= style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int textWidth = std::max(1, fGps->isVisible() ? iconLeft - ScaleToDpi(8) : clientWidth - ScaleToDpi(6));
  fGps->move(iconLeft, 4);
  const int textHeight = fText->heightForWidth(textWidth);
  fText->setGeometry(4, 4, textWidth, std::max(textHeight, fText->fontMetrics().height()));
  fContent->resize(clientWidth, std::max(fText->geometry().bottom(), fGps->geometry().bottom()) + 4);
}

void TfrmExif::resizeEvent(QResizeEvent* event) {
  TFloatingPanel::resizeEvent(event);
  UpdateGPSImgPosition();
}
