// Puts the reference rating servers under load and checks that no acknowledged vote is
// lost or counted twice. Used by scripts/load-test-rating-server.sh.
//
//   velkora-rating-load [--clients N] [--seconds S] URL...
// Each URL is a server ("http://127.0.0.1:8470"); all of them must share one store. Prints
// one line of figures and exits 0 when every request succeeded and the counts agree.

#include "support/RatingLoad.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TRatingLoadOptions options;
  const QStringList args = app.arguments().mid(1);
  QTextStream err(stderr);
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    bool number = true;
    if (arg == QLatin1String("--clients") && i + 1 < args.size()) {
      options.Clients = args[++i].toInt(&number);
      number = number && options.Clients >= 1 && options.Clients <= 1000;
    } else if (arg == QLatin1String("--seconds") && i + 1 < args.size()) {
      options.Seconds = args[++i].toInt(&number);
      number = number && options.Seconds >= 1 && options.Seconds <= 3600;
    } else if (arg.startsWith(QLatin1String("http://")) || arg.startsWith(QLatin1String("https://"))) {
      options.BaseUrls << arg;
    } else {
      number = false;
    }
    if (!number) {
      err << "usage: velkora-rating-load [--clients N] [--seconds S] URL...\n";
      return 2;
    }
  }
  if (options.BaseUrls.isEmpty()) {
    err << "velkora-rating-load: no server given\n";
    return 2;
  }
  options.MaxRequestsPerClient = 1000000;
  const TRatingLoadReport report = RunRatingLoad(options);
  QTextStream(stdout) << report.Summary() << "\n";
  if (!report.Passed()) {
    err << "velkora-rating-load: FAILED" << (report.FirstFailure.isEmpty() ? QString() : ": first failure: " + report.FirstFailure)
        << "\n";
    return 1;
  }
  return 0;
}
