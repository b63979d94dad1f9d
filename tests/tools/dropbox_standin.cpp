// A stand-in for Dropbox on this machine, for trying uploads from the running program
// without an account: the sign-in page shows a code to paste, and uploads, shared links and
// the account check answer as Dropbox's do. It prints its address and the settings that
// point Velkora at it, and runs until it is stopped.
//
//   velkora-dropbox-standin [--slow MS] [--fail N]
// --slow answers every upload MS milliseconds late; --fail answers the next N uploads with
// a server error.

#include "support/LocalDropboxServer.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TLocalDropboxServer server;
  if (!server.Running()) return 1;
  const QStringList args = app.arguments();
  for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--slow"))
      server.SetDelay(QStringLiteral("/2/files/upload"), std::chrono::milliseconds(args[i + 1].toInt()));
    else if (args[i] == QLatin1String("--fail"))
      server.ForceAnswer(QStringLiteral("/2/files/upload"), 500,
                         R"({"error_summary": "internal_error/..", "error": {".tag": "internal_error"}})",
                         args[i + 1].toInt());
  }
  QTextStream out(stdout);
  out << "Dropbox stand-in at " << server.BaseUrl() << "\n"
      << "In Velkora's settings file, under [Software\\Zemaworks\\Velkora]:\n"
      << "DropboxWebUrl=" << server.BaseUrl() << "\nDropboxApiUrl=" << server.BaseUrl()
      << "\nDropboxContentUrl=" << server.BaseUrl() << "\nDropboxAppKey=" << TLocalDropboxServer::AppKey << "\n";
  out.flush();
  return app.exec();
}
