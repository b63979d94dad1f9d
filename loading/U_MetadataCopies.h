#pragma once
// Values that EXIF and IPTC both hold: the description, the copyright, the creator and the
// capture date. Readers that reconcile the two (after the Metadata Working Group's rules,
// which take EXIF first) would still show the old value when the user edited only the
// other copy, and the edit would look lost. So where the two held the same value before,
// the copy the user did not edit follows the one they did. Copies that already disagreed
// are left alone: they were not copies (a camera's "OLYMPUS DIGITAL CAMERA" beside a
// caption), and which one is right is the user's to say.

#include "loading/U_ImageParams.h"
#include "loading/U_MetadataSave.h"

// Adds to the edits what the agreeing copies take; before holds the file's values as read.
void AddAgreeingCopies(QList<TExifTextEdit>& exif, QList<TIptcTextEdit>& iptc, const TImageParams& before);
