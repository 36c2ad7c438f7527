// The burning module's user-visible texts by string id (0 to 316): always
// the English texts of one fixed table. The result is static, never null,
// the same pointer on every call, and may be used as a printf format.
#pragma once

constexpr int kTranslationCount = 317;

const wchar_t* GetTranslation(int id);
