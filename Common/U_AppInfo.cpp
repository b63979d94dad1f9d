/*
 * Supplies the build's file version, a user agent built from it once and kept, and a host name cut
 * to 15 characters.
 */
#include "Common/U_AppInfo.h"

#include "U_Version.h"

#include <QSysInfo>

QString FileVersion() { return QStringLiteral(VELKORA_FILE_VERSION); }

QString UserAgent() {
  static const QString agent = QStringLiteral("Velkora/") + FileVersion();
  return agent;
}

QString ComputerName() { return QSysInfo::machineHostName().left(15); }
