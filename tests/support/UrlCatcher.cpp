/*
 * Registers itself as the QDesktopServices handler for one scheme while it lives, recording each
 * address passed to its Open slot and then calling OnOpen.
 */
#include "support/UrlCatcher.h"

#include <QDesktopServices>

TUrlCatcher::TUrlCatcher(const QString& scheme) : fScheme(scheme) {
  // QDesktopServices calls the handler slot by its name, so the string "Open" must match the
  // slot's name.
  QDesktopServices::setUrlHandler(fScheme, this, "Open");
}

TUrlCatcher::~TUrlCatcher() { QDesktopServices::unsetUrlHandler(fScheme); }

void TUrlCatcher::Open(const QUrl& url) {
  Urls << url;
  if (OnOpen) OnOpen(url);
}
