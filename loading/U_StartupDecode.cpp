#include "loading/U_StartupDecode.h"

#include "Common/U_DebugLog.h"
#include "loading/U_DecoderPresets.h"
#include "loading/U_ImageDecoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <sys/stat.h>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex gLock;
std::condition_variable gGate;  // the application came, a decode reached or left the gate
bool gApplicationStarted = false;
std::unique_ptr<TStartupDecode> gPending;  // begun and not yet taken
QSize gFitArea;

}  // namespace

TStartupDecode::TStartupDecode(const QString& path)
    : fPath(path), fStamp(Stamp(path)), fDecoder(std::make_unique<TImageDecoder>()) {
  TImageDecoder* decoder = fDecoder.get();
  fThread = std::thread([this, decoder] { Run(decoder); });
}

TStartupDecode::~TStartupDecode() {
  Abandon();
  if (fThread.joinable()) fThread.join();
}

void TStartupDecode::Run(TImageDecoder* decoder) {
  // Until the gate below: nothing that creates a QObject or asks Qt for this thread's data,
  // logging included (see the header).
  QElapsedTimer timer;
  timer.start();
  // The options of the loader's decode of a JPEG that ends its cycle.
  decoder->Options() = LoaderPreviewOptions(fPath, false);
  decoder->Options().FitArea = [] { return FitArea(); };
  bool decoded = false;
  try {
    decoded = decoder->DecodeJpegPixels(fPath);
  } catch (...) {
    // Out of memory for the file or the picture: the loader tries again, and reports.
  }
  {
    std::unique_lock lock(gLock);
    fAtGate = true;
    gGate.notify_all();
    gGate.wait(lock, [this] { return gApplicationStarted || fAbandoned; });
    if (fAbandoned) return;
  }
  if (!decoded) return;  // not a JPEG, or unreadable: the loader finds out for itself
  try {
    fOk = decoder->FinishJpegDecode(fPath, fBitmap);
  } catch (...) {
    fOk = false;
  }
  DebugLog(QStringLiteral("Decoded \"%1\" at the start (%2 ms, %3)")
               .arg(fPath)
               .arg(timer.elapsed())
               .arg(fOk ? QStringLiteral("%1x%2").arg(fBitmap.width()).arg(fBitmap.height())
                        : QStringLiteral("failed")));
}

void TStartupDecode::Abandon() {
  {
    const std::lock_guard guard(gLock);
    fAbandoned = true;
  }
  gGate.notify_all();
  if (fDecoder) fDecoder->Abort();
}

void TStartupDecode::Begin(const QString& path) {
  if (path.isEmpty()) return;
  const std::lock_guard guard(gLock);
  // An application made before (as in the tests) opens the gate at once. Reading the
  // instance pointer touches nothing of Qt's.
  if (QCoreApplication::instance()) gApplicationStarted = true;
  if (!gPending) gPending.reset(new TStartupDecode(path));
}

void TStartupDecode::ApplicationStarted() {
  {
    const std::lock_guard guard(gLock);
    gApplicationStarted = true;
  }
  gGate.notify_all();
}

bool TStartupDecode::WaitForFirstHalf(int timeoutMs) {
  std::unique_lock lock(gLock);
  return gGate.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [] { return gPending && gPending->fAtGate && !gApplicationStarted; });
}

void TStartupDecode::End() {
  std::unique_ptr<TStartupDecode> pending;
  {
    const std::lock_guard guard(gLock);
    pending = std::move(gPending);
  }
  // The destructor stops the decode and waits for the thread.
}

std::unique_ptr<TStartupDecode> TStartupDecode::Take(const QString& path) {
  std::unique_ptr<TStartupDecode> taken;
  {
    const std::lock_guard guard(gLock);
    if (!gPending || gPending->fPath != path) return nullptr;
    taken = std::move(gPending);
  }
  if (Stamp(path) == taken->fStamp) return taken;
  // Written since the decode began: its picture may be of the old content. The destructor
  // stops it.
  return nullptr;
}

std::pair<qint64, qint64> TStartupDecode::Stamp(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {-1, -1};
  return {qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_size)};
}

void TStartupDecode::SetFitArea(QSize area) {
  const std::lock_guard guard(gLock);
  gFitArea = area;
}

QSize TStartupDecode::FitArea() {
  const std::lock_guard guard(gLock);
  return gFitArea;
}

bool TStartupDecode::Wait(QImage& bitmap) {
  if (fThread.joinable()) fThread.join();
  if (fOk) bitmap = std::move(fBitmap);
  return fOk;
}
