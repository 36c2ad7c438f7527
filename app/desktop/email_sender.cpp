// E-mail: a worker thread asks whether the pictures go as they are or
// resized, makes resized copies where needed and hands the files to the
// system's Simple MAPI client (MAPISendMail of "MAPI32.DLL", loaded at run
// time), which opens its compose window. A mail layer known to drop the
// attachments while reporting success (Wine's own, platform/host) is not
// asked at all: the user is told that the pictures cannot be sent. A
// failure the client reports is said too; only the user's own cancel in
// the client is silent.
//
// Resized copies go into a folder of their own under the temporary Internet
// files folder, made for this one message: two sources of the same name
// from different folders get separate copies (the second in a numbered
// subfolder, so each attachment keeps its source's file name). A message
// that went to the mail client keeps its copies until a later sweep
// (mail_copies.h): the client may read them after its call returned. The
// copies of a message that was not handed over go at once. The sources are
// never touched.
#include <windows.h>
#include <mapi.h>
#include <process.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "app/core/system_services.h"
#include "app/desktop/desktop_dialogs.h"
#include "app/desktop/mail_copies.h"
#include "dynload/run_time_functions.h"
#include "host/host_mail.h"
#include "imaging/image.h"
#include "seams/seams.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;

// The folder of one message's resized copies; removes what it made.
class CopyFolder {
 public:
  ~CopyFolder() { Remove(); }

  // Makes "<parent>\Quillmarten mail <n>", a name nobody uses yet.
  bool Create(const wchar_t* parent) {
    for (unsigned attempt = 0; attempt < 1000; attempt++) {
      wchar_t name[MAX_PATH + 40];
      _snwprintf(name, MAX_PATH + 40, L"%s\\%s mail %lu-%u", parent, kProductWord, GetCurrentThreadId(), attempt);
      name[MAX_PATH + 39] = L'\0';
      if (CreateDirectoryW(name, nullptr)) {
        root_ = name;
        return true;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
  }

  // The path a copy of `source` is written to: the source's file name, in a
  // numbered subfolder when that name was already used for this message.
  std::wstring CopyPathFor(const wchar_t* source) {
    const wchar_t* slash = wcsrchr(source, L'\\');
    std::wstring name = slash ? slash + 1 : source;
    std::wstring key = name;
    CharLowerW(key.data());
    std::wstring folder = root_;
    for (int n = 2; !names_[folder].insert(key).second; n++) {
      folder = root_ + L"\\" + std::to_wstring(n);
      if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES && CreateDirectoryW(folder.c_str(), nullptr)) {
        folders_.push_back(folder);
      }
    }
    std::wstring path = folder + L"\\" + name;
    files_.push_back(path);
    return path;
  }

  // The copies stay for the mail client; the sweep removes them later.
  void Keep() {
    files_.clear();
    folders_.clear();
    root_.clear();
  }

  void Remove() {
    for (const std::wstring& file : files_) DeleteFileW(file.c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW(it->c_str());
    if (!root_.empty()) RemoveDirectoryW(root_.c_str());
    files_.clear();
    folders_.clear();
    root_.clear();
  }

 private:
  std::wstring root_;
  std::vector<std::wstring> folders_;  // numbered subfolders, in creation order
  std::vector<std::wstring> files_;
  std::map<std::wstring, std::set<std::wstring>> names_;  // lower-case names used per folder
};

// The files of a message folder, its numbered subfolders' files, then the
// folders themselves.
void RemoveMessageFolder(const std::wstring& folder, int depth) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
      } else if (depth == 0) {
        RemoveMessageFolder(path, 1);
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

uint64_t FileTimeMs(const FILETIME& t) { return ((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000; }

// A resized copy of `source` when it is a picture larger than the box;
// empty when the source goes unchanged.
std::wstring MakeResizedCopy(const wchar_t* source, const EmailPictureOptions& options, CopyFolder* copies) {
  ImageFormat format = GetImageFormatFromPath(source);
  if (format == kFormatNone || format == kFormatEmf || format == kFormatWmf) return std::wstring();
  CImage* info = theApp.ReadImageInfo(source);
  if (!info) return std::wstring();
  bool tooLarge = info->fullWidth > options.maxWidth || info->fullHeight > options.maxHeight;
  info->Release();
  if (!tooLarge) return std::wstring();
  CImage* copy = LoadScaledImage(source, options.maxWidth, options.maxHeight, kWhite, nullptr);
  if (!copy) return std::wstring();
  if (copy->decodeThread) WaitForSingleObject(copy->decodeThread, INFINITE);
  std::wstring path = copies->CopyPathFor(source);
  copy->SetPath(path.c_str());
  // A failed save still attaches the path: the mail client names the missing file.
  theApp.SaveImageInPlace(copy, false, false, nullptr);
  copy->Release();
  return path;
}

std::wstring AppCaption() {
  wchar_t caption[256] = {};
  if (!theApp.GetResourceString(L"APP", caption, 256) || !caption[0]) lstrcpynW(caption, kProductWord, 256);
  return caption;
}

void SendMail(const CWideStringList& files) {
  qm::dynload::SimpleMapiLibrary mapi = qm::dynload::LoadSimpleMapi();
  if (!mapi.library.IsLoaded()) {
    qm::seams::ShowMessageBox(nullptr, L"Cannot load MAPI32.DLL", AppCaption().c_str(), MB_ICONERROR);
    return;
  }
  if (qm::host::MailLayerDropsAttachments(mapi.library.Module())) {
    std::wstring text = theApp.GetLocalizedText(L"ID_EMAIL_NO_MAIL_PROGRAM");
    qm::seams::ShowMessageBox(nullptr, text.c_str(), AppCaption().c_str(), MB_ICONERROR);
    return;
  }
  LPMAPISENDMAIL sendMail = mapi.sendMail;
  EmailPictureOptions options;
  wchar_t cacheFolder[MAX_PATH] = {};
  CopyFolder copies;
  RemoveOldMailCopies();
  bool ready = sendMail && RunEmailPicturesDialog(GetActiveWindow(), files.GetCount(), &options) != IDCANCEL;
  if (ready && options.resize) {
    ready = options.maxWidth > 0 && options.maxHeight > 0 && (g_pSHGetFolderPathW || LoadShFolder()) &&
            SUCCEEDED(g_pSHGetFolderPathW(nullptr, CSIDL_INTERNET_CACHE, nullptr, 0, cacheFolder)) &&
            copies.Create(cacheFolder);
  }
  if (ready) {
    try {
      std::vector<std::string> paths;
      std::vector<MapiFileDesc> descriptors(size_t(files.GetCount()));
      HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      for (int i = 0; i < files.GetCount(); i++) {
        std::wstring copy = options.resize ? MakeResizedCopy(files.GetAt(i), options, &copies) : std::wstring();
        paths.push_back(WideToAnsi(copy.empty() ? files.GetAt(i) : copy.c_str()));
      }
      for (size_t i = 0; i < descriptors.size(); i++) {
        descriptors[i].nPosition = ULONG(-1);
        descriptors[i].lpszPathName = paths[i].data();
      }
      SetCursor(cursor);
      char empty[2] = {};
      MapiMessage message = {};
      message.lpszSubject = empty;
      message.lpszNoteText = empty + 1;
      message.nFileCount = ULONG(descriptors.size());
      message.lpFiles = descriptors.data();
      ULONG result = sendMail(0, 0, &message, MAPI_LOGON_UI | MAPI_DIALOG, 0);
      if (result == SUCCESS_SUCCESS) copies.Keep();
      // The user's cancel in the client's own window needs no word.
      if (result != SUCCESS_SUCCESS && result != MAPI_USER_ABORT) {
        std::wstring format = theApp.GetLocalizedText(L"ID_EMAIL_NOT_SENT");  // one %d: the client's code
        wchar_t text[1024];
        _snwprintf(text, 1024, format.c_str(), int(result));
        text[1023] = L'\0';
        qm::seams::ShowMessageBox(nullptr, text, AppCaption().c_str(), MB_ICONERROR);
      }
    } catch (const std::bad_alloc&) {
    }
  }
  copies.Remove();
}

unsigned __stdcall SendMailThread(void* parameter) {
  std::unique_ptr<CWideStringList> files(static_cast<CWideStringList*>(parameter));
  SendMail(*files);
  return 0;
}

}  // namespace

void RemoveOldMailCopies(const wchar_t* parent, uint64_t olderThanMs) {
  if (!parent || !parent[0]) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::wstring pattern = std::wstring(parent) + L"\\" + kProductWord + L" mail *";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> old;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (FileTimeMs(now) - std::min(FileTimeMs(now), FileTimeMs(data.ftCreationTime)) < olderThanMs) continue;
    old.push_back(std::wstring(parent) + L"\\" + data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  for (const std::wstring& folder : old) RemoveMessageFolder(folder, 0);
}

void RemoveOldMailCopies() {
  wchar_t cache[MAX_PATH] = {};
  if ((g_pSHGetFolderPathW || LoadShFolder()) &&
      SUCCEEDED(g_pSHGetFolderPathW(nullptr, CSIDL_INTERNET_CACHE, nullptr, 0, cache)))
    RemoveOldMailCopies(cache, kMailCopiesKeptMs);
}

bool CApplication::SendFilesByEmail(CWideStringList* files, bool wait) {
  uintptr_t thread = _beginthreadex(nullptr, 0, SendMailThread, files, 0, nullptr);
  if (!thread) {
    delete files;
    return false;
  }
  if (wait) WaitForSingleObject(HANDLE(thread), INFINITE);
  CloseHandle(HANDLE(thread));
  return true;
}
