// The test double of the Simple MAPI client. MAPISendMail appends to the
// record file (QM_MAPI_RECORD) one block per call:
//   send flags=<n> recipients=<n> files=<n> subject=<text> note=<text>
//   file <i> position=<n> path=<path> name=<name or -> exists=<0|1>
//   end
// and copies attachment i to "<record>.<i>.<extension of its path>" so a
// test can look at the file the client was given after the sender removed it.
#include <windows.h>
#include <mapi.h>

#include <cstdio>
#include <string>

namespace {

std::string Text(const char* s) { return s ? s : "-"; }

std::string Extension(const char* path) {
  const char* dot = path ? strrchr(path, '.') : nullptr;
  const char* slash = path ? strrchr(path, '\\') : nullptr;
  return dot && (!slash || dot > slash) ? dot : "";
}

}  // namespace

extern "C" __declspec(dllexport) ULONG WINAPI MAPISendMail(LHANDLE, ULONG_PTR, lpMapiMessage message, FLAGS flags,
                                                             ULONG) {
  char record[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("QM_MAPI_RECORD", record, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || !message) return MAPI_E_FAILURE;
  std::string out = "send flags=" + std::to_string(flags) + " recipients=" + std::to_string(message->nRecipCount) +
                    " files=" + std::to_string(message->nFileCount) + " subject=" + Text(message->lpszSubject) +
                    " note=" + Text(message->lpszNoteText) + "\n";
  for (ULONG i = 0; i < message->nFileCount; i++) {
    const MapiFileDesc& file = message->lpFiles[i];
    bool exists = file.lpszPathName && GetFileAttributesA(file.lpszPathName) != INVALID_FILE_ATTRIBUTES;
    out += "file " + std::to_string(i) + " position=" + std::to_string(long(file.nPosition)) +
           " path=" + Text(file.lpszPathName) + " name=" + Text(file.lpszFileName) +
           " exists=" + (exists ? "1" : "0") + "\n";
    if (exists) {
      std::string copy = std::string(record) + "." + std::to_string(i) + Extension(file.lpszPathName);
      CopyFileA(file.lpszPathName, copy.c_str(), FALSE);
    }
  }
  out += "end\n";
  HANDLE h = CreateFileA(record, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return MAPI_E_FAILURE;
  DWORD written = 0;
  WriteFile(h, out.data(), DWORD(out.size()), &written, nullptr);
  CloseHandle(h);
  return SUCCESS_SUCCESS;
}
