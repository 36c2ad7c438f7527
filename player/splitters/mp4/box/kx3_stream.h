// The byte streams and the growable byte buffer of the MP4 box library.
//
// Every operation returns a result code: 0 success, negative failure (the
// KX3_* constants below). Streams are reference counted: a stream is born
// with one reference, owned by its creator; whoever keeps a stream takes a
// reference (KX3_StreamRef does it in its type) and the last release
// deletes it. The count is atomic because the splitter's key-frame queries
// take and drop sample references on an application thread while the
// worker demultiplexes.
//
// Positions and sizes are 64-bit: files and chunk offsets past 4 GiB are
// read from the right place. A Read that is not told where to put the
// number of bytes read wants the whole count: fewer bytes are a failure,
// never a silent success.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

using KX3_Result = int32_t;
constexpr KX3_Result KX3_OK = 0;
constexpr KX3_Result KX3_FAILED = -1;
constexpr KX3_Result KX3_OUT_OF_MEMORY = -2;
constexpr KX3_Result KX3_BAD_ARGUMENT = -3;
constexpr KX3_Result KX3_END_OF_STREAM = -7;
constexpr KX3_Result KX3_WRITE_FAILED = -8;
constexpr KX3_Result KX3_READ_FAILED = -9;
constexpr KX3_Result KX3_BAD_FORMAT = -10;
constexpr KX3_Result KX3_NOT_FOUND = -11;
constexpr KX3_Result KX3_OUT_OF_RANGE = -12;
constexpr KX3_Result KX3_INCONSISTENT = -13;

// A four-character code, the first character in the most significant byte.
constexpr uint32_t KX3_Type(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

// Payloads the library keeps in memory (configuration records, compressed
// headers, tables) are refused beyond this size whatever a box claims.
constexpr uint64_t KX3_MAX_PAYLOAD_IN_MEMORY = 256u << 20;

class KX3_Referenceable {
 public:
  virtual ~KX3_Referenceable() = default;
  void AddReference() { m_ReferenceCount.fetch_add(1); }
  void Release() {
    if (m_ReferenceCount.fetch_sub(1) == 1) delete this;
  }

 protected:
  KX3_Referenceable() = default;
  KX3_Referenceable(const KX3_Referenceable&) = delete;
  KX3_Referenceable& operator=(const KX3_Referenceable&) = delete;

 private:
  std::atomic<int> m_ReferenceCount{1};
};

class KX3_ByteStream : public KX3_Referenceable {
 public:
  // With bytesRead null the whole count is wanted: a short read fails.
  virtual KX3_Result Read(void* buffer, uint32_t count, uint32_t* bytesRead = nullptr) = 0;
  virtual KX3_Result Write(const void* buffer, uint32_t count, uint32_t* bytesWritten = nullptr) = 0;
  virtual KX3_Result Seek(uint64_t position) = 0;
  virtual KX3_Result Tell(uint64_t& position) = 0;
  virtual KX3_Result GetSize(uint64_t& size) = 0;

  // Big-endian reads; on failure the value is 0 and the error returned.
  KX3_Result ReadUI64(uint64_t& value);
  KX3_Result ReadUI32(uint32_t& value);
  KX3_Result ReadUI24(uint32_t& value);
  KX3_Result ReadUI16(uint16_t& value);
  KX3_Result ReadUI08(uint8_t& value);
  // At most size - 1 bytes, up to and including a zero byte; always
  // zero-terminated.
  KX3_Result ReadString(char* buffer, uint32_t size);
  KX3_Result WriteString(const char* text);
  // Moves count bytes to target in blocks of at most 4096.
  KX3_Result CopyTo(KX3_ByteStream& target, uint64_t count);
  // Seeks forward from the current position.
  KX3_Result Skip(uint64_t count);
};

// A counted reference held in a member: copying takes a reference, the
// destructor drops it.
class KX3_StreamRef {
 public:
  KX3_StreamRef() = default;
  explicit KX3_StreamRef(KX3_ByteStream* stream) : m_Stream(stream) {
    if (m_Stream) m_Stream->AddReference();
  }
  KX3_StreamRef(const KX3_StreamRef& other) : KX3_StreamRef(other.m_Stream) {}
  KX3_StreamRef& operator=(const KX3_StreamRef& other) {
    Reset(other.m_Stream);
    return *this;
  }
  ~KX3_StreamRef() { Reset(nullptr); }
  void Reset(KX3_ByteStream* stream) {
    if (stream) stream->AddReference();
    if (m_Stream) m_Stream->Release();
    m_Stream = stream;
  }
  KX3_ByteStream* Get() const { return m_Stream; }
  KX3_ByteStream* operator->() const { return m_Stream; }
  explicit operator bool() const { return m_Stream != nullptr; }

 private:
  KX3_ByteStream* m_Stream = nullptr;
};

// A window of `size` bytes of a container stream from `offset`. Reads and
// writes go through the container at its current position: users create
// it at that position and read it in order.
class KX3_SubStream : public KX3_ByteStream {
 public:
  KX3_SubStream(KX3_ByteStream& container, uint64_t offset, uint64_t size);
  KX3_Result Read(void* buffer, uint32_t count, uint32_t* bytesRead = nullptr) override;
  KX3_Result Write(const void* buffer, uint32_t count, uint32_t* bytesWritten = nullptr) override;
  KX3_Result Seek(uint64_t position) override;
  KX3_Result Tell(uint64_t& position) override {
    position = m_Position;
    return KX3_OK;
  }
  KX3_Result GetSize(uint64_t& size) override {
    size = m_Size;
    return KX3_OK;
  }

 private:
  KX3_StreamRef m_Container;
  uint64_t m_Offset, m_Size, m_Position = 0;
};

// A stream over bytes in memory: owned (made with a size, or adopting a
// vector) or borrowed. It never grows.
class KX3_MemoryByteStream : public KX3_ByteStream {
 public:
  explicit KX3_MemoryByteStream(uint32_t size);
  explicit KX3_MemoryByteStream(std::vector<uint8_t>&& bytes);
  KX3_MemoryByteStream(const uint8_t* buffer, uint32_t size);  // borrowed
  KX3_Result Read(void* buffer, uint32_t count, uint32_t* bytesRead = nullptr) override;
  KX3_Result Write(const void* buffer, uint32_t count, uint32_t* bytesWritten = nullptr) override;
  KX3_Result Seek(uint64_t position) override;
  KX3_Result Tell(uint64_t& position) override {
    position = m_Position;
    return KX3_OK;
  }
  KX3_Result GetSize(uint64_t& size) override {
    size = m_Size;
    return KX3_OK;
  }
  uint8_t* UseData() { return m_Data; }

 private:
  std::vector<uint8_t> m_Owned;
  uint8_t* m_Data;
  uint32_t m_Size;
  uint32_t m_Position = 0;
};

// A growable byte buffer: owned memory, or borrowed memory that cannot grow.
class KX3_DataBuffer {
 public:
  KX3_DataBuffer() = default;
  KX3_DataBuffer(const KX3_DataBuffer& other);
  KX3_DataBuffer& operator=(const KX3_DataBuffer&) = delete;
  virtual ~KX3_DataBuffer();

  // Frees owned memory and borrows the given memory; the data size stays.
  virtual KX3_Result SetBuffer(uint8_t* buffer, uint32_t size);
  virtual KX3_Result SetBufferSize(uint32_t size);
  virtual uint32_t GetBufferSize() const { return m_BufferSize; }
  virtual const uint8_t* GetData() const { return m_Data; }
  virtual uint8_t* UseData() { return m_Data; }
  virtual uint32_t GetDataSize() const { return m_DataSize; }
  virtual KX3_Result SetDataSize(uint32_t size);
  virtual KX3_Result SetData(const uint8_t* data, uint32_t size);

 private:
  KX3_Result ReallocateBuffer(uint32_t size);

  bool m_OwnsMemory = true;
  uint8_t* m_Data = nullptr;
  uint32_t m_BufferSize = 0;
  uint32_t m_DataSize = 0;
};
