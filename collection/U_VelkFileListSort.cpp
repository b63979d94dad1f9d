// Sorting the collection by name, file date, recording date or capture time. The sort keys
// are read once per sort, before it, rather than once per comparison: a comparison sort
// reads each key about log2(n) times, and for dates every read is a file-system call.
// Capture times are read on every core, the calling thread among them: each is a metadata
// read of its own file.
#include "collection/U_NaturalCompare.h"
#include "collection/U_VelkFileList.h"

#include "Common/U_FileFacts.h"
#include "loading/U_RecordingDate.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>

namespace {

struct TSortEntry {
  std::shared_ptr<TVelkFileItem> Item;
  double Key;  // file age, recording date or capture time; unused for names
};

int CompareKeys(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

void TVelkFileList::Sort() {
  std::vector<TSortEntry> entries;
  entries.reserve(fItems.size());
  for (auto& item : fItems) {
    double key = 0;
    if (fSettings.SortBy == sbFileDate) {
      key = FileAge(item->Filename());
    } else if (fSettings.SortBy == sbRecordingDate) {
      key = item->RecordingDate();
      if (key == 0) {
        key = ReadRecordingDate(item->Filename());
        item->SetRecordingDate(key);
      }
    }
    entries.push_back({std::move(item), key});
  }
  fItems.clear();
  if (fSettings.SortBy == sbCaptureTime)
    QtConcurrent::blockingMap(entries, [](TSortEntry& e) { e.Key = ReadCaptureTime(e.Item->Filename()); });

  const bool descending = fSettings.SortOrder == soDescending;
  std::sort(entries.begin(), entries.end(), [&](const TSortEntry& a, const TSortEntry& b) {
    if (fSettings.SortBy != sbName) {
      // Equal dates keep ascending name order, whichever the order asked for.
      const int byKey = CompareKeys(a.Key, b.Key);
      if (byKey != 0) return descending ? byKey > 0 : byKey < 0;
      return NaturalCompare(a.Item->Filename(), b.Item->Filename()) < 0;
    }
    const int byName = NaturalCompare(a.Item->Filename(), b.Item->Filename());
    return descending ? byName > 0 : byName < 0;
  });

  for (TSortEntry& e : entries) fItems.push_back(std::move(e.Item));
  RenumberItems();
  if (fFilterActive) RebuildDisplayList();
  if (!FirstFile() && Count() > 0) {
    // The filter hides every picture: what was shown goes, and the window hears of it.
    fCurrentIndex = 0;
    DisplayCurrent(false);
    DoFileChanged();
  }
}
