#include "loading/U_StartupDecode.h"

#include "Common/U_DebugLog.h"
#include "loading/U_DecoderPresets.h"
#include "loading/U_ImageDecoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <sys/stat.h>
#include <mutex>

namespace {

std::mutex gLock;
std::unique_ptr<TStartupDecode> gPending;  // begun and not yet taken
QSize gFitArea;

}  // namespace

TStartupDecode::TStartupDecode(const QString& path)
    : fPath(path), fStamp(Stamp(path)), fDecoder(std::make_unique<TImageDecoder>()) {
  TImageDecoder* decoder = fDecoder.get();
  fThread = std::thread([this, decoder] {
    QElapsedTimer timer;
    timer.start();
    // The options of the loader's decode of a JPEG that ends its cycle.
    decoder->Options() = LoaderPreviewOptions(fPath, false);
    decoder->Options().FitArea = [] { return FitArea(); };
    if (!decoder->ReadParams(fPath) || decoder->Params().FileType != ioJPEG) return;
    fOk = decoder->LoadFromFile(fPath, fBitmap);
    DebugLog(QStringLiteral("Decoded \"%1\" at the start (%2 ms, %3)")
                 .arg(fPath)
                 .arg(timer.elapsed())
                 .arg(fOk ? QStringLiteral("%1x%2").arg(fBitmap.width()).arg(fBitmap.height())
                          : QStringLiteral("failed")));
  });
}

TStartupDecode::~TStartupDecode() {
  if (fThread.joinable()) fThread.join();
}

void TStartupDecode::Begin(const QString& path) {
  if (path.isEmpty()) return;
  const std::lock_guard guard(gLock);
  if (!gPending) gPending.reset(new TStartupDecode(path));
}

void TStartupDecode::End() {
  std::unique_ptr<TStartupDecode> pending;
  {
    const std::lock_guard guard(gLock);
    pending = std::move(gPending);
  }
  if (!pending) return;
  pending->fDecoder->Abort();
  // The destructor waits for the thread.
}

std::unique_ptr<TStartupDecode> TStartupDecode::Take(const QString& path) {
  std::unique_ptr<TStartupDecode> taken;
  {
    const std::lock_guard guard(gLock);
    if (!gPending || gPending->fPath != path) return nullptr;
    taken = std::move(gPending);
  }
  if (Stamp(path) == taken->fStamp) return taken;
  // Written since the decode began: its picture may be of the old content.
  taken->fDecoder->Abort();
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
