/*
 * Burns an image file as a single data track. DirectWrite prepares a SCSI2 device, waits for the
 * drive and starts a thread that runs DirectWriteTracks, while it polls the byte counters once a
 * second and passes a cancel on. Both threads share the device object: the writer moves the
 * counters, the supervisor sets the abort flag. The failure text travels back in the WriterJob and
 * is read after the thread has ended.
 */
#include "drive/direct_write.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "core/engine_log.h"
#include "core/translation.h"
#include "scsi/scsi2.h"
#include "scsi/track_table.h"
#include "seams/seams.h"
#include "tool/burn_settings.h"

using wlcore::LogLine;

namespace {
constexpr int kReadyTests = 5;
constexpr DWORD kPollMs = 1000;
constexpr uint32_t kSectorSize = 2048;

// Lives on the supervisor's stack, which is sound because DirectWrite does not leave that block
// before the thread has ended.
struct WriterJob {
  SCSI2* device;
  CAdvancedProgress* progress;
  std::wstring failure;
};

DWORD WINAPI WriterThread(void* argument) {
  auto* job = static_cast<WriterJob*>(argument);
  return DirectWriteTracks(job->device, job->progress, &job->failure);
}

// The table for one data track of the image file's size.
void BuildTrackTable(TrackEntry* t, int64_t size) {
  for (int k = 0; k < kTrackTableSize; ++k) {
    t[k] = TrackEntry{};
    t[k].index = uint8_t(k);
    t[k].trackNumber = uint8_t(k);
    t[k].trackCount = 1;
    t[k].pregap = 0;
  }
  t[0].flags |= TrackEntry::kAtOnce;
  t[0].trackType = 1;
  t[0].dataBlockType = 8;
  t[0].inputSectorSize = t[0].sectorSize = kSectorSize;
  TrackEntry& r = t[1];
  r.startBlock = 0;
  r.inputSize = size;
  // Rounded up to whole sectors: 5000 bytes take 3 blocks.
  r.sizeInBlocks = int32_t((size + kSectorSize - 1) / kSectorSize);
  r.outputSize = size / kSectorSize * kSectorSize + size % kSectorSize;
  r.padBlocks = 0;
  r.pregap = -1;
  r.inputSectorSize = r.sectorSize = kSectorSize;
  r.dataOffset = 16;
  r.trackType = 1;
  r.dataBlockType = 8;
  r.sectorType = 0x21;
  r.flags = 0x1080;
  r.indexCount = 1;
  t[2].pregap = -1;
}

// What failed, with the sense of the failed command, for the log and the user.
void LogSense(const SCSI2& d, const wchar_t* what, std::wstring* failure) {
  // Positions in fixed-format sense data: the key in the low half of byte 2, the code in byte 12,
  // the qualifier in byte 13.
  uint8_t key = d.senseData[2] & 0x0F, code = d.senseData[12], qualifier = d.senseData[13];
  wchar_t text[256];
  if (d.LastFailureWasCheckCondition())
    _snwprintf(text, 256, L"%s (sense 0x%.2X/0x%.2X/0x%.2X: %s).", what, key, code, qualifier,
               SenseText(key, code, qualifier));
  else  // older sense data would mislead
    _snwprintf(text, 256, L"%s (the drive did not answer).", what);
  // _snwprintf writes no terminator when the text fills the buffer.
  text[255] = 0;
  LogLine(L"  Error: %s", text);
  if (failure) *failure = text;
}
}  // namespace

// The track table is completed in steps that build on each other, then the space and the track
// count are checked, and after that the session is opened. From there on, each way out passes the
// cache flush at the end.
uint32_t DirectWriteTracks(SCSI2* d, CAdvancedProgress* progress, std::wstring* failure) {
  const int count = 1;
  TrackEntry tracks[kTrackTableSize];
  int64_t size = d->imageFile.GetSize();
  if (size < 0) return 0;
  BuildTrackTable(tracks, size);
  d->ReadBufferCapacity(nullptr, nullptr);
  d->TestUnitReady();
  d->IdentifyDrive();
  SetupDiscAndLeadOut(count, tracks);
  SetTransferSizes(count, tracks);
  SetDefaultPregaps(count, tracks);
  int32_t endBlock = ComputeTrackStarts(count, tracks);
  CheckTrackTable(tracks);
  d->ReadCapacity();
  d->PrepareDisc();
  d->SetWriteSpeedAndSimulation(nullptr, d->simulate);
  if (!d->CheckDiscSpace(endBlock)) {
    wchar_t text[128];
    _snwprintf(text, 128, L"The data (%d sectors) does not fit on the disc (%d sectors).", endBlock,
               int(d->MediumCapacity()));
    text[127] = 0;
    LogLine(L"  Error: %s", text);
    if (failure) *failure = text;
    return 0;
  }
  if (!d->SetWriteSpeedAndSimulation(&d->writeSpeed, d->simulate)) {
    LogSense(*d, L"The drive refused the write parameters or the speed", failure);
    return 0;
  }
  int first = 0, last = 0;
  if (!d->GetTrackRange(&first, &last)) last = 0;
  // A CD numbers its tracks up to 99. With 98 on the disc one more fits; with 99 the write is
  // refused.
  if (count + last > 99) {
    wchar_t text[96];
    _snwprintf(text, 96, L"The disc holds %d tracks; no further track fits.", last);
    text[95] = 0;
    LogLine(L"  Error: %s", text);
    if (failure) *failure = text;
    return 0;
  }
  // Numbers go on after the tracks already there: with 3 on the disc, entry 1 becomes track 4 and
  // the entry after it 5. The table index stays as it was.
  for (int k = 0; k <= count + 1; ++k) tracks[k].trackNumber = uint8_t(k + last);
  d->OpenSession();
  d->WriteLeadIn();
  bool ok = true;
  for (int k = 1; k <= count; ++k) {
    if (progress->IsCanceled()) {
      ok = false;
      break;
    }
    if (!d->PrepareTrack(tracks[k])) {
      LogSense(*d, L"The drive refused the track's write parameters", failure);
      ok = false;
      break;
    }
    int32_t start = 0;
    d->GetNextWritableAddress(tracks[k], &start);
    // The drive's own address replaces the start worked out for the table.
    tracks[k].startBlock = start;
    if (!d->WriteTrackData(tracks[k])) {
      int64_t done = d->bytesWritten / kSectorSize, all = (d->totalBytes + kSectorSize - 1) / kSectorSize;
      if (d->abortFlag)
        LogLine(L"  Warning: Writing aborted at sector %d of %d.", int(done), int(all));
      else
        LogSense(*d, L"Writing the track failed", failure);
      // Closing comes after LogSense, which has to read the sense of the failed write before
      // another command can replace it.
      d->CloseTrack(count, tracks[k]);
      ok = false;
      break;
    }
    if (!d->CloseTrack(count, tracks[k])) {
      LogSense(*d, L"Closing the track failed", failure);
      ok = false;
      break;
    }
  }
  // Only a complete write is fixated; the cache is flushed in any case.
  if (ok && !d->Fixate(count, tracks[count])) {
    LogSense(*d, L"Closing the session failed", failure);
    ok = false;
  }
  d->SynchronizeCache(false);
  return ok ? 1 : 0;
}

// Returns true for a completed write alone; a drive that is not ready, a thread that does not
// start, a cancel that stops the write and a failure all give false.
bool DirectWrite(const std::wstring& imagePath, int32_t hostAdapter, int32_t target, CAdvancedProgress* progress) {
  LogLine(L"DirectWrite");
  auto device = std::make_unique<SCSI2>();
  device->InitASPI(nullptr, nullptr);
  device->hostAdapter = uint8_t(hostAdapter);
  device->target = uint8_t(target);
  device->writeSpeed = 4;
  // A real write unless a simulation was asked for.
  device->simulate = g_burnImageSettings.Simulate ? 1 : 0;
  LogLine(L"  [%d,%d,0] Test write = %d.", hostAdapter, target, int(device->simulate));
  device->imageFile.Open(imagePath.c_str(), nDB::kFileReadOnly, 666);
  bool ready = false;
  // Up to five tests with a second after each failed one; the extra test below makes use of the
  // last pause.
  for (int i = 0; i < kReadyTests && !(ready = device->TestUnitReady()); ++i) qm::seams::SleepMs(1000);
  if (!ready) ready = device->TestUnitReady();
  uint32_t written = 0;
  std::wstring failure;
  if (ready) {
    WriterJob job{device.get(), progress, {}};
    HANDLE thread = CreateThread(nullptr, 0, WriterThread, &job, 0, nullptr);
    if (thread) {
      for (;;) {
        // The end is noted before the counters are read and acted on after, so the last pass still
        // shows the final progress.
        bool ended = WaitForSingleObject(thread, kPollMs) == WAIT_OBJECT_0;
        // The thread is not killed: the flag asks the writer to stop, and the loop goes on until
        // it has.
        if (progress->IsCanceled()) device->abortFlag = 1;
        int64_t all = device->totalBytes, done = device->bytesWritten;
        // The total can still be 0 before the writer has set it, which counts as no progress
        // instead of dividing by zero.
        progress->SetProgress(uint8_t(all > 0 ? std::clamp(int(double(done) / double(all) * 100), 0, 100) : 0));
        int fill = device->bufferFill;
        if (fill >= 0) progress->SetBuffer(fill);
        if (ended) break;
      }
      DWORD code = 0;
      GetExitCodeThread(thread, &code);
      written = code;
      failure = job.failure;
      CloseHandle(thread);
    }
  }
  device->imageFile.Close();
  // Runs whatever the outcome, so a failed or cancelled write also unlocks and ejects.
  device->UnlockAndEject(true);
  device->ExitASPI();
  bool canceled = progress->IsCanceled();
  // A cancelled write gets no result message, but its completion is still notified below.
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
      if (!failure.empty()) progress->Notify(wlcore::Progress::kError, L"%s", failure.c_str());
    }
  }
  progress->NotifyCompleted();
  return ready && written == 1;
}
