#pragma once
// The check of an album name typed by the user.

#include <QString>

class IUserInterface;

// False, after a warning through ui, when the name holds one of \ / : * ? " < > |, or
// names no folder: empty (or blank), "." or "..", which would give Dropbox a path such as
// "//picture.jpg".
bool IsValidAlbumName(const QString& name, IUserInterface& ui);
