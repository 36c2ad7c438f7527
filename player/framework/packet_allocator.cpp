#include "packet_allocator.h"

#include <climits>
#include <cstring>

namespace {

class CPacketSample : public CMediaSample {
 public:
  CPacketSample(CBaseAllocator* allocator, HRESULT* phr)
      : CMediaSample(NAME("Packet media sample"), allocator, phr, nullptr, 0) {}
  std::unique_ptr<Packet> packet;
};

CPacketSample* AsPacketSample(IMediaSample* sample) {
  return static_cast<CPacketSample*>(static_cast<CMediaSample*>(sample));
}

}  // namespace

CPacketSampleAllocator::CPacketSampleAllocator(HRESULT* phr)
    : CBaseAllocator(NAME("Packet sample allocator"), nullptr, phr) {}

CPacketSampleAllocator::~CPacketSampleAllocator() { Free(); }

HRESULT CPacketSampleAllocator::Alloc() {
  if (!m_bChanged && m_lAllocated == m_lCount) return S_OK;
  Free();
  for (LONG i = 0; i < m_lCount; ++i) {
    HRESULT hr = S_OK;
    auto* sample = new (std::nothrow) CPacketSample(this, &hr);
    if (!sample) {
      Free();
      return E_OUTOFMEMORY;
    }
    m_Free.push_back(sample);
    ++m_lAllocated;
  }
  m_bChanged = false;
  return S_OK;
}

void CPacketSampleAllocator::Free() {
  // Only called with every sample back on the free list, its packet gone.
  for (CMediaSample* sample : m_Free) delete static_cast<CPacketSample*>(sample);
  m_Free.clear();
  m_lAllocated = 0;
}

HRESULT CPacketSampleAllocator::GetPacketSample(std::unique_ptr<Packet> packet, IMediaSample** sample) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  if (!packet) return E_POINTER;
  const size_t length = packet->GetCount();
  if (length > size_t(LONG_MAX)) return VFW_E_BUFFER_OVERFLOW;
  IMediaSample* got = nullptr;
  HRESULT hr = GetBuffer(&got, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  CPacketSample* s = AsPacketSample(got);
  s->SetBuffer(packet->GetData(), LONG(length));
  s->packet = std::move(packet);
  *sample = got;
  return S_OK;
}

STDMETHODIMP CPacketSampleAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  // The packet (and with it the payload's way back to its pool) goes once
  // the sample is on the free list again, outside the allocator's lock.
  CPacketSample* s = AsPacketSample(sample);
  std::unique_ptr<Packet> done = std::move(s->packet);
  s->SetBuffer(nullptr, 0);
  return CBaseAllocator::ReleaseBuffer(sample);
}

bool IsPlainMemoryAllocator(IMemAllocator* offered) {
  if (!offered) return false;
  // The interface's table of functions tells the class: one of a class
  // derived from the plain allocator has a table of its own, and so has
  // any allocator from outside this program.
  static const void* const plainTable = [] {
    HRESULT hr = S_OK;
    CMemAllocator probe(nullptr, nullptr, &hr);
    IMemAllocator* plain = &probe;
    const void* table = nullptr;
    memcpy(&table, static_cast<const void*>(plain), sizeof table);
    return table;
  }();
  const void* table = nullptr;
  memcpy(&table, static_cast<const void*>(offered), sizeof table);
  return table == plainTable;
}
