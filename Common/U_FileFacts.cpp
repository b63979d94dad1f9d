/*
 * Reads a file's modification time, owner-write bit and identity through stat on the path in its
 * local 8-bit encoding; when stat fails, each query gives its failure value.
 */
#include "Common/U_FileFacts.h"

#include <QFile>
#include <ctime>
#include <sys/stat.h>

int64_t FileWriteTime(const QString& path) {
  struct stat st{};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int32_t FileAge(const QString& path) {
  struct stat st{};
  // A folder is refused just like a missing file.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  const time_t t = st.st_mtime;
  struct tm local{};
  if (!localtime_r(&t, &local)) return -1;
  const int year = local.tm_year + 1900;
  // The year gets seven bits counted from 1980, so 2107 is the last year that fits.
  if (year < 1980 || year > 2107) return -1;
  // Example: 2024-01-31 13:45:10 packs year 44, month 1, day 31, hour 13 and minute 45, and the
  // seconds are halved to 5.
  const uint32_t packed = (static_cast<uint32_t>(year - 1980) << 25) |
                          (static_cast<uint32_t>(local.tm_mon + 1) << 21) |
                          (static_cast<uint32_t>(local.tm_mday) << 16) |
                          (static_cast<uint32_t>(local.tm_hour) << 11) |
                          (static_cast<uint32_t>(local.tm_min) << 5) |
                          static_cast<uint32_t>(local.tm_sec / 2);
  // From 2044 on, the top bit is set and the number reads as negative, yet it is never -1, because
  // the month bits never reach 15.
  return static_cast<int32_t>(packed);
}

bool IsReadOnlyFile(const QString& path) {
  struct stat st{};
  // A missing file counts as writable.
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

bool IsSameFile(const QString& a, const QString& b) {
  struct stat sa{}, sb{};
  return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
