#include "support/LocalRatingServer.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

// Both spellings are set because programs differ in which case of this variable they read.
void KeepTrafficLocal() {
  qputenv("no_proxy", "127.0.0.1,localhost");
  qputenv("NO_PROXY", "127.0.0.1,localhost");
}

TLocalRatingServer::TLocalRatingServer(TDatabaseKind kind) {
  KeepTrafficLocal();
  fDatabaseLocation = NewDatabaseLocation(kind, fFolder, fError);
  if (fDatabaseLocation.isEmpty()) return;
  std::string error;
  if (!fServer.Open(fDatabaseLocation.toStdString(), error)) {
    fError = QString::fromStdString(error);
    return;
  }
  // Appending takes fLock, which Requests also takes, so a copy is never made while a line is
  // being added.
  fServer.SetLogger([this](const std::string& line) {
    const std::lock_guard guard(fLock);
    fRequests << QString::fromStdString(line);
  });
  // Port 0 lets the system pick a free port; a Bind result of 0 or less counts as failure.
  if (fServer.Bind("127.0.0.1", 0) <= 0 || !fServer.Start()) {
    fError = QStringLiteral("cannot serve on 127.0.0.1");
    return;
  }
  fRunning = true;
}

TLocalRatingServer::~TLocalRatingServer() { fServer.Stop(); }

QString TLocalRatingServer::BaseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(fServer.Port());
}

bool TLocalRatingServer::SetUpdateFolder(const QString& folder) {
  std::string error;
  return fServer.SetUpdateFolder(folder.toStdString(), error);
}

QStringList TLocalRatingServer::Requests() const {
  const std::lock_guard guard(fLock);
  return fRequests;
}

TClosedLocalPort::TClosedLocalPort() {
  // Binding to port 0 on loopback takes a free port, and getsockname then reads which one it is.
  // Without listen, connections to it are refused. On any failure fPort stays 0.
  fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fSocket < 0 || ::bind(fSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  fPort = ntohs(address.sin_port);
}

TClosedLocalPort::~TClosedLocalPort() {
  if (fSocket >= 0) ::close(fSocket);
}
