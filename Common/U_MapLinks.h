#pragma once
// Web addresses that open a picture's location on a map service in the browser.

#include <QString>

struct TAppSettings;

enum E_MapService { msGoogleMaps, msBingMaps, msOpenStreetMap, msDuckDuckGo };

// The address of latitude, longitude (degrees) on service, its host taken from the settings;
// six decimals with a point whatever the user's locale. Empty when either value is 0 (no
// location recorded).
QString MapAddress(E_MapService service, double latitude, double longitude, const TAppSettings& settings);
