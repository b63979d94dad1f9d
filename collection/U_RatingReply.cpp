#include "collection/U_RatingReply.h"

#include "collection/U_VelkFileList.h"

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

}  // namespace

QString RatingPictureId(const QString& pictureName) {
  QString name = pictureName;
  name.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
  const qsizetype bar = name.indexOf(QLatin1Char('|'));
  const qsizetype slash =
      bar < 0 ? name.lastIndexOf(QLatin1Char('/')) : name.lastIndexOf(QLatin1Char('/'), bar);
  return slash < 0 ? name : name.mid(slash + 1);
}

int ApplyRatingStats(TVelkFileList& files, const QByteArray& body) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return 0;
  const QJsonValue pictures = document.object().value(QLatin1String("pictures"));
  if (!pictures.isArray()) return 0;

  int updated = 0;
  for (const QJsonValue& element : pictures.toArray()) {
    if (!element.isObject()) break;
    const QJsonObject picture = element.toObject();
    const QJsonValue name = picture.value(QLatin1String("pictureName"));
    if (!name.isString()) break;
    TVelkFileItem* item = files.FindByImgId(RatingPictureId(name.toString()));
    if (item == nullptr) continue;
    const auto votesMe = Counter(picture, "votes", "me");
    const auto ratingMe = Counter(picture, "rates", "me");
    const auto votesAll = Counter(picture, "votes", "all");
    const auto ratingAll = Counter(picture, "rates", "all");
    if (!votesMe || !ratingMe || !votesAll || !ratingAll) break;
    item->SetCounters(*votesMe, *ratingMe, *votesAll, *ratingAll);
    ++updated;
  }
  return updated;
}
