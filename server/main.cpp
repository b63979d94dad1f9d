// velkora-rating-server: a rating service that a user or a club can run for the viewer.
// It serves until SIGINT or SIGTERM and then stops cleanly.

#include "U_RatingDatabase.h"
#include "U_RatingServer.h"

#include <csignal>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  TRatingServerOptions options;
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  switch (ParseRatingServerArgs(args, options, error)) {
    case TArgsResult::Help:
      std::cout << RatingServerUsage();
      return 0;
    case TArgsResult::Version:
      std::cout << "velkora-rating-server " VELKORA_VERSION "\n";
      return 0;
    case TArgsResult::Error:
      std::cerr << "velkora-rating-server: " << error << "\n" << RatingServerUsage();
      return 2;
    case TArgsResult::Run:
      break;
  }
  if (options.DatabasePath.empty()) options.DatabasePath = DefaultDatabasePath();

  // Blocked before any thread starts, so that only the wait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  TRatingServer server;
  if (!server.Open(options.DatabasePath, error)) {
    std::cerr << "velkora-rating-server: " << ShownDatabaseLocation(options.DatabasePath) << ": "
              << error << "\n";
    return 1;
  }
  if (!options.UpdateDir.empty() && !server.SetUpdateFolder(options.UpdateDir, error)) {
    std::cerr << "velkora-rating-server: --update-dir: " << error << "\n";
    return 1;
  }
  server.SetStats(options.StatsCollection, options.StatsSalt);
  if (options.Verbose)
    server.SetLogger([](const std::string& line) { std::cerr << line << std::endl; });
  const int port = server.Bind(options.Host, options.Port, options.Threads);
  if (port <= 0 || !server.Start()) {
    std::cerr << "velkora-rating-server: cannot listen on " << options.Host << ":"
              << options.Port << "\n";
    return 1;
  }
  const bool v6 = options.Host.find(':') != std::string::npos;
  std::cout << "velkora-rating-server listening on http://" << (v6 ? "[" : "") << options.Host
            << (v6 ? "]" : "") << ":" << port << " (database " << ShownDatabaseLocation(options.DatabasePath) << ")"
            << std::endl;

  const timespec tick{1, 0};
  while (server.IsRunning()) {
    const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
    if (signal == SIGINT || signal == SIGTERM) break;
  }
  server.Stop();
  std::cout << "velkora-rating-server stopped" << std::endl;
  return 0;
}
