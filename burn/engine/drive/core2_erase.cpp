// Erasing a rewritable disc: BLANK for CD-RW media, FORMAT UNIT for DVD
// rewritable media, each started with the immediate bit and then waited for
// with the drive's progress reported.
#include <cstring>

#include "core/engine_log.h"
#include "core/translation.h"
#include "seams/seams.h"
#include "drive/core2.h"

using wlcore::LogLine;
using wlcore::Progress;

// The erase runs as a fixed sequence: write parameters, speed, the format or blank itself, unlock,
// eject. The return value tells whether the format or blank succeeded; a failure in one of the
// other steps is logged as a warning and changes nothing. A method outside both groups sends no
// erase command and gives false, yet the media is still unlocked.
bool CCore2::EraseDisc(CCore2Device* device, CAdvancedProgress* progress, int32_t method, bool force, bool eject,
                       bool simulate, uint16_t writeSpeed) {
  if (!device || !progress) return false;
  LogLine(L"CCore2::EraseDisc");
  LogLine(L"  Method = %d, Force = %d, Eject = %d, Simulate = %d.", method, force ? 1 : 0, eject ? 1 : 0,
          simulate ? 1 : 0);
  // FormatUnit turns cancelling on again for the one wait that can be cut short, the background
  // format.
  progress->AllowCancel(false);
  progress->SetCancelWarning(!simulate);
  if (!UpdateWriteParameters(device, simulate, 0, false)) LogLine(L"  Warning: Unable to update code page 0x05.");
  if (!SetDiscSpeeds(device, 0xFFFF, writeSpeed)) LogLine(L"  Warning: Unable to set disc erase speed.");
  bool result = false;
  if (method == kEraseQuickFormat || method == kEraseFullFormat) {
    CCore2Format format;
    result = format.FormatUnit(device, progress, method == kEraseFullFormat);
  } else if (method >= kEraseBlankAll && method <= kEraseBlankSession) {
    CCore2Blank blank;
    result = blank.Blank(device, progress, method, simulate);
  }
  if (!LockMedia(device, 0)) LogLine(L"  Warning: Unable to unlock device media.");
  // A disc whose erase failed stays in the drive, even when ejecting was asked for.
  if (result && eject && !StartStopUnit(device, kUnitEject, true)) LogLine(L"  Warning: Unable to eject media.");
  return result;
}

// The simulate flag picks the message and whether effects start; the command sent is the same
// either way, as EraseDisc has already handed the flag to UpdateWriteParameters.
bool CCore2Blank::Blank(CCore2Device* device, CAdvancedProgress* progress, int32_t method, bool simulate) {
  if (!device || !progress) return false;
  LogLine(L"CCore2Blank::Blank");
  uint8_t type = 0;
  switch (method) {
    case kEraseBlankAll: type = 0; break;
    case kEraseBlankMinimal: type = 1; break;
    case kEraseUncloseSession: type = 5; break;
    case kEraseBlankSession: type = 6; break;
    default: LogLine(L"  Warning: Unknown erase method, using full erase.");
  }
  uint8_t handled = 0;
  if (!g_core2.HandleEvents(device, progress, &handled)) {
    LogLine(L"  Error: Failed to handle events, handled events: 0x%.2X", handled);
    return false;
  }
  LogLine(L"  Handled events: 0x%.2X", handled);
  if (!simulate) progress->StartEffects();
  progress->Notify(Progress::kInfo, GetTranslation(142), GetTranslation(simulate ? 115 : 114));
  progress->SetStatus(L"%s", GetTranslation(151));
  device->SetTimeOut(7200);  // a whole-disc blank can take long
  // BLANK takes the blanking type in the low three bits of byte 1, and 0x10 is the immediate bit.
  // A minimal blank thus sends 0x11, a session blank 0x16.
  uint8_t cdb[12] = {0xA1, uint8_t(type | 0x10), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (!device->Transport(cdb, 12, nullptr, 0, kDataIn)) {
    progress->Notify(Progress::kError, L"%s", GetTranslation(34));
    return false;
  }
  // With the immediate bit the command returns before the blanking is over, so success can be
  // reported only after this wait.
  if (!g_core2.WaitForUnit(device, progress)) return false;
  progress->Notify(Progress::kInfo, L"%s", GetTranslation(171));
  return true;
}

namespace {
constexpr int kBufferSize = 192;
// The capacity list that fits the buffer after its 4-byte header.
constexpr uint32_t kMaxListLength = kBufferSize - 4;

// The MMC profiles of DVD-RAM (0x12), DVD-RW in restricted overwrite and sequential mode (0x13,
// 0x14), DVD+RW (0x1A) and dual layer DVD+RW (0x2A).
bool Supported(uint16_t profile) {
  return profile == 0x12 || profile == 0x13 || profile == 0x14 || profile == 0x1A || profile == 0x2A;
}

// The last return stands for 0x1A and 0x2A, so a profile must have passed Supported first. For
// these two `full` does not alter the type; it decides in FormatUnit whether the background format
// is awaited.
uint8_t FormatTypeFor(uint16_t profile, bool full) {
  if (profile == 0x12) return 0x01;
  if (profile == 0x13 || profile == 0x14) return full ? 0x10 : 0x15;
  return 0x26;
}
}  // namespace

// The drive is asked what it is, what disc it holds and which formats it offers; the descriptor of
// the wanted type is then sent back to it unchanged.
bool CCore2Format::FormatUnit(CCore2Device* device, CAdvancedProgress* progress, bool full) {
  if (!device || !progress) return false;
  LogLine(L"CCore2Format::FormatUnit");
  uint8_t b[kBufferSize] = {};
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 0xC0, 0};
  // The low five bits of the first INQUIRY byte are the device type, and 5 is a CD/DVD drive.
  if (!device->Transport(inquiry, 6, b, kBufferSize, kDataIn) || (b[0] & 0x1F) != 5) return false;
  // Eight bytes are enough here: the header of the GET CONFIGURATION answer ends with the current
  // profile in bytes 6 and 7.
  const uint8_t configuration[10] = {0x46, 0, 0, 0, 0, 0, 0, 0, 0x08, 0};
  if (!device->Transport(configuration, 10, b, kBufferSize, kDataIn)) return false;
  uint16_t profile = Big16(b + 6);
  LogLine(L"  Current profile: 0x%.4X.", profile);
  if (!Supported(profile)) {
    LogLine(L"  Error: Unsupported media.");
    return false;
  }
  // READ FORMAT CAPACITIES is sent twice. This first call fetches the 4-byte header, whose last
  // byte gives the length of the list to ask for next.
  const uint8_t header[10] = {0x23, 0, 0, 0, 0, 0, 0, 0, 0x04, 0};
  if (!device->Transport(header, 10, b, kBufferSize, kDataIn)) return false;
  uint32_t listLength = b[3];
  LogLine(L"  Capacity list length: %d bytes.", int(listLength));
  if (listLength == 0 || listLength % 8 != 0) {
    LogLine(L"  Error: Invalid capacity list length.");
    return false;
  }
  // A list longer than the buffer is read as far as it fits.
  uint32_t readLength = listLength > kMaxListLength ? kMaxListLength : listLength;
  uint8_t list[10] = {0x23, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutBig16(list + 7, readLength + 4);
  if (!device->Transport(list, 10, b, readLength + 4, kDataIn)) return false;
  uint8_t wanted = FormatTypeFor(profile, full);
  uint8_t* chosen = nullptr;
  for (uint32_t offset = 8; offset < readLength; offset += 8) {
    // The format type is in the upper six bits of a descriptor's fifth byte: 0x98 >> 2 gives 0x26.
    if ((b[4 + offset + 4] >> 2) == wanted) {
      chosen = b + 4 + offset;
      break;
    }
  }
  // The first descriptor describes the disc as it is now and is no format to choose. These reads
  // must stay ahead of the parameter list, which may overwrite b[8].
  if ((b[8] & 3) == 3) {
    LogLine(L"  Error: Unable to determine media capacity.");
    return false;
  }
  // Widened before multiplying, since 32 bits would overflow from 2,097,152 blocks on. A disc of
  // 2,295,104 blocks gives 4,700,372,992 bytes, logged as 4.38 GiB.
  uint64_t bytes = uint64_t(Big32(b + 4)) * 2048;
  LogLine(L"  Disc capacity: %.2f GiB (%I64d bytes).", double(bytes) / 1073741824.0, int64_t(bytes));
  if ((b[8] & 3) == 1) LogLine(L"  The disc media is unformatted or blank.");
  if ((b[8] & 3) == 2) LogLine(L"  The disc media is formatted.");
  // Without a descriptor of the wanted type there is nothing sound to send
  // (what follows the list is a zero descriptor of type 0).
  if (!chosen) {
    LogLine(L"  Error: The disc offers no format of type 0x%.2X.", wanted);
    progress->Notify(Progress::kError, L"%s", GetTranslation(268));
    return false;
  }
  uint8_t handled = 0;
  if (!g_core2.HandleEvents(device, progress, &handled)) return false;
  LogLine(L"  Handled events: 0x%.2X", handled);
  progress->StartEffects();
  // The parameter list is built in place: a header over the four bytes
  // before the chosen descriptor, then the descriptor as the drive listed it.
  uint8_t* parameters = chosen - 4;
  parameters[0] = 0x00;
  parameters[1] = 0x02;  // immediate
  parameters[2] = 0x00;
  // Length of the one descriptor that follows; with the header that makes the 12 bytes sent below.
  parameters[3] = 0x08;
  progress->Notify(Progress::kInfo, GetTranslation(267), GetTranslation(114));
  progress->SetStatus(L"%s", GetTranslation(264));
  const uint8_t format[6] = {0x04, 0x11, 0, 0, 0, 0};
  if (!device->Transport(format, 6, parameters, 12, kDataOut)) {
    progress->Notify(Progress::kError, L"%s", GetTranslation(268));
    return false;
  }
  if (!g_core2.WaitForUnit(device, progress)) return false;
  // DVD+RW goes on formatting in the background once the unit is ready. A full format waits for
  // that to end, while a quick one goes straight to the close.
  if (profile == 0x1A || profile == 0x2A) {
    if (full) {
      progress->AllowCancel(true);
      progress->SetStatus(L"%s", GetTranslation(265));
      if (!WaitForBackgroundFormat(device, progress)) return false;
    }
    progress->SetStatus(L"%s", GetTranslation(266));
    if (!g_core2.CloseTrackSession(device, 0, 0, true)) progress->Notify(Progress::kError, L"%s", GetTranslation(269));
    if (!g_core2.WaitForUnit(device, progress)) return false;
  }
  progress->Notify(Progress::kInfo, L"%s", GetTranslation(270));
  return true;
}

bool CCore2Format::WaitForBackgroundFormat(CCore2Device* device, CAdvancedProgress* progress) {
  if (!device || !progress) return false;
  // The start counts as a poll, so the first query is sent more than a second later.
  uint64_t lastPoll = qm::seams::NowMs();
  for (;;) {
    while (qm::seams::NowMs() - lastPoll <= 1000) qm::seams::SleepMs(100);
    lastPoll = qm::seams::NowMs();
    if (progress->IsCanceled()) {
      // A cancel closes the disc here because FormatUnit returns at once on false and does not
      // reach its own close.
      g_core2.CloseTrackSession(device, 0, 0, true);
      return false;
    }
    const uint8_t cdb[6] = {0x03, 0, 0, 0, 0x18, 0};
    uint8_t sense[24] = {}, status = 0;
    if (!device->TransportWithSense(cdb, 6, nullptr, 0, sense, &status, kDataIn)) return false;
    if (status == 0) return true;
    if (SenseCode(sense) != 0x04 || SenseQualifier(sense) != 0x04) return true;
    if (!SenseProgressValid(sense)) {
      progress->SetProgress(100);
      return true;
    }
    // The drive counts progress up to 65535, so 32768 shows as 50 percent.
    progress->SetProgress(uint8_t(int(SenseProgress(sense) * 100.0 / 65535.0)));
  }
}
