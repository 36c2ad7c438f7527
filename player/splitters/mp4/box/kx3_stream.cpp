// Typed reads of the byte stream base, the sub and memory streams and the
// data buffer.
#include "kx3_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Builds typed reads on the virtual Read of a stream, and implements two streams and a buffer
// underneath. The typed reads pass no byte counter, so they get the whole value or an error. A sub
// stream clips each request to its window and forwards it to the container, while a memory stream
// copies from or to its own array; both advance their position only on success. The data buffer
// keeps its capacity and its used size apart, and goes through one reallocation routine whenever
// it must grow.
template <int N>
KX3_Result ReadBigEndian(KX3_ByteStream& s, uint64_t& value) {
  uint8_t b[N];
  // Cleared before the read so that the callers, which convert it even after an error, hand out 0.
  value = 0;
  const KX3_Result r = s.Read(b, N);
  if (r != KX3_OK) return r;
  // The first byte ends up highest: 00 01 5F 90 gives 0x15F90, which is 90000.
  for (int i = 0; i < N; ++i) value = value << 8 | b[i];
  return KX3_OK;
}

}  // namespace

KX3_Result KX3_ByteStream::ReadUI64(uint64_t& value) { return ReadBigEndian<8>(*this, value); }

KX3_Result KX3_ByteStream::ReadUI32(uint32_t& value) {
  uint64_t v;
  const KX3_Result r = ReadBigEndian<4>(*this, v);
  value = uint32_t(v);
  return r;
}

KX3_Result KX3_ByteStream::ReadUI24(uint32_t& value) {
  uint64_t v;
  const KX3_Result r = ReadBigEndian<3>(*this, v);
  value = uint32_t(v);
  return r;
}

KX3_Result KX3_ByteStream::ReadUI16(uint16_t& value) {
  uint64_t v;
  const KX3_Result r = ReadBigEndian<2>(*this, v);
  value = uint16_t(v);
  return r;
}

KX3_Result KX3_ByteStream::ReadUI08(uint8_t& value) {
  uint64_t v;
  const KX3_Result r = ReadBigEndian<1>(*this, v);
  value = uint8_t(v);
  return r;
}

KX3_Result KX3_ByteStream::ReadString(char* buffer, uint32_t size) {
  if (!buffer || size == 0) return KX3_BAD_ARGUMENT;
  // One byte at a time, so nothing behind the terminator is consumed. The bound leaves room for
  // the final zero: a size of 1 reads nothing and gives an empty string.
  for (uint32_t i = 0; i + 1 < size; ++i) {
    char c;
    const KX3_Result r = Read(&c, 1);
    if (r != KX3_OK) {
      // Ends the text after the i bytes that did arrive, so the buffer is a valid string on
      // failure too.
      buffer[i] = 0;
      return r;
    }
    buffer[i] = c;
    if (c == 0) return KX3_OK;
  }
  buffer[size - 1] = 0;
  return KX3_OK;
}

KX3_Result KX3_ByteStream::WriteString(const char* text) {
  if (!text || !*text) return KX3_OK;
  // The terminating zero is not written.
  return Write(text, uint32_t(strlen(text)));
}

KX3_Result KX3_ByteStream::CopyTo(KX3_ByteStream& target, uint64_t count) {
  uint8_t block[4096];
  while (count > 0) {
    // A count of 10000 goes in blocks of 4096, 4096 and 1808. An error in between leaves the
    // blocks already written in the target.
    const uint32_t want = uint32_t(std::min<uint64_t>(count, sizeof block));
    uint32_t got = 0;
    KX3_Result r = Read(block, want, &got);
    if (r != KX3_OK) return r;
    // A successful read of no bytes would otherwise repeat this loop for ever.
    if (got == 0) return KX3_END_OF_STREAM;
    r = target.Write(block, got);
    if (r != KX3_OK) return r;
    count -= got;
  }
  return KX3_OK;
}

KX3_Result KX3_ByteStream::Skip(uint64_t count) {
  uint64_t at = 0;
  const KX3_Result r = Tell(at);
  if (r != KX3_OK) return r;
  return Seek(at + count);
}

// Takes a reference to the container but does not move it; Seek(0) would bring it to the start of
// the window.
KX3_SubStream::KX3_SubStream(KX3_ByteStream& container, uint64_t offset, uint64_t size)
    : m_Container(&container), m_Offset(offset), m_Size(size) {}

KX3_Result KX3_SubStream::Read(void* buffer, uint32_t count, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (count == 0) return KX3_OK;
  // The minimum keeps the subtraction from wrapping should the position lie past the end.
  const uint64_t left = m_Size - std::min(m_Position, m_Size);
  if (left == 0) return KX3_END_OF_STREAM;
  if (count > left) {
    if (!bytesRead) return KX3_END_OF_STREAM;  // the whole count cannot come
    count = uint32_t(left);
  }
  uint32_t got = 0;
  // The caller's choice is passed on: with a counter the container may deliver less, without one
  // it must deliver the whole count.
  const KX3_Result r = m_Container->Read(buffer, count, bytesRead ? &got : nullptr);
  if (r != KX3_OK) return r;
  if (!bytesRead) got = count;
  m_Position += got;
  if (bytesRead) *bytesRead = got;
  return KX3_OK;
}

KX3_Result KX3_SubStream::Write(const void* buffer, uint32_t count, uint32_t* bytesWritten) {
  if (bytesWritten) *bytesWritten = 0;
  if (count == 0) return KX3_OK;
  const uint64_t left = m_Size - std::min(m_Position, m_Size);
  if (left == 0) return KX3_END_OF_STREAM;
  if (count > left) {
    if (!bytesWritten) return KX3_END_OF_STREAM;
    count = uint32_t(left);
  }
  // No counter is passed, so the container must take the whole clipped count or fail.
  const KX3_Result r = m_Container->Write(buffer, count);
  if (r != KX3_OK) return r;
  m_Position += count;
  if (bytesWritten) *bytesWritten = count;
  return KX3_OK;
}

KX3_Result KX3_SubStream::Seek(uint64_t position) {
  if (position > m_Size) return KX3_FAILED;
  const KX3_Result r = m_Container->Seek(m_Offset + position);
  // The position follows only when the container has moved, so that the two stay in step.
  if (r == KX3_OK) m_Position = position;
  return r;
}

// m_Data is taken from m_Owned, which must therefore stay declared before it in the class. The
// bytes start as zeros.
KX3_MemoryByteStream::KX3_MemoryByteStream(uint32_t size) : m_Owned(size), m_Data(m_Owned.data()), m_Size(size) {}

KX3_MemoryByteStream::KX3_MemoryByteStream(std::vector<uint8_t>&& bytes)
    : m_Owned(std::move(bytes)), m_Data(m_Owned.data()), m_Size(uint32_t(m_Owned.size())) {}

// Nothing is copied: the buffer must outlive the stream, and a Write would go straight into it.
KX3_MemoryByteStream::KX3_MemoryByteStream(const uint8_t* buffer, uint32_t size)
    : m_Data(const_cast<uint8_t*>(buffer)), m_Size(size) {}

KX3_Result KX3_MemoryByteStream::Read(void* buffer, uint32_t count, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (count == 0) return KX3_OK;
  const uint32_t left = m_Size - std::min(m_Position, m_Size);
  if (left == 0) return KX3_END_OF_STREAM;
  if (count > left) {
    // Without a counter the caller could not learn of a short read, so nothing is copied and the
    // position stays.
    if (!bytesRead) return KX3_END_OF_STREAM;
    count = left;
  }
  memcpy(buffer, m_Data + m_Position, count);
  m_Position += count;
  if (bytesRead) *bytesRead = count;
  return KX3_OK;
}

KX3_Result KX3_MemoryByteStream::Write(const void* buffer, uint32_t count, uint32_t* bytesWritten) {
  if (bytesWritten) *bytesWritten = 0;
  if (count == 0) return KX3_OK;
  const uint32_t left = m_Size - std::min(m_Position, m_Size);
  if (left == 0) return KX3_END_OF_STREAM;
  if (count > left) {
    if (!bytesWritten) return KX3_END_OF_STREAM;
    count = left;
  }
  memcpy(m_Data + m_Position, buffer, count);
  m_Position += count;
  if (bytesWritten) *bytesWritten = count;
  return KX3_OK;
}

KX3_Result KX3_MemoryByteStream::Seek(uint64_t position) {
  // The end itself is a valid position; the next read of one or more bytes there reports the end
  // of the stream.
  if (position > m_Size) return KX3_FAILED;
  m_Position = uint32_t(position);
  return KX3_OK;
}

// The copy owns its memory even when the source only borrows, and its capacity is the source's
// data size. If the allocation fails, the copy is empty.
KX3_DataBuffer::KX3_DataBuffer(const KX3_DataBuffer& other) {
  if (other.m_DataSize && ReallocateBuffer(other.m_DataSize) == KX3_OK) {
    memcpy(m_Data, other.m_Data, other.m_DataSize);
    m_DataSize = other.m_DataSize;
  }
}

KX3_DataBuffer::~KX3_DataBuffer() {
  if (m_OwnsMemory) delete[] m_Data;
}

KX3_Result KX3_DataBuffer::SetBuffer(uint8_t* buffer, uint32_t size) {
  if (m_OwnsMemory) delete[] m_Data;
  m_OwnsMemory = false;
  m_Data = buffer;
  m_BufferSize = size;
  return KX3_OK;
}

// Changes the capacity only. It fails on borrowed memory and for a size below the data already
// held.
KX3_Result KX3_DataBuffer::SetBufferSize(uint32_t size) {
  if (!m_OwnsMemory) return KX3_FAILED;
  return ReallocateBuffer(size);
}

KX3_Result KX3_DataBuffer::SetDataSize(uint32_t size) {
  // Grows to exactly the wanted size, without spare room. A smaller size only lowers the count and
  // keeps the memory; added bytes are not initialised.
  if (size > m_BufferSize) {
    if (!m_OwnsMemory) return KX3_FAILED;
    const KX3_Result r = ReallocateBuffer(size);
    if (r != KX3_OK) return r;
  }
  m_DataSize = size;
  return KX3_OK;
}

KX3_Result KX3_DataBuffer::SetData(const uint8_t* data, uint32_t size) {
  const KX3_Result r = SetDataSize(size);
  if (r != KX3_OK) return r;
  // With a size of 0 the copy is skipped, so data may be null then.
  if (size) memcpy(m_Data, data, size);
  return KX3_OK;
}

KX3_Result KX3_DataBuffer::ReallocateBuffer(uint32_t size) {
  // Refuses to cut off bytes in use.
  if (size < m_DataSize) return KX3_FAILED;
  // A size of 0 still allocates one byte, so m_Data is not null after success.
  uint8_t* fresh = new (std::nothrow) uint8_t[size ? size : 1];
  if (!fresh) return KX3_OUT_OF_MEMORY;
  // The old bytes are copied before their memory is freed, and a failed allocation above leaves
  // the buffer as it was.
  if (m_DataSize) memcpy(fresh, m_Data, m_DataSize);
  if (m_OwnsMemory) delete[] m_Data;
  m_Data = fresh;
  m_OwnsMemory = true;
  m_BufferSize = size;
  return KX3_OK;
}
