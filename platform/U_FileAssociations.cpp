#include "platform/U_FileAssociations.h"

#include <QMimeDatabase>

namespace {

// The escapes of a desktop entry's string values.
QString EscapeDesktopString(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '\\': out += QLatin1String("\\\\"); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\t': out += QLatin1String("\\t"); break;
      case '\r': out += QLatin1String("\\r"); break;
      default: out += c;
    }
  }
  if (out.startsWith(QLatin1Char(' '))) out.replace(0, 1, QLatin1String("\\s"));
  return out;
}

}  // namespace

QString TFileFormat::Identifier() const {
  return QStringLiteral("Velkora.") + Extensions.value(0);
}

QString TFileFormat::DesktopId() const { return Identifier() + QLatin1String(".desktop"); }

QString TFileFormat::FirstColumn() const { return Extensions.value(0).toUpper(); }

QString TFileFormat::SecondColumn() const {
  return QStringLiteral("%1 (%2)").arg(Description,
                                       QLatin1String("*.") + Extensions.join(QLatin1String("; *.")));
}

const QList<TFileFormat>& FileFormats() {
  static const QList<TFileFormat> formats = [] {
    const char* const table[][2] = {
        {"jpg;jpeg;jfif", "JPEG Image"},
        {"png", "Portable Network Graphics"},
        {"bmp", "Bitmap Image"},
        {"gif", "GIF Image"},
        {"cr2;cr3;crw", "Canon Raw Image"},
        {"nef", "Nikon Raw Image"},
        {"dng", "Digital Negative Picture"},
        {"mrw", "Minolta Raw Image"},
        {"orf", "Olympus Raw Image"},
        {"pef", "Pentax Raw Image"},
        {"psd", "Photoshop Image"},
        {"raf", "Fuji Raw Image"},
        {"tif;tiff", "TIFF Image"},
        {"webp", "WebP Image"},
    };
    QList<TFileFormat> list;
    for (const auto& [extensions, description] : table)
      list.append({QString::fromLatin1(extensions).split(QLatin1Char(';')),
                   QString::fromLatin1(description)});
    return list;
  }();
  return formats;
}

QStringList MimeTypesOfExtension(const QString& extension) {
  static const QMimeDatabase database;
  QStringList names;
  for (const QMimeType& type : database.mimeTypesForFileName(QLatin1String("x.") + extension))
    if (!type.isDefault() && !names.contains(type.name())) names << type.name();
  return names;
}

QString DesktopExecLine(const QString& program) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`()");
  bool quote = program.isEmpty();
  for (const QChar c : program) quote = quote || reserved.contains(c);
  QString argument;
  if (quote) {
    argument = QLatin1Char('"');
    for (const QChar c : program) {
      if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
          c == QLatin1Char('\\'))
        argument += QLatin1Char('\\');
      argument += c;
    }
    argument += QLatin1Char('"');
  } else {
    argument = program;
  }
  // A literal percent sign would start a field code.
  argument.replace(QLatin1Char('%'), QLatin1String("%%"));
  return EscapeDesktopString(argument) + QLatin1String(" %f");
}
