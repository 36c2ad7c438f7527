// Graph events: end of stream (repeat or pause), the end of a frame step,
// size changes, disc domains, disc time and errors, and the outside
// engines' error event; drained until the graph's queue is empty.
#include <dvdevcod.h>
#include <evcode.h>

#include <cstring>

#include "media_helpers.h"
#include "player_view.h"

namespace {

// The outside engines' events: the audio channel count, and an error with
// a text the engine allocated.
constexpr long kOutsideChannels = 0x8001;
constexpr long kOutsideError = 0x8002;

double FrameRateOfTimecodeFlags(LONG_PTR flags) {
  switch (flags) {
    case DVD_TC_FLAG_30fps: return 30;
    case DVD_TC_FLAG_DropFrame: return 29.97;
    default: return 25;  // DVD_TC_FLAG_25fps and any mixture
  }
}

// The event carries the timecode as four packed bytes, hours lowest: 0x00030201 becomes 1 h, 2
// min, 3 s, frame 0.
DVD_HMSF_TIMECODE UnpackTimecode(LONG_PTR packed) {
  const ULONG value = static_cast<ULONG>(packed);
  DVD_HMSF_TIMECODE code;
  std::memcpy(&code, &value, sizeof(code));
  return code;
}

std::wstring DvdErrorText(LONG_PTR error) {
  if (error == DVD_ERROR_InvalidDVD1_0Disc) return L"DVD: Invalid DVD 1.x Disc";
  if (error == DVD_ERROR_LowParentalLevel) return L"DVD: Low Parental Level";
  return L"DVD: Unexpected error";
}

}  // namespace

HRESULT CVideoView::OnGraphNotify() {
  HRESULT result = S_OK;
  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // The zero timeout makes GetEvent fail at once on an empty queue, which ends the loop.
  // mediaEvent is tested on each pass because some cases below close the media.
  while (mediaEvent && SUCCEEDED(mediaEvent->GetEvent(&code, &p1, &p2, 0))) {
    const bool outside = IsOutsideEngine();
    std::wstring outsideText;
    if (outside && code == kOutsideError && p1) {
      // The text has to be copied before FreeEventParams releases the event's data. Each byte
      // widens through unsigned char, so 0xE9 becomes 0x00E9 and is not sign-extended.
      for (const char* c = reinterpret_cast<const char*>(p1); *c; c++) {
        outsideText += static_cast<wchar_t>(static_cast<unsigned char>(*c));
      }
    }
    // The caller gets the result for the last event drained, or S_OK when the queue was empty.
    result = mediaEvent->FreeEventParams(code, p1, p2);
    switch (code) {
      case EC_COMPLETE:
        if (repeat) {
          RepeatFromStart();
        } else {
          pausedAtEnd = true;
          SendCommand(kCmdPause);
        }
        break;
      case EC_STEP_COMPLETE:
        // Without this test, a completion with no step under way would put back an old volume.
        if (stepActive) {
          stepActive = false;
          if (basicAudio) basicAudio->put_Volume(volumeBeforeStep);
        }
        break;
      case EC_VIDEO_SIZE_CHANGED: {
        // The size is packed in one value: 0x01E00280 is 640 wide and 480 high.
        const int width = LOWORD(p1), height = HIWORD(p1);
        noVideo = width < 1 || height < 1;
        UpdateVideoLayout();
        break;
      }
      case EC_DVD_DOMAIN_CHANGE:
        dvdDomain = static_cast<int>(p1);
        UpdateVideoLayout();
        break;
      case EC_DVD_CURRENT_HMSF_TIME:
        OnDvdTime(p1, p2);
        break;
      case EC_DVD_ERROR:
        CloseCurrentMedia();
        // Set after the close, so that nothing done while closing can replace the text.
        LastErrorText = DvdErrorText(p1);
        break;
      case kOutsideError:
        // Codes from 0x8000 up are application-defined, so this one counts as an error only from
        // an outside engine.
        if (!outside) break;
        CloseCurrentMedia();
        LastErrorText = outsideText.empty() ? L"Unspecified graph error" : outsideText;
        SetCurrentEntryOpened(false);
        break;
      case kOutsideChannels:
      default:
        break;
    }
  }
  return result;
}

void CVideoView::OnDvdTime(LONG_PTR time, LONG_PTR flags) {
  const double rate = FrameRateOfTimecodeFlags(flags);
  LONGLONG total = 0;
  DVD_HMSF_TIMECODE length{};
  ULONG lengthFlags = 0;
  if (dvdInfo && SUCCEEDED(dvdInfo->GetTotalTitleTime(&length, &lengthFlags))) {
    total = HmsfTimecodeToRefTime(length, rate);
  }
  const LONGLONG current = HmsfTimecodeToRefTime(UnpackTimecode(time), rate);
  // A negative time would turn huge as unsigned, so it becomes 0; a total of 0 means the length is
  // not known.
  SetSeekPosition(current > 0 ? static_cast<uint64_t>(current) : 0, total > 0 ? static_cast<uint64_t>(total) : 0);
  if (subtitleClock) subtitleClock->SetTime(current);
}
