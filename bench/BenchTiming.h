#pragma once
// The timing every benchmark uses: the median of a few runs, in milliseconds, so that one
// run disturbed by the rest of the machine does not decide the figure.

#include <QElapsedTimer>
#include <algorithm>
#include <vector>

template <typename Fn>
double MedianMs(Fn&& fn, int runs = 7) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    QElapsedTimer t;
    t.start();
    fn();
    times.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}
