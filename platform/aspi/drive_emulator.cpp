/*
 * Runs SCSI commands against in-memory drive records and works out the status, sense and data a
 * real burner would give. A command enters through DriveBus::Execute, which records it, lets the
 * configured faults act on it and hands what is left to Answer. Answer switches on the operation
 * code, reads or changes the FakeDrive's fields and copies its reply out through Reply. State set
 * by one command shapes later ones: MODE SELECT changes the page 5 that WRITE(10) consults, and
 * BLANK queues the not-ready answers that TEST UNIT READY uses up. Answer relies on Execute
 * holding the bus lock.
 */
#include "drive_emulator.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace aspidouble {
namespace {

// additionalLength only changes what byte 7 claims; the buffer stays 24 bytes. Status becomes 2
// here, so a caller that wants another status must set it afterwards, as Execute does for faults.
void SetSense(Outcome* out, Sense s, uint8_t additionalLength = 16) {
  memset(out->sense, 0, sizeof out->sense);
  out->sense[0] = 0x70;
  out->sense[2] = s.key;
  out->sense[7] = additionalLength;
  out->sense[12] = s.code;
  out->sense[13] = s.qualifier;
  out->status = 2;
}

// SetSense must come first because it zeroes the whole buffer. Byte 15 marks the two progress
// bytes as valid; progress is a share of 65536, so 16384 is sent as 0x40 0x00 and means a quarter
// done.
void SetProgressSense(Outcome* out, uint8_t qualifier, uint16_t progress) {
  SetSense(out, {2, 0x04, qualifier});
  out->sense[15] = 0x80;
  out->sense[16] = uint8_t(progress >> 8);
  out->sense[17] = uint8_t(progress);
}

// Copies the shorter of the two lengths. Bytes past a short reply stay zero, since Execute clears
// the buffer of a data-in command beforehand.
void Reply(uint8_t* data, uint32_t length, const std::vector<uint8_t>& reply) {
  if (data) memcpy(data, reply.data(), std::min<size_t>(length, reply.size()));
}

uint16_t Big16Of(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void Put16(uint8_t* p, uint32_t x) {
  p[0] = uint8_t(x >> 8);
  p[1] = uint8_t(x);
}
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) { Put16(&v[at], x); }
// High half first, as SCSI fields are big-endian: 2048 becomes 00 00 08 00. The vector must
// already be large enough to hold the bytes.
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
    // No bits at all, so the mask test in Select refuses the page whatever the drive's writeModes.
    default: return 0;
  }
}

// The capabilities page as the drive reports it.
std::vector<uint8_t> Page2A(const FakeDrive& d) {
  if (!d.page2a.empty()) return d.page2a;
  std::vector<uint8_t> p(32, 0);
  p[0] = d.page2aCode;
  p[1] = 30;
  p[2] = d.readCaps;
  p[3] = d.writeCaps;
  p[6] = 0x29;  // tray loading, eject, lock
  Put16(p, 8, d.maxRead);
  // A speed of 0 (never set) or 0xFFFF stands for the maximum; other values are capped by it. With
  // maxRead 7056, a request for 8000 reports 7056 and one for 1764 reports 1764.
  Put16(p, 14, d.readSpeed && d.readSpeed != 0xFFFF ? std::min(d.readSpeed, d.maxRead) : d.maxRead);
  Put16(p, 18, d.maxWrite);
  uint16_t current = d.writeSpeed && d.writeSpeed != 0xFFFF ? std::min(d.writeSpeed, d.maxWrite) : d.maxWrite;
  Put16(p, 20, current);
  Put16(p, 28, current);
  return p;
}

std::vector<uint8_t> Page5(const FakeDrive& d) {
  // The page starts after the 8-byte header, and page5[9] is its own length byte. Capping that at
  // 50 keeps the end within the 60-byte array: the default gives bytes 8 to 59, 52 in total.
  return std::vector<uint8_t>(d.page5.begin() + 8, d.page5.begin() + 10 + std::min<size_t>(d.page5[9], 50));
}

// Page, or every page (0x3F); empty when the drive has no such page.
std::vector<uint8_t> Pages(const FakeDrive& d, uint8_t code) {
  std::vector<uint8_t> pages;
  if (code == 0x05 || code == 0x3F) pages = Page5(d);
  if (code == 0x2A || code == 0x3F) {
    std::vector<uint8_t> p = Page2A(d);
    pages.insert(pages.end(), p.begin(), p.end());
  }
  return pages;
}

// MODE SELECT: the page after the header and descriptors goes to page 5.
void Select(FakeDrive& d, const uint8_t* data, uint32_t length, int header, uint32_t descriptors, Outcome* out) {
  if (!data || length < uint32_t(header) + descriptors + 2) return SetSense(out, {5, 0x1A, 0});
  // Stored before the page is looked at, so a page refused below still leaves the new descriptor
  // behind.
  if (descriptors == 8) memcpy(d.descriptor.data(), data + header, 8);
  const uint8_t* page = data + header + descriptors;
  // 52 is the room in page5 after its 8-byte header.
  uint32_t pageLength = std::min<uint32_t>(length - header - descriptors, 52);
  // The mask drops the two flag bits above the page code. Other pages are accepted with good
  // status and ignored.
  if ((page[0] & 0x3F) != 0x05) return;
  uint8_t mode = WriteModeOf(page);
  if (!(d.writeModes & mode)) return SetSense(out, {5, 0x26, 0});
  // Only the bytes sent are replaced; a shorter page keeps the tail of the previous one.
  memcpy(d.page5.data() + 8, page, pageLength);
}
}  // namespace

std::vector<RecordedCommand> DriveBus::Commands() {
  std::lock_guard<std::mutex> hold(lock_);
  return commands_;
}

std::vector<uint8_t> DriveBus::Opcodes() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<uint8_t> codes;
  for (const RecordedCommand& c : commands_) codes.push_back(c.cdb[0]);
  return codes;
}

void DriveBus::ClearCommands() {
  std::lock_guard<std::mutex> hold(lock_);
  commands_.clear();
}

// WRITE(10) numbering restarts too, so onWrite sees 1 again on the next write.
void DriveBus::ResetFaults() {
  std::lock_guard<std::mutex> hold(lock_);
  faultCounts_.clear();
  writes_ = 0;
}

std::array<uint8_t, 8> DriveBus::Event(uint8_t eventClass, uint8_t code, uint8_t byte5) {
  return {0, 6, eventClass, 0x5E, code, byte5, 0, 0};
}

// The format type sits in the upper six bits of byte 4, hence the shift: 0x26 is stored as 0x98.
// Only the low 24 bits of the parameter fit.
void DriveBus::AddCapacity(FakeDrive* d, uint32_t blocks, uint8_t formatType, uint32_t parameter) {
  uint8_t e[8] = {uint8_t(blocks >> 24), uint8_t(blocks >> 16), uint8_t(blocks >> 8), uint8_t(blocks),
                  uint8_t(formatType << 2), uint8_t(parameter >> 16), uint8_t(parameter >> 8), uint8_t(parameter)};
  d->capacityList.insert(d->capacityList.end(), e, e + 8);
}

// The first match wins. A vanished drive is still found here; Execute is what reports it as gone.
int DriveBus::DriveAt(uint8_t adapter, uint8_t target, uint8_t lun) const {
  for (size_t i = 0; i < drives.size(); ++i)
    if (drives[i].port == adapter && drives[i].targetId == target && drives[i].lun == lun) return int(i);
  return -1;
}

Outcome DriveBus::Execute(int index, const uint8_t* cdb, int cdbLength, uint8_t* data, uint32_t length,
                          int32_t direction, uint32_t timeout, bool aspi) {
  // Called before the lock is taken: the mutex is not recursive, so a callback that asked for
  // Commands() would otherwise deadlock. Writes are counted only while a callback is set.
  if (cdb[0] == 0x2A && onWrite) onWrite(++writes_);
  std::lock_guard<std::mutex> hold(lock_);
  Outcome out;
  FakeDrive& d = drives[size_t(index)];
  RecordedCommand c{index, std::vector<uint8_t>(cdb, cdb + cdbLength), direction, length, timeout, aspi, {}};
  if (direction == 1 && data && length <= 4096) c.dataOut.assign(data, data + length);
  // Recorded ahead of the gone and fault checks, so commands that fail or never arrive still show
  // up in the list.
  commands_.push_back(std::move(c));
  if (d.gone) {
    out.delivered = false;
    out.gone = true;
    return out;
  }
  if (direction == 0 && data) memset(data, 0, length);
  // Keeps the counts of existing faults and starts added ones at 0.
  faultCounts_.resize(faults.size(), 0);
  for (size_t i = 0; i < faults.size(); ++i) {
    Fault& f = faults[i];
    if ((f.opcode != kAnyCommand && f.opcode != cdb[0]) || (f.drive >= 0 && f.drive != index)) continue;
    // The count rises for each matching command, failed or not. With skip=2 and times=1, seen
    // values 0 and 1 pass, 2 fails, and 3 onwards pass again. A fault that takes a command ends
    // the search, so later faults do not count it.
    int seen = faultCounts_[i]++;
    if (seen < f.skip || (f.times >= 0 && seen >= f.skip + f.times)) continue;
    if (f.vanish) {
      d.gone = true;
      out.delivered = false;
      out.gone = true;
      return out;
    }
    if (f.undelivered) {
      out.delivered = false;
      return out;
    }
    // Nothing waits here. The drive's state changes at once, and the caller holds back the
    // finished answer.
    out.delayMs = f.delayMs;
    out.hang = f.hang;
    // A failing status returns without reaching Answer, so the drive's state stays as it was.
    if (f.status) {
      SetSense(&out, f.sense, f.senseLength ? f.senseLength : 16);
      out.status = f.status;
      return out;
    }
    break;  // only late: answered as usual
  }
  Answer(d, cdb, data, length, &out);
  return out;
}

void DriveBus::Answer(FakeDrive& d, const uint8_t* cdb, uint8_t* data, uint32_t length, Outcome* out) {
  switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
      // Each poll uses up one entry, and pending work hides an open tray. The default blankPolls
      // give two not-ready answers, then ready.
      if (!d.busy.empty()) {
        SetProgressSense(out, d.busyQualifier, d.busy.front());
        d.busy.pop_front();
      } else if (d.trayOpen) {
        SetSense(out, {2, 0x3A, 0x02});
      }
      return;
    case 0x03:  // REQUEST SENSE: a background format answers with its progress
      if (!d.background.empty()) {
        SetProgressSense(out, 0x04, d.background.front());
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
      // The disc counts as empty at once, even while the queued polls still report blanking.
      d.discStatus = 0;
      d.lastTrack = 0;
      return;
    case 0x12: {  // INQUIRY
      std::vector<uint8_t> r = d.inquiry;
      if (r.empty()) {
        // Spaces pad vendor, product and revision when they are shorter than their fixed fields;
        // longer ones are cut. Byte 4 counts what follows it: 96 - 5 = 91.
        r.assign(96, ' ');
        r[0] = d.deviceType;
        r[1] = 0x80;
        r[2] = 5;
        r[3] = 2;
        r[4] = 91;
        r[5] = r[6] = r[7] = 0;
        memcpy(&r[8], d.vendor.data(), std::min<size_t>(8, d.vendor.size()));
        memcpy(&r[16], d.product.data(), std::min<size_t>(16, d.product.size()));
        memcpy(&r[32], d.revision.data(), std::min<size_t>(4, d.revision.size()));
      }
      Reply(data, std::min<uint32_t>(length, cdb[4]), r);
      return;
    }
    case 0x1B: {  // START STOP UNIT
      uint8_t action = cdb[4] & 3;
      // The lock stops only an eject (action 2) and is checked before the tray. With the tray
      // open, anything but a load (action 3) then reports no medium, a second eject included.
      if (action == 2 && d.locked) return SetSense(out, {5, 0x53, 0x02});  // medium removal prevented
      if (d.trayOpen && action != 3) return SetSense(out, {2, 0x3A, 0x02});
      if (action == 2) d.trayOpen = true;
      if (action == 3) d.trayOpen = false;
      return;
    }
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
      d.locked = (cdb[4] & 1) != 0;
      return;
    case 0x35:  // SYNCHRONIZE CACHE
      ++d.syncs;
      return;
    case 0x5B:  // CLOSE TRACK/SESSION
      if ((cdb[2] & 7) == 1) ++d.tracksClosed;
      // Functions 2, 5, 6 and 7 count as closing a session. Without written blocks only the
      // counter moves, and the disc keeps its track and status.
      if ((cdb[2] & 7) == 2 || (cdb[2] & 7) >= 5) {
        ++d.sessionsClosed;
        if (d.blocksWritten) {
          d.lastTrack = uint8_t(d.lastTrack + 1);
          d.discStatus = 2;
        }
      }
      return;
    case 0x5D:  // SEND CUE SHEET
      return;
    case 0x23: {  // READ FORMAT CAPACITIES
      std::vector<uint8_t> r(12 + d.capacityList.size(), 0);
      // The length covers the 8-byte current descriptor and the list, without the 4-byte header:
      // two added capacities give 8 + 16 = 24.
      r[3] = uint8_t(d.listLengthOverride >= 0 ? d.listLengthOverride : int(8 + d.capacityList.size()));
      Put32(r, 4, d.capacityBlocks);
      r[8] = d.capacityDescriptorType ? d.capacityDescriptorType
             : d.profile == 0x1A || d.profile == 0x2A || d.profile == 0x12 ? 0x02
                                                                             : 0x01;
      Put16(r, 10, 2048);
      std::copy(d.capacityList.begin(), d.capacityList.end(), r.begin() + 12);
      Reply(data, std::min<uint32_t>(length, Big16Of(cdb + 7)), r);
      return;
    }
    case 0x25: {  // READ CAPACITY
      std::vector<uint8_t> r(8, 0);
      // This is the last block's address, not the count: 359846 blocks give 359845. A disc without
      // tracks reports 0.
      Put32(r, 0, d.lastTrack ? d.capacityBlocks - 1 : 0);
      Put32(r, 4, 2048);
      Reply(data, length, r);
      return;
    }
    case 0x2A: {  // WRITE(10)
      uint32_t block = uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5];
      uint32_t count = Big16Of(cdb + 7);
      // The transfer must match the block count exactly; 16 blocks need 32768 bytes.
      if (length != count * 2048u || !data) return SetSense(out, {5, 0x24, 0});
      if (block + count > d.capacityBlocks) return SetSense(out, {5, 0x21, 0});
      // page5[10] is byte 2 of the page, which begins at index 8.
      if ((d.page5[10] & 0x10) || d.imagePath.empty()) {  // test write (nothing is burnt), or no disc file
        d.blocksWritten += count;
        return;
      }
      // OPEN_ALWAYS keeps what earlier writes left, so successive commands build up one image.
      HANDLE f = CreateFileW(d.imagePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
      if (f == INVALID_HANDLE_VALUE) return SetSense(out, {3, 0x0C, 0});
      LARGE_INTEGER at;
      // Widened before multiplying, because from block 2097152 on the byte offset no longer fits
      // 32 bits.
      at.QuadPart = int64_t(block) * 2048;
      DWORD written = 0;
      SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
      WriteFile(f, data, length, &written, nullptr);
      CloseHandle(f);
      d.blocksWritten += count;
      return;
    }
    case 0x43: {  // READ TOC
      if (d.lastTrack == 0) return SetSense(out, {5, 0x24, 0});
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
      // Only the front event is considered. If its class bit is not in the request (class 4 needs
      // 0x10), it stays queued, later events wait behind it, and the no-event reply goes out.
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
      // The low two bits hold the disc status, the next two the last session's state. A complete,
      // erasable disc gives 0x10 | 0x0C | 2 = 0x1E.
      r[2] = uint8_t((d.erasable ? 0x10 : 0) | (d.discStatus == 2 ? 0x0C : 0) | d.discStatus);
      r[3] = 1;
      r[4] = 1;
      r[5] = r[6] = uint8_t(d.lastTrack + 1);
      r[7] = 0x20;
      if (d.IsDvd()) {
        Put32(r, 20, d.capacityBlocks);
      } else {  // minutes, seconds, frames on a CD
        // 150 frames are the two seconds before block 0. The default 359846 blocks make 359996
        // frames, reported as 79:59:71.
        uint32_t frames = d.capacityBlocks + 150;
        r[21] = uint8_t(frames / 4500);
        r[22] = uint8_t(frames / 75 % 60);
        r[23] = uint8_t(frames % 75);
      }
      Reply(data, length, r);
      return;
    }
    case 0xAD: {  // READ DVD STRUCTURE
      if (d.trayOpen) return SetSense(out, {2, 0x3A, 0x00});
      if (!d.IsDvd()) return SetSense(out, {5, 0x30, 0x02});
      std::vector<uint8_t> r(32, 0);
      // The length field leaves out its own two bytes: 2048 + 2 reserved = 2050. Only the first 32
      // bytes are supplied.
      Put16(r, 0, 2050);
      r[4] = 0x01;  // DVD-ROM book, version 1
      Reply(data, std::min<uint32_t>(length, Big16Of(cdb + 8)), r);
      return;
    }
    case 0x1A:    // MODE SENSE(6)
    case 0x5A: {  // MODE SENSE(10)
      bool six = cdb[0] == 0x1A;
      // An unsupported form is refused just like an unknown operation code.
      if (six ? !d.mode6 : !d.mode10) return SetSense(out, {5, 0x20, 0});
      std::vector<uint8_t> pages = Pages(d, cdb[2] & 0x3F);
      if (pages.empty()) return SetSense(out, {5, 0x24, 0});
      size_t descriptors = d.blockDescriptor ? 8 : 0, header = six ? 4 : 8;
      std::vector<uint8_t> r(header + descriptors, 0);
      if (descriptors) Put32(r, header + 4, 2048);
      r.insert(r.end(), pages.begin(), pages.end());
      if (six) {
        // The length leaves out its own field, one byte here and two in the long form. Page 5
        // alone without a descriptor gives 4 + 52 - 1 = 55, or 8 + 52 - 2 = 58.
        r[0] = uint8_t(r.size() - 1);
        r[3] = uint8_t(descriptors);
      } else {
        Put16(r, 0, uint32_t(r.size() - 2));
        r[7] = uint8_t(descriptors);
      }
      Reply(data, std::min<uint32_t>(length, six ? cdb[4] : Big16Of(cdb + 7)), r);
      return;
    }
    case 0x15:  // MODE SELECT(6)
      if (!d.mode6) return SetSense(out, {5, 0x20, 0});
      // The descriptor length comes from the caller's own header. Data too short to hold that
      // header passes 0, and Select then refuses it by length.
      return Select(d, data, std::min<uint32_t>(length, cdb[4]), 4, data && length >= 4 ? data[3] : 0, out);
    case 0x55:  // MODE SELECT(10)
      if (!d.mode10) return SetSense(out, {5, 0x20, 0});
      return Select(d, data, std::min<uint32_t>(length, Big16Of(cdb + 7)), 8, data && length >= 8 ? data[7] : 0,
                    out);
    case 0x5C: {  // READ BUFFER CAPACITY
      std::vector<uint8_t> r(12, 0);
      r[1] = 10;
      Put32(r, 4, d.readBufferTotal);
      Put32(r, 8, d.readBufferFree);
      Reply(data, length, r);
      return;
    }
    case 0xBB:  // SET CD SPEED
      // Kept as sent; the limits are applied when Page2A reports the current speeds.
      d.readSpeed = Big16Of(cdb + 2);
      d.writeSpeed = Big16Of(cdb + 4);
      return;
    default:
      SetSense(out, {5, 0x20, 0});  // invalid command operation code
  }
}

}  // namespace aspidouble
