// Cutting names to a file system's length limit. Limits count UTF-16 code
// units, and a cut never splits a surrogate pair: readers skip or rename a
// name that ends in half of one. Long names keep their extension, the base
// gives way first.
#pragma once

#include <string>

namespace wlfilesystem {

inline bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The first `limit` code units of `text`, one fewer when the last one would
// be the first half of a pair.
std::wstring CutWhole(const std::wstring& text, size_t limit);

// A name of more than `limit` units: without "." its first `limit` units;
// otherwise the extension keeps up to limit - 1 units and the base what is
// left (the rule of the long ISO9660 levels and Joliet), on whole characters.
std::wstring CutKeepingExtension(const std::wstring& name, size_t limit);

// `name` with "~n" at the end of its base, cut on whole characters so that
// the result has at most `limit` units: the extension keeps at most half of
// the room.
std::wstring NumberedName(const std::wstring& name, unsigned n, size_t limit);

}  // namespace wlfilesystem
