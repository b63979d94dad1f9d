/*
 * Fetches an update information page over HTTP and shows it in a text browser whose pictures are
 * fetched the same way, each request limited to ten seconds. Links and the download address go to
 * the system browser, and only when they are web addresses. Load stores the download address and
 * user agent, fetches the page, then sets PageUrl before filling the view, because loadResource
 * reads PageUrl and UserAgent to fetch pictures. Execute calls Load, centres the window over its
 * owner and runs it modally.
 */
#include "app/dialogs/F_Update.h"

#include "Common/U_HttpRequest.h"
#include "online/C_NetUpdater.h"

#include <QDesktopServices>
#include <QFont>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <chrono>

namespace {

// Shared by the page fetch and every picture fetch.
constexpr std::chrono::milliseconds kTimeout{10000};

THttpReply Fetch(const QUrl& url, const QByteArray& userAgent) {
  THttpCall call;
  call.Url = url.toEncoded();
  call.UserAgent = userAgent;
  call.Timeout = kTimeout;
  return HttpCall(call);
}

}  // namespace

TUpdateInfoView::TUpdateInfoView(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  // Links can be clicked, text cannot be selected.
  setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  document()->setDefaultFont(QFont(QStringLiteral("Times New Roman")));
}

QVariant TUpdateInfoView::loadResource(int type, const QUrl& name) {
  // Only pictures are fetched; any other resource the page asks for comes back empty and is left
  // out.
  if (type != QTextDocument::ImageResource) return {};
  const QUrl url = PageUrl.resolved(name);
  // A relative name is resolved against the page, so img/p.png on a page in folder a/ becomes
  // a/img/p.png.
  if (!IsWebAddress(url.toString())) return {};
  // Counted before the fetch, so pictures that fail to arrive are counted too.
  ++ImagesRequested;
  const THttpReply reply = Fetch(url, UserAgent);
  // A picture that does not come is left out.
  if (!reply.Answered || reply.StatusCode != 200) return {};
  const QImage image = QImage::fromData(reply.Body);
  // A body that does not decode as a picture is left out as well.
  return image.isNull() ? QVariant() : QVariant(image);
}

TfrmUpdate::TfrmUpdate(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmUpdate"));
  setWindowTitle(QStringLiteral("Update"));
  setModal(true);

  fInfo = new QLabel(QStringLiteral("An updated version is available:"), this);
  fInfo->setObjectName(QStringLiteral("lbInfo"));
  QFont bold = fInfo->font();
  bold.setBold(true);
  fInfo->setFont(bold);
  fView = new TUpdateInfoView(this);
  fView->setObjectName(QStringLiteral("HTMLViewer"));
  fDownload = new QPushButton(QStringLiteral("Download"), this);
  fDownload->setObjectName(QStringLiteral("btDownload"));
  fDownload->setDefault(true);
  fClose = new QPushButton(QStringLiteral("Close"), this);
  fClose->setObjectName(QStringLiteral("btClose"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(fDownload);
  buttons->addStretch();
  buttons->addWidget(fClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fInfo);
  layout->addWidget(fView, 1);
  layout->addLayout(buttons);

  setMinimumSize(457, 329);
  resize(457, 329);

  connect(fView, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    OpenInBrowser(fView->PageUrl.resolved(url));
  });
  // The window stays open after a download was asked for.
  connect(fDownload, &QPushButton::clicked, this, [this] { OpenInBrowser(QUrl(FDownloadUrl)); });
  connect(fClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmUpdate::OpenInBrowser(const QUrl& url) {
  if (IsWebAddress(url.toString())) QDesktopServices::openUrl(url);
}

bool TfrmUpdate::Load(const QString& infoUrl, const QString& downloadUrl, const QString& userAgent) {
  // Stored before any check, so DownloadUrl returns the given address even when Load fails.
  FDownloadUrl = downloadUrl;
  fView->UserAgent = userAgent.toUtf8();
  const QUrl page(infoUrl);
  if (!IsWebAddress(infoUrl)) return false;
  const THttpReply reply = Fetch(page, fView->UserAgent);
  if (!reply.Answered || reply.StatusCode != 200 || reply.Body.isEmpty()) return false;
  // Set before setHtml, which may ask loadResource for the page's pictures.
  fView->PageUrl = page;
  fView->ImagesRequested = 0;
  fView->setHtml(QString::fromUtf8(reply.Body));
  // The page's own download link replaces the given address only when one is found.
  if (const QString link = FindDownloadLink(reply.Body, infoUrl); !link.isEmpty()) FDownloadUrl = link;
  return true;
}

bool TfrmUpdate::Execute(const QString& infoUrl, const QString& downloadUrl, const QString& userAgent) {
  if (!Load(infoUrl, downloadUrl, userAgent)) return false;
  if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
  // The dialog's result is not used: true means only that the window was shown.
  exec();
  return true;
}
