#pragma once
// The metadata dialog's save of a picture of the collection: the folder watch is stopped
// around the write, as for a rating, so that the program's own write does not come back as
// another program's change, and the picture is shown again from the new file.

#include "loading/U_MetadataSave.h"

class TVelkFileList;

// False when the write failed; the user has then been told why, through the collection's
// user interface, and the file is unchanged.
bool WriteMetadataChanges(TVelkFileList& files, const QString& path, const TMetadataChanges& changes);
