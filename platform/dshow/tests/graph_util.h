// Test helpers: a filter graph made by the system's filter graph manager
// (aggregated, as the player's graph builder uses it), and a test source
// that pushes numbered RGB32 frames.
#pragma once

#include "dshow/baseclasses.h"

#include <vector>

namespace dshowtest {

// Owns an aggregated system filter graph for the test's lifetime.
class AggregatedGraph {
 public:
  AggregatedGraph();
  ~AggregatedGraph();
  AggregatedGraph(const AggregatedGraph&) = delete;
  AggregatedGraph& operator=(const AggregatedGraph&) = delete;

  bool ok() const { return builder_ != nullptr; }
  IGraphBuilder* builder() const { return builder_; }
  // A referenced interface of the graph, or null.
  template <class T>
  T* Get(REFIID iid) const {
    T* p = nullptr;
    if (builder_) builder_->QueryInterface(iid, reinterpret_cast<void**>(&p));
    return p;
  }
  // Runs the graph and waits (bounded) for completion; returns the event
  // (EC_COMPLETE, an abort code, or 0 when the time ran out).
  long RunToCompletion(DWORD timeoutMs, HRESULT* waitResult);
  // Drops queued graph events. Wine's WaitForCompletion does not consume
  // EC_COMPLETE, so a second run would see the first one's: tests drain the
  // queue before each run and read events with GetEvent instead.
  void DrainEvents();
  // Waits (bounded) for EC_COMPLETE or an abort event; 0 on time-out.
  long WaitForCompletionEvent(DWORD timeoutMs);

 private:
  class Outer;
  Outer* outer_ = nullptr;
  IGraphBuilder* builder_ = nullptr;  // counted on the outer object
};

IBaseFilter* CreateNullRenderer();

// Waits until done() holds; gives up only when progress() has not changed
// for two minutes, so a slow machine never fails the wait, a stalled one does.
template <class Done, class Progress>
bool WaitUntil(Done done, Progress progress) {
  auto last = progress();
  ULONGLONG since = GetTickCount64();
  while (!done()) {
    auto now = progress();
    if (now != last) last = now, since = GetTickCount64();
    if (GetTickCount64() - since > 120000) return false;
    Sleep(5);
  }
  return true;
}
IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION dir);

// A source pin offering one RGB32 type; frame n carries n in its first
// four bytes and the times [n, n+1) * frameTime. Seeking sets the first
// frame.
class NumberedFrameStream : public CSourceStream, public CSourceSeeking {
 public:
  NumberedFrameStream(HRESULT* phr, CSource* filter, int frames, REFERENCE_TIME frameTime);

  // Both bases are COM objects; the pin's identity wins.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }

  HRESULT GetMediaType(CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT FillBuffer(IMediaSample* sample) override;

  int changeStartCalls() const { return changeStartCalls_; }
  int delivered() const { return next_; }
  std::vector<int> frames;  // numbers of the frames filled, in order

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return S_OK; }

 private:
  CCritSec seekLock_;
  int count_;
  REFERENCE_TIME frameTime_;
  int next_ = 0;
  int changeStartCalls_ = 0;
};

class NumberedFrameSource : public CSource {
 public:
  NumberedFrameSource(int frames, REFERENCE_TIME frameTime);
  NumberedFrameStream* stream() { return stream_; }

 private:
  NumberedFrameStream* stream_;  // owned by CSource
};

constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 8;

}  // namespace dshowtest
