#include "drive/direct_write.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "core/engine_log.h"
#include "core/translation.h"
#include "scsi/scsi2.h"
#include "seams/seams.h"
#include "tool/burn_settings.h"

using wlcore::LogLine;

namespace {
constexpr int kReadyTests = 5;
constexpr DWORD kPollMs = 1000;
constexpr uint32_t kSectorSize = 2048;

struct WriterJob {
  SCSI2* device;
  CAdvancedProgress* progress;
};

DWORD WINAPI WriterThread(void* argument) {
  auto* job = static_cast<WriterJob*>(argument);
  return DirectWriteTracks(job->device, job->progress);
}

// The table for one data track of the image file's size.
void BuildTrackTable(TrackRecord* t, int64_t size) {
  for (int k = 0; k < kTrackTableSize; ++k) {
    t[k] = TrackRecord{};
    t[k].trackIndex = uint8_t(k);
    t[k].trackNumber = uint8_t(k);
    t[k].trackCount = 1;
  }
  t[0].flags |= 0x1000;
  t[0].trackType = 1;
  t[0].dataBlockType = 8;
  t[0].inputSectorSize = t[0].outputSectorSize = kSectorSize;
  TrackRecord& r = t[1];
  r.start = 0;
  r.inputSize = size;
  r.sectors = int32_t((size + kSectorSize - 1) / kSectorSize);
  r.outputSize = size / kSectorSize * kSectorSize + size % kSectorSize;
  r.padSectors = 0;
  r.pregap = -1;
  r.inputSectorSize = r.outputSectorSize = kSectorSize;
  r.carried = 16;
  r.trackType = 1;
  r.dataBlockType = 8;
  r.sectorType = 0x21;
  r.flags = 0x1080;
  r.indexCount = 1;
  t[2].pregap = -1;
}
}  // namespace

uint32_t DirectWriteTracks(SCSI2* d, CAdvancedProgress* progress) {
  const int count = 1;
  TrackRecord tracks[kTrackTableSize];
  int64_t size = d->ImageFileSize();
  if (size < 0) return 0;
  BuildTrackTable(tracks, size);
  if (count >= 100) return 0;
  uint32_t total = 0, free = 0;
  d->ReadBufferCapacity(&total, &free);
  d->TestUnitReady();
  d->IdentifyDrive();
  d->SetTrackFlags(count, tracks);
  d->SetTransferSizes(count, tracks);
  d->SetPregaps(count, tracks);
  int32_t totalSectors = d->SetTrackStarts(count, tracks);
  d->MakeCueSheet(count, tracks);
  d->ReadCapacity();
  d->SetSpeedAndTestWrite(nullptr, d->testWrite);
  uint32_t speed = d->writeSpeed;
  if (!d->CheckDiscCapacity(totalSectors) || !d->SetSpeedAndTestWrite(&speed, d->testWrite)) return 0;
  d->SetWriteMode();
  uint8_t first = 0, last = 0;
  if (!d->ReadTocTrackNumbers(&first, &last)) last = 0;
  if (count + last > 99) {
    LogLine(L"  Error: The disc holds %d tracks; no further track fits.", int(last));
    return 0;
  }
  for (int k = 0; k <= count + 1; ++k) tracks[k].trackNumber = uint8_t(k + last);
  bool ok = true;
  for (int k = 1; ok && k <= count; ++k) {
    if (progress->IsCanceled() || !d->SetTrackWriteParameters(tracks[k])) {
      ok = false;
      break;
    }
    tracks[k].start = 0;
    if (!d->WriteTrackData(tracks[k])) {
      d->CloseTrack(count, tracks[k]);
      ok = false;
      break;
    }
    ok = d->CloseTrack(count, tracks[k]);
  }
  if (d->mediumIsDvd && (tracks[0].flags & TrackRecord::kPacket)) d->CloseSession();
  d->SynchronizeCache(false);
  return ok ? 1 : 0;
}

bool DirectWrite(const std::wstring& imagePath, int32_t hostAdapter, int32_t target, CAdvancedProgress* progress) {
  LogLine(L"DirectWrite");
  auto device = std::make_unique<SCSI2>();
  int adapters = 0, status = 0;
  device->LoadAspi(&adapters, &status);
  device->hostAdapter = uint8_t(hostAdapter);
  device->target = uint8_t(target);
  device->writeSpeed = 4;
  // A real write unless a simulation was asked for.
  device->testWrite = g_burnImageSettings.simulate ? 1 : 0;
  LogLine(L"  [%d,%d,0] Test write = %d.", hostAdapter, target, int(device->testWrite));
  device->OpenImageFile(imagePath);
  bool ready = false;
  for (int i = 0; i < kReadyTests && !(ready = device->TestUnitReady()); ++i) qm::seams::SleepMs(1000);
  if (!ready) ready = device->TestUnitReady();
  uint32_t written = 0;
  if (ready) {
    WriterJob job{device.get(), progress};
    HANDLE thread = CreateThread(nullptr, 0, WriterThread, &job, 0, nullptr);
    if (thread) {
      for (;;) {
        bool ended = WaitForSingleObject(thread, kPollMs) == WAIT_OBJECT_0;
        if (progress->IsCanceled()) device->abortRequest = true;
        int64_t all = device->trackBytes, done = device->bytesWritten;
        progress->SetProgress(uint8_t(all > 0 ? std::clamp(int(double(done) / double(all) * 100), 0, 100) : 0));
        if (ended) break;
      }
      DWORD code = 0;
      GetExitCodeThread(thread, &code);
      written = code;
      CloseHandle(thread);
    }
  }
  device->CloseImageFile();
  device->Finish(true);
  device->UnloadAspi();
  bool canceled = progress->IsCanceled();
  if (!canceled) {
    if (!ready) {
      progress->SetStatus(L"%s", GetTranslation(140));
      progress->Notify(wlcore::Progress::kWarning, L"%s", GetTranslation(140));
    } else if (written == 1) {
      progress->SetProgress(100);
      progress->SetStatus(L"%s", GetTranslation(139));
    } else {
      // A failed write is reported as such (its details are in the log).
      progress->SetStatus(L"%s", GetTranslation(304));
      progress->Notify(wlcore::Progress::kError, L"%s", GetTranslation(304));
    }
  }
  progress->NotifyCompleted();
  return ready && written == 1;
}
