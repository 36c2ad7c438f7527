/*
 * Defines the byte layout and the ordering of sort keys for a database table, and supplies two
 * fixed toolbar command lists. A key is a flag byte, then an optional field (eight bytes for size
 * or date, one for type), then a UTF-16 name. SetSortKeyOrder gives the table the comparer for the
 * chosen order; each comparer goes by flag, then field, then name. SortKeyPrefixLength and the
 * offsets inside the comparers describe the same layout, so they must change together.
 */
#include "app/listing_sort_keys.h"

#include <shlwapi.h>

#include <cstring>
#include <string>

#include "app/application.h"
#include "app/item_list.h"
#include "app/shell_paths.h"

namespace {

// Key types above the built-in ones take the functions given with them.
constexpr uint8_t kSortKeyTypeBase = 16;

// The name of a key, copied out of its unaligned place.
std::wstring KeyName(const nDB::STREAM* key, uint32_t prefix) {
  // A key with nothing after the prefix gives an empty name; this also keeps the unsigned
  // subtraction below from wrapping.
  if (key->size <= prefix) return std::wstring();
  size_t chars = (key->size - prefix) / 2;
  std::wstring name(chars, L'\0');
  std::memcpy(name.data(), key->data + prefix, chars * 2);
  size_t nul = name.find(L'\0');
  if (nul != std::wstring::npos) name.resize(nul);
  return name;
}

// The lower flag sorts first whatever the rest of the key holds; an empty key counts as flag 0.
int CompareFlags(const nDB::STREAM* a, const nDB::STREAM* b) {
  uint8_t x = a->size ? a->data[0] : 0, y = b->size ? b->data[0] : 0;
  return int(x) - int(y);
}

uint64_t Field64(const nDB::STREAM* key) {
  uint64_t v = 0;
  // The field starts at byte 1, so it needs 9 bytes; a shorter key reads as 0.
  if (key->size >= 9) std::memcpy(&v, key->data + 1, 8);
  return v;
}

int CompareLocale(const wchar_t* a, const wchar_t* b) {
  int r = CompareStringW(LOCALE_USER_DEFAULT, 0, a, -1, b, -1);
  // A failed CompareStringW returns 0, which ends up here as equal.
  return r == CSTR_LESS_THAN ? -1 : r == CSTR_GREATER_THAN ? 1 : 0;
}

}  // namespace

int CompareItemNames(const wchar_t* a, const wchar_t* b) {
  wchar_t baseA[MAX_PATH], extA[MAX_PATH], baseB[MAX_PATH], extB[MAX_PATH];
  int numberA = 0, numberB = 0;
  // The length checks come first because the split parts go into MAX_PATH buffers.
  if (lstrlenW(a) < MAX_PATH && lstrlenW(b) < MAX_PATH && SplitNumberedName(baseA, extA, &numberA, a) &&
      SplitNumberedName(baseB, extB, &numberB, b)) {
    int r = CompareLocale(baseA, baseB);
    if (r != 0) return r;
    // Numbers compare by value: with equal bases, 2 sorts before 10, where a text comparison would
    // put 10 first.
    if (numberA != numberB) return numberA < numberB ? -1 : 1;
    if (extA[0] && extB[0]) {
      r = CompareLocale(extA, extB);
      if (r != 0) return r;
    }
  }
  return CompareLocale(a, b);
}

int CompareNameKeys(const nDB::STREAM* a, const nDB::STREAM* b) {
  int r = CompareFlags(a, b);
  if (r != 0) return r;
  return CompareItemNames(KeyName(a, 1).c_str(), KeyName(b, 1).c_str());
}

int CompareSizeKeys(const nDB::STREAM* a, const nDB::STREAM* b) {
  int r = CompareFlags(a, b);
  if (r != 0) return r;
  uint64_t x = Field64(a), y = Field64(b);
  // Compared rather than subtracted, since a 64-bit difference may not fit the int result.
  if (x != y) return x < y ? -1 : 1;
  return CompareItemNames(KeyName(a, 9).c_str(), KeyName(b, 9).c_str());
}

int CompareTypeKeys(const nDB::STREAM* a, const nDB::STREAM* b) {
  int r = CompareFlags(a, b);
  if (r != 0) return r;
  uint8_t x = a->size > 1 ? a->data[1] : 0, y = b->size > 1 ? b->data[1] : 0;
  if (x != y) return int(x) - int(y);
  return CompareItemNames(KeyName(a, 2).c_str(), KeyName(b, 2).c_str());
}

int CompareDateKeys(const nDB::STREAM* a, const nDB::STREAM* b) {
  int r = CompareFlags(a, b);
  if (r != 0) return r;
  uint64_t x = Field64(a), y = Field64(b);
  // FILETIME takes the low half first: 0x0000000100000002 becomes low 2, high 1.
  FILETIME fx = {DWORD(x), DWORD(x >> 32)}, fy = {DWORD(y), DWORD(y >> 32)};
  r = CompareFileTime(&fx, &fy);
  if (r != 0) return r;
  return CompareItemNames(KeyName(a, 9).c_str(), KeyName(b, 9).c_str());
}

uint32_t NameKeySize(const nDB::STREAM* a, const nDB::STREAM* b) {
  // Goes by length alone: sizes 7 and 11 give 9, one more UTF-16 unit than the shorter key.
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
      // Each order has its own type number, 17 to 20, paired with one comparer.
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
