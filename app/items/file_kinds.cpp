/*
 * Sorts paths into videos, audio files and documents by looking up their extension in fixed
 * tables, without opening the file; the listing filter builds on these tests. It also maps
 * file-type ids to icon indexes, saves a grabbed frame, and grabs thumbnail frames through the
 * hidden window's video view.
 */
#include "app/items/file_kinds.h"

#include <shlwapi.h>

#include <cwchar>

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "app/core/hidden_wnd.h"
#include "imaging/image.h"
#include "player/view/frame_capture.h"

namespace {

constexpr const wchar_t* kVideoExtensions[] = {L".mpg", L".mpeg", L".m1v", L".mpe", L".ifo", L".vob",
                                               L".asf", L".wm",   L".wmv", L".wmd", L".avi", L".mp4",
                                               L".qt",  L".mov",  L".flv", L".3gp", L".mkv"};
constexpr const wchar_t* kAudioExtensions[] = {L".mid", L".rmi", L".midi", L".wav", L".snd", L".au",  L".aif",
                                               L".aifc", L".aiff", L".wma", L".mp3", L".mp2", L".mpa"};
constexpr const wchar_t* kDocumentExtensions[] = {L".doc", L".txt", L".pdf"};

template <size_t N>
bool InTable(const wchar_t* extension, const wchar_t* const (&table)[N]) {
  // A null or empty extension, as from a name without a dot, matches nothing.
  if (!extension || !*extension) return false;
  for (const wchar_t* entry : table) {
    if (lstrcmpiW(extension, entry) == 0) return true;
  }
  return false;
}

// The text from the last "." of the whole path (folders included), or null.
const wchar_t* LastDot(const wchar_t* path) { return path ? std::wcsrchr(path, L'.') : nullptr; }

}  // namespace

void SaveGrabbedFrame(CImage* frame) {
  wchar_t target[MAX_PATH] = {};
  if (theApp.AskSaveAsPath(frame->path, target)) theApp.SaveImage(target, frame, false, false, nullptr);
}

// For "C:\a.mp4\clip" the tested text is ".mp4\clip", which equals no entry.
bool IsVideoFile(const wchar_t* path) { return InTable(LastDot(path), kVideoExtensions); }
bool IsAudioFile(const wchar_t* path) { return path && InTable(PathFindExtensionW(path), kAudioExtensions); }
bool IsDocumentFile(const wchar_t* path) { return InTable(LastDot(path), kDocumentExtensions); }

int GetFileTypeIconIndex(int fileTypeId) {
  // Id 86 gives 76, the last icon; 87 gives -1.
  if (fileTypeId >= kFirstFileTypeId + kFileTypeIconCount) return -1;
  return fileTypeId - kFirstFileTypeId;
}

CImage* CApplication::GrabVideoThumbnail(const wchar_t* path) {
  if (!m_pHiddenWnd) return nullptr;
  CImage* frame = nullptr;
  {
    // Grabs share one video view, so they run one at a time.
    CriticalSectionLock hold(m_csVideoGrab);
    // An exception during the grab ends as a null result.
    try {
      frame = GrabThumbnailFrame(m_pHiddenWnd->m_videoView, path ? path : L"");
    } catch (...) {
      frame = nullptr;
    }
  }
  if (frame) {
    FILETIME written;
    // If the video's write time cannot be read, the frame keeps its own.
    if (GetFileWriteTime(path, &written)) frame->fileTime = written;
  }
  return frame;
}
