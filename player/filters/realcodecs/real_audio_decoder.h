// CRealAudioDecoder: RealAudio ("14_4", "28_8", "ATRC", "COOK", "DNET",
// "SIPR", AAC as "RAAC"/"RACP") into PCM through the codec library of a
// RealMedia installation, loaded at run time and called by name.
//
// The filter gathers one block of w x h bytes (coded frame size w, sub-packet
// height h from the stream's RealAudio header) from the input, undoes the
// file's interleaving (COOK and ATRC: sub-packets of s bytes moved row by
// row; SIPR: nibble blocks exchanged by a fixed table), and hands the codec
// w bytes at a time. AAC samples go to the codec whole. The block buffer
// holds 2 x w x h bytes: the first half gathers, the second receives the
// de-interleaved block.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "dshow/baseclasses.h"
#include "real_codec_library.h"

inline constexpr CLSID CLSID_RealAudioDecoder = {0x941A4793, 0xA705, 0x4312, {0x8D, 0xFC, 0xC1, 0x1C, 0xA0, 0x5F, 0x39, 0x7E}};

#pragma pack(push, 1)
// What RAInitDecoder is given.
struct RaCodecInit {
  uint32_t samplesPerSec;
  uint16_t bitsPerSample, channels, quality;
  uint32_t subPacketSize, codedFrameSize, codecDataLength;
  const void* codecData;
};
#pragma pack(pop)

// The codec library's entry points.
struct RealAudioEntryPoints {
  using OpenCodec2 = HRESULT(WINAPI*)(void** instance, const char* folder);
  using OpenCodec = HRESULT(WINAPI*)(void** instance);
  using InitDecoder = HRESULT(WINAPI*)(void* instance, RaCodecInit* init);
  using SetFlavor = HRESULT(WINAPI*)(void* instance, WORD flavor);
  using SetDllAccessPath = void(WINAPI*)(const char* path);
  using Decode = HRESULT(WINAPI*)(void* instance, BYTE* in, ULONG inLength, BYTE* out, ULONG* outLength, ULONG user);
  using Close = void(WINAPI*)(void* instance);
  using Flush = HRESULT(WINAPI*)(void* instance, BYTE* out, ULONG* outLength);
  using GetFlavorProperty = void*(WINAPI*)(void* instance, WORD flavor, WORD property, WORD* length);

  Close closeCodec = nullptr;
  Decode decode = nullptr;
  Flush flush = nullptr;
  Close freeDecoder = nullptr;
  GetFlavorProperty getFlavorProperty = nullptr;
  InitDecoder initDecoder = nullptr;
  OpenCodec openCodec = nullptr;
  OpenCodec2 openCodec2 = nullptr;
  SetFlavor setFlavor = nullptr;
  SetDllAccessPath setDllAccessPath = nullptr;
};

// The de-interleaving steps on their own, for the tests.
// COOK and ATRC: in holds h rows of w bytes in sub-packets of s; each goes
// to its place in out.
void DeinterleaveRealAudio(const BYTE* in, BYTE* out, int w, int h, int s);
// SIPR: nibble blocks of the w x h bytes exchanged in place by the table.
void DeinterleaveSipr(BYTE* block, int w, int h);

// The stop of a decoded chunk: its bytes at the output rate, in whole
// milliseconds.
REFERENCE_TIME RealAudioChunkStop(REFERENCE_TIME start, ULONG bytes, DWORD bytesPerSecond);

class CRealAudioDecoder : public CTransformFilter {
 public:
  CRealAudioDecoder(LPUNKNOWN outer, HRESULT* phr);
  ~CRealAudioDecoder() override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }  // Receive decodes

 protected:
  HRESULT InitCodec(const CMediaType* mt);
  void FreeCodec();
  HRESULT DecodeRange(BYTE* data, size_t length, size_t chunk);
  bool IsAac() const;

  RealAudioEntryPoints entry;
  std::string codecFolder;  // the loaded library's folder, ending in a backslash
  CodecModule library;
  void* instance = nullptr;
  REFERENCE_TIME segmentStart = 0;
  struct Header {
    uint16_t version = 0, flavor = 0;
    uint32_t codedFrameSize = 0;  // w
    uint16_t subPacketHeight = 0, subPacketSize = 0;  // h, s
  } header;
  std::unique_ptr<BYTE[]> block;  // 2 x w x h bytes while streaming
  size_t blockBytes = 0;          // w x h
  size_t fill = 0;
  REFERENCE_TIME runningTime = 0;
  bool discontinuity = false;
};
