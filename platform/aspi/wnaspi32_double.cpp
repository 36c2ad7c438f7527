// The ASPI manager double: "wnaspi32.dll" with the manager's two entry points
// answering from emulated drives (drive_emulator.h), and two entries of its
// own for tests: QmAspiDoubleConfigure (the bus as text, double_config.h)
// and QmAspiDoubleReport (the commands and the drives' state as text).
// A configuration file named by QM_ASPI_DOUBLE is read when the library is
// loaded; with a "record" line the report is written there at the end.
//
// Requests complete before SendASPI32Command returns, through their event,
// unless a fault delays them (a worker thread completes them later) or makes
// them hang (they stay pending until an abort request takes them back).
// The library pins itself, so its drives outlive a FreeLibrary.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <sstream>

#include "aspi/aspi.h"
#include "double_config.h"

namespace {

using aspidouble::Outcome;

aspidouble::DriveBus g_bus;
aspidouble::BusSettings g_settings;

// A request answered later: its drive's answer waits in `data` and `outcome`.
struct Late {
  AspiExecRequest* request;
  Outcome outcome;
  std::vector<uint8_t> data;
  ULONGLONG due;  // 0: never
};
std::mutex g_lateLock;
std::list<Late> g_late;
HANDLE g_wake = nullptr;

void Finish(AspiExecRequest* r, const Outcome& out, const std::vector<uint8_t>* data) {
  if (out.gone) {
    r->status = kAspiNoDevice;
  } else if (!out.delivered) {
    r->status = kAspiFailed;
    r->hostStatus = 0x11;  // selection time-out
  } else {
    if (data && r->buffer && (r->flags & kAspiDataIn))
      memcpy(r->buffer, data->data(), std::min<size_t>(data->size(), r->bufferLength));
    r->targetStatus = out.status;
    // The manager keeps to the sense length the request asked for, whatever
    // the drive claims.
    memcpy(r->sense, out.sense, std::min<size_t>(sizeof out.sense, std::min<size_t>(r->senseLength, kAspiSenseArea)));
    r->status = out.status ? kAspiFailed : kAspiCompleted;
  }
  if ((r->flags & kAspiEventNotify) && r->postProcessing) SetEvent(static_cast<HANDLE>(r->postProcessing));
}

DWORD WINAPI LateWorker(void*) {
  for (;;) {
    DWORD wait = INFINITE;
    {
      std::lock_guard<std::mutex> hold(g_lateLock);
      ULONGLONG now = GetTickCount64();
      for (auto it = g_late.begin(); it != g_late.end();) {
        if (it->due && it->due <= now) {
          Finish(it->request, it->outcome, &it->data);
          it = g_late.erase(it);
          continue;
        }
        if (it->due) wait = std::min<DWORD>(wait, DWORD(it->due - now));
        ++it;
      }
    }
    WaitForSingleObject(g_wake, wait);
  }
}

DWORD Abort(AspiAbortRequest* a) {
  std::lock_guard<std::mutex> hold(g_lateLock);
  a->status = kAspiCompleted;
  for (auto it = g_late.begin(); it != g_late.end(); ++it) {
    if (it->request != a->request) continue;
    AspiExecRequest* r = it->request;
    g_late.erase(it);
    r->status = kAspiAborted;
    if ((r->flags & kAspiEventNotify) && r->postProcessing) SetEvent(static_cast<HANDLE>(r->postProcessing));
    return kAspiCompleted;
  }
  return kAspiCompleted;  // nothing pending: already done
}

DWORD Execute(AspiExecRequest* r) {
  r->status = kAspiPending;
  if (r->hostAdapter >= g_settings.adapters) return r->status = kAspiInvalidAdapter;
  int index = g_bus.DriveAt(r->hostAdapter, r->target, r->lun);
  if (index < 0) return r->status = kAspiNoDevice;
  int direction = (r->flags & 0x18) == kAspiDataIn ? 0 : (r->flags & 0x18) == kAspiDataOut ? 1 : 2;
  std::vector<uint8_t> data(r->buffer ? r->bufferLength : 0);
  if (direction == 1 && r->buffer) memcpy(data.data(), r->buffer, r->bufferLength);
  Outcome out = g_bus.Execute(index, r->cdb, r->cdbLength, data.empty() ? nullptr : data.data(),
                              r->bufferLength, direction, 0, true);
  if (out.hang || out.delayMs) {
    std::lock_guard<std::mutex> hold(g_lateLock);
    g_late.push_back(Late{r, out, std::move(data), out.hang ? 0 : GetTickCount64() + out.delayMs});
    SetEvent(g_wake);
    return kAspiPending;
  }
  Finish(r, out, &data);
  return (r->flags & kAspiEventNotify) ? kAspiPending : r->status;
}

std::string FileText(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteRecord() {
  if (g_settings.record.empty()) return;
  std::ofstream out(g_settings.record, std::ios::binary | std::ios::trunc);
  out << aspidouble::Report(g_bus);
}

}  // namespace

extern "C" DWORD GetASPI32SupportInfo() {
  return DWORD(g_settings.support) << 8 | DWORD(g_settings.support == kAspiCompleted ? g_settings.adapters : 0);
}

extern "C" DWORD SendASPI32Command(void* request) {
  if (!request) return kAspiFailed;
  uint8_t command = static_cast<uint8_t*>(request)[0];
  if (command == kAspiExecute) return Execute(static_cast<AspiExecRequest*>(request));
  if (command == kAspiAbort) return Abort(static_cast<AspiAbortRequest*>(request));
  static_cast<uint8_t*>(request)[1] = 0x80;  // invalid request
  return 0x80;
}

extern "C" int QmAspiDoubleConfigure(const char* text) {
  {
    std::lock_guard<std::mutex> hold(g_lateLock);
    g_late.clear();
  }
  return aspidouble::Configure(text ? text : "", &g_bus, &g_settings);
}

// The report in `out` (when it fits); returns its size with the terminator.
extern "C" int QmAspiDoubleReport(char* out, int size) {
  std::string report = aspidouble::Report(g_bus);
  if (out && size > int(report.size())) memcpy(out, report.c_str(), report.size() + 1);
  return int(report.size()) + 1;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&GetASPI32SupportInfo), &pinned);
    g_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE worker = CreateThread(nullptr, 0, LateWorker, nullptr, 0, nullptr);
    if (worker) CloseHandle(worker);
    wchar_t path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"QM_ASPI_DOUBLE", path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      g_bus.drives.clear();
      aspidouble::Configure(FileText(path), &g_bus, &g_settings);
    } else {
      g_bus.drives.clear();  // no drives until a test configures some
    }
  } else if (reason == DLL_PROCESS_DETACH) {
    WriteRecord();
  }
  (void)instance;
  return TRUE;
}
