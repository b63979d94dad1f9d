#pragma once
// Stands in for the browser: the addresses the program asks the desktop to open, for one
// scheme, are collected instead of opened.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  explicit TUrlCatcher(const QString& scheme);
  ~TUrlCatcher() override;
  QList<QUrl> Urls;
  // Called with each address after it is collected: a test's stand-in for what the user
  // does on the page.
  std::function<void(const QUrl&)> OnOpen;

 public slots:
  void Open(const QUrl& url);

 private:
  QString fScheme;
};
