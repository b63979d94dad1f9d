// The folder scan of 10,000 files (2,000 RAW+JPEG pairs among them) against a bare
// directory listing of the same folder plus the sort of the collection, measured in the
// same run. The scan should cost no more than about twice that.

#include "session/U_FolderOpener.h"
#include "collection/U_VelkFileList.h"

#include "BenchTiming.h"
#include "session/U_RatingClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <vector>

namespace {


}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  // 2,000 pairs, 5,000 single JPEGs, 500 other files, 500 PNGs.
  auto touch = [&](const QString& name) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
  };
  for (int i = 0; i < 2000; ++i) {
    touch(QStringLiteral("DSC_%1.NEF").arg(i, 5, 10, QLatin1Char('0')));
    touch(QStringLiteral("DSC_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
  }
  for (int i = 0; i < 5000; ++i) touch(QStringLiteral("IMG_%1.jpg").arg(i));
  for (int i = 0; i < 500; ++i) touch(QStringLiteral("note%1.txt").arg(i));
  for (int i = 0; i < 500; ++i) touch(QStringLiteral("shot %1.png").arg(i));

  qputenv("VELKORA_DEBUG", "");  // the log goes to the run's log file, as in daily use
  TVelkFileList files;
  TRatingClient ratingClient{files, files.Settings(), nullptr};
  files.Settings().TreatRawAndJpgAsSingleItem = true;
  TFolderOpener opener(files, ratingClient, *static_cast<IUserInterface*>(nullptr));

  const double scan = MedianMs([&] {
    files.Clear();
    opener.BrowseFolder(dir.path(), false, false);
  });
  const int pictures = files.Count();

  const double listing = MedianMs([&] {
    std::vector<QString> names;
    DIR* d = ::opendir(QFile::encodeName(dir.path()).constData());
    while (const dirent* e = ::readdir(d)) names.push_back(QFile::decodeName(e->d_name));
    ::closedir(d);
  });
  const double sort = MedianMs([&] { files.Sort(); });

  std::printf("scan of 10,000 files into %d pictures: %.2f ms\n", pictures, scan);
  std::printf("bare listing %.2f ms + sort %.2f ms = %.2f ms; ratio %.2f\n", listing, sort,
              listing + sort, scan / (listing + sort));
  return 0;
}
