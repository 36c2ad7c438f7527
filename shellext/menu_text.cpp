// The context menu's texts, built in (the extension reads no language file).
#include "shellext/shell_ext_core.h"

namespace {

const struct {
  const wchar_t* key;
  const wchar_t* text;
} kMenuTexts[] = {
    {L"ID_EXT_VIEW_QUILLM", L"View with Quillmarten"},
    {L"ID_EXT_PRINT_QUILLM", L"Print with Quillmarten"},
    {L"ID_EXT_EMAIL_QUILLM", L"E-mail with Quillmarten"},
    {L"ID_EXT_BROWSE_QUILLM", L"Browse with Quillmarten"},
    {L"ID_EXT_VIEW", L"View"},
    {L"ID_EXT_PRINT", L"Print"},
    {L"ID_EXT_EMAIL", L"E-mail"},
};

}  // namespace

std::wstring LookupMenuText(const std::wstring& key) {
  for (const auto& entry : kMenuTexts)
    if (key == entry.key) return entry.text;
  return key;
}
