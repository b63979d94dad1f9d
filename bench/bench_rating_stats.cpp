// Taking the rating service's counters for a folder of 10,000 pictures: reading the reply
// (on the fetch's thread) and applying it to the items (on the user-interface thread, the
// part the window waits for), each against the bare JSON parse of the same reply measured
// in the same run.

#include "collection/U_RatingReply.h"
#include "collection/U_VelkFileList.h"

#include "BenchTiming.h"
#include "session/U_RatingClient.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int N = 10000;

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TVelkFileList files;
  TRatingClient ratingClient{files, files.Settings(), nullptr};
  ratingClient.SetComputerId(QStringLiteral("STUDIO"));
  const QString folder = QStringLiteral("/home/ann/Pictures/2023 Summer in Provence");
  for (int i = 0; i < N; ++i)
    files.Add()->SetFilename(QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
  const QString group = ratingClient.GenerateGroupId(folder);

  // The service's order is not the list's; a few pictures it knows are gone from the folder.
  std::vector<int> order(N + N / 20);
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
  QByteArray body = "{\"pictures\":[";
  for (size_t k = 0; k < order.size(); ++k) {
    if (k > 0) body += ',';
    const int i = order[k];
    const QString id = QStringLiteral("STUDIO|%1/IMG_%2.jpg").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
    body += "{\"pictureName\":\"" + (group + "/" + id).toUtf8() + "\",\"votes\":{\"me\":" +
            QByteArray::number(i % 3) + ",\"all\":" + QByteArray::number(i % 7 + 1) +
            "},\"rates\":{\"me\":" + QByteArray::number(i % 5) + ",\"all\":" +
            QByteArray::number(i % 11) + "}}";
  }
  body += "]}";

  volatile qsizetype sink = 0;
  const double bareParse = MedianMs([&] { sink = sink + QJsonDocument::fromJson(body).object().size(); });
  std::vector<TRatingCounters> counters;
  const double read = MedianMs([&] { counters = ParseRatingStats(body); });
  int updated = 0;
  const double apply = MedianMs([&] { updated = ApplyRatingCounters(files, QStringLiteral("STUDIO"), counters); });

  std::printf("counter reply of %zu pictures, %d of them in the list of %d (%lld bytes)\n",
              order.size(), updated, N, static_cast<long long>(body.size()));
  std::printf("read the reply (fetch thread): %.2f ms; bare JSON parse %.2f ms; ratio %.2f\n", read,
              bareParse, read / bareParse);
  std::printf("apply to the items (user-interface thread): %.2f ms; bare JSON parse %.2f ms; ratio %.2f\n",
              apply, bareParse, apply / bareParse);
  return updated == N ? 0 : 1;
}
