/*
 * Creates a folder and its missing parents recursively, parents before children, each readable by
 * the owner alone.
 */
#include "platform/U_FileDescriptor.h"

#include <cerrno>

#include <sys/stat.h>

bool MakePrivateFolders(const QByteArray& dir) {
  struct stat st {};
  // An existing path counts only when it is a folder.
  if (::stat(dir.constData(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT) return false;
  const qsizetype slash = dir.lastIndexOf('/');
  if (slash > 0 && !MakePrivateFolders(dir.left(slash))) return false;
  return ::mkdir(dir.constData(), 0700) == 0 || errno == EEXIST;
}
