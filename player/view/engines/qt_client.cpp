#include "qt_client.h"

namespace qt {

Client LoadClient() {
  Client client;
  // From the system folder only: never the program's, the current folder or
  // the search path, where any file of that name would run its code.
  wchar_t path[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (!length || length + 1 + wcslen(kClientLibrary) >= MAX_PATH) return client;
  wcscat(path, L"\\");
  wcscat(path, kClientLibrary);
  client.library = qm::dynload::CLibrary(path);
  if (!client.IsLoaded()) return client;
  bool complete = true;
#define QM_QT_FIND(name, result, params)                                 \
  client.name = client.library.Find<decltype(client.name)>(#name);      \
  complete = complete && client.name != nullptr;
  QM_QT_FUNCTIONS(QM_QT_FIND)
#undef QM_QT_FIND
  if (!complete) return Client();
  return client;
}

}  // namespace qt
