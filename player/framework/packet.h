// Packet: the splitters' data unit, a payload plus the stream it belongs
// to, its times and flags, and an optional new media type that takes effect
// with it. Packets travel as single-owner pointers: whoever queues one gives
// it up. CSplitterPacketQueue is the locked queue inside each output pin; an
// empty entry (null) stands for end of stream.
#pragma once

#include <strmif.h>

#include <cstdint>
#include <deque>
#include <memory>

#include "atl/atl.h"
#include "dshow/sync.h"

class Packet : public CAtlArray<BYTE> {
 public:
  static constexpr REFERENCE_TIME NoTime = INT64_MIN;  // 0x8000000000000000

  Packet() = default;
  virtual ~Packet();
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  virtual size_t GetDataSize() { return GetCount(); }
  void SetData(const void* data, size_t length);

  DWORD StreamId = 0;
  BOOL Discontinuity = FALSE;
  BOOL SyncPoint = FALSE;
  BOOL Appendable = FALSE;
  REFERENCE_TIME Start = NoTime;
  REFERENCE_TIME Stop = NoTime;
  AM_MEDIA_TYPE* NewMediaType = nullptr;  // owned
};

class CSplitterPacketQueue {
 public:
  // Appends, or glues an appendable time-less packet onto the tail packet.
  void Add(std::unique_ptr<Packet> packet);
  // The head entry; null for an end-of-stream entry (check GetCount first).
  std::unique_ptr<Packet> Remove();
  void RemoveAll();
  size_t GetCount();
  int64_t GetSize();

 private:
  CCritSec m_lock;
  std::deque<std::unique_ptr<Packet>> m_entries;
  int64_t m_size = 0;  // bytes of the queued packets; 64-bit so it cannot wrap
};
