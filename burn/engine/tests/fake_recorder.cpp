/*
 * Routes device calls to emulated drives and reports what they answer. Constructing a FakeRecorder
 * makes it both the device platform and the target of the static ASPI entry points, which get no
 * object pointer and so find it through g_active. Pass-through by handle and ASPI by adapter,
 * target and lun each turn their request into one Execute call, then copy the outcome back in
 * their own format. Keep one instance alive at a time, because the destructor clears both shared
 * registrations.
 */
#include "fake_recorder.h"

#include <algorithm>
#include <cstring>

#include "aspi/aspi.h"

namespace burntest {
namespace {
FakeRecorder* g_active = nullptr;
// Only compared, never dereferenced; it has to be non-null because null means the library failed
// to load.
HMODULE const kAspiModule = reinterpret_cast<HMODULE>(0x5A5A0000);
}  // namespace

FakeRecorder::FakeRecorder() {
  g_active = this;
  SetDevicePlatform(this);
}

FakeRecorder::~FakeRecorder() {
  SetDevicePlatform(nullptr);
  g_active = nullptr;
}

HANDLE FakeRecorder::OpenDrive(wchar_t letter) {
  // A handle is 0x7000 plus the drive's index, so index 2 gives 0x7002. A drive whose letter is
  // zero cannot be opened this way.
  for (size_t i = 0; i < drives.size(); ++i)
    if (letter && drives[i].letter == letter) return reinterpret_cast<HANDLE>(0x7000 + i);
  return nullptr;
}

bool FakeRecorder::CloseDrive(HANDLE) { return true; }

bool FakeRecorder::GetAddress(HANDLE h, SCSI_ADDRESS* a) {
  // The handle must come from OpenDrive, since the index is not checked.
  const FakeDrive& d = drives[reinterpret_cast<size_t>(h) - 0x7000];
  a->Length = sizeof *a;
  a->PortNumber = d.port;
  a->PathId = d.pathId;
  a->TargetId = d.targetId;
  a->Lun = d.lun;
  return true;
}

bool FakeRecorder::PassThrough(HANDLE h, SptiBlock* b) {
  SCSI_PASS_THROUGH_DIRECT& s = b->spt;
  // The block must describe itself as the system expects.
  if (s.Length != sizeof(SCSI_PASS_THROUGH_DIRECT) || s.SenseInfoOffset != offsetof(SptiBlock, sense) ||
      s.SenseInfoLength != 24)
    return false;
  // Execute takes 0 for data in, 1 for data out and 2 for no data, while DataIn uses 1 for in and
  // 0 for out.
  int32_t direction = s.DataIn == 1 ? 0 : s.DataIn == 0 ? 1 : 2;
  aspidouble::Outcome out = Execute(int(reinterpret_cast<size_t>(h) - 0x7000), s.Cdb, s.CdbLength,
                                    static_cast<uint8_t*>(s.DataBuffer), s.DataTransferLength, direction,
                                    s.TimeOutValue, false);
  // Only an undelivered command fails the call. A SCSI error still returns true, with its status
  // and sense filled in.
  if (!out.delivered) return false;
  s.ScsiStatus = out.status;
  memcpy(b->sense, out.sense, 24);
  return true;
}

HMODULE FakeRecorder::LoadAspi() {
  ++aspiLoads;
  return aspiPresent ? kAspiModule : nullptr;
}

FARPROC FakeRecorder::AspiEntry(HMODULE module, const char* name) {
  if (module != kAspiModule || !aspiEntries) return nullptr;
  if (strcmp(name, "GetASPI32SupportInfo") == 0) return reinterpret_cast<FARPROC>(&FakeRecorder::AspiSupportInfo);
  if (strcmp(name, "SendASPI32Command") == 0) return reinterpret_cast<FARPROC>(&FakeRecorder::AspiSendCommand);
  return nullptr;
}

bool FakeRecorder::FreeAspi(HMODULE) {
  ++aspiFrees;
  return true;
}

// With status 1 and two drives this returns 0x0102.
DWORD FakeRecorder::AspiSupportInfo() { return DWORD(g_active->aspiStatus) << 8 | DWORD(g_active->drives.size()); }

// Completes every request before returning, through its event, as an
// adapter does; a hanging one stays pending until it is aborted.
DWORD FakeRecorder::AspiSendCommand(void* request) {
  FakeRecorder* self = g_active;
  if (static_cast<uint8_t*>(request)[0] == kAspiAbort) {
    ++self->aspiAborts;
    auto* abort = static_cast<AspiAbortRequest*>(request);
    auto* pending = static_cast<AspiExecRequest*>(abort->request);
    // A request that has already finished keeps its status, and its event is not signalled again.
    if (pending->status == kAspiPending) {
      pending->status = kAspiAborted;
      SetEvent(static_cast<HANDLE>(pending->postProcessing));
    }
    abort->status = kAspiCompleted;
    return kAspiCompleted;
  }
  auto* r = static_cast<AspiExecRequest*>(request);
  int index = self->DriveAt(r->hostAdapter, r->target, r->lun);
  int32_t direction = (r->flags & 0x18) == 0x08 ? 0 : (r->flags & 0x18) == 0x10 ? 1 : 2;
  // The refusal is in the return value and no event is set, so a caller must not wait here.
  if (index < 0) {
    r->status = kAspiNoDevice;
    return r->status;
  }
  aspidouble::Outcome out =
      self->Execute(index, r->cdb, r->cdbLength, r->buffer, r->bufferLength, direction, 0, true);
  // The status field is left as the caller set it; the abort branch acts only if that was
  // kAspiPending.
  if (out.hang) return kAspiPending;
  if (out.gone) {
    r->status = kAspiNoDevice;
  } else if (!out.delivered) {
    r->status = kAspiFailed;  // aborted with an error
  } else {
    r->status = out.status ? kAspiFailed : kAspiCompleted;
    r->targetStatus = out.status;
    memcpy(r->sense, out.sense, std::min<size_t>(sizeof out.sense, r->senseLength));
  }
  SetEvent(static_cast<HANDLE>(r->postProcessing));
  // The request is already complete here, so its result is in the status field, not in this value.
  return kAspiPending;
}

}  // namespace burntest
