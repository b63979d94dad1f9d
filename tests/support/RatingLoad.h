#pragma once
// Many viewers voting and fetching at once against one or more reference servers that
// share a store: each client alternates between the servers, and afterwards every
// acknowledged vote must be counted exactly once, in everybody's counters and in its
// voter's. Used by the test suite and by the load-test tool.

#include <QString>
#include <QStringList>

struct TRatingLoadOptions {
  QStringList BaseUrls;  // "http://127.0.0.1:PORT" of each server
  int Clients = 50;
  int Seconds = 20;
  int MaxRequestsPerClient = 20000;
  QString Group = QStringLiteral("LOAD//shared/");
};

struct TRatingLoadReport {
  int Clients = 0;
  double Seconds = 0;
  qint64 Votes = 0;  // acknowledged
  qint64 RateSum = 0;  // of the acknowledged votes
  qint64 Fetches = 0;
  qint64 Failures = 0;
  QString FirstFailure;
  double MedianMs = 0, P99Ms = 0, MaxMs = 0;
  qint64 CountedVotes = 0;  // what the store counts afterwards
  qint64 CountedSum = 0;
  QStringList Mismatches;  // users whose own counters differ from what they sent

  bool Passed() const {
    return Failures == 0 && Votes > 0 && CountedVotes == Votes && CountedSum == RateSum &&
           Mismatches.isEmpty();
  }
  QString Summary() const;
};

TRatingLoadReport RunRatingLoad(const TRatingLoadOptions& options);
