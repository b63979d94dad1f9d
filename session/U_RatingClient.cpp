#include "session/U_RatingClient.h"

#include "Common/U_AppInfo.h"
#include "Common/U_AppSettings.h"
#include "Common/U_FileNames.h"
#include "collection/U_VelkFileList.h"

#include "Common/U_DebugLog.h"
#include "Common/U_HttpRequest.h"
#include "Common/U_UserInterface.h"
#include "collection/U_RatingReply.h"
#include "session/U_UserIdPrompt.h"

#include <QDate>
#include <QUrl>
#include <QUuid>

#include <utility>
#include <vector>

namespace {

// The longest request line that web servers take in their default set-up: Apache's
// 8,190 characters ("GET ", the target, " HTTP/1.1"); nginx and others take 8 KB.
constexpr qsizetype kMaxRequestLine = 8190;
constexpr qsizetype kRequestLineFrame = 4 + 9;

using TQueryItems = std::vector<std::pair<const char*, QString>>;

// Every value is encoded on its own as a query component (RFC 3986): encoding the query
// as a whole would leave "&", "=" and "+" in a file name as they are, and the service
// would read "Tom&Jerry.jpg" or "a+b.jpg" as another picture.
QByteArray EncodeQuery(const TQueryItems& items) {
  QByteArray query;
  for (const auto& [key, value] : items) {
    if (!query.isEmpty()) query += '&';
    query += key;
    query += '=';
    query += QUrl::toPercentEncoding(value);
  }
  return query;
}

struct TServiceUrl {
  QByteArray Url;              // empty when the request is too long to send
  qsizetype LineLength = 0;    // of the request line it makes
};

TServiceUrl ServiceUrl(const QString& base, const char* path, const TQueryItems& items) {
  QString root = base.trimmed();
  while (root.endsWith(QLatin1Char('/'))) root.chop(1);
  const QByteArray query = EncodeQuery(items);
  // The target is the base address's own path, the request's path and the query.
  const QByteArray target = QUrl(root).path(QUrl::FullyEncoded).toUtf8() + path + '?' + query;
  TServiceUrl result;
  result.LineLength = kRequestLineFrame + target.size();
  if (result.LineLength > kMaxRequestLine) {
    DebugLog(QStringLiteral("Rating service request not sent, its query is too long: %1")
                 .arg(QString::fromLatin1(path)));
    return result;
  }
  result.Url = root.toUtf8() + path + '?' + query;
  return result;
}

bool StartsWithErrorMark(const QByteArray& body) {
  return body.left(6).toLower() == "error:";
}

}  // namespace

TRatingClient::TRatingClient(TVelkFileList& files, TAppSettings& settings, IUserInterface* ui)
    : fFiles(files),
      fSettings(settings),
      fUi(ui),
      fComputerId(ComputerName()),
      fVersion(FileVersion()),
      fStatsTasks(this, "RatingStats") {
  connect(&files, &TVelkFileList::AboutToClear, this, [this] { KeepCounters(); });
  connect(&files, &TVelkFileList::Opened, this, [this](const QString& path) { Opened(path); });
}

TRatingClient::~TRatingClient() {
  constexpr int kShutdownMs = 1000;
  ShutDownStats(QDeadlineTimer(kShutdownMs));
}

QString TRatingClient::ImgId(const TVelkFileItem& item) const { return RatingPictureIdOf(fComputerId, item); }

QString TRatingClient::WebStorage(const TVelkFileItem& item) const {
  return fSettings.Service == svDropbox ? item.WebStorage() : QString();
}

TVelkFileItem* TRatingClient::FindByImgId(const QString& imgId) const {
  for (int32_t i = 0; i < fFiles.Count(); ++i)
    if (SameTextAscii(ImgId(*fFiles.GetItem(i)), imgId)) return fFiles.GetItem(i);
  return nullptr;
}

bool TRatingClient::Active() const { return !fOffline && !RatingServiceUrl().trimmed().isEmpty(); }

void TRatingClient::KeepCounters() {
  fKnownCounters.clear();
  fKnownGroup = fGroupId;
  for (int32_t i = 0; i < fFiles.Count(); ++i) {
    const TVelkFileItem& item = *fFiles.GetItem(i);
    if (item.VotesMe() != 0 || item.RatingMe() != 0 || item.VotesAll() != 0 || item.RatingAll() != 0)
      fKnownCounters.insert(ImgId(item), {item.VotesMe(), item.RatingMe(), item.VotesAll(), item.RatingAll()});
  }
}

void TRatingClient::Opened(const QString& path) {
  OpenedFolder(path);
  // Only to bridge the wait for the service's fresh counters: without a fetch, a reload
  // starts from none, as ever.
  if (Active() && fGroupId == fKnownGroup) {
    for (int32_t i = 0; i < fFiles.Count(); ++i) {
      TVelkFileItem& item = *fFiles.GetItem(i);
      const auto known = fKnownCounters.constFind(ImgId(item));
      if (known != fKnownCounters.constEnd()) item.SetCounters((*known)[0], (*known)[1], (*known)[2], (*known)[3]);
    }
  }
  fKnownCounters.clear();
  fKnownGroup.clear();
  LoadStats(path);
}

QString TRatingClient::UserId() const { return fSettings.UserId; }

void TRatingClient::SetUserId(const QString& v) { fSettings.UserId = v; }

QString TRatingClient::RatingServiceUrl() const { return fSettings.RatingServiceUrl; }

void TRatingClient::SetRatingServiceUrl(const QString& v) { fSettings.RatingServiceUrl = v; }

void TRatingClient::OpenedFolder(const QString& path) {
  fGroupId = GenerateGroupId(path);
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  fAlbumName = ExtractFileName(trimmed);
  if (fAlbumName.isEmpty()) fAlbumName = QDate::currentDate().toString(QStringLiteral("'_'yyyyMMdd"));
}

QString TRatingClient::GenerateGroupId(const QString& path) const {
  QString p = path;
  if (p.size() >= 2 && p.at(1) == QLatin1Char(':')) p.remove(1, 1);
  if (!p.endsWith(QLatin1Char('/')) && !p.endsWith(QLatin1Char('\\'))) p += QLatin1Char('/');
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return fComputerId + QLatin1Char('/') + p;
}

bool TRatingClient::UserIdValid(const QString& user) const {
  const QString u = user.isEmpty() ? fSettings.UserId : user;
  return u.size() >= 6 && u.contains(QLatin1Char('@'));
}

bool TRatingClient::ShowConnectionProblem(const QString& details) {
  IUserInterface* window = fUi;
  if (window == nullptr) return false;
  TTaskDialogSpec spec;
  spec.Caption = ApplicationTitle();
  spec.Title = QStringLiteral("Can't connect to server");
  spec.Content = QStringLiteral(
      "There was a problem connecting to the Velkora server.\r\n\r\n"
      "Make sure your internet connection works and try again, or select offline mode.");
  spec.ExpandedText = details;
  spec.ExpandButtonCaption = QStringLiteral("Details");
  spec.Icon = TMsgIcon::Warning;
  spec.Buttons = {{100, QStringLiteral("Try Again")}, {101, QStringLiteral("Offline Mode")}};
  spec.DefaultButton = 100;
  spec.Footer = QStringLiteral("Voting and sharing is not possible in offline mode.");
  spec.FooterIcon = TMsgIcon::Information;
  spec.AllowCancel = true;
  if (window->TaskDialog(spec).ModalResult == 100) return true;
  fOffline = true;
  return false;
}

bool TRatingClient::SendRatingValue(TVelkFileItem* item, int32_t value, bool change) {
  if (fOffline || RatingServiceUrl().trimmed().isEmpty() || item == nullptr) return false;

  const bool valid = UserIdValid();
  if (!valid && !PromptForUser(QStringLiteral("To rate, please enter your email address:"))) return false;

  TQueryItems query = {{"userid", fSettings.UserId},
                       {"imgid", ImgId(*item)},
                       {"computerid", fComputerId},
                       {"groupid", fGroupId},
                       {"webstorage", WebStorage(*item)},
                       {"rate", QString::number(value)},
                       {"from", QStringLiteral("VelkoraTessix")},
                       {"v", fVersion}};
  if (change) query.push_back({"change", QStringLiteral("1")});
  // One id for every attempt of this vote: a vote stored whose answer was lost is not
  // stored again when the user tries again. Services that know no "reqid" ignore it.
  query.push_back({"reqid", QUuid::createUuid().toString(QUuid::WithoutBraces)});
  const TServiceUrl url = ServiceUrl(RatingServiceUrl(), "/rate2.php", query);
  if (url.Url.isEmpty()) {
    // Sending it again would not make it shorter: the user is told, and nothing retried.
    const QString text =
        QStringLiteral("The rating of \"%1\" could not be sent: its request would be %2 "
                       "characters long, more than the %3 the rating service takes.")
            .arg(item->FileTitle())
            .arg(url.LineLength)
            .arg(kMaxRequestLine);
    if (fFiles.Uploading()) {
      if (OnUploadError)
        OnUploadError(QStringLiteral("Error sending rating."), text, false, false);
    } else if (IUserInterface* window = fUi) {
      window->MessageBox(text, ApplicationTitle(), TMsgIcon::Error);
    }
    return valid;
  }

  for (int attempt = 0;; ++attempt) {
    QByteArray body;
    int status = 0;
    // A request that got no answer counts as status 0.
    if (!HttpRequest(url.Url, body, status)) status = 0;
    if (status == 200) break;

    const QString detail = QStringLiteral("Status %1").arg(status);
    DebugLog(QStringLiteral("SendRatingValue failed: %1 %2").arg(detail, QString::fromUtf8(body.left(200))));
    bool retry = false;
    if (fFiles.Uploading()) {
      if (OnUploadError)
        retry = OnUploadError(
            QStringLiteral("There was a problem connecting to the Velkora server.\r\n\r\n"
                           "Check your internet connection and try again, or cancel the "
                           "upload, and try again later."),
            detail, attempt < 10, true);
    } else {
      retry = ShowConnectionProblem(QStringLiteral("Error sending rating: %1").arg(detail));
    }
    if (!retry) break;
  }
  return valid;
}

void TRatingClient::SendRating(TVelkFileItem* item) {
  if (item == nullptr) return;
  if (item->VotesMe() > 0) {
    SendRatingValue(item, 0, true);
  } else {
    SendRatingValue(item, item->LocalRating());
  }
}

bool TRatingClient::PromptForUser(const QString& msg) {
  if (OnPromptForUser) return OnPromptForUser(msg);
  return fUi && TUserIdPrompt(*this, *fUi).PromptForUser(msg);
}

bool TRatingClient::SendAlbumInfo(const QString& type, const QString& extUrl, const QString& description,
                                  QString& reply) {
  reply.clear();
  if (fOffline || RatingServiceUrl().trimmed().isEmpty()) return true;
  const QByteArray url = ServiceUrl(RatingServiceUrl(), "/setalbuminfo.php",
                                    {{"groupname", fGroupId},
                                     {"type", type},
                                     {"exturl", extUrl},
                                     {"description", description}})
                            .Url;
  if (url.isEmpty()) return false;
  QByteArray body;
  int status = 0;
  if (!HttpRequest(url, body, status)) return false;
  reply = QString::fromUtf8(body);
  return reply.trimmed().compare(QLatin1String("success"), Qt::CaseInsensitive) == 0;
}

void TRatingClient::LoadStats(const QString&) {
  if (fOffline || RatingServiceUrl().trimmed().isEmpty()) return;

  const QByteArray url = ServiceUrl(RatingServiceUrl(), "/v2/velkora_retriever.php",
                                    {{"who", fSettings.UserId}, {"what", fGroupId}, {"v", fVersion}})
                             .Url;
  if (url.isEmpty()) return;

  // The request and the reading of the reply run on the task's thread; everything that
  // touches the client, the items or the window runs on the user-interface thread, where
  // the fetch is still the latest one and its folder still the open one.
  const uint64_t fetch = ++fStatsFetch;
  const QString group = fGroupId;
  const QString base = RatingServiceUrl().trimmed();
  fStatsTasks.Start([this, url, fetch, group, base](const TTaskContext& task) {
    const auto current = [this, fetch, group] { return fetch == fStatsFetch && group == fGroupId; };
    for (;;) {
      QByteArray body;
      int status = 0;
      if (HttpRequest(url, body, status)) {
        // The service's refusals are not connection problems: the counters stay as they are.
        if (status != 200 || StartsWithErrorMark(body)) {
          DebugLog(QStringLiteral("LoadStats: status %1").arg(status));
          return;
        }
        const std::vector<TRatingCounters> counters = ParseRatingStats(body, group);
        if (task.StopRequested()) return;
        task.Deliver([&] {
          if (current() && ApplyRatingCounters(fFiles, fComputerId, counters) > 0) fFiles.CountersChanged();
        });
        return;
      }
      if (task.StopRequested()) return;
      bool retry = false;
      const QString message = QStringLiteral("No answer from %1").arg(base);
      task.Deliver([&] {
        retry = current() && !fOffline &&
                ShowConnectionProblem(QStringLiteral("Error retrieving stats: %1").arg(message));
      });
      if (!retry || task.StopRequested()) return;
    }
  });
}
