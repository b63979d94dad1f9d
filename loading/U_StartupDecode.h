#pragma once
// The first photo of a start, decoded while the process is still connecting to the display
// and building its window: that takes some 50 ms on one core, with the other core idle. The
// image loader takes the decode over when its first photo is that file, and waits for the
// rest of it instead of starting again. The file is a guess made before the folder is
// opened; a decode nobody takes is abandoned.
//
// Qt takes for its main thread the first thread that touches its per-thread data (creating
// a QObject, asking for the current QThread, a thread pool, a logging category...). A
// decode thread that did so before the application object exists would become Qt's main
// thread, and the window built afterwards would never see a key or a click. So the thread
// does in two halves: before the application exists only what needs nothing of Qt's object
// machinery (reading the file, decoding the pixels: TImageDecoder::DecodeJpegPixels); then
// it waits until ApplicationStarted has been called and does the rest (the parameters and
// metadata, the colour profile). The window is built meanwhile, so the wait costs nothing.

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>
#include <utility>
#include <thread>

class TImageDecoder;

class TStartupDecode {
public:
  // Starts decoding the JPEG at path on a thread of its own, with the loader's options for
  // its full decode. An empty path starts nothing; a decode not yet taken stays the one.
  static void Begin(const QString& path);
  // The application object exists: the decode may go on with what needs Qt. A decode begun
  // while an application exists needs no call.
  static void ApplicationStarted();
  // Abandons a decode nobody took, and waits for its thread.
  static void End();
  // The decode of path for the loader to take over, or null when none was begun for it or
  // the file has changed since (it is abandoned then). Its decoder may still be at work:
  // see Wait.
  static std::unique_ptr<TStartupDecode> Take(const QString& path);
  // The view's area in device pixels, for the copy fitted to it while the picture decodes;
  // the loader passes on every area it is given.
  static void SetFitArea(QSize area);
  // Waits at most timeoutMs until the decode begun has done all it does before the
  // application exists, its thread still alive and waiting; false when none was begun or
  // it is not there in time. A program that checks the first half alone calls it before it
  // makes its application object.
  static bool WaitForFirstHalf(int timeoutMs);

  ~TStartupDecode();
  TStartupDecode(const TStartupDecode&) = delete;
  TStartupDecode& operator=(const TStartupDecode&) = delete;

  // The decoder at work. The loader swaps it for its own, so that its aborts reach it, and
  // touches nothing else of it until Wait has returned.
  std::unique_ptr<TImageDecoder>& Decoder() { return fDecoder; }
  // Waits for the end of the decode; true with its picture when it succeeded.
  bool Wait(QImage& bitmap);

private:
  explicit TStartupDecode(const QString& path);
  void Run(TImageDecoder* decoder);
  // Stops the decode at its next step; a thread waiting for the application ends.
  void Abandon();
  static QSize FitArea();
  // The file's modification time and size, for telling that it changed.
  static std::pair<qint64, qint64> Stamp(const QString& path);

  QString fPath;
  std::pair<qint64, qint64> fStamp;
  std::unique_ptr<TImageDecoder> fDecoder;
  QImage fBitmap;
  bool fOk = false;
  // Under the module's lock: the thread waits for the application, or was abandoned.
  bool fAtGate = false;
  bool fAbandoned = false;
  std::thread fThread;
};
