// CDecoderInputPin: the input pin of the player's MPEG decoders. DVD
// navigators and MPEG sources may deliver a decoder's samples still wrapped
// in an MPEG-2 pack header, a system header and a PES header (with the
// sub-stream bytes of DVD private stream 1); StripPacketHeaders moves the
// data pointer past them and shortens the length, by the pin's media type:
//   - pack header (types MPEG2_PACK and DVD_ENCRYPTED_PACK, 00 00 01 BA):
//     14 bytes plus the stuffing; the rest is then read as PES;
//   - system header (00 00 01 BB): 6 bytes plus its length;
//   - PES header of a video, audio or private stream: the MPEG-2 form or
//     the MPEG-1 form (stuffing, STD buffer, PTS and DTS), the sub-stream
//     id of private streams and the LPCM (6) or AC-3/DTS (3) header bytes,
//     the length limited to what the PES packet holds.
// MPEG-1 pack headers are not recognised. A sample shorter than the
// headers it announces ends with length 0; nothing is read past it.
#pragma once

#include <windows.h>

#include "dshow/baseclasses.h"

// The stripping itself, for a pin's major type and subtype.
void StripPacketHeaders(const GUID& majorType, const GUID& subtype, BYTE*& data, long& length);

class CDecoderInputPin : public CTransformInputPin {
 public:
  CDecoderInputPin(LPCTSTR objectName, CTransformFilter* filter, HRESULT* phr, LPCWSTR pinName)
      : CTransformInputPin(objectName, filter, phr, pinName) {}

  // By the connected media type.
  void StripPacketHeaders(BYTE*& data, long& length);
};
