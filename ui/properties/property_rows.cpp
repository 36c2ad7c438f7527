// The properties pane's groups of a picture, a file or a folder. Rows are
// "label<TAB>value"; labels are text keys shown through the language table.
// Nothing is kept between calls: the rows are made anew each time, from the
// metadata the picture keeps with it once read.
#include <windows.h>
#include <shlwapi.h>

#include <cwchar>
#include <string>

#include <exiv2/exiv2.hpp>

#include "app/application.h"
#include "imaging/image.h"
#include "seh/seh_guard.h"
#include "storage/ndb_file.h"
#include "ui/browser/itemsview/text_filler.h"
#include "ui/items/items.h"
#include "ui/properties/metadata_rows.h"

namespace {

constexpr size_t kMaxFactRow = 1023;

CListItems* AppendGroup(CSimpleArray<CListItems*>& groups) {
  auto* group = new CListItems();
  if (!groups.Add(group)) {
    group->Release();
    return nullptr;
  }
  return group;
}

void AddFact(CListItems* group, std::wstring row) {
  if (row.size() > kMaxFactRow) row.resize(kMaxFactRow);
  group->texts.push_back(std::move(row));
}

// The time as it stands (no shift to local time): the user's short date and
// the time without seconds.
bool FormatFileTime(const FILETIME& time, std::wstring* out) {
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&time, &st)) return false;
  wchar_t date[50] = {}, clock[50] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 50);
  GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, clock, 50);
  *out = std::wstring(date) + L' ' + clock;
  return true;
}

bool MetadataOf(CImage* image, Exiv2::Image** out) {
  // The first call reads the file through the metadata library, which may
  // fault on damaged data: guarded like the filling.
  bool loaded = qm::seh::Guarded([image] { return image->LoadMetadata(); }, false);
  if (!loaded || !image->metadata || !image->metadata->image) return false;
  *out = static_cast<Exiv2::Image*>(image->metadata->image);
  return true;
}

}  // namespace

void CApplication::GetImageProperties(CImage* image, int /*reserved*/, CSimpleArray<CListItems*>& groups) {
  if (!image) return;
  LabelText text = [this](const wchar_t* key) { return GetLocalizedText(key); };
  CListItems* facts = AppendGroup(groups);
  if (!facts) return;

  std::wstring name = text(L"ID_FILENAME") + L'\t' + PathFindFileNameW(image->path);
  if (image->modified) name += L" *";
  AddFact(facts, std::move(name));
  // The file's own size when a reduced picture is in memory.
  int32_t width = image->fullWidth ? image->fullWidth : image->width;
  int32_t height = image->fullHeight ? image->fullHeight : image->height;
  if (width != 0 && height != 0)
    AddFact(facts, text(L"ID_DIMENSIONS") + L'\t' + std::to_wstring(width) + L" x " + std::to_wstring(height));
  if (image->fileSize != 0) {
    wchar_t size[50] = {};
    StrFormatByteSizeW(LONGLONG(int32_t(image->fileSize)), size, 50);
    AddFact(facts, text(L"ID_FILE_SIZE") + L'\t' + size);
  }
  if (image->bitsPerPixel != 0) {
    std::wstring bits = FillLanguageText(text(L"ID_N_BITS"), {std::to_wstring(image->bitsPerPixel)});
    if (bits.size() > 99) bits.resize(99);
    AddFact(facts, text(L"ID_PROPERTIES_TITLE_COLORS") + L'\t' + bits);
  }
  if (image->GetFrameCount() > 1)
    AddFact(facts, text(L"ID_PAGES") + L'\t' + std::to_wstring(image->GetFrameCount()));
  const wchar_t* format = image->GetFormatName();
  AddFact(facts, text(L"ID_PROPERTIES_TITLE_IMAGETYPE") + L'\t' + (format ? format : L""));
  std::wstring when;
  if (image->fileTime.dwLowDateTime != 0 && image->fileTime.dwHighDateTime != 0 &&
      FormatFileTime(image->fileTime, &when))
    AddFact(facts, text(L"ID_LAST_MODIFIED") + L'\t' + when);

  Exiv2::Image* metadata = nullptr;
  if (MetadataOf(image, &metadata)) AppendMetadataGroups(*metadata, text, groups);
}

void CApplication::GetFileProperties(const wchar_t* path, CSimpleArray<CListItems*>& groups) {
  if (!path) return;
  CListItems* group = AppendGroup(groups);
  if (!group) return;
  if (PathIsDirectoryW(path)) {
    AddFact(group, GetLocalizedText(L"ID_FOLDER") + L'\t' + PathFindFileNameW(path));
    return;
  }
  AddFact(group, GetLocalizedText(L"ID_FILENAME") + L'\t' + PathFindFileNameW(path));
  nDB::File file;
  FILETIME written{};
  std::wstring when;
  if (file.Open(path, nDB::kFileReadOnly) && GetFileTime(file.GetHandle(), nullptr, nullptr, &written) &&
      FormatFileTime(written, &when))
    AddFact(group, GetLocalizedText(L"ID_LAST_MODIFIED") + L'\t' + when);
}
