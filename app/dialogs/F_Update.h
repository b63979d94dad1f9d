#pragma once
// "Update": shows the page that describes a new version, with its pictures, and offers its
// download page in the browser. Nothing is downloaded or run by the program itself.

#include <QDialog>
#include <QTextBrowser>
#include <QUrl>

class QLabel;
class QPushButton;

// The page view: pictures come through the program's HTTP requests, links are handed to
// the window instead of being followed inside the view.
class TUpdateInfoView : public QTextBrowser {
  Q_OBJECT
 public:
  explicit TUpdateInfoView(QWidget* parent = nullptr);
  QByteArray UserAgent;
  QUrl PageUrl;  // relative picture addresses are taken from here
  int ImagesRequested = 0;

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

class TfrmUpdate : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmUpdate(QWidget* parent = nullptr);

  // Fetches the information page; only when it answers 200 with a page is the window
  // shown, modally. True when it was shown.
  bool Execute(const QString& infoUrl, const QString& downloadUrl, const QString& userAgent);
  // Execute without showing the window: true when the page arrived and is in the view.
  bool Load(const QString& infoUrl, const QString& downloadUrl, const QString& userAgent);

  // The page's download link when it has one, else the download page given.
  QString DownloadUrl() const { return FDownloadUrl; }
  // Opens a web address in the browser; anything else is ignored.
  static void OpenInBrowser(const QUrl& url);

  QLabel* lbInfo() const { return fInfo; }
  TUpdateInfoView* Viewer() const { return fView; }
  QPushButton* btDownload() const { return fDownload; }
  QPushButton* btClose() const { return fClose; }

 private:
  QString FDownloadUrl;
  QLabel* fInfo;
  TUpdateInfoView* fView;
  QPushButton* fDownload;
  QPushButton* fClose;
};
