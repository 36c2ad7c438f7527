#include "fake_recorder.h"

#include <algorithm>
#include <cstring>

namespace burntest {
namespace {
FakeRecorder* g_active = nullptr;
HMODULE const kAspiModule = reinterpret_cast<HMODULE>(0x5A5A0000);

void SetSense(uint8_t* sense, uint8_t* status, Sense s) {
  memset(sense, 0, 24);
  sense[0] = 0x70;
  sense[2] = s.key;
  sense[7] = 16;
  sense[12] = s.code;
  sense[13] = s.qualifier;
  *status = 2;
}

void SetProgressSense(uint8_t* sense, uint8_t* status, uint8_t qualifier, uint16_t progress) {
  SetSense(sense, status, {2, 0x04, qualifier});
  sense[15] = 0x80;
  sense[16] = uint8_t(progress >> 8);
  sense[17] = uint8_t(progress);
}

void Reply(uint8_t* data, uint32_t length, const std::vector<uint8_t>& reply) {
  if (data) memcpy(data, reply.data(), std::min<size_t>(length, reply.size()));
}

uint16_t Big16Of(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x >> 8);
  v[at + 1] = uint8_t(x);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  Put16(v, at, x >> 16);
  Put16(v, at + 2, x);
}

// The write mode a page 5 asks for, in the engine's bits.
uint8_t WriteModeOf(const uint8_t* page) {
  uint8_t type = page[2] & 0x0F, block = page[4] & 0x0F;
  switch (type) {
    case 0: return 0x01;
    case 1: return 0x02;
    case 2: return 0x04;
    case 3: return block == 1 ? 0x10 : block == 2 ? 0x20 : 0x08;
    case 4: return 0x40;
    default: return 0;
  }
}
}  // namespace

FakeRecorder::FakeRecorder() {
  g_active = this;
  SetDevicePlatform(this);
}

FakeRecorder::~FakeRecorder() {
  SetDevicePlatform(nullptr);
  g_active = nullptr;
}

std::vector<RecordedCommand> FakeRecorder::Commands() {
  std::lock_guard<std::mutex> hold(lock_);
  return commands_;
}

std::vector<uint8_t> FakeRecorder::Opcodes() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<uint8_t> codes;
  for (const RecordedCommand& c : commands_) codes.push_back(c.cdb[0]);
  return codes;
}

void FakeRecorder::ClearCommands() {
  std::lock_guard<std::mutex> hold(lock_);
  commands_.clear();
}

std::array<uint8_t, 8> FakeRecorder::Event(uint8_t eventClass, uint8_t code, uint8_t byte5) {
  return {0, 6, eventClass, 0x5E, code, byte5, 0, 0};
}

void FakeRecorder::AddCapacity(FakeDrive* d, uint32_t blocks, uint8_t formatType, uint32_t parameter) {
  uint8_t e[8] = {uint8_t(blocks >> 24), uint8_t(blocks >> 16), uint8_t(blocks >> 8), uint8_t(blocks),
                  uint8_t(formatType << 2), uint8_t(parameter >> 16), uint8_t(parameter >> 8), uint8_t(parameter)};
  d->capacityList.insert(d->capacityList.end(), e, e + 8);
}

HANDLE FakeRecorder::OpenDrive(wchar_t letter) {
  for (size_t i = 0; i < drives.size(); ++i)
    if (letter && drives[i].letter == letter) return reinterpret_cast<HANDLE>(0x7000 + i);
  return nullptr;
}

bool FakeRecorder::CloseDrive(HANDLE) { return true; }

bool FakeRecorder::GetAddress(HANDLE h, SCSI_ADDRESS* a) {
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
  int32_t direction = s.DataIn == 1 ? 0 : s.DataIn == 0 ? 1 : 2;
  uint8_t sense[24] = {};
  uint8_t status = 0;
  if (!Execute(int(reinterpret_cast<size_t>(h) - 0x7000), s.Cdb, s.CdbLength, static_cast<uint8_t*>(s.DataBuffer),
               s.DataTransferLength, direction, s.TimeOutValue, false, &status, sense))
    return false;
  s.ScsiStatus = status;
  memcpy(b->sense, sense, 24);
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

DWORD FakeRecorder::AspiSupportInfo() { return DWORD(g_active->aspiStatus) << 8 | DWORD(g_active->drives.size()); }

int FakeRecorder::DriveAt(uint8_t adapter, uint8_t target, uint8_t lun) const {
  for (size_t i = 0; i < drives.size(); ++i)
    if (drives[i].port == adapter && drives[i].targetId == target && drives[i].lun == lun) return int(i);
  return -1;
}

// Completes every request later, through its event, as an adapter does.
DWORD FakeRecorder::AspiSendCommand(void* request) {
  auto* r = static_cast<AspiExecRequest*>(request);
  FakeRecorder* self = g_active;
  int index = self->DriveAt(r->hostAdapter, r->target, r->lun);
  int32_t direction = (r->flags & 0x18) == 0x08 ? 0 : (r->flags & 0x18) == 0x10 ? 1 : 2;
  uint8_t status = 0, sense[24] = {};
  if (index < 0) {
    r->status = 0x82;  // no such device
  } else if (!self->Execute(index, r->cdb, r->cdbLength, r->buffer, r->bufferLength, direction, 0, true, &status,
                            sense)) {
    r->status = 0x04;  // aborted with an error
  } else {
    r->status = kAspiCompleted;
    r->targetStatus = status;
    memcpy(r->sense, sense, std::min<size_t>(24, r->senseLength));
  }
  SetEvent(static_cast<HANDLE>(r->postProcessing));
  return kAspiPending;
}

bool FakeRecorder::Execute(int index, const uint8_t* cdb, int cdbLength, uint8_t* data, uint32_t length,
                           int32_t direction, uint32_t timeout, bool aspi, uint8_t* status, uint8_t* sense) {
  if (cdb[0] == 0x2A && onWrite) onWrite(++writes_);
  std::lock_guard<std::mutex> hold(lock_);
  RecordedCommand c{index, std::vector<uint8_t>(cdb, cdb + cdbLength), direction, length, timeout, aspi, {}};
  if (direction == 1 && data && length <= 4096) c.dataOut.assign(data, data + length);
  commands_.push_back(std::move(c));
  if (direction == 0 && data) memset(data, 0, length);
  faultCounts_.resize(faults.size(), 0);
  for (size_t i = 0; i < faults.size(); ++i) {
    Fault& f = faults[i];
    if (f.opcode != cdb[0]) continue;
    int seen = faultCounts_[i]++;
    if (seen < f.skip || (f.times >= 0 && seen >= f.skip + f.times)) continue;
    if (f.undelivered) return false;
    SetSense(sense, status, f.sense);
    *status = f.status;
    return true;
  }
  *status = 0;
  memset(sense, 0, 24);
  Answer(drives[size_t(index)], cdb, data, length, status, sense);
  return true;
}

void FakeRecorder::Answer(FakeDrive& d, const uint8_t* cdb, uint8_t* data, uint32_t length, uint8_t* status,
                          uint8_t* sense) {
  switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
      if (!d.busy.empty()) {
        SetProgressSense(sense, status, d.busyQualifier, d.busy.front());
        d.busy.pop_front();
      } else if (d.trayOpen) {
        SetSense(sense, status, {2, 0x3A, 0x02});
      }
      return;
    case 0x03:  // REQUEST SENSE: a background format answers with its progress
      if (!d.background.empty()) {
        SetProgressSense(sense, status, 0x04, d.background.front());
        d.background.pop_front();
      }
      return;
    case 0x04:  // FORMAT UNIT
      d.busy.assign(d.formatPolls.begin(), d.formatPolls.end());
      d.busyQualifier = 0x04;
      d.background.assign(d.backgroundPolls.begin(), d.backgroundPolls.end());
      return;
    case 0xA1:  // BLANK
      d.busy.assign(d.blankPolls.begin(), d.blankPolls.end());
      d.busyQualifier = 0x08;
      d.discStatus = 0;
      d.lastTrack = 0;
      return;
    case 0x12: {  // INQUIRY
      std::vector<uint8_t> r(96, ' ');
      r[0] = d.deviceType;
      r[1] = 0x80;
      r[2] = 5;
      r[3] = 2;
      r[4] = 91;
      r[5] = r[6] = r[7] = 0;
      memcpy(&r[8], d.vendor.data(), std::min<size_t>(8, d.vendor.size()));
      memcpy(&r[16], d.product.data(), std::min<size_t>(16, d.product.size()));
      memcpy(&r[32], d.revision.data(), std::min<size_t>(4, d.revision.size()));
      Reply(data, std::min<uint32_t>(length, cdb[4]), r);
      return;
    }
    case 0x1B: {  // START STOP UNIT
      uint8_t action = cdb[4] & 3;
      if (d.trayOpen && action != 3 && action != 2) return SetSense(sense, status, {2, 0x3A, 0x02});
      if (d.trayOpen && action == 2) return SetSense(sense, status, {2, 0x3A, 0x02});
      if (action == 2) d.trayOpen = true;
      if (action == 3) d.trayOpen = false;
      return;
    }
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
    case 0x35:  // SYNCHRONIZE CACHE
    case 0x5B:  // CLOSE TRACK/SESSION
    case 0x5D:  // SEND CUE SHEET
      return;
    case 0x23: {  // READ FORMAT CAPACITIES
      std::vector<uint8_t> r(12 + d.capacityList.size(), 0);
      r[3] = uint8_t(d.listLengthOverride >= 0 ? d.listLengthOverride : int(8 + d.capacityList.size()));
      Put32(r, 4, d.capacityBlocks);
      r[8] = d.capacityDescriptorType ? d.capacityDescriptorType : d.profile == 0x1A || d.profile == 0x2A || d.profile == 0x12 ? 0x02 : 0x01;
      Put16(r, 10, 2048);
      std::copy(d.capacityList.begin(), d.capacityList.end(), r.begin() + 12);
      Reply(data, std::min<uint32_t>(length, Big16Of(cdb + 7)), r);
      return;
    }
    case 0x25: {  // READ CAPACITY
      std::vector<uint8_t> r(8, 0);
      Put32(r, 0, d.lastTrack ? d.capacityBlocks - 1 : 0);
      Put32(r, 4, 2048);
      Reply(data, length, r);
      return;
    }
    case 0x2A: {  // WRITE(10)
      uint32_t block = uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5];
      uint32_t count = Big16Of(cdb + 7);
      if (length != count * 2048u || !data) return SetSense(sense, status, {5, 0x24, 0});
      if (block + count > d.capacityBlocks) return SetSense(sense, status, {5, 0x21, 0});
      HANDLE f = CreateFileW(d.imagePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
      if (f == INVALID_HANDLE_VALUE) return SetSense(sense, status, {3, 0x0C, 0});
      LARGE_INTEGER at;
      at.QuadPart = int64_t(block) * 2048;
      DWORD written = 0;
      SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
      WriteFile(f, data, length, &written, nullptr);
      CloseHandle(f);
      d.blocksWritten += count;
      return;
    }
    case 0x43: {  // READ TOC
      if (d.lastTrack == 0) return SetSense(sense, status, {5, 0x24, 0});
      std::vector<uint8_t> r(12, 0);
      r[1] = 10;
      r[2] = 1;
      r[3] = d.lastTrack;
      Reply(data, length, r);
      return;
    }
    case 0x46: {  // GET CONFIGURATION
      std::vector<uint8_t> r(8, 0);
      r[3] = 4;
      Put16(r, 6, d.profile);
      Reply(data, length, r);
      return;
    }
    case 0x4A: {  // GET EVENT STATUS NOTIFICATION
      std::array<uint8_t, 8> e = {0, 2, 0x80, d.supportedEventClasses, 0, 0, 0, 0};
      if (!d.events.empty() && (cdb[4] & (1u << (d.events.front()[2] & 7)))) {
        e = d.events.front();
        d.events.pop_front();
      }
      Reply(data, length, std::vector<uint8_t>(e.begin(), e.end()));
      return;
    }
    case 0x51: {  // READ DISC INFORMATION
      std::vector<uint8_t> r(34, 0);
      r[1] = 32;
      r[2] = uint8_t((d.erasable ? 0x10 : 0) | (d.discStatus == 2 ? 0x0C : 0) | d.discStatus);
      r[3] = 1;
      r[4] = 1;
      r[5] = r[6] = uint8_t(d.lastTrack + 1);
      r[7] = 0x20;
      Put32(r, 20, d.capacityBlocks);
      Reply(data, length, r);
      return;
    }
    case 0x55: {  // MODE SELECT(10)
      if (!data || length < 12) return SetSense(sense, status, {5, 0x1A, 0});
      if ((data[8] & 0x3F) == 0x05) {
        uint8_t mode = WriteModeOf(data + 8);
        if (!(d.writeModes & mode)) return SetSense(sense, status, {5, 0x26, 0});
        memcpy(d.page5.data(), data, std::min<size_t>(length, d.page5.size()));
      }
      return;
    }
    case 0x5A: {  // MODE SENSE(10)
      std::vector<uint8_t> r;
      if ((cdb[2] & 0x3F) == 0x05) {
        r.assign(d.page5.begin(), d.page5.end());
      } else if ((cdb[2] & 0x3F) == 0x2A) {
        r.assign(8 + 32, 0);
        Put16(r, 0, 38);
        r[8] = d.page2aCode;
        r[9] = 30;
        Put16(r, 16, d.maxRead);
        Put16(r, 26, d.maxWrite);
      } else {
        return SetSense(sense, status, {5, 0x24, 0});
      }
      Reply(data, std::min<uint32_t>(length, Big16Of(cdb + 7)), r);
      return;
    }
    case 0x5C: {  // READ BUFFER CAPACITY
      std::vector<uint8_t> r(12, 0);
      r[1] = 10;
      Put32(r, 4, d.readBufferTotal);
      Put32(r, 8, d.readBufferFree);
      Reply(data, length, r);
      return;
    }
    case 0xBB:  // SET CD SPEED
      d.readSpeed = Big16Of(cdb + 2);
      d.writeSpeed = Big16Of(cdb + 4);
      return;
    default:
      SetSense(sense, status, {5, 0x20, 0});  // invalid command operation code
  }
}

}  // namespace burntest
