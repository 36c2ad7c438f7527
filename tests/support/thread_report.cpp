// A thread list read from outside the process. Stacks are not unwound (that
// would need the process's own unwind tables and its help); instead the stack
// of each thread is scanned for values that point just behind a call
// instruction in a loaded module: return addresses. A stale one left on the
// stack can show up among them, so the list reads as "calls on the stack",
// most recent first, good enough to see what a thread waits in and for whom.
#include "support/thread_report.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qmtest {
namespace {

// Thread start addresses and names are not in the headers for the Windows
// version the project builds for: looked up at run time.
using NtQueryInformationThreadFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
constexpr int kThreadBasicInformation = 0;
constexpr int kThreadStartAddress = 9;  // ThreadQuerySetWin32StartAddress

struct ThreadBasics {
  LONG exitStatus;
  void* teb;
  void* clientProcess;
  void* clientThread;
  ULONG_PTR affinity;
  LONG priority;
  LONG basePriority;
};

constexpr size_t kMaxStackScan = 256 * 1024;
constexpr int kMaxFrames = 24;
constexpr size_t kMaxNameLength = 160;

std::string Utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(size_t(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string Demangle(const std::string& raw) {
  const char* name = raw.c_str();
  // 32-bit COFF puts an underscore before every C and C++ name.
  if (sizeof(void*) == 4 && name[0] == '_') ++name;
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  std::string out = status == 0 && plain ? plain.get() : name;
  // Template arguments fill the middle; the end says which function it is.
  if (out.size() > kMaxNameLength) out = out.substr(0, kMaxNameLength - 63) + "..." + out.substr(out.size() - 60);
  return out;
}

bool ReadAt(HANDLE process, uintptr_t address, void* buffer, size_t size) {
  SIZE_T done = 0;
  return ReadProcessMemory(process, reinterpret_cast<const void*>(address), buffer, size, &done) && done == size;
}

// Length of an indirect call (FF /2) from its ModRM and SIB bytes on.
size_t IndirectCallLength(uint8_t modrm, uint8_t sib) {
  const int mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) return 2;
  if (mod == 0) {
    if (rm == 5) return 6;  // [rip+disp32] (absolute disp32 on 32-bit)
    if (rm == 4) return (sib & 7) == 5 ? 7 : 3;
    return 2;
  }
  if (mod == 1) return rm == 4 ? 4 : 3;
  return rm == 4 ? 7 : 6;
}

// True when the bytes before `address` end with a call instruction.
bool FollowsACall(HANDLE process, uintptr_t address) {
  uint8_t code[8];
  if (address < sizeof(code) || !ReadAt(process, address - sizeof(code), code, sizeof(code))) return false;
  const uint8_t* end = code + sizeof(code);
  if (end[-5] == 0xE8) return true;  // call rel32
  for (size_t length = 2; length <= 7; ++length) {
    const uint8_t* op = end - length;
    if (op[0] == 0xFF && ((op[1] >> 3) & 7) == 2 && IndirectCallLength(op[1], op[2]) == length) return true;
  }
  return false;
}

struct Section {
  DWORD rva = 0;
  DWORD size = 0;
  bool code = false;
};

struct Symbol {
  DWORD rva = 0;
  std::string name;  // as stored (mangled)
};

class Module {
 public:
  Module(uintptr_t base, size_t size, std::wstring path) : base_(base), size_(size), path_(std::move(path)) {
    const size_t slash = path_.find_last_of(L"\\/");
    name_ = Utf8(path_.substr(slash == std::wstring::npos ? 0 : slash + 1).c_str());
  }

  bool Contains(uintptr_t address) const { return address >= base_ && address - base_ < size_; }
  uintptr_t base() const { return base_; }

  bool InCode(HANDLE process, uintptr_t address) {
    if (!sectionsRead_) ReadSections(process);
    const uintptr_t rva = address - base_;
    for (const Section& s : sections_) {
      if (s.code && rva >= s.rva && rva - s.rva < s.size) return true;
    }
    return false;
  }

  std::string Describe(uintptr_t address) {
    if (!symbolsRead_) ReadSymbols();
    const DWORD rva = DWORD(address - base_);
    auto after = std::upper_bound(symbols_.begin(), symbols_.end(), rva,
                                  [](DWORD value, const Symbol& s) { return value < s.rva; });
    if (after != symbols_.begin()) {
      const Symbol& s = *(after - 1);
      return name_ + "!" + Demangle(s.name) + "+" + Hex(rva - s.rva);
    }
    return name_ + "+" + Hex(rva);
  }

 private:
  // The section table of the loaded image (from the process's memory).
  void ReadSections(HANDLE process) {
    sectionsRead_ = true;
    IMAGE_DOS_HEADER dos;
    if (!ReadAt(process, base_, &dos, sizeof(dos)) || dos.e_magic != IMAGE_DOS_SIGNATURE) return;
    IMAGE_FILE_HEADER file;
    const uintptr_t fileAt = base_ + DWORD(dos.e_lfanew) + sizeof(DWORD);
    if (!ReadAt(process, fileAt, &file, sizeof(file)) || file.NumberOfSections > 96) return;
    std::vector<IMAGE_SECTION_HEADER> headers(file.NumberOfSections);
    const uintptr_t tableAt = fileAt + sizeof(file) + file.SizeOfOptionalHeader;
    if (!ReadAt(process, tableAt, headers.data(), headers.size() * sizeof(IMAGE_SECTION_HEADER))) return;
    for (const IMAGE_SECTION_HEADER& h : headers) {
      sections_.push_back({h.VirtualAddress, std::max<DWORD>(h.Misc.VirtualSize, h.SizeOfRawData),
                           (h.Characteristics & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE)) != 0});
    }
  }

  // Function names from the COFF symbol table of the module's file, which
  // our own programs and DLLs keep (they are not stripped).
  void ReadSymbols() {
    symbolsRead_ = true;
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::unique_ptr<void, decltype(&CloseHandle)> holder(file, &CloseHandle);
    auto readAt = [&](uint64_t offset, void* buffer, DWORD size) {
      LARGE_INTEGER at;
      at.QuadPart = LONGLONG(offset);
      DWORD done = 0;
      return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, buffer, size, &done, nullptr) &&
             done == size;
    };
    IMAGE_DOS_HEADER dos;
    IMAGE_FILE_HEADER header;
    if (!readAt(0, &dos, sizeof(dos)) || dos.e_magic != IMAGE_DOS_SIGNATURE) return;
    const uint64_t headerAt = DWORD(dos.e_lfanew) + sizeof(DWORD);
    if (!readAt(headerAt, &header, sizeof(header)) || header.PointerToSymbolTable == 0) return;
    if (header.NumberOfSections > 96 || header.NumberOfSymbols > 4'000'000) return;
    std::vector<IMAGE_SECTION_HEADER> sections(header.NumberOfSections);
    if (!readAt(headerAt + sizeof(header) + header.SizeOfOptionalHeader, sections.data(),
                DWORD(sections.size() * sizeof(IMAGE_SECTION_HEADER)))) {
      return;
    }
    constexpr DWORD kRecord = 18;  // IMAGE_SIZEOF_SYMBOL
    std::vector<uint8_t> records(size_t(header.NumberOfSymbols) * kRecord);
    const uint64_t stringsAt = uint64_t(header.PointerToSymbolTable) + records.size();
    DWORD stringsSize = 0;
    if (!readAt(header.PointerToSymbolTable, records.data(), DWORD(records.size())) ||
        !readAt(stringsAt, &stringsSize, sizeof(stringsSize)) || stringsSize < 4 || stringsSize > (64u << 20)) {
      return;
    }
    std::vector<char> strings(stringsSize + 1, '\0');
    if (!readAt(stringsAt, strings.data(), stringsSize)) return;
    for (size_t i = 0; i < header.NumberOfSymbols; ++i) {
      const uint8_t* r = &records[i * kRecord];
      DWORD value, nameOffset;
      SHORT section;
      WORD type;
      std::memcpy(&value, r + 8, 4);
      std::memcpy(&section, r + 12, 2);
      std::memcpy(&type, r + 14, 2);
      const uint8_t storage = r[16], aux = r[17];
      i += aux;
      const bool function = (type & 0xF0) == 0x20;  // DTYPE_FUNCTION
      if (!function || section <= 0 || section > SHORT(sections.size())) continue;
      if (storage != IMAGE_SYM_CLASS_EXTERNAL && storage != IMAGE_SYM_CLASS_STATIC) continue;
      std::string name;
      std::memcpy(&nameOffset, r, 4);
      if (nameOffset == 0) {
        std::memcpy(&nameOffset, r + 4, 4);
        if (nameOffset >= stringsSize) continue;
        name = &strings[nameOffset];
      } else {
        name.assign(reinterpret_cast<const char*>(r), strnlen(reinterpret_cast<const char*>(r), 8));
      }
      symbols_.push_back({sections[size_t(section - 1)].VirtualAddress + value, std::move(name)});
    }
    std::sort(symbols_.begin(), symbols_.end(), [](const Symbol& a, const Symbol& b) { return a.rva < b.rva; });
  }

  uintptr_t base_;
  size_t size_;
  std::wstring path_;
  std::string name_;
  bool sectionsRead_ = false;
  std::vector<Section> sections_;
  bool symbolsRead_ = false;
  std::vector<Symbol> symbols_;
};

class Modules {
 public:
  explicit Modules(HANDLE process) : process_(process) {
    // The loader's list is read from the process's memory, not asked of its
    // loader: its lock may be held by the very thread that hangs.
    std::vector<HMODULE> handles(512);
    DWORD needed = 0;
    if (!EnumProcessModulesEx(process, handles.data(), DWORD(handles.size() * sizeof(HMODULE)), &needed,
                              LIST_MODULES_ALL)) {
      return;
    }
    handles.resize(std::min<size_t>(handles.size(), needed / sizeof(HMODULE)));
    for (HMODULE handle : handles) {
      MODULEINFO info = {};
      wchar_t path[MAX_PATH * 2] = {};
      if (!GetModuleInformation(process, handle, &info, sizeof(info))) continue;
      GetModuleFileNameExW(process, handle, path, DWORD(std::size(path)));
      modules_.emplace_back(reinterpret_cast<uintptr_t>(info.lpBaseOfDll), info.SizeOfImage, path);
    }
  }

  Module* Find(uintptr_t address) {
    for (Module& m : modules_) {
      if (m.Contains(address)) return &m;
    }
    return FindMapped(address);
  }

  std::string Describe(uintptr_t address) {
    if (address == 0) return "nowhere";
    Module* m = Find(address);
    return m ? m->Describe(address) : Hex(address);
  }

  bool IsReturnAddress(uintptr_t value) {
    Module* m = Find(value);
    return m && m->InCode(process_, value) && FollowsACall(process_, value);
  }

 private:
  // A module the loader's list does not give (a list broken, or half taken
  // down by the exit): found from the image mapping that holds the address.
  Module* FindMapped(uintptr_t address) {
    MEMORY_BASIC_INFORMATION region = {};
    if (!VirtualQueryEx(process_, reinterpret_cast<const void*>(address), &region, sizeof(region)) ||
        region.Type != MEM_IMAGE) {
      return nullptr;
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(region.AllocationBase);
    for (uintptr_t known : mappedBases_) {
      if (known == base) return nullptr;  // looked at already: no image header there
    }
    mappedBases_.push_back(base);
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS headers;
    wchar_t path[MAX_PATH * 2] = {};
    if (!ReadAt(process_, base, &dos, sizeof(dos)) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !ReadAt(process_, base + DWORD(dos.e_lfanew), &headers, sizeof(headers)) ||
        !GetMappedFileNameW(process_, region.AllocationBase, path, DWORD(std::size(path)))) {
      return nullptr;
    }
    // Wine names the mapping in NT form (\??\Z:\...); the file is opened by its DOS name.
    std::wstring name = path;
    if (name.rfind(L"\\??\\", 0) == 0) name.erase(0, 4);
    modules_.emplace_back(base, headers.OptionalHeader.SizeOfImage, name);
    return &modules_.back();
  }

  HANDLE process_;
  std::vector<Module> modules_;
  std::vector<uintptr_t> mappedBases_;
};

struct ThreadQueries {
  NtQueryInformationThreadFn query = nullptr;
  GetThreadDescriptionFn description = nullptr;
  ThreadQueries() {
    query = reinterpret_cast<NtQueryInformationThreadFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    description = reinterpret_cast<GetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  }
};

// The return addresses on the stack between `sp` and the stack's base.
std::vector<uintptr_t> CallsOnStack(HANDLE process, Modules& modules, uintptr_t sp, uintptr_t stackBase) {
  size_t size = kMaxStackScan;
  if (stackBase > sp) size = std::min<size_t>(size, stackBase - sp);
  std::vector<uintptr_t> words(size / sizeof(uintptr_t));
  SIZE_T done = 0;
  ReadProcessMemory(process, reinterpret_cast<const void*>(sp), words.data(), words.size() * sizeof(uintptr_t), &done);
  if (done == 0) {
    // A partly readable range: take the pages up to the first that is not.
    const size_t page = 4096 - (sp & 4095);
    while (done < words.size() * sizeof(uintptr_t)) {
      const size_t chunk = std::min(done == 0 ? page : 4096, words.size() * sizeof(uintptr_t) - done);
      if (!ReadAt(process, sp + done, reinterpret_cast<char*>(words.data()) + done, chunk)) break;
      done += chunk;
    }
  }
  words.resize(done / sizeof(uintptr_t));
  std::vector<uintptr_t> calls;
  for (uintptr_t word : words) {
    if (calls.size() == kMaxFrames) break;
    if (modules.IsReturnAddress(word)) calls.push_back(word);
  }
  return calls;
}

void ReportThread(HANDLE process, Modules& modules, const ThreadQueries& queries, DWORD id, const CrashSite* crash,
                  std::FILE* out) {
  std::fprintf(out, "  thread %04lx", id);
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION | THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, id);
  if (!thread) {
    std::fprintf(out, " (ended, or not readable: error %lu)\n", GetLastError());
    return;
  }
  std::unique_ptr<void, decltype(&CloseHandle)> holder(thread, &CloseHandle);
  PWSTR description = nullptr;
  if (queries.description && SUCCEEDED(queries.description(thread, &description)) && description) {
    if (*description) std::fprintf(out, " \"%s\"", Utf8(description).c_str());
    LocalFree(description);
  }
  void* start = nullptr;
  ThreadBasics basics = {};
  if (queries.query) {
    queries.query(thread, kThreadStartAddress, &start, sizeof(start), nullptr);
    queries.query(thread, kThreadBasicInformation, &basics, sizeof(basics), nullptr);
  }
  std::fprintf(out, ", started at %s\n", modules.Describe(reinterpret_cast<uintptr_t>(start)).c_str());
  if (SuspendThread(thread) == DWORD(-1)) {
    std::fprintf(out, "      (could not be suspended: error %lu)\n", GetLastError());
    return;
  }
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
  if (GetThreadContext(thread, &context)) {
#ifdef _WIN64
    uintptr_t pc = context.Rip, sp = context.Rsp;
#else
    uintptr_t pc = context.Eip, sp = context.Esp;
#endif
    const bool crashed = crash && crash->thread == id;
    if (crashed) pc = crash->pc, sp = crash->sp;
    NT_TIB tib = {};
    uintptr_t stackBase = 0;
    if (basics.teb && ReadAt(process, reinterpret_cast<uintptr_t>(basics.teb), &tib, sizeof(tib))) {
      stackBase = reinterpret_cast<uintptr_t>(tib.StackBase);
    }
    std::fprintf(out, "      %s %s\n", crashed ? "crashed at" : "at  ", modules.Describe(pc).c_str());
    for (uintptr_t call : CallsOnStack(process, modules, sp, stackBase)) {
      std::fprintf(out, "      from %s\n", modules.Describe(call).c_str());
    }
  } else {
    std::fprintf(out, "      (no context: error %lu)\n", GetLastError());
  }
  ResumeThread(thread);
}

}  // namespace

void ReportThreads(HANDLE process, std::FILE* out, const CrashSite* crash) {
  const DWORD pid = GetProcessId(process);
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID == pid) ids.push_back(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
  }
  Modules modules(process);
  const ThreadQueries queries;
  std::fprintf(out, "  %zu thread(s) in process %04lx:\n", ids.size(), pid);
  for (DWORD id : ids) ReportThread(process, modules, queries, id, crash, out);
  std::fflush(out);
}

}  // namespace qmtest
