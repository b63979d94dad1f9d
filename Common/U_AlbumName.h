#pragma once
// The check of an album name typed by the user.

#include <QString>

class IUserInterface;

// False, after a warning through ui, when the name holds one of \ / : * ? " < > |
bool IsValidAlbumName(const QString& name, IUserInterface& ui);
