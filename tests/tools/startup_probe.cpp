// Runs the start-up decode's first half in a process of its own, before any application
// object exists, then makes the application on this thread while the decode's thread is
// still alive, waiting at its gate. Qt warns "QApplication was not created in the main()
// thread" when another thread touched its per-thread data first: had the first half
// created a QObject, asked for its QThread or a thread pool, that thread would now be Qt's
// main thread.
//
//   velkora-startup-probe FILE [FIT_WIDTH FIT_HEIGHT]
//   velkora-startup-probe --control   (a thread that makes a QObject stands in for the
//                                      decode: shows that the warning does come)
//
// Prints one line per message Qt gave ("message: ..."), then "gate: yes|no" and, once the
// application exists and the loader's part has been played, "decoded: WxH" or "decoded:
// none" and "params: type T, original WxH, exif yes|no".

#include "loading/U_ImageDecoder.h"
#include "loading/U_StartupDecode.h"

#include <QCoreApplication>
#include <QObject>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex gMessagesLock;
std::vector<std::string> gMessages;

void Collect(QtMsgType, const QMessageLogContext&, const QString& text) {
  const std::lock_guard guard(gMessagesLock);
  gMessages.push_back(text.toStdString());
}

void PrintMessages() {
  const std::lock_guard guard(gMessagesLock);
  for (const std::string& m : gMessages) std::printf("message: %s\n", m.c_str());
}

int Control(int argc, char** argv) {
  std::mutex lock;
  std::condition_variable changed;
  bool made = false, release = false;
  std::thread early([&] {
    const QObject object;
    std::unique_lock guard(lock);
    made = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
  });
  {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return made; });
  }
  {
    const QCoreApplication app(argc, argv);
    PrintMessages();
    const std::lock_guard guard(lock);
    release = true;
  }
  changed.notify_all();
  early.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Swapping the handler is a plain pointer exchange inside Qt.
  qInstallMessageHandler(Collect);
  if (argc >= 2 && std::string(argv[1]) == "--control") return Control(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: velkora-startup-probe FILE [FIT_WIDTH FIT_HEIGHT] | --control\n");
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[1]);
  if (argc >= 4) TStartupDecode::SetFitArea(QSize(std::atoi(argv[2]), std::atoi(argv[3])));
  TStartupDecode::Begin(path);
  const bool gate = TStartupDecode::WaitForFirstHalf(60000);

  const QCoreApplication app(argc, argv);
  TStartupDecode::ApplicationStarted();
  PrintMessages();
  std::printf("gate: %s\n", gate ? "yes" : "no");
  // The loader's part: take the decode over and wait for its second half.
  std::unique_ptr<TStartupDecode> taken = TStartupDecode::Take(path);
  QImage picture;
  if (taken && taken->Wait(picture)) {
    const TImageParams& params = taken->Decoder()->Params();
    std::printf("decoded: %dx%d\n", picture.width(), picture.height());
    std::printf("params: type %d, original %dx%d, exif %s\n", int(params.FileType), params.OriginalWidth,
                params.OriginalHeight, params.EXIF_HasEXIFData ? "yes" : "no");
  } else {
    std::printf("decoded: none\n");
  }
  taken.reset();
  TStartupDecode::End();
  return 0;
}
