// A sink for the Matroska tests that takes any media type and keeps what
// reaches it: each sample's times, flags, size and first byte, the flushes
// begun and ended (and where the samples stood when the last one ended),
// the new segments and the ends of stream. It reports
// completion like a renderer (while running).
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "any_type_sink.h"

namespace matroskatest {

class RecordSink : public playertest::AnyTypeSink {
 public:
  struct Sample {
    REFERENCE_TIME start = 0, stop = 0;
    bool timed = false, sync = false, discontinuity = false;
    long size = 0;
    int first = -1;  // the first payload byte, -1 for an empty sample
  };

  RecordSink() : AnyTypeSink(NAME("record sink")) {}

  std::vector<Sample> Samples() {
    CAutoLock lock(&records_);
    return samples_;
  }
  // The samples received since the last flush ended.
  std::vector<Sample> SamplesSinceFlush() {
    CAutoLock lock(&records_);
    return std::vector<Sample>(samples_.begin() + ptrdiff_t(flushEndedAt_), samples_.end());
  }
  std::vector<REFERENCE_TIME> Segments() {
    CAutoLock lock(&records_);
    return segments_;
  }
  int BeganFlushes() {
    CAutoLock lock(&records_);
    return beganFlushes_;
  }
  int EndedFlushes() {
    CAutoLock lock(&records_);
    return endedFlushes_;
  }
  int EndsOfStream() {
    CAutoLock lock(&records_);
    return endsOfStream_;
  }
  // Those since the last flush ended: the end of a segment a seek replaced
  // may come before that seek's flush, after the test has cleared.
  int EndsOfStreamSinceFlush() {
    CAutoLock lock(&records_);
    return endsOfStream_ - endsAtFlush_;
  }
  void Clear() {
    CAutoLock lock(&records_);
    samples_.clear(), segments_.clear();
    flushEndedAt_ = 0;
    beganFlushes_ = endedFlushes_ = endsOfStream_ = endsAtFlush_ = 0;
  }

 private:
  void OnSample(IMediaSample* sample) override {
    Sample s;
    s.timed = SUCCEEDED(sample->GetTime(&s.start, &s.stop));
    s.sync = sample->IsSyncPoint() == S_OK;
    s.discontinuity = sample->IsDiscontinuity() == S_OK;
    s.size = sample->GetActualDataLength();
    BYTE* data = nullptr;
    if (s.size > 0 && SUCCEEDED(sample->GetPointer(&data))) s.first = data[0];
    CAutoLock lock(&records_);
    samples_.push_back(s);
  }
  void OnEndOfStream() override {
    CAutoLock lock(&records_);
    ++endsOfStream_;
  }
  void OnBeginFlush() override {
    CAutoLock lock(&records_);
    ++beganFlushes_;
  }
  void OnEndFlush() override {
    CAutoLock lock(&records_);
    ++endedFlushes_;
    flushEndedAt_ = samples_.size();
    endsAtFlush_ = endsOfStream_;
  }
  void OnNewSegment(REFERENCE_TIME start) override {
    CAutoLock lock(&records_);
    segments_.push_back(start);
  }

  CCritSec records_;
  std::vector<Sample> samples_;
  std::vector<REFERENCE_TIME> segments_;
  int beganFlushes_ = 0, endedFlushes_ = 0, endsOfStream_ = 0, endsAtFlush_ = 0;
  size_t flushEndedAt_ = 0;  // samples_ index
};

}  // namespace matroskatest
