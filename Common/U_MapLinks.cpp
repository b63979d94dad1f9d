#include "Common/U_MapLinks.h"

#include "Common/U_AppSettings.h"

namespace {

// Formatted in the C locale: a decimal comma would make another place of the address.
QString Degrees(double value) { return QString::number(value, 'f', 6); }

// The host without a closing slash, so that each service's path follows it once.
QString Host(QString url) {
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  return url;
}

}  // namespace

QString MapAddress(E_MapService service, double latitude, double longitude, const TAppSettings& settings) {
  if (latitude == 0 || longitude == 0) return {};
  const QString a = Degrees(latitude), o = Degrees(longitude);
  switch (service) {
    case msGoogleMaps:
      return Host(settings.GoogleMapsUrl) + QStringLiteral("/maps?q=%1,%2").arg(a, o);
    case msBingMaps:
      return Host(settings.BingMapsUrl) + QStringLiteral("/maps/default.aspx?q=%1,%2").arg(a, o);
    case msOpenStreetMap:
      return Host(settings.OpenStreetMapUrl) + QStringLiteral("/?mlat=%1&mlon=%2#map=17/%1/%2").arg(a, o);
    case msDuckDuckGo:
      return Host(settings.DuckDuckGoUrl) + QStringLiteral("/?q=%1,%2&iaxm=maps").arg(a, o);
  }
  return {};
}
