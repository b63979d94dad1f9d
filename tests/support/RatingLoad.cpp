/*
 * Puts many clients on the reference servers at once, with one std::thread per client. Each thread
 * writes only to its own TClient slot, so the threads need no lock until they are joined. After
 * the join the slots are summed, and the sorted latencies give the percentiles. Each user's
 * counters are then fetched once more and compared with what that client saw acknowledged. Client
 * 0's server supplies everybody's totals, and the other servers are checked against them.
 */
#include "support/RatingLoad.h"

#include "Common/U_HttpRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int kPictures = 10;

// Percent-encodes so that '@', '|' and '/' in users, image ids and groups survive inside the query
// string.
QByteArray Enc(const QString& text) { return QUrl::toPercentEncoding(text); }

QByteArray VoteTarget(const QString& user, const QString& group, const QString& imgid, int rate) {
  return "/rate2.php?userid=" + Enc(user) + "&imgid=" + Enc(imgid) +
         "&computerid=LOAD&groupid=" + Enc(group) + "&webstorage=&rate=" + QByteArray::number(rate) +
         "&from=VelkoraTessix&v=1.0.0.0";
}

QByteArray FetchTarget(const QString& user, const QString& group) {
  return "/v2/velkora_retriever.php?who=" + Enc(user) + "&what=" + Enc(group) + "&v=1.0.0.0";
}

QString User(int client) { return QStringLiteral("user%1@example.org").arg(client); }

// One per thread, written only by that thread until the join and read only afterwards.
struct TClient {
  qint64 Votes = 0;
  qint64 RateSum = 0;
  qint64 Fetches = 0;
  qint64 Failures = 0;
  QString FirstFailure;
  // One entry for every request, failed ones included.
  std::vector<double> LatenciesMs;
};

// Sums of a counters reply: {votes.me, rates.me, votes.all, rates.all}; false when the
// reply is not the counters' JSON.
bool Totals(const QByteArray& body, qint64 (&totals)[4]) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return false;
  // The totals are zeroed only once the reply is known to be an object, so on false the caller's
  // array is left as it was. A missing "pictures" array or missing fields count as zero.
  std::fill(std::begin(totals), std::end(totals), 0);
  for (const QJsonValue& element : document.object().value("pictures").toArray()) {
    const QJsonObject o = element.toObject();
    const QJsonObject votes = o.value("votes").toObject();
    const QJsonObject rates = o.value("rates").toObject();
    totals[0] += votes.value("me").toInteger();
    totals[1] += rates.value("me").toInteger();
    totals[2] += votes.value("all").toInteger();
    totals[3] += rates.value("all").toInteger();
  }
  return true;
}

}  // namespace

QString TRatingLoadReport::Summary() const {
  // Failed requests count as requests too, in the total and in the rate.
  const qint64 requests = Votes + Fetches + Failures;
  return QStringLiteral("%1 clients, %2 s: %3 requests (%4 votes, %5 fetches, %6 failed), %7 "
                        "requests/s; latency median %8 ms, 99% %9 ms, max %10 ms; counted %11 "
                        "votes of %12 acknowledged, sum %13 of %14%15")
      .arg(Clients)
      .arg(Seconds, 0, 'f', 1)
      .arg(requests)
      .arg(Votes)
      .arg(Fetches)
      .arg(Failures)
      .arg(Seconds > 0 ? double(requests) / Seconds : 0.0, 0, 'f', 0)
      .arg(MedianMs, 0, 'f', 1)
      .arg(P99Ms, 0, 'f', 1)
      .arg(MaxMs, 0, 'f', 1)
      .arg(CountedVotes)
      .arg(Votes)
      .arg(CountedSum)
      .arg(RateSum)
      .arg(Mismatches.isEmpty() ? QString() : "; users whose counters differ: " + Mismatches.join(", "));
}

TRatingLoadReport RunRatingLoad(const TRatingLoadOptions& options) {
  TRatingLoadReport report;
  report.Clients = options.Clients;
  const int servers = static_cast<int>(options.BaseUrls.size());
  // With no servers or no clients, only Clients is set, and Passed is false because Votes is 0.
  if (servers == 0 || options.Clients < 1) return report;
  std::vector<TClient> results(static_cast<size_t>(options.Clients));
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(options.Seconds);

  std::vector<std::thread> clients;
  for (int c = 0; c < options.Clients; ++c) {
    // Everything captured by reference outlives the threads because of the join below. c is
    // captured by value because it changes with each loop.
    clients.emplace_back([&, c] {
      TClient& r = results[static_cast<size_t>(c)];
      const QString user = User(c);
      // The deadline is checked only before each request, so a request in flight can end after it,
      // and the measured seconds can exceed options.Seconds.
      for (int n = 0; n < options.MaxRequestsPerClient && std::chrono::steady_clock::now() < deadline; ++n) {
        // Every fifth request fetches counters (n = 4, 9, 14, ...), and the rest vote.
        const bool fetch = n % 5 == 4;
        constexpr int kRates[] = {-1, 1, 2};
        // The rate cycles through the list, offset by client. Client 0 sends -1, 1, 2, and client
        // 1 starts at 1. A rate is computed for fetches too but is not used.
        const int rate = kRates[(n + c) % 3];
        // All clients rate the same ten pictures, so their votes land on shared images.
        const QString imgid = QStringLiteral("LOAD|/shared/%1.jpg").arg((n + c) % kPictures);
        // Offsetting by n + c makes each client change server on every request and spreads
        // neighbouring clients across servers.
        const QByteArray url = options.BaseUrls[(n + c) % servers].toUtf8() +
                               (fetch ? FetchTarget(user, options.Group)
                                      : VoteTarget(user, options.Group, imgid, rate));
        const auto sent = std::chrono::steady_clock::now();
        QByteArray body;
        int status = 0;
        const bool answered = HttpRequest(url, body, status);
        r.LatenciesMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
        qint64 ignored[4];
        // A vote succeeds only on a body of exactly "success". A fetch succeeds only when its body
        // parses as the counters' JSON.
        const bool ok = answered && status == 200 && (fetch ? Totals(body, ignored) : body == "success");
        if (!ok) {
          // Only the first failure is kept: its status and up to 200 bytes of its body.
          if (r.Failures++ == 0)
            r.FirstFailure = QStringLiteral("status %1 %2").arg(status).arg(QString::fromUtf8(body.left(200)));
          // A failed vote adds nothing to RateSum, so only acknowledged votes are expected in the
          // store.
          continue;
        }
        if (fetch) {
          ++r.Fetches;
        } else {
          ++r.Votes;
          r.RateSum += rate;
        }
      }
    });
  }
  for (std::thread& t : clients) t.join();
  report.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::vector<double> latencies;
  for (const TClient& r : results) {
    report.Votes += r.Votes;
    report.RateSum += r.RateSum;
    report.Fetches += r.Fetches;
    report.Failures += r.Failures;
    // The first failure of the lowest-numbered client that had one.
    if (report.FirstFailure.isEmpty()) report.FirstFailure = r.FirstFailure;
    latencies.insert(latencies.end(), r.LatenciesMs.begin(), r.LatenciesMs.end());
  }
  std::sort(latencies.begin(), latencies.end());
  const auto percentile = [&](double p) {
    // Picks by truncated index. With 200 latencies, p = 0.5 gives index 99, p = 0.99 gives 197
    // (0.99 × 199 = 197.01), and p = 1.0 gives the last one, the maximum.
    return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(p * double(latencies.size() - 1))];
  };
  report.MedianMs = percentile(0.5);
  report.P99Ms = percentile(0.99);
  report.MaxMs = percentile(1.0);

  // Every user's own counters, each asked of the servers in turn; everybody's from each.
  for (int c = 0; c < options.Clients; ++c) {
    QByteArray body;
    int status = 0;
    qint64 totals[4] = {};
    // Client c asks server c % servers, so with two servers users alternate between them.
    const QByteArray url = options.BaseUrls[c % servers].toUtf8() + FetchTarget(User(c), options.Group);
    const TClient& r = results[static_cast<size_t>(c)];
    if (!HttpRequest(url, body, status) || status != 200 || !Totals(body, totals)) {
      report.Mismatches << User(c) + " (no counters)";
      continue;
    }
    // A user's "me" counters must equal that client's acknowledged votes and their rate sum. A
    // lost or doubled vote shows up here.
    if (totals[0] != r.Votes || totals[1] != r.RateSum)
      report.Mismatches << QStringLiteral("%1 (%2 votes, sum %3; sent %4, sum %5)")
                               .arg(User(c))
                               .arg(totals[0])
                               .arg(totals[1])
                               .arg(r.Votes)
                               .arg(r.RateSum);
    // Client 0's "all" totals become the counted totals. Clients 1 to servers - 1 each ask a
    // different server, so every server's totals are compared once.
    if (c == 0) {
      report.CountedVotes = totals[2];
      report.CountedSum = totals[3];
    } else if (c < servers && (totals[2] != report.CountedVotes || totals[3] != report.CountedSum)) {
      report.Mismatches << QStringLiteral("servers disagree on everybody's counters");
    }
  }
  return report;
}
