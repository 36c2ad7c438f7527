// CSubtitleSourceASS's media type: the file's script information and styles
// written as an ASS script without events (through the subtitle document's
// writer, into a temporary file) after the subtitle stream info block.
#include "subtitle_source.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "player/splitters/matroska/player_media_types.h"
#include "storage/ndb_file.h"

namespace {

constexpr int32_t kAssType = 5;  // the writer's type number of ASS

// A temporary file name, reserved by the system, and the ".ass" file saved
// beside it; both go with this object.
class TemporaryAssFile {
 public:
  TemporaryAssFile() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    if (length == 0 || length > MAX_PATH) return;
    wchar_t reserved[MAX_PATH] = {};
    if (!GetTempFileNameW(folder, L"wqk_sts", 0, reserved)) return;
    m_reserved = reserved;
    m_path = m_reserved + L".ass";
  }
  ~TemporaryAssFile() {
    if (m_reserved.empty()) return;
    DeleteFileW(m_path.c_str());
    DeleteFileW(m_reserved.c_str());
  }
  TemporaryAssFile(const TemporaryAssFile&) = delete;
  TemporaryAssFile& operator=(const TemporaryAssFile&) = delete;

  const std::wstring& Path() const { return m_path; }  // empty when no name was had

 private:
  std::wstring m_reserved, m_path;
};

// The script of `fileName` without its entries, saved as UTF-8 ASS (with a
// byte-order mark) to `path`.
bool SaveScriptHeader(const std::wstring& fileName, const std::wstring& path) {
  try {
    CSimpleTextSubtitle script;
    script.Open(fileName.c_str(), DEFAULT_CHARSET, L"");  // an unread file still gives a header
    // Empty drops the entries and also the styles and screen size, which
    // the header keeps.
    CSimpleTextSubtitle styles;
    styles.MergeStyles(script.styles, false);
    const int32_t width = script.scriptWidth, height = script.scriptHeight;
    script.Empty();
    script.MergeStyles(styles.styles, false);
    script.scriptWidth = width;
    script.scriptHeight = height;
    return script.SaveAs(path, kAssType, -1.0, Utf8);
  } catch (...) {
    return false;
  }
}

// The whole file into `out`, which holds exactly its size.
bool ReadWhole(nDB::File& file, BYTE* out, int64_t size) {
  for (int64_t done = 0; done < size;) {
    const int32_t got = file.Read(out + done, uint32_t(size - done));
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

}  // namespace

HRESULT CSubtitleSourceASS::GetOutputMediaType(CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  CAutoLock lock(pStateLock());
  pmt->InitMediaType();
  pmt->SetType(&MEDIATYPE_Subtitle);
  pmt->SetSubtype(&MEDIASUBTYPE_ASS);
  pmt->SetFormatType(&FORMAT_SubtitleInfo);

  TemporaryAssFile temporary;
  if (temporary.Path().empty() || !SaveScriptHeader(m_fileName, temporary.Path())) return E_FAIL;
  nDB::File file(temporary.Path().c_str(), nDB::kFileReadOnly);
  if (!file.IsOpen()) return E_FAIL;
  const int64_t size = file.GetSize();
  if (size < 0 || uint64_t(size) > MAXLONG - sizeof(SUBTITLEINFO)) return E_FAIL;
  BYTE* block = pmt->AllocFormatBuffer(ULONG(sizeof(SUBTITLEINFO) + size_t(size)));
  if (!block) return E_OUTOFMEMORY;
  memset(block, 0, sizeof(SUBTITLEINFO) + size_t(size));
  auto* info = reinterpret_cast<SUBTITLEINFO*>(block);
  info->dwOffset = sizeof(SUBTITLEINFO);
  memcpy(info->IsoLang, "eng", 4);
  if (!ReadWhole(file, block + sizeof(SUBTITLEINFO), size)) {
    pmt->ResetFormatBuffer();
    return E_FAIL;
  }
  return S_OK;
}
