// The viewer's command table: one constant record per command (its id, its
// text key and, for a few, a key whose text is shown instead), searched by
// id when the viewer builds its context menu. Id 2048 is the separator.
// The table is built at compile time and never written: any thread may
// search it.
#pragma once

#include <cstdint>
#include <string>

struct CommandEntry {
  int32_t id;
  const wchar_t* commandKey;  // "ID_..."; never null
  const wchar_t* displayKey;  // the text shown instead, or null
};

constexpr int32_t kSeparatorCommand = 2048;

extern const CommandEntry ViewerCommandTable[];
extern const int32_t kViewerCommandCount;

// The lowest position below `count` whose record holds `id`; -1 when none
// does (a count of 0 or less reads nothing).
int32_t FindCommandEntry(const CommandEntry* table, int32_t count, int32_t id);

// The record's menu text: the label of its display key when it has one,
// else of its command key, in the current language.
std::wstring GetCommandLabel(const CommandEntry& entry);
