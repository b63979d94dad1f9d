#pragma once
// How the collection orders its pictures; stored in the settings as 0/1 numbers.

enum TVelkSortBy { sbName, sbFileDate, sbRecordingDate };
enum TVelkSortOrder { soAscending, soDescending };
