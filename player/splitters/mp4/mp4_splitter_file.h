// CMP4SplitterFile: the MP4 splitter's file object, the cached reader of
// the input pin with the box library's file built over it; and
// KX3_AsyncReaderStream, the library's byte stream over that reader.
#pragma once

#include <memory>

#include "kx3_movie.h"
#include "splitter_file_ex.h"

class KX3_AsyncReaderStream : public KX3_ByteStream {
 public:
  explicit KX3_AsyncReaderStream(CBaseSplitterFile& file) : m_File(file) {}
  // Reads past the end succeed with what remains when the caller takes the
  // count; a caller that wants the whole count gets a failure.
  KX3_Result Read(void* buffer, uint32_t count, uint32_t* bytesRead = nullptr) override;
  KX3_Result Write(const void*, uint32_t, uint32_t* bytesWritten = nullptr) override {
    if (bytesWritten) *bytesWritten = 0;
    return KX3_WRITE_FAILED;
  }
  KX3_Result Seek(uint64_t position) override;
  KX3_Result Tell(uint64_t& position) override;
  KX3_Result GetSize(uint64_t& size) override;

 private:
  CBaseSplitterFile& m_File;  // outlives every stream over it
};

class CMP4SplitterFile : public CBaseSplitterFileEx {
 public:
  CMP4SplitterFile(IAsyncReader* reader, HRESULT& hr);
  ~CMP4SplitterFile() override;

  HRESULT Init();
  KX3_Movie* GetMovie() const { return m_File ? m_File->GetMovie() : nullptr; }

 private:
  std::unique_ptr<KX3_File> m_File;
};
