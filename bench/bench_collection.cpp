// Sorting and filtering a collection of 10,000 photos, each against a bare reference
// measured in the same run: a plain case-sensitive sort of the same names, and a plain
// pass over the same items. Also sorting by file date against a bare stat() of every file.

#include "collection/U_NaturalCompare.h"
#include "collection/U_VelkFileList.h"

#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr int N = 10000;


QStringList MakeNames(const QString& folder) {
  QStringList names;
  QRandomGenerator rng(42);
  const char* stems[] = {"IMG_", "DSC", "_MG_", "P", "Holiday 2023 - "};
  for (int i = 0; i < N; ++i)
    names << QStringLiteral("%1/%2%3.%4")
                 .arg(folder, stems[rng.bounded(5)])
                 .arg(rng.bounded(100000))
                 .arg(i % 7 == 0 ? "NEF" : "jpg");
  return names;
}

void Fill(TVelkFileList& files, const QStringList& names) {
  files.Clear();
  for (const QString& n : names) files.Add()->SetFilename(n);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QStringList names = MakeNames(dir.path());
  TVelkFileList files;

  // Sort by name.
  const double bare = MedianMs([&] {
    QStringList copy = names;
    std::sort(copy.begin(), copy.end());
  });
  const double natural = MedianMs([&] {
    Fill(files, names);
    files.Sort();
  });
  const double fillOnly = MedianMs([&] { Fill(files, names); });
  std::printf("sort 10,000 by name: %.2f ms; plain string sort %.2f ms; ratio %.2f\n",
              natural - fillOnly, bare, (natural - fillOnly) / bare);

  // Filter.
  Fill(files, names);
  for (int i = 0; i < files.Count(); ++i) {
    files.GetItem(i)->SetCounters(i % 3, i % 5, i % 11, i % 13);
  }
  TFilterVals f;
  f.bStar = f.bHeart = true;
  f.iStar = 2;
  f.iHeart = 60;
  const double filter = MedianMs([&] { files.ApplyFilter(f); });
  volatile long sink = 0;
  const double pass = MedianMs([&] {
    std::vector<TVelkFileItem*> v;
    for (int i = 0; i < files.Count(); ++i)
      if (files.GetItem(i)->VotesAll() >= 2) v.push_back(files.GetItem(i));
    sink = sink + static_cast<long>(v.size());
  });
  std::printf("filter 10,000: %.3f ms; plain pass %.3f ms; ratio %.2f\n", filter, pass,
              filter / pass);
  files.ResetFilter();

  // Sort by file date: the files exist, so each key is one stat().
  for (const QString& n : names) {
    QFile file(n);
    if (file.open(QIODevice::WriteOnly)) file.write("x");
  }
  files.Settings().SortBy = sbFileDate;
  const double byDate = MedianMs([&] {
    Fill(files, names);
    files.Sort();
  });
  const double stats = MedianMs([&] {
    struct stat st;
    for (const QString& n : names) ::stat(QFile::encodeName(n).constData(), &st);
  });
  std::printf("sort 10,000 by file date: %.2f ms; bare stat of each file %.2f ms + plain sort "
              "%.2f ms; ratio %.2f\n",
              byDate - fillOnly, stats, bare, (byDate - fillOnly) / (stats + bare));
  return 0;
}
