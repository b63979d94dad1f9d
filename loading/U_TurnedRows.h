#pragma once
// Turning a picture upright while it is decoded. The decoder writes its rows into a strip;
// full strips are placed where the EXIF orientation wants them in the turned target. A
// second thread places one strip while the decoder fills the next, so on two cores a
// portrait photo costs what a landscape one does.

#include <QImage>
#include <QSize>

class TDecodeFitter;
#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Places count rows of a picture stored width x height, the first of them being stored
// row first, into the turned target for orientation 2 to 8. strip holds the rows one after
// the other, width pixels each.
void PlaceTurnedRows(const quint32* strip, int width, int height, int first, int count, int orientation,
                     uchar* bits, qsizetype bytesPerLine);

class TTurnedRows {
public:
  // Rows in one strip: every target row then gets this many neighbouring pixels per visit.
  static constexpr int kStripRows = 64;

  // stored: the picture as decoded; target: already sized for the turned picture. The
  // fitter, when given, hears of every strip placed.
  TTurnedRows(QSize stored, int orientation, QImage& target, TDecodeFitter* fitter = nullptr);
  ~TTurnedRows();  // waits for a placement under way
  TTurnedRows(const TTurnedRows&) = delete;
  TTurnedRows& operator=(const TTurnedRows&) = delete;

  // The rows the decoder may write next: RoomLeft() rows from Row(0) on.
  int RoomLeft() const { return kStripRows - fFilled; }
  uchar* Row(int i) { return reinterpret_cast<uchar*>(fStrips[fCurrent].data() + size_t(fFilled + i) * fStored.width()); }
  // The decoder wrote count more rows; a full strip goes to be placed.
  void Added(int count);
  // Places what is left and returns when every row is in the target.
  void Finish();

private:
  void Hand();     // the current strip to the placer, then the other strip to the decoder
  void Place(int strip, int first, int count);
  void Serve();    // the placing thread
  void WaitIdle(std::unique_lock<std::mutex>& lock);

  QSize fStored;
  int fOrientation;
  uchar* fBits;
  qsizetype fBytesPerLine;
  std::vector<quint32> fStrips[2];
  int fCurrent = 0;
  int fFilled = 0;
  int fNextRow = 0;  // stored row of the current strip's first row
  TDecodeFitter* fFitter;

  std::mutex fMutex;
  std::condition_variable fChanged;
  int fJobStrip = -1;  // the strip being placed, -1 when idle
  int fJobFirst = 0, fJobCount = 0;
  bool fStop = false;
  std::thread fPlacer;  // only for large pictures on more than one core
};
