#include "collection/U_RatingReply.h"

#include "collection/U_VelkFileList.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// A counter as a 32-bit integer. A decimal text is taken too, as a PHP service may send
// its database numbers as strings; anything else is an error.
std::optional<int32_t> Counter(const QJsonObject& element, const char* group, const char* who) {
  const QJsonValue groupValue = element.value(QLatin1String(group));
  if (!groupValue.isObject()) return std::nullopt;
  const QJsonValue value = groupValue.toObject().value(QLatin1String(who));
  if (value.isDouble()) {
    const double d = value.toDouble();
    if (std::trunc(d) != d || d < std::numeric_limits<int32_t>::min() ||
        d > std::numeric_limits<int32_t>::max())
      return std::nullopt;
    return static_cast<int32_t>(d);
  }
  if (value.isString()) {
    bool ok = false;
    const int32_t n = value.toString().toInt(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

// ASCII letters in lower case, every other character as it is: ids match as the
// service's names are compared, without regard to the case of ASCII letters only.
QString AsciiLower(QString text) {
  for (QChar& c : text)
    if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(static_cast<char16_t>(c.unicode() + 32));
  return text;
}

}  // namespace

QString RatingPictureId(const QString& pictureName, const QString& group) {
  QString name = pictureName;
  name.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
  if (!group.isEmpty()) {
    QString prefix = group;
    prefix.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    prefix += QLatin1Char('/');
    // The service compares groups as it compares names, without regard to ASCII case.
    if (name.size() > prefix.size() && AsciiLower(name.left(prefix.size())) == AsciiLower(prefix))
      return name.mid(prefix.size());
  }
  const qsizetype bar = name.indexOf(QLatin1Char('|'));
  const qsizetype slash =
      bar < 0 ? name.lastIndexOf(QLatin1Char('/')) : name.lastIndexOf(QLatin1Char('/'), bar);
  return slash < 0 ? name : name.mid(slash + 1);
}

std::vector<TRatingCounters> ParseRatingStats(const QByteArray& body, const QString& group) {
  std::vector<TRatingCounters> result;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return result;
  const QJsonValue pictures = document.object().value(QLatin1String("pictures"));
  if (!pictures.isArray()) return result;

  const QJsonArray array = pictures.toArray();
  result.reserve(static_cast<size_t>(array.size()));
  for (const QJsonValue& element : array) {
    if (!element.isObject()) break;
    const QJsonObject picture = element.toObject();
    const QJsonValue name = picture.value(QLatin1String("pictureName"));
    if (!name.isString()) break;
    TRatingCounters entry;
    entry.PictureId = RatingPictureId(name.toString(), group);
    const auto votesMe = Counter(picture, "votes", "me");
    const auto ratingMe = Counter(picture, "rates", "me");
    const auto votesAll = Counter(picture, "votes", "all");
    const auto ratingAll = Counter(picture, "rates", "all");
    entry.Valid = votesMe && ratingMe && votesAll && ratingAll;
    if (entry.Valid) {
      entry.VotesMe = *votesMe;
      entry.RatingMe = *ratingMe;
      entry.VotesAll = *votesAll;
      entry.RatingAll = *ratingAll;
    }
    result.push_back(std::move(entry));
  }
  return result;
}

QString RatingPictureIdOf(const QString& computerId, const TVelkFileItem& item) {
  return computerId + QLatin1Char('|') + item.Filename();
}

int ApplyRatingCounters(TVelkFileList& files, const QString& computerId, const std::vector<TRatingCounters>& counters) {
  if (counters.empty()) return 0;
  // One pass over the items, then one hash look-up per element. The first item of an id
  // wins, as a walk through the list would find it.
  QHash<QString, TVelkFileItem*> exact;
  QHash<QString, TVelkFileItem*> folded;
  exact.reserve(files.Count());
  folded.reserve(files.Count());
  for (int32_t i = 0; i < files.Count(); ++i) {
    TVelkFileItem* item = files.GetItem(i);
    const QString id = RatingPictureIdOf(computerId, *item);
    if (!exact.contains(id)) exact.insert(id, item);
    const QString key = AsciiLower(id);
    if (!folded.contains(key)) folded.insert(key, item);
  }

  int updated = 0;
  for (const TRatingCounters& entry : counters) {
    TVelkFileItem* item = exact.value(entry.PictureId);
    if (item == nullptr) item = folded.value(AsciiLower(entry.PictureId));
    if (item == nullptr) continue;
    if (!entry.Valid) break;
    item->SetCounters(entry.VotesMe, entry.RatingMe, entry.VotesAll, entry.RatingAll);
    ++updated;
  }
  return updated;
}

int ApplyRatingStats(TVelkFileList& files, const QString& computerId, const QByteArray& body,
                     const QString& group) {
  return ApplyRatingCounters(files, computerId, ParseRatingStats(body, group));
}
