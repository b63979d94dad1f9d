#pragma once
// How the collection orders its pictures; stored in the settings as numbers (SortBy: 1 file
// date, 3 capture time, anything else name; SortOrder: 1 descending).

// sbRecordingDate (IFD0's date-time) is never offered; sbCaptureTime came later and stays
// last, so that the stored numbers keep their meaning.
enum TVelkSortBy { sbName, sbFileDate, sbRecordingDate, sbCaptureTime };
enum TVelkSortOrder { soAscending, soDescending };
