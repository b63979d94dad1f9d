/*
 * Finds an image-generation prompt stored as JSON in a picture's metadata and builds the EXIF
 * panel's HTML around it. GetImagePrompt reads the JPEG user comment from params, or the PNG
 * "parameters" text from the file at path. ExifPanelText adds the prompt and the whole JSON after
 * the summary lines, and only when GetImagePrompt succeeds.
 */
#include "loading/U_ImagePrompt.h"

#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>

bool GetImagePrompt(const TImageParams& params, const QString& path, QString& prompt, QString& whole) {
  QString text;
  if (params.FileType == ioJPEG)
    text = params.EXIF_Field(efUserComment);
  else if (params.FileType == ioPNG)
    text = QImageReader(path, "png").text(QStringLiteral("parameters"));
  else
    return false;
  // Text that does not open with a brace is rejected before any JSON parse, so plain-text
  // parameters and empty text both give false.
  if (!text.startsWith(QLatin1Char('{'))) return false;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
  const QJsonObject object = doc.object();
  if (!object.contains(QLatin1String("prompt"))) return false;
  const QJsonValue value = object.value(QLatin1String("prompt"));
  // A prompt that is not a string still counts: toVariant turns a number such as 7 into "7".
  prompt = value.toVariant().toString();
  whole = text;
  return true;
}

QString ExifPanelText(const QString exifInfo[4], const TImageParams& params, const QString& path) {
  // Each piece of text is escaped, so a < in metadata shows as text and does not become markup.
  QString html = QStringLiteral("<p><b><font size=\"12\">%1</font></b></p><br>").arg(exifInfo[0].toHtmlEscaped());
  for (int i = 1; i < 4; ++i)
    if (!exifInfo[i].isEmpty()) html += QStringLiteral("<p>%1</p>").arg(exifInfo[i].toHtmlEscaped());
  QString prompt, whole;
  if (GetImagePrompt(params, path, prompt, whole))
    html += QStringLiteral("<p>Prompt: %1</p><br><p>%2</p>").arg(prompt.toHtmlEscaped(), whole.toHtmlEscaped());
  return html;
}
