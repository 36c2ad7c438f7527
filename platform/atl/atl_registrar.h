// CRegObject: runs registry scripts, the text resources ("REGISTRY") that an
// in-process server keeps to register and unregister itself.
//
// Script form:
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove {guid} = s 'Description'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
// Roots: HKCR, HKCU, HKLM, HKU (or their HKEY_ names). A key name is a bare
// word or a quoted text; "= s 'text'" sets its default value; "val name =
// s 'text'" or "= d 123" sets a named value. Flags in front of a key:
//   NoRemove    kept when unregistering (its children are still processed)
//   ForceRemove deleted whole before it is written when registering
//   Delete      deleted whole when registering, nothing written
// Unregistering deletes every key without NoRemove with all its subkeys, and
// the named values of NoRemove keys; what is already gone is no error.
// %NAME% is replaced by the text given to AddReplacement; %% is one percent.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace ATL {

class CRegObject {
 public:
  HRESULT AddReplacement(const wchar_t* key, const wchar_t* item);
  HRESULT ClearReplacements();

  HRESULT StringRegister(const wchar_t* script) { return Run(script, true); }
  HRESULT StringUnregister(const wchar_t* script) { return Run(script, false); }
  // The script is a resource of `module` (Unicode or ANSI text).
  HRESULT ResourceRegister(HMODULE module, UINT id, const wchar_t* type = L"REGISTRY");
  HRESULT ResourceUnregister(HMODULE module, UINT id, const wchar_t* type = L"REGISTRY");

 private:
  HRESULT Run(const wchar_t* script, bool doRegister);
  HRESULT RunResource(HMODULE module, UINT id, const wchar_t* type, bool doRegister);

  std::map<std::wstring, std::wstring> m_replacements;
};

}  // namespace ATL
