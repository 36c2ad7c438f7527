/*
 * Builds the list of source filter candidates for a file name or address. CollectSourceCandidates
 * splits the name into protocol and extension, opens local files, tests the caller's own
 * descriptions, and then calls the helpers that turn registry entries into new CFGFilterRegistry
 * objects. What is added carries a group number, so the order of the Add calls matters less than
 * the group passed. The helpers take an optional SourceRegistryCache, which keeps check-byte
 * tables, extension keys and descriptions between calls; with a null cache they go to the registry
 * again.
 */
#include "source_candidates.h"

#include <shlwapi.h>

#include <algorithm>
#include <cwctype>

#include <uuids.h>
#include <vfwmsgs.h>

#include "check_bytes.h"
#include "media_helpers.h"
#include "reg_key.h"

namespace {

const GUID kStreamBufferSource = {0xC9F5FE02, 0xF851, 0x4EB5, {0x99, 0xEE, 0xAD, 0x60, 0x2A, 0xF1, 0xE6, 0x19}};
const GUID kUrlReader = {0xE436EBB6, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kAsyncReader = {0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

using qm_graph::RegKey;

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : m_h(h) {}
  ~FileHandle() {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null, and the same value stands
    // for "no file" when the name is an address.
    if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
  }
  // A copy would close the same handle a second time.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE Get() const { return m_h; }

 private:
  HANDLE m_h;
};

// A text value of up to 255 characters, cut and terminated whatever is stored.
// Returns the registry's result; the buffer keeps what was read.
LONG ReadShortText(HKEY key, const wchar_t* name, CStringW& out) {
  // One character longer than the 256 the query may fill, so the terminator set at index 256
  // cannot overwrite text that was read.
  wchar_t buf[257] = {};
  DWORD type = 0, bytes = 256 * sizeof(wchar_t);
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &bytes);
  if (rc == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  buf[256] = L'\0';
  out = buf;
  return rc;
}

// A URL scheme: letters, digits, "+", "-", "." only. Anything else could
// steer the registry lookup into other keys ("a\b", "..").
bool IsUrlScheme(const CStringW& text) {
  if (text.IsEmpty()) return false;
  for (int i = 0; i < text.GetLength(); i++) {
    wchar_t c = text[i];
    // The range test comes first because iswalnum also accepts letters outside ASCII, depending on
    // the locale.
    if (!(c < 128 && (iswalnum(c) || c == L'+' || c == L'-' || c == L'.'))) return false;
  }
  return true;
}

bool Contains(const CAtlList<CStringW>& list, const CStringW& text) {
  for (POSITION p = list.GetHeadPosition(); p;)
    if (list.GetNext(p) == text) return true;
  return false;
}

CFGFilterRegistry* RegistryFilter(SourceRegistryCache* cache, const GUID& clsid, const GUID& major = GUID_NULL,
                                  const GUID& sub = GUID_NULL, bool withType = false) {
  // Both branches give a new object, so a media type added below goes to this caller's description
  // and not to the one the cache keeps.
  auto* f = cache ? cache->Describe(clsid) : new CFGFilterRegistry(clsid);
  if (withType) f->AddMediaType(major, sub);
  return f;
}

void AddRegistryByAddress(const CStringW& protocol, const CStringW& ext, CFGFilterList& list,
                          SourceRegistryCache* cache) {
  RegKey key;
  if (IsUrlScheme(protocol) && key.Open(HKEY_CLASSES_ROOT, protocol)) {
    RegKey exts;
    CStringW text;
    if (exts.Open(key.Get(), L"Extensions") && ReadShortText(exts.Get(), ext, text) == ERROR_SUCCESS)
      list.Add(RegistryFilter(cache, GuidFromString(text)), 4, false, true);
    if (ReadShortText(key.Get(), L"Source Filter", text) == ERROR_SUCCESS)
      list.Add(RegistryFilter(cache, GuidFromString(text)), 5, false, true);
  }
  list.Add(RegistryFilter(cache, kUrlReader), 6, false, true);
}

void AddRegistryByCheckBytes(CheckBytesReader& file, const std::vector<RegisteredCheckBytes>& registered, CFGFilterList& list,
                             SourceRegistryCache* cache) {
  for (const RegisteredCheckBytes& r : registered)
    for (const CStringW& pattern : r.patterns)
      if (MatchCheckBytes(file, pattern)) {
        list.Add(RegistryFilter(cache, r.clsid, r.major, r.sub, true), 8, false, true);
        // One matching pattern is enough. The break leaves the pattern loop, so a registration is
        // added once however many of its patterns fit, and the next registration is still tested.
        break;
      }
}

SourceRegistryCache::ExtensionEntry ReadExtensionKey(const CStringW& ext) {
  SourceRegistryCache::ExtensionEntry e;
  RegKey key;
  // The extension arrives with its dot, as in "Media Type\Extensions\.avi". When the key is
  // missing, the returned entry has `present` false.
  if (!key.Open(HKEY_CLASSES_ROOT, CStringW(L"Media Type\\Extensions\\") + ext)) return e;
  CStringW source;
  LONG rc = ReadShortText(key.Get(), L"Source Filter", source);
  e.clsid = GuidFromString(source);
  if (rc != ERROR_SUCCESS && !(rc == ERROR_INVALID_DATA && e.clsid != GUID_NULL)) return e;
  CStringW majorText, subText;
  // Both types are optional: a value that cannot be read leaves GUID_NULL in the entry, which
  // still counts as present.
  if (ReadShortText(key.Get(), L"Media Type", majorText) == ERROR_SUCCESS) e.major = GuidFromString(majorText);
  if (ReadShortText(key.Get(), L"Subtype", subText) == ERROR_SUCCESS) e.sub = GuidFromString(subText);
  e.present = true;
  return e;
}

void AddRegistryByExtension(const CStringW& ext, CFGFilterList& list, SourceRegistryCache* cache) {
  SourceRegistryCache::ExtensionEntry read;
  // Both arms are lvalues, so `e` refers to the cached entry or to `read` without a copy. `read`
  // has to be declared outside the expression to live as long as the reference.
  const SourceRegistryCache::ExtensionEntry& e = cache ? cache->Extension(ext) : (read = ReadExtensionKey(ext));
  if (e.present) list.Add(RegistryFilter(cache, e.clsid, e.major, e.sub, true), 7, false, true);
}

}  // namespace

// Walks two key levels, major type and then subtype, and collects the values of each subtype key
// that names a usable source filter. Key names that are not GUIDs, such as "Extensions", are
// passed over.
std::vector<RegisteredCheckBytes> ReadRegisteredCheckBytes() {
  std::vector<RegisteredCheckBytes> out;
  RegKey types;
  if (!types.Open(HKEY_CLASSES_ROOT, L"Media Type")) return out;
  wchar_t majorName[257], subName[257];
  for (DWORD i = 0;; i++) {
    // RegEnumKeyExW replaces the length with that of the name it found, so it is set again before
    // each call; otherwise a short name would shrink the room for the next one.
    DWORD len = 257;
    LONG rc = RegEnumKeyExW(types.Get(), i, majorName, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    GUID major;
    RegKey majorKey;
    if (rc != ERROR_SUCCESS || FAILED(ParseGuidString(majorName, major)) || !majorKey.Open(types.Get(), majorName))
      continue;
    for (DWORD j = 0;; j++) {
      len = 257;
      rc = RegEnumKeyExW(majorKey.Get(), j, subName, &len, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      GUID sub;
      RegKey subKey;
      CStringW source;
      if (rc != ERROR_SUCCESS || FAILED(ParseGuidString(subName, sub)) || !subKey.Open(majorKey.Get(), subName) ||
          ReadShortText(subKey.Get(), L"Source Filter", source) != ERROR_SUCCESS)
        continue;
      GUID clsid = GuidFromString(source);
      if (clsid == GUID_NULL) continue;
      RegisteredCheckBytes entry{major, sub, clsid, {}};
      // Every value is a candidate pattern ("Source Filter" included); the
      // list ends at the first value that does not fit the buffers.
      for (DWORD k = 0;; k++) {
        wchar_t valueName[256];
        // The query may fill 256 bytes; the two extra bytes stay zero and end the text even when
        // the stored value has no terminator.
        BYTE data[256 + sizeof(wchar_t)] = {};
        DWORD nameLen = 256, dataLen = 256, type = 0;
        if (RegEnumValueW(subKey.Get(), k, valueName, &nameLen, nullptr, &type, data, &dataLen) != ERROR_SUCCESS)
          break;
        if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
        CStringW pattern(reinterpret_cast<const wchar_t*>(data), int(std::min<DWORD>(dataLen, 256) / sizeof(wchar_t)));
        // Copying through the C string cuts at the first zero. "0,4,,FF" stored with its
        // terminator is 16 bytes, or 8 characters, and becomes the 7 that belong to the pattern.
        entry.patterns.push_back(CStringW(pattern.GetString()));
      }
      out.push_back(std::move(entry));
    }
  }
  return out;
}

// ---- SourceRegistryCache ----

const std::vector<RegisteredCheckBytes>& SourceRegistryCache::CheckBytes() {
  // A separate flag, not an empty table, marks the read as done, so a registry without such
  // entries is not walked again.
  if (!m_checkBytesRead) m_checkBytes = ReadRegisteredCheckBytes();
  m_checkBytesRead = true;
  return m_checkBytes;
}

CFGFilterRegistry* SourceRegistryCache::Describe(const CLSID& clsid) {
  // The map creates an empty pointer for a new class id and the reference lets the next line fill
  // it in place. The GUID's text is the key because GUID has no ordering of its own.
  std::unique_ptr<CFGFilterRegistry>& read = m_descriptions[GuidToString(clsid).GetString()];
  if (!read) read = std::make_unique<CFGFilterRegistry>(clsid);
  return new CFGFilterRegistry(*read, true);
}

const SourceRegistryCache::ExtensionEntry& SourceRegistryCache::Extension(const CStringW& ext) {
  auto it = m_extensions.find(ext.GetString());
  // An extension without a key is stored too, with `present` false, so its absence is looked up
  // once. References into a std::map stay valid when later entries are inserted.
  if (it == m_extensions.end()) it = m_extensions.emplace(ext.GetString(), ReadExtensionKey(ext)).first;
  return it->second;
}

HRESULT CollectSourceCandidates(const std::vector<CFGFilter*>& sources, const wchar_t* name, CFGFilterList& list,
                                SourceRegistryCache* cache) {
  if (!name) return E_POINTER;
  list.RemoveAll();
  CStringW fn(name);
  fn.TrimLeft();
  int colon = fn.Find(L':');
  CStringW protocol = colon >= 0 ? fn.Left(colon) : CStringW();
  protocol.MakeLower();
  CStringW ext = PathFindExtensionW(fn);
  ext.MakeLower();

  const bool local = protocol.GetLength() <= 1 || protocol == L"file";
  FileHandle file(local ? CreateFileW(fn, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)
                        : INVALID_HANDLE_VALUE);
  // The open doubles as the test for existence. Since it shares reading only, a file that another
  // program holds open for writing also ends here.
  if (local && file.Get() == INVALID_HANDLE_VALUE) return VFW_E_NOT_FOUND;
  // Most patterns look at the first bytes of a file: one read serves them all.
  CheckBytesReader bytes(file.Get(), local ? 4096 : 0);

  if (ext == L".dvr-ms") list.Add(new CFGFilterRegistry(kStreamBufferSource, 0x0000008000000000ull), 0, false, true);
  for (CFGFilter* f : sources) {
    // An address has no bytes to test, so it is compared by protocol; a local file is compared by
    // check bytes. A source found here is offered again in group 2 if it also lists the extension.
    if (!local) {
      if (Contains(f->m_protocols, protocol)) list.Add(f, 0, false, false);
      continue;
    }
    for (POSITION p = f->m_checkBytes.GetHeadPosition(); p;)
      if (MatchCheckBytes(bytes, f->m_checkBytes.GetNext(p))) {
        list.Add(f, 1, false, false);
        break;
      }
  }
  if (!ext.IsEmpty())
    for (CFGFilter* f : sources)
      if (Contains(f->m_extensions, ext)) list.Add(f, 2, false, false);
  for (CFGFilter* f : sources)
    if (f->m_protocols.IsEmpty() && f->m_checkBytes.IsEmpty() && f->m_extensions.IsEmpty()) list.Add(f, 3, false, false);

  if (!local) AddRegistryByAddress(protocol, ext, list, cache);
  if (local) AddRegistryByCheckBytes(bytes, cache ? cache->CheckBytes() : ReadRegisteredCheckBytes(), list, cache);
  if (!ext.IsEmpty()) AddRegistryByExtension(ext, list, cache);

  // Added without a test of the name, so addresses get the file reader as well, in the last group.
  CFGFilterRegistry* reader = RegistryFilter(cache, kAsyncReader);
  reader->AddMediaType(MEDIATYPE_Stream, GUID_NULL);
  list.Add(reader, 9, false, true);
  return S_OK;
}
