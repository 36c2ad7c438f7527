// The engine's numbered user-visible texts. Built-in English until the
// burning dialogs load language files (their issue replaces this stand-in
// with the loaded "strings" section); a number without a text gives "".
#pragma once

const wchar_t* GetTranslation(int number);
