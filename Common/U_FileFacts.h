#pragma once
// What the file system says about a file: its last-write time in two resolutions and
// whether its owner may write it.

#include <QString>
#include <cstdint>

// The file's last-write time in local time as an MS-DOS packed date and time (two-second
// resolution), read as a signed 32-bit number; -1 when the file is missing or its time
// has no such form (before 1980 or after 2107).
int32_t FileAge(const QString& path);
// The file's last-write time in nanoseconds since the epoch, -1 when it is missing.
int64_t FileWriteTime(const QString& path);
// The read-only attribute of a file: its owner has no write permission. (Permissions alone
// would not do: root may write anyway.)
bool IsReadOnlyFile(const QString& path);
// Whether two paths name the same file (the same device and inode), whatever links or
// spellings lead to it; false when either is missing.
bool IsSameFile(const QString& a, const QString& b);
