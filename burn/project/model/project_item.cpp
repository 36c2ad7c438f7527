/*
 * Creates the optional records of project items on demand and sorts a folder's contents for the
 * list. Sort orders sub-folders and files separately, each through a three-way comparison chosen
 * by column number.
 */
#include "model/project_item.h"

#include <algorithm>

// Never returns null: the first call creates an empty record, which the item owns.
CProjectTrackData* CProjectItem::GetTrackData() {
  if (!track_) track_ = std::make_unique<CProjectTrackData>();
  return track_.get();
}

wlfilesystem::ImportedEntry* CProjectItem::GetImportData() {
  if (!import_) import_ = std::make_unique<wlfilesystem::ImportedEntry>();
  return import_.get();
}

namespace {

// The two DOS words are joined into one 64-bit number so that dates compare in a single step. If
// the conversion fails, the value stays zero and sorts as the oldest.
int64_t FileTimeOf(const CProjectItem& item) {
  FILETIME t{};
  DosDateTimeToFileTime(item.dosDate, item.dosTime, &t);
  return (int64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

int Compare(const std::wstring& a, const std::wstring& b) { return lstrcmpW(a.c_str(), b.c_str()); }

template <typename T>
int Compare(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Compares two items by a column; 0 keeps their order.
int CompareFolders(const CProjectItem& a, const CProjectItem& b, int column) {
  switch (column) {
    case 0: return Compare(a.GetFileName(), b.GetFileName());
    case 3: return Compare(FileTimeOf(a), FileTimeOf(b));
    case 4: return Compare(a.GetFilePath(), b.GetFilePath());
    default: return 0;
  }
}

// The items are not const because GetTrackData may create a record. A track without a title sorts
// by its file name.
int CompareFiles(CProjectItem& a, CProjectItem& b, int column, bool audio) {
  if (audio) {
    switch (column) {
      case 1: {
        const std::wstring& ta = a.GetTrackData()->title.empty() ? a.GetFileName() : a.GetTrackData()->title;
        const std::wstring& tb = b.GetTrackData()->title.empty() ? b.GetFileName() : b.GetTrackData()->title;
        return Compare(ta, tb);
      }
      case 2: return Compare(a.GetTrackData()->length, b.GetTrackData()->length);
      case 3: return Compare(a.fullPath, b.fullPath);
      default: return 0;
    }
  }
  switch (column) {
    case 0: return Compare(a.GetFileName(), b.GetFileName());
    case 1: return Compare(a.size, b.size);
    case 2: return Compare(a.typeName, b.typeName);
    case 3: return Compare(FileTimeOf(a), FileTimeOf(b));
    case 4: return Compare(a.GetFilePath(), b.GetFilePath());
    default: return 0;
  }
}

}  // namespace

// Descending tests c > 0 instead of reversing the result, so equal entries keep their order both
// ways. Columns without a comparison return 0 and change nothing.
void CProjectNode::Sort(int column, bool ascending, bool audioColumns) {
  std::stable_sort(children.begin(), children.end(), [&](const auto& a, const auto& b) {
    int c = CompareFolders(a->item, b->item, column);
    return ascending ? c < 0 : c > 0;
  });
  std::stable_sort(files.begin(), files.end(), [&](const auto& a, const auto& b) {
    int c = CompareFiles(*a, *b, column, audioColumns);
    return ascending ? c < 0 : c > 0;
  });
}
