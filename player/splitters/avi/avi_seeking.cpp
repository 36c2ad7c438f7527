// Seeking in frames as well as in media time, and the key-frame list. Frame
// n is chunk n of the lowest-numbered video stream; the base keeps every
// position in media time, so frames exist only inside these methods and in
// their callers' variables. The index may be rebuilt by the demultiplexing
// thread meanwhile: every read here holds the file's index lock.
#include "avi_splitter.h"

using namespace avi;

// The file owns the stream, so the pointer lasts no longer than the file does. A missing file
// gives null as well, which lets callers test just the result.
const AviStream* CAviSplitterFilter::FrameStream() const {
  if (!file) return nullptr;
  for (auto& s : file->streams)
    if (s->header.fccType == kVids) return s.get();
  return nullptr;
}

// Times past the end do not fail but give the last frame. A video stream without chunks gives
// frame -1 and still S_OK.
HRESULT CAviSplitterFilter::FramesFromTime(LONGLONG time, LONGLONG& frames) {
  const AviStream* s = FrameStream();
  if (!s) return E_FAIL;
  std::lock_guard<std::mutex> lock(file->indexLock);
  frames = s->ChunkAtTime(time);
  return S_OK;
}

// Unlike FramesFromTime this refuses a frame outside the stream instead of clamping it, and
// SetPositionsById relies on that to reject a request.
HRESULT CAviSplitterFilter::TimeFromFrames(LONGLONG frames, LONGLONG& time) {
  const AviStream* s = FrameStream();
  if (!s) return E_FAIL;
  std::lock_guard<std::mutex> lock(file->indexLock);
  if (frames < 0 || uint64_t(frames) >= s->chunks.size()) return E_FAIL;
  time = s->TimeOfChunk(uint64_t(frames), int64_t(s->chunks[size_t(frames)].bytesBefore));
  return S_OK;
}

STDMETHODIMP CAviSplitterFilter::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME || *format == TIME_FORMAT_FRAME ? S_OK : S_FALSE;
}

STDMETHODIMP CAviSplitterFilter::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = timeFormat;
  return S_OK;
}

STDMETHODIMP CAviSplitterFilter::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == timeFormat ? S_OK : S_FALSE;
}

STDMETHODIMP CAviSplitterFilter::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  // Compared with S_OK because the answer for an unsupported format, S_FALSE, is a success code
  // too.
  if (IsFormatSupported(format) != S_OK) return E_FAIL;
  timeFormat = *format;
  return S_OK;
}

STDMETHODIMP CAviSplitterFilter::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  if (!file) return VFW_E_NOT_CONNECTED;
  // The base answers in media time. Frames are counted as chunks, so a stream still without an
  // index reports 0.
  if (timeFormat != TIME_FORMAT_FRAME) return CBaseSplitterFilter::GetDuration(duration);
  const AviStream* s = FrameStream();
  if (!s) return E_UNEXPECTED;
  std::lock_guard<std::mutex> lock(file->indexLock);
  *duration = LONGLONG(s->chunks.size());
  return S_OK;
}

// The stop position is the duration, in frames the frame count (as
// GetDuration and GetPositions give frames in that format).
STDMETHODIMP CAviSplitterFilter::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  return SUCCEEDED(GetDuration(stop)) ? S_OK : E_FAIL;
}

// A null format stands for the current one. Equal formats copy the value without any range check,
// so this can succeed with a frame that does not exist.
STDMETHODIMP CAviSplitterFilter::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                   const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  const GUID to = targetFormat ? *targetFormat : timeFormat;
  const GUID from = sourceFormat ? *sourceFormat : timeFormat;
  if (to == from) {
    *target = source;
    return S_OK;
  }
  if (to == TIME_FORMAT_FRAME && from == TIME_FORMAT_MEDIA_TIME) return FramesFromTime(source, *target);
  if (to == TIME_FORMAT_MEDIA_TIME && from == TIME_FORMAT_FRAME) return TimeFromFrames(source, *target);
  return E_FAIL;
}

STDMETHODIMP CAviSplitterFilter::GetPositions(LONGLONG* current, LONGLONG* stop) {
  HRESULT hr = CBaseSplitterFilter::GetPositions(current, stop);
  if (FAILED(hr) || timeFormat != TIME_FORMAT_FRAME) return hr;
  // The time is passed by value and the frame written through the reference, so the same variable
  // can serve as both.
  if (current && FAILED(FramesFromTime(*current, *current))) return E_FAIL;
  if (stop && FAILED(FramesFromTime(*stop, *stop))) return E_FAIL;
  return S_OK;
}

// Turns a request in frames into absolute media times and hands these to the base, which keeps no
// frames. Relative moves are worked out in frames first, from the base's positions converted by
// FramesFromTime.
HRESULT CAviSplitterFilter::SetPositionsById(const void* requester, LONGLONG* current, DWORD currentFlags,
                                             LONGLONG* stop, DWORD stopFlags) {
  if (timeFormat != TIME_FORMAT_FRAME)
    return CBaseSplitterFilter::SetPositionsById(requester, current, currentFlags, stop, stopFlags);
  const DWORD currentMode = currentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
  // A request that moves nothing succeeds without reaching the base.
  if ((!current && !stop) || (!currentMode && !stopMode)) return S_OK;

  LONGLONG baseCurrent = 0, baseStop = 0;
  CBaseSplitterFilter::GetPositions(&baseCurrent, &baseStop);
  LONGLONG frameCurrent = 0, frameStop = 0;
  if (currentMode && FAILED(FramesFromTime(baseCurrent, frameCurrent))) return E_FAIL;
  if (stopMode && FAILED(FramesFromTime(baseStop, frameStop))) return E_FAIL;

  if (current && currentMode)
    frameCurrent = currentMode == AM_SEEKING_AbsolutePositioning ? *current : frameCurrent + *current;
  // The new current frame has to be known by now, since an incremental stop counts from it: moving
  // to frame 100 with an increment of 50 stops at frame 150.
  if (stop && stopMode) {
    if (stopMode == AM_SEEKING_AbsolutePositioning)
      frameStop = *stop;
    else if (stopMode == AM_SEEKING_RelativePositioning)
      frameStop = frameStop + *stop;
    else
      frameStop = frameCurrent + *stop;
  }
  // Both converted before anything moves: a frame outside the stream
  // refuses the whole request.
  LONGLONG timeCurrent = 0, timeStop = 0;
  if (current && currentMode && FAILED(TimeFromFrames(frameCurrent, timeCurrent))) return E_FAIL;
  if (stop && stopMode && FAILED(TimeFromFrames(frameStop, timeStop))) return E_FAIL;
  // The caller's variable now holds a media time, and the mode becomes absolute to match. With the
  // relative mode left in, the base would add the time to its position. The other flag bits pass
  // through unchanged.
  if (current && currentMode) {
    *current = timeCurrent;
    currentFlags = (currentFlags & ~DWORD(AM_SEEKING_PositioningBitsMask)) | AM_SEEKING_AbsolutePositioning;
  }
  if (stop && stopMode) {
    *stop = timeStop;
    stopFlags = (stopFlags & ~DWORD(AM_SEEKING_PositioningBitsMask)) | AM_SEEKING_AbsolutePositioning;
  }
  return CBaseSplitterFilter::SetPositionsById(requester, current, currentFlags, stop, stopFlags);
}

// S_FALSE says that every chunk is a key frame, which also holds for a stream without chunks. With
// no video stream the count is 0 and the result S_OK.
STDMETHODIMP CAviSplitterFilter::GetKeyFrameCount(UINT& frames) {
  if (!file) return E_UNEXPECTED;
  frames = 0;
  const AviStream* s = FrameStream();
  if (!s) return S_OK;
  std::lock_guard<std::mutex> lock(file->indexLock);
  for (const AviChunk& c : s->chunks) frames += c.keyFrame;
  return frames == s->chunks.size() ? S_FALSE : S_OK;
}

STDMETHODIMP CAviSplitterFilter::GetKeyFrames(const GUID* format, REFERENCE_TIME* frames, UINT& count) {
  if (!format || !frames) return E_POINTER;
  if (!file) return E_UNEXPECTED;
  if (*format != TIME_FORMAT_MEDIA_TIME && *format != TIME_FORMAT_FRAME) return E_INVALIDARG;
  // On entry count is the room in the array, on return the number written. The argument checks
  // above leave it untouched.
  const UINT capacity = count;
  count = 0;
  const AviStream* s = FrameStream();
  if (!s) return S_OK;
  std::lock_guard<std::mutex> lock(file->indexLock);
  const bool inFrames = *format == TIME_FORMAT_FRAME;
  // Stops quietly when the array is full, so a caller wanting the whole list sizes it with
  // GetKeyFrameCount first.
  for (size_t i = 0; i < s->chunks.size() && count < capacity; ++i) {
    const AviChunk& c = s->chunks[i];
    if (!c.keyFrame) continue;
    // The frame number is the position among all chunks, not among the key frames: keys at chunks
    // 0 and 12 give 0 and 12.
    frames[count++] = inFrames ? REFERENCE_TIME(i) : s->TimeOfChunk(i, int64_t(c.bytesBefore));
  }
  return S_OK;
}
