// A stand-in for Dropbox on this machine, for trying uploads from the running program
// without an account: the sign-in page shows a code to paste, and uploads (large ones in
// upload sessions), shared links, token refreshes and the account check answer as
// Dropbox's do. It prints its address and the settings lines that point Velkora at it,
// ready to be appended to the settings file, logs each answer to standard error, and runs
// until it is stopped.
//
//   velkora-dropbox-standin [--slow MS] [--fail N] [--throttle N:S] [--token-lifetime S]
//                           [--refuse-refresh] [--refuse-name TEXT]
// --slow answers every upload MS milliseconds late; --fail answers the next N uploads with
// a server error; --throttle answers the next N uploads with "too many requests", asking
// to wait S seconds; --token-lifetime lets access tokens expire after S seconds (Dropbox:
// four hours); --refuse-refresh refuses every refresh of a token, as after the user
// withdrew the app's access; --refuse-name refuses uploads whose path holds TEXT as a
// malformed path.

#include "support/LocalDropboxServer.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTime>

namespace {

const QString kUpload = QStringLiteral("/2/files/upload");

// The options' values; false after printing what is wrong.
bool Configure(TLocalDropboxServer& server, const QStringList& args, QTextStream& err) {
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& name = args[i];
    if (name == QLatin1String("--refuse-refresh")) {
      server.RevokeRefreshTokens();
      continue;
    }
    if (i + 1 >= args.size()) {
      err << "Unknown option or missing value: " << name << "\n";
      return false;
    }
    const QString value = args[++i];
    bool number = false;
    const int n = value.toInt(&number);
    if (name == QLatin1String("--refuse-name")) {
      server.RefusePathsContaining(value);
    } else if (name == QLatin1String("--slow") && number) {
      server.SetDelay(kUpload, std::chrono::milliseconds(n));
    } else if (name == QLatin1String("--fail") && number) {
      server.ForceAnswer(kUpload, 500, R"({"error_summary": "internal_error/..", "error": {".tag": "internal_error"}})", n);
    } else if (name == QLatin1String("--token-lifetime") && number) {
      server.SetTokenLifetime(n);
    } else if (name == QLatin1String("--throttle") && value.count(QLatin1Char(':')) == 1) {
      bool countOk = false, secondsOk = false;
      const int count = value.section(QLatin1Char(':'), 0, 0).toInt(&countOk);
      const int seconds = value.section(QLatin1Char(':'), 1, 1).toInt(&secondsOk);
      if (!countOk || !secondsOk) {
        err << "--throttle takes N:S, such as 1:20\n";
        return false;
      }
      server.ForceAnswer(kUpload, 429,
                         QStringLiteral(R"({"error_summary": "too_many_requests/..", "error": {"reason": {".tag": )"
                                        R"("too_many_requests"}, "retry_after": %1}})")
                             .arg(seconds)
                             .toUtf8(),
                         count, seconds);
    } else {
      err << "Unknown option or bad value: " << name << " " << value << "\n";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  TLocalDropboxServer server;
  if (!server.Running()) {
    err << "The stand-in could not start its server\n";
    return 1;
  }
  if (!Configure(server, app.arguments(), err)) return 2;
  // What was asked and answered, to follow a session from the terminal.
  server.SetAnswerLog([](const QString& line) {
    QTextStream log(stderr);
    log << QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) << line << "\n";
  });
  out << "; Dropbox stand-in at " << server.BaseUrl() << "\n"
      << "; Append these lines to Velkora's settings file (~/.config/Zemaworks/Velkora.conf) while Velkora is closed:\n"
      << server.SettingsText();
  out.flush();
  return app.exec();
}
