#pragma once
// Replacing a file's whole content so that it is never left truncated or half-written:
// the new content goes to a temporary file in the same folder, is flushed to the disk and
// renamed over the original, which keeps its permissions. A failure leaves the original
// untouched.

#include <QByteArray>
#include <QString>

// False with the reason in error. A file whose owner may not write it is refused, as
// the picture would be refused on a system that honours read-only files: a rename would
// otherwise replace it anyway.
bool ReplaceFileContent(const QString& path, const QByteArray& content, QString* error);
