#include "scsi/scsi2.h"

#include <algorithm>
#include <cstring>

#include "core/engine_log.h"

using wlcore::LogLine;

bool SCSI2::OpenImageFile(const std::wstring& path) {
  image_ = std::make_unique<wlcore::File>(path);
  if (image_->Open(wlcore::File::kRead)) return true;
  image_.reset();
  return false;
}

void SCSI2::CloseImageFile() { image_.reset(); }

int64_t SCSI2::ImageFileSize() { return image_ ? image_->Size() : -1; }

bool SCSI2::LoadAspi(int* adapters, int* status) {
  *adapters = 0;
  *status = 0;
  if (!aspi_.Load()) return false;
  *status = 1;
  return true;
}

void SCSI2::UnloadAspi() { aspi_.Unload(); }

bool SCSI2::Open() { return aspi_.IsOpen() || aspi_.Open(hostAdapter, target, lun); }

bool SCSI2::Command(std::initializer_list<uint8_t> cdb, void* data, uint32_t length, int32_t direction) {
  if (!Open()) return false;
  return aspi_.Transport(cdb.begin(), uint8_t(cdb.size()), data, length, direction);
}

bool SCSI2::TestUnitReady(int* code) {
  if (!Open()) return false;
  const uint8_t cdb[6] = {};
  uint8_t sense[24] = {}, status = 0;
  if (!aspi_.TransportWithSense(cdb, 6, nullptr, 0, sense, &status, kDataIn)) return false;
  if (status == 0) return true;
  if (code) *code = SenseKey(sense) == 6 && SenseCode(sense) == 0x29 ? 1 : 99;
  return false;
}

int SCSI2::ReadBufferCapacity(uint32_t* total, uint32_t* free) {
  uint8_t r[12] = {};
  if (!Command({0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, r, sizeof r)) return -1;
  *total = Big32(r + 4);
  *free = Big32(r + 8);
  if (*total == 0) return 0;
  return int((uint64_t(*total) - std::min(*free, *total)) * 100 / *total);
}

void SCSI2::IdentifyDrive() {
  uint8_t r[8] = {};
  mediumIsDvd = false;
  if (Command({0x46, 0, 0, 0, 0, 0, 0, 0, 8, 0}, r, sizeof r)) {
    uint16_t profile = Big16(r + 6);
    mediumIsDvd = profile >= 0x10 && profile < 0x40;
  }
}

bool SCSI2::SetTrackFlags(int count, TrackRecord* t) {
  for (int k = 1; k <= count + 1; ++k) {
    t[k].flags |= t[k - 1].flags & TrackRecord::kPacket;
    if (!t[k].inputSectorSize) t[k].inputSectorSize = t[k - 1].inputSectorSize;
    if (!t[k].outputSectorSize) t[k].outputSectorSize = t[k - 1].outputSectorSize;
    if (!t[k].carried) t[k].carried = t[k - 1].carried;
  }
  return true;
}

bool SCSI2::SetTransferSizes(int count, TrackRecord* t) {
  for (int k = 1; k <= count; ++k) {
    if (k == 1) t[k].flags |= TrackRecord::kFirst;
    if (k == count) t[k].flags |= TrackRecord::kLast;
    int32_t larger = std::max(t[k].inputSectorSize, t[k].outputSectorSize);
    if (larger <= 0) return false;
    t[k].sectorsPerTransfer = std::min<int32_t>(255, int32_t(kMaxTransferBytes) / larger);
    if (t[k].packetSize > t[k].sectorsPerTransfer) return false;
  }
  return true;
}

bool SCSI2::SetPregaps(int count, TrackRecord* t) {
  for (int k = 1; k <= count; ++k)
    if (t[k].pregap < 0) t[k].pregap = 150;
  return true;
}

int32_t SCSI2::SetTrackStarts(int count, TrackRecord* t) {
  int32_t address = -150;
  for (int k = 1; k <= count; ++k) {
    address += t[k].pregap;
    t[k].start = address;
    address += std::max(t[k].sectors + t[k].padSectors, kMinimumTrackSectors);
  }
  t[count + 1].start = address;
  t[count + 1].sectors = kLeadOutSectors;
  return address;
}

bool SCSI2::MakeCueSheet(int count, TrackRecord* t) {
  // Eight bytes per point: control/address, track, index, data form, SCMS,
  // minute, second, frame (absolute, from -150).
  cueSheet_.clear();
  auto point = [&](uint8_t track, uint8_t index, uint8_t form, int32_t address) {
    int32_t a = address + 150;
    uint8_t entry[8] = {0x41, track, index, form, 0, uint8_t(a / 4500), uint8_t(a / 75 % 60), uint8_t(a % 75)};
    cueSheet_.insert(cueSheet_.end(), entry, entry + 8);
  };
  point(0, 0, 0x14, -150);
  for (int k = 1; k <= count; ++k) {
    point(t[k].trackNumber, 0, 0x10, t[k].start - t[k].pregap);
    point(t[k].trackNumber, 1, 0x10, t[k].start);
  }
  point(0xAA, 1, 0x14, t[count + 1].start);
  return true;
}

bool SCSI2::ReadCapacity() {
  uint8_t r[8] = {};
  if (!Command({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, r, sizeof r)) return false;
  lastBlock_ = Big32(r);
  blockLength_ = Big32(r + 4);
  return true;
}

bool SCSI2::SetSpeedAndTestWrite(uint32_t* speed, uint8_t testWriteFlag) {
  uint8_t b[128] = {};
  if (!Command({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0x80, 0}, b, sizeof b) || (b[8] & 0x3F) != 0x05) return false;
  b[10] = uint8_t(testWriteFlag ? b[10] | 0x10 : b[10] & ~0x10);
  uint32_t length = std::min<uint32_t>(Big16(b) + 2u, sizeof b);
  if (!Command({0x55, 0x10, 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0}, b, length, kDataOut))
    return false;
  if (!speed) return true;
  uint32_t factor = *speed * (mediumIsDvd ? 8 : 1);
  uint32_t kilobytes = std::min<uint32_t>(factor * 177, 0xFFFF);
  return Command({0xBB, 0, 0xFF, 0xFF, uint8_t(kilobytes >> 8), uint8_t(kilobytes), 0, 0, 0, 0, 0, 0});
}

bool SCSI2::CheckDiscCapacity(int32_t totalSectors) {
  uint8_t r[34] = {};
  if (!Command({0x51, 0, 0, 0, 0, 0, 0, 0, sizeof r, 0}, r, sizeof r)) return false;
  uint32_t leadOut = Big32(r + 20);
  if (totalSectors >= 0 && uint32_t(totalSectors) <= leadOut) return true;
  LogLine(L"  Error: The data (%d sectors) does not fit on the disc (%u sectors).", totalSectors, leadOut);
  return false;
}

bool SCSI2::ReadTocTrackNumbers(uint8_t* first, uint8_t* last) {
  uint8_t r[12] = {};
  if (!Command({0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0}, r, sizeof r)) return false;
  if (Big16(r) < 2) return false;
  *first = r[2];
  *last = r[3];
  return true;
}

bool SCSI2::SetTrackWriteParameters(const TrackRecord& track) {
  if (mediumIsDvd && !(track.flags & TrackRecord::kPacket)) return true;
  uint8_t b[128] = {};
  if (!Command({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0x80, 0}, b, sizeof b) || (b[8] & 0x3F) != 0x05) return false;
  uint8_t* page = b + 8;
  page[2] = uint8_t((page[2] & 0xF0) | 0x01);  // track at once
  page[3] = uint8_t((page[3] & 0xF0) | (track.trackType == 1 ? 4 : 0));
  page[4] = uint8_t((page[4] & 0xF0) | (track.dataBlockType & 0x0F));
  uint32_t length = std::min<uint32_t>(Big16(b) + 2u, sizeof b);
  return Command({0x55, 0x10, 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0}, b, length, kDataOut);
}

bool SCSI2::WriteTrackData(const TrackRecord& track) {
  if (!image_ || track.sectorsPerTransfer <= 0 || track.outputSectorSize <= 0) return false;
  const int32_t sectorSize = track.outputSectorSize;
  const int32_t dataSectors = track.sectors;
  const int32_t allSectors = std::max(dataSectors + track.padSectors, kMinimumTrackSectors);
  trackBytes = int64_t(allSectors) * sectorSize;
  bytesWritten = 0;
  if (image_->Seek(0, wlcore::File::kFromStart) != 0) return false;
  std::vector<uint8_t> buffer(size_t(track.sectorsPerTransfer) * size_t(sectorSize));
  for (int32_t done = 0; done < allSectors;) {
    if (abortRequest) {
      LogLine(L"  Warning: Writing aborted at sector %d of %d.", done, allSectors);
      return false;
    }
    int32_t count = std::min(track.sectorsPerTransfer, allSectors - done);
    uint32_t bytes = uint32_t(count) * uint32_t(sectorSize);
    std::fill(buffer.begin(), buffer.begin() + bytes, uint8_t(0));
    if (done < dataSectors) {
      int64_t got = image_->Read(buffer.data(), bytes);
      if (got < 0) return false;
    }
    uint32_t block = uint32_t(track.start + done);
    if (!Command({0x2A, 0, uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8), uint8_t(block), 0,
                  uint8_t(count >> 8), uint8_t(count), 0},
                 buffer.data(), bytes, kDataOut))
      return false;
    done += count;
    bytesWritten += bytes;
  }
  return true;
}

bool SCSI2::CloseTrack(int, const TrackRecord& track) {
  if (!SynchronizeCache(false)) return false;
  if (!mediumIsDvd) return true;
  return Command({0x5B, 0, 1, 0, 0, track.trackNumber, 0, 0, 0, 0});
}

bool SCSI2::CloseSession() { return Command({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}); }

bool SCSI2::SynchronizeCache(bool immediate) {
  return Command({0x35, uint8_t(immediate ? 2 : 0), 0, 0, 0, 0, 0, 0, 0, 0});
}

void SCSI2::Finish(bool eject) {
  Command({0x1E, 0, 0, 0, 0, 0});
  if (eject) Command({0x1B, 0, 0, 0, 2, 0});
}
