#pragma once
// Stands in for the browser: the addresses the program asks the desktop to open, for one
// scheme, are collected instead of opened.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  explicit TUrlCatcher(const QString& scheme);
  ~TUrlCatcher() override;
  QList<QUrl> Urls;

 public slots:
  void Open(const QUrl& url);

 private:
  QString fScheme;
};
