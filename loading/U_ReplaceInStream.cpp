/*
 * Searches a stream chunk by chunk for an 8-bit or UTF-16LE text and overwrites each match in
 * place with a replacement of the same length. Encoded builds both byte patterns, and
 * ReplaceInStream moves a read position through the stream.
 */
#include "loading/U_ReplaceInStream.h"

#include <QByteArray>
#include <QIODevice>

namespace {

// With wide, each Latin-1 byte is followed by a zero byte, so "ab" becomes a, 0, b, 0: four bytes.
QByteArray Encoded(const QString& text, bool wide) {
  const QByteArray narrow = text.toLatin1();
  if (!wide) return narrow;
  QByteArray out;
  out.reserve(narrow.size() * 2);
  for (char c : narrow) {
    out.append(c);
    out.append('\0');
  }
  return out;
}

}  // namespace

bool ReplaceInStream(QIODevice* stream, const QString& search, const QString& replace, bool wide,
                     int flags) {
  if (!stream || search.isEmpty() || search.size() != replace.size()) return false;
  const bool all = flags & rsReplaceAll;
  const bool ignoreCase = flags & rsIgnoreCase;
  // Only the pattern and each chunk are lowered, so the replacement is written exactly as given.
  const QByteArray pattern = Encoded(ignoreCase ? search.toLower() : search, wide);
  const QByteArray replacement = Encoded(replace, wide);
  bool result = false;
  qint64 pos = 0;
  for (;;) {
    if (!stream->seek(pos)) break;
    const QByteArray chunk = stream->read(ReplaceChunkSize);
    if (pattern.size() >= chunk.size()) break;
    const QByteArray haystack = ignoreCase ? chunk.toLower() : chunk;
    const qsizetype k = haystack.indexOf(pattern);
    if (k >= 0) {
      if (!stream->seek(pos + k) || stream->write(replacement) != replacement.size()) break;
      result = true;
      if (!all) break;
      // The search resumes just past the match, so bytes already replaced are not searched again.
      pos += k + pattern.size();
      continue;
    }
    if (!all || chunk.size() < ReplaceChunkSize) break;
    // The next chunk starts a pattern's length back, so that a match across the two is found.
    pos += chunk.size() - pattern.size();
  }
  return result;
}
