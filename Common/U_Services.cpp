/*
 * Translates between a service index and its stored name through one fixed table.
 */
#include "Common/U_Services.h"

#include <QStringList>

namespace {

const QStringList& ServiceNames() {
  static const QStringList names{"None", "Nimbora", "Google", "Picasa", "Gmail", "Minus"};
  return names;
}

}  // namespace

QString ServiceName(int index) {
  // The bounds check keeps negative or too large indexes away from at().
  return index >= 0 && index < ServiceNames().size() ? ServiceNames().at(index) : QString();
}

int ServiceFromName(const QString& name) {
  for (int i = 0; i < ServiceNames().size(); ++i)
    if (ServiceNames().at(i).compare(name, Qt::CaseInsensitive) == 0) return i;
  return 0;
}
