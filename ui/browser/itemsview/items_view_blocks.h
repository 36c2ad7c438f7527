// The clipboard and drag blocks of the items view: a DROPFILES file list
// (CF_HDROP and "QuillmartenPrintList"), the zip block (the archive's path,
// then each entry's path inside it, every string followed by its terminator
// and one more zero, one zero at the end) and the tag block (a folder id
// whenever the tag changes, -1 between tags, entry ids, three -1 at the end).
// Readers take blocks from other processes: they stay within the bytes
// given, and a string that does not end inside them makes the block invalid.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

std::vector<uint8_t> MakeDropFilesBytes(const std::vector<std::wstring>& paths);
bool ReadDropFilesBlock(const std::vector<uint8_t>& bytes, std::vector<std::wstring>* paths);
std::vector<uint8_t> MakeZipBlock(const std::wstring& archive, const std::vector<std::wstring>& entries);
bool ReadZipBlock(const std::vector<uint8_t>& bytes, std::wstring* archive, std::vector<std::wstring>* entries);
// (folder id, entry id) pairs in the order of the block.
bool ReadTagBlock(const std::vector<uint8_t>& bytes, std::vector<std::pair<int32_t, int32_t>>* pairs);
