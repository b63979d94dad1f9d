#pragma once
// The image-generation prompt that some programs store in a picture: a JSON object in a
// JPEG's EXIF user comment, or in a PNG's "parameters" text chunk, with a "prompt" member.

#include "loading/U_ImageParams.h"

#include <QString>

// True when the displayed picture carries such a prompt: prompt receives the member's text
// and whole the complete metadata text. params are the displayed picture's parameters (for
// a JPEG they hold the user comment); path is read for a PNG's text chunk.
bool GetImagePrompt(const TImageParams& params, const QString& path, QString& prompt, QString& whole);

// The EXIF panel's text for a picture: the exposure line as a heading, the other summary
// lines that are not empty, and the prompt and its metadata when there is one.
QString ExifPanelText(const QString exifInfo[4], const TImageParams& params, const QString& path);
