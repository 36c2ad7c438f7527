// The reader stream and the splitter file.
#include "mp4_splitter_file.h"

#include <new>

KX3_Result KX3_AsyncReaderStream::Read(void* buffer, uint32_t count, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (count == 0) return KX3_OK;
  const int64_t remaining = m_File.GetRemaining();
  if (remaining <= 0) return KX3_END_OF_STREAM;
  if (remaining < int64_t(count)) {
    if (!bytesRead) return KX3_END_OF_STREAM;
    count = uint32_t(remaining);
  }
  if (FAILED(m_File.ReadBytes(static_cast<BYTE*>(buffer), count))) return KX3_READ_FAILED;
  if (bytesRead) *bytesRead = count;
  return KX3_OK;
}

KX3_Result KX3_AsyncReaderStream::Seek(uint64_t position) {
  if (position > uint64_t(INT64_MAX)) return KX3_FAILED;
  m_File.Seek(int64_t(position));
  return m_File.GetPosition() == int64_t(position) ? KX3_OK : KX3_FAILED;
}

KX3_Result KX3_AsyncReaderStream::Tell(uint64_t& position) {
  position = uint64_t(m_File.GetPosition());
  return KX3_OK;
}

KX3_Result KX3_AsyncReaderStream::GetSize(uint64_t& size) {
  const int64_t length = m_File.GetAvailableLength();
  size = length > 0 ? uint64_t(length) : 0;
  return KX3_OK;
}

// Each cache fill is one read of the source (about 2 ms on Wine's file
// source whatever its size): a large cache serves the interleaved samples
// of a chunk and the movie header's small fields from memory.
constexpr int kMp4ReadCache = 1 << 20;

CMP4SplitterFile::CMP4SplitterFile(IAsyncReader* reader, HRESULT& hr)
    : CBaseSplitterFileEx(reader, hr, kMp4ReadCache, true, false) {
  // A straight pass reads the next block while this one is demultiplexed.
  SetReadAhead(true);
  if (SUCCEEDED(hr)) hr = Init();
}

CMP4SplitterFile::~CMP4SplitterFile() { m_File.reset(); }

HRESULT CMP4SplitterFile::Init() {
  Seek(0);
  m_File.reset();
  auto* stream = new (std::nothrow) KX3_AsyncReaderStream(*this);
  if (!stream) return E_OUTOFMEMORY;
  // A factory of this file's own: its context is state, and two files may
  // be opened on two threads at once.
  KX3_AtomFactory factory;
  m_File.reset(new (std::nothrow) KX3_File(*stream, factory));
  stream->Release();
  return m_File && m_File->GetMovie() ? S_OK : E_FAIL;
}
