// RawDecoder: the image library's decoder of camera RAW files. One object
// serves one decode: it identifies the camera, answers a small request from
// the embedded JPEG preview when it covers the request, and otherwise loads,
// balances, demosaics and colour-converts the sensor data (RawCore) and writes
// it as a 24-bit picture through the output curve, with progress, cancel and
// failure handling (failures return false and never reach the user).
#pragma once

#include "imaging/codec.h"
#include "imaging/raw/raw_core.h"

class RawDecoder : public Decoder, public RawCore {
 public:
  RawDecoder() = default;
  bool Decode(const wchar_t* path, CImage* image) override;

 private:
  bool DecodeBody(const wchar_t* path, CImage* image);
  bool DecodePreview(CImage* image);
  bool WriteRows(CImage* image);
  void ReleaseAll();
};
