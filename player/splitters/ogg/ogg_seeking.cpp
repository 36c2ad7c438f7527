// Ogg files have no index: a seek estimates a byte position from the time,
// probes the time of the first timed page there and corrects the estimate
// in proportion to the error; with a stream-header video stream it then
// steps back until that stream has a usable key frame before the target.
#include <algorithm>

#include "ogg_pins.h"
#include "ogg_splitter.h"

namespace {

constexpr REFERENCE_TIME kCloseEnough = 1000000;  // 0.1 s before the target
constexpr int64_t kMargin = 1024;
constexpr int64_t kKeyFrameWindow = 655360;
// Each probe either gets strictly closer from below or moves back; this
// only bounds what damaged granule positions could still make of that.
constexpr int kMaxProbes = 256;

}  // namespace

int64_t COggSplitterFilter::ProbeTime(int64_t estimate, int64_t& pageEnd) {
  pageEnd = estimate;
  file->Seek(estimate);
  OggPage page;
  while (file->ReadPage(page, false)) {
    if (page.header.granulePosition == kOggNoGranule) continue;
    COggSplitterOutputPin* pin = OggPin(page.header.serial);
    if (!pin) continue;
    pageEnd = file->GetPosition();
    return pin->GranuleToTime(page.header.granulePosition);
  }
  return -1;
}

void COggSplitterFilter::SeekDemux(REFERENCE_TIME target) {
  if (!file) return;
  if (target <= 0) {
    file->Seek(0);
    return;
  }
  const REFERENCE_TIME duration = m_rtDuration;
  if (duration <= 0) return;

  const int64_t length = file->GetAvailableLength();
  int64_t estimate = OggMulDiv(length, target, duration);
  REFERENCE_TIME closest = INT64_MAX;
  for (int probe = 0; probe < kMaxProbes; ++probe) {
    int64_t pageEnd = estimate;
    const REFERENCE_TIME time = ProbeTime(estimate, pageEnd);
    if (time < target) {
      const REFERENCE_TIME distance = OggAddTime(target, time == INT64_MIN ? INT64_MAX : -time);
      if (distance < kCloseEnough || distance >= closest) break;
      closest = distance;
    }
    int64_t next;
    if (time < target && time < duration) {
      next = estimate +
             int64_t((double(target) - double(time)) * 1.0 / (double(duration) - double(time)) * double(length - estimate)) +
             kMargin;
      if (next < pageEnd) next = pageEnd + kMargin;
    } else if (time > target && time > 0) {
      next = estimate - int64_t((double(time) - double(target)) * 1.0 / double(time) * double(estimate)) - kMargin;
      if (next >= estimate) next = estimate - kMargin;
    } else {
      break;
    }
    next = std::min(next, length);
    if (next <= 0) next = 0;
    // An estimate that stays where it is would probe the same page forever
    // (at 0 with the first timed page after the target, for instance).
    if (next == estimate) break;
    estimate = next;
  }
  file->Seek(estimate);
  FindKeyFrame(estimate, target);
}

void COggSplitterFilter::FindKeyFrame(int64_t estimate, REFERENCE_TIME target) {
  COggVideoOutputPin* video = nullptr;
  for (const auto& pin : m_pOutputs)
    if ((video = dynamic_cast<COggVideoOutputPin*>(pin.get()))) break;
  if (!video) return;

  bool found = false, skipping = true;
  int64_t upper = INT64_MAX;  // where the previous window began
  OggPage page;
  while (!found || skipping) {
    if (estimate <= 0) break;
    while (!found || skipping) {
      if (!file->ReadPage(page, true)) break;
      const int64_t pageStart = file->GetPosition() - int64_t(sizeof(OggPageHeader)) -
                                int64_t(page.segments.size()) - int64_t(page.body.size());
      if (pageStart >= upper) break;
      if (page.header.granulePosition == kOggNoGranule || OggPin(page.header.serial) != video) continue;
      if (video->GranuleToTime(page.header.granulePosition) > target) break;
      video->UnpackPage(page);
      if (!found) {
        // The last sync point of the page decides.
        while (std::unique_ptr<OggPacket> packet = video->GetPacket())
          if (packet->SyncPoint) {
            found = true;
            skipping = packet->skip;
          }
        if (found) break;
      } else {
        while (std::unique_ptr<OggPacket> packet = video->GetPacket())
          if (!packet->skip) {
            skipping = false;
            break;
          }
      }
    }
    if (!found || skipping) {
      upper = estimate;
      estimate = std::max<int64_t>(estimate - kKeyFrameWindow, 0);
    }
    file->Seek(estimate);
  }
}
