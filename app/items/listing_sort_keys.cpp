#include "app/items/listing_sort_keys.h"

#include <shlwapi.h>

#include <cstring>
#include <cwchar>

#include "app/application.h"
#include "app/items/item_list.h"

namespace {

// Key types above the built-in ones take the functions given with them.
constexpr uint8_t kSortKeyTypeBase = 16;

// Names longer than this (never from a listing, which stays within the path
// limit) compare by their first characters.
constexpr size_t kMaxKeyNameChars = 2 * MAX_PATH;

// The name of a key, copied out of its unaligned place into `out` (NUL-terminated).
const wchar_t* KeyName(const nDB::STREAM* key, uint32_t prefix, wchar_t (&out)[kMaxKeyNameChars + 1]) {
  size_t chars = key->size > prefix ? (key->size - prefix) / 2 : 0;
  if (chars > kMaxKeyNameChars) chars = kMaxKeyNameChars;
  if (chars) std::memcpy(out, key->data + prefix, chars * 2);
  out[chars] = L'\0';
  return out;
}

int CompareKeyNames(const nDB::STREAM* a, const nDB::STREAM* b, uint32_t prefix) {
  wchar_t x[kMaxKeyNameChars + 1], y[kMaxKeyNameChars + 1];
  return CompareItemNames(KeyName(a, prefix, x), KeyName(b, prefix, y));
}

// A name split in place: stem [name, digits), number, extension [ext, end).
struct NumberedName {
  const wchar_t* name;
  const wchar_t* digits;
  const wchar_t* ext;
  int64_t number;
};

// The rules of SplitNumberedName, without copying: false when no digit
// stands right before the extension.
bool SplitInPlace(const wchar_t* name, NumberedName* out) {
  const wchar_t* ext = PathFindExtensionW(name);
  const wchar_t* digits = ext;
  while (digits > name && digits[-1] >= L'0' && digits[-1] <= L'9') digits--;
  if (digits == ext) return false;
  int64_t number = 0;
  for (const wchar_t* p = digits; p < ext && number < (int64_t(1) << 40); p++) number = number * 10 + (*p - L'0');
  *out = NumberedName{name, digits, ext, number};
  return true;
}

// Through the locale (-1: up to the NUL). Identical texts are equal without
// asking it: a listing compares each name about ten times, most often with
// names of the same stem ("IMG_", "DSC"), and a locale comparison costs a
// microsecond or more under Wine.
int CompareLocale(const wchar_t* a, int aChars, const wchar_t* b, int bChars) {
  size_t x = aChars < 0 ? wcslen(a) : size_t(aChars), y = bChars < 0 ? wcslen(b) : size_t(bChars);
  if (x == y && std::wmemcmp(a, b, x) == 0) return 0;
  int r = CompareStringW(LOCALE_USER_DEFAULT, 0, a, int(x), b, int(y));
  return r == CSTR_LESS_THAN ? -1 : r == CSTR_GREATER_THAN ? 1 : 0;
}

int CompareFlags(const nDB::STREAM* a, const nDB::STREAM* b) {
  uint8_t x = a->size ? a->data[0] : 0, y = b->size ? b->data[0] : 0;
  return int(x) - int(y);
}

uint64_t Field64(const nDB::STREAM* key) {
  uint64_t v = 0;
  if (key->size >= 9) std::memcpy(&v, key->data + 1, 8);
  return v;
}


}  // namespace

int CompareItemNames(const wchar_t* a, const wchar_t* b) {
  NumberedName x, y;
  if (SplitInPlace(a, &x) && SplitInPlace(b, &y)) {
    int r = CompareLocale(x.name, int(x.digits - x.name), y.name, int(y.digits - y.name));
    if (r != 0) return r;
    if (x.number != y.number) return x.number < y.number ? -1 : 1;
    if (*x.ext && *y.ext) {
      r = CompareLocale(x.ext, -1, y.ext, -1);
      if (r != 0) return r;
    }
  }
  return CompareLocale(a, -1, b, -1);
}

int CompareNameKeys(const nDB::STREAM* a, const nDB::STREAM* b) {
  int r = CompareFlags(a, b);
  if (r != 0) return r;
  return CompareKeyNames(a, b, 1);
}

int CompareSizeKeys(const nDB::STREAM* a, const nDB::STREAM* b) {
  int r = CompareFlags(a, b);
  if (r != 0) return r;
  uint64_t x = Field64(a), y = Field64(b);
  if (x != y) return x < y ? -1 : 1;
  return CompareKeyNames(a, b, 9);
}

int CompareTypeKeys(const nDB::STREAM* a, const nDB::STREAM* b) {
  int r = CompareFlags(a, b);
  if (r != 0) return r;
  uint8_t x = a->size > 1 ? a->data[1] : 0, y = b->size > 1 ? b->data[1] : 0;
  if (x != y) return int(x) - int(y);
  return CompareKeyNames(a, b, 2);
}

int CompareDateKeys(const nDB::STREAM* a, const nDB::STREAM* b) {
  int r = CompareFlags(a, b);
  if (r != 0) return r;
  uint64_t x = Field64(a), y = Field64(b);
  FILETIME fx = {DWORD(x), DWORD(x >> 32)}, fy = {DWORD(y), DWORD(y >> 32)};
  r = CompareFileTime(&fx, &fy);
  if (r != 0) return r;
  return CompareKeyNames(a, b, 9);
}

uint32_t NameKeySize(const nDB::STREAM* a, const nDB::STREAM* b) {
  return a->size < b->size ? a->size + 2 : a->size;
}

uint32_t FieldKeySize(const nDB::STREAM* a, const nDB::STREAM* b) {
  return a->size < b->size ? a->size + 1 : a->size;
}

uint32_t SortKeyPrefixLength(int32_t sortBy) {
  switch (sortBy) {
    case kSortBySize:
    case kSortByDate:
      return 9;
    case kSortByType:
      return 2;
    default:
      return 1;
  }
}

void SetSortKeyOrder(nDB::Table* table, int32_t sortBy) {
  switch (sortBy) {
    case kSortBySize:
      table->SetKeyType(kSortKeyTypeBase + 2, CompareSizeKeys, FieldKeySize);
      break;
    case kSortByType:
      table->SetKeyType(kSortKeyTypeBase + 3, CompareTypeKeys, FieldKeySize);
      break;
    case kSortByDate:
      table->SetKeyType(kSortKeyTypeBase + 4, CompareDateKeys, FieldKeySize);
      break;
    default:
      table->SetKeyType(kSortKeyTypeBase + 1, CompareNameKeys, NameKeySize);
      break;
  }
}

void CApplication::GetViewerToolbarCommands(std::vector<int>& commands) {
  static const int kViewer[] = {32853, 2048, 32792, 202, 2048, 131, 129, 133, 2048, 208, 134,
                                207,   2048, 476,   477, 2048, 196, 205, 2048, 57607, 2048, 57665};
  commands.insert(commands.end(), std::begin(kViewer), std::end(kViewer));
}

void CApplication::GetPlayerToolbarCommands(std::vector<int>& commands) {
  static const int kPlayer[] = {32853, 2048, 500, 503, 501, 2048, 32792, 202, 2048, 129,
                                133,   2048, 208, 207, 2048, 196, 205,   2048, 57665};
  commands.insert(commands.end(), std::begin(kPlayer), std::end(kPlayer));
}

bool CApplication::BeginMetafileGL(WPARAM, LPARAM) { return true; }

bool CApplication::EndMetafileGL() { return true; }
