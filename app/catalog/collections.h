// Reading back the catalog's custom-order records (written by
// CApplication::SaveCustomOrder): the folder listing puts these names first,
// in this order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The names of a "CustomOrder" value (byte 0, terminated UTF-16LE names,
// an empty name at the end). A value cut short yields the names it holds whole.
std::vector<std::wstring> ParseCustomOrder(const uint8_t* data, uint32_t size);
