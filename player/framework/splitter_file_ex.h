// CBaseSplitterFileEx: the splitter file reader with readers for the
// headers of the MPEG family: start codes, program stream pack, system and
// PES headers, MPEG-1/2 video sequence headers, H.264 parameter sets,
// transport stream packets, PSI sections and PVA packets; and (in
// splitter_file_ex_audio.cpp) the audio frame headers and the subpicture
// stream types.
//
// Every reader works at the current position, zeroes its record, returns
// true for a valid header and, when given a media type, fills it. On false
// the record may be partly filled and the position is wherever reading
// stopped. Times are in 100-ns units where the field says so; sizes read
// from the data are checked before anything is copied into a format block.
#pragma once

#include <cstdint>

#include "dshow/mediatype.h"
#include "splitter_file.h"

class CBaseSplitterFileEx : public CBaseSplitterFile {
 public:
#pragma pack(push, 1)
  struct PackHeader {
    int type;      // 1 MPEG-1, 2 MPEG-2
    uint64_t scr;  // 90 kHz for MPEG-1, 100-ns units for MPEG-2
    uint64_t bitrate;  // bits per second
  };

  struct SystemHeader {
    DWORD rate_bound;
    BYTE video_bound, audio_bound;
    bool fixed_rate, csps, sys_video_loc_flag, sys_audio_loc_flag;
  };

  struct PesHeader {
    WORD len;  // payload bytes after the header
    BYTE type : 2, fpts : 1, fdts : 1;
    REFERENCE_TIME pts, dts;
    uint64_t std_buff_size;  // MPEG-1 only
    BYTE scrambling : 2, priority : 1, alignment : 1, copyright : 1, original : 1, escr : 1, esrate : 1;
    BYTE dsmtrickmode : 1, morecopyright : 1, crc : 1, extension : 1;
    BYTE hdrlen;
  };

  struct VideoSequenceHeader {
    WORD width, height;
    BYTE ar : 4;
    DWORD ifps;     // frame period, 100-ns units on return
    DWORD bitrate;  // bits per second on return
    DWORD vbv;
    BYTE constrained : 1, fiqm : 1;
    BYTE iqm[64];
    BYTE fniqm : 1;
    BYTE niqm[64];
    BYTE startcodeid : 4, profile_levelescape : 1, profile : 3;
    BYTE level : 4, progressive : 1, chroma : 2, lowdelay : 1;
    DWORD arx, ary;  // picture aspect ratio in lowest terms
  };

  struct AvcHeader {
    BYTE profile, level;
    DWORD width, height;
  };

  struct TransportPacketHeader {
    BYTE sync;
    BYTE error : 1, payloadstart : 1, transportpriority : 1;
    WORD pid : 13;
    BYTE scrambling : 2, adapfield : 1, payload : 1, counter : 4;
    BYTE length;  // adaptation field length
    BYTE discontinuity : 1, randomaccess : 1, priority : 1, pcr : 1, opcr : 1, splicingpoint : 1, privatedata : 1,
        extension : 1;
    int bytes;         // payload bytes
    int64_t next;      // file position of the next packet
  };

  struct PsiSectionHeader {
    BYTE table_id;
    WORD section_syntax_indicator : 1, zero : 1, reserved1 : 2, section_length : 12;
    WORD transport_stream_id;
    BYTE reserved2 : 2, version_number : 5, current_next_indicator : 1;
    BYTE section_number, last_section_number;
  };

  struct PvaHeader {
    WORD sync;  // "AV"
    BYTE streamid, counter, res1;
    BYTE res2 : 3, fpts : 1, postbytes : 2, prebytes : 2;
    WORD length;
    REFERENCE_TIME pts;
  };

  struct MpegAudioHeader {
    WORD sync : 11, version : 2, layer : 2, crc : 1;
    WORD bitrate : 4, freq : 2, padding : 1, privatebit : 1, channels : 2, modeext : 2, copyright : 1,
        original : 1, emphasis : 2;
    int nSamplesPerSec, FrameSize, nBytesPerSec;
    REFERENCE_TIME rtDuration;
  };

  struct AdtsHeader {
    WORD sync : 12, version : 1, layer : 2, fcrc : 1;
    WORD profile : 2, freq : 4, privatebit : 1, channels : 3, original : 1, home : 1, copyright_id_bit : 1,
        copyright_id_start : 1;
    WORD aac_frame_length : 13;
    WORD adts_buffer_fullness : 11, no_raw_data_blocks_in_frame : 2;
    WORD crc;
    int FrameSize, nBytesPerSec;
    REFERENCE_TIME rtDuration;
  };

  struct Ac3Header {
    WORD sync, crc1;
    BYTE fscod : 2, frmsizecod : 6;
    BYTE bsid : 5, bsmod : 3;
    BYTE acmod : 3, cmixlev : 2, surmixlev : 2;
    BYTE dsurmod : 2, lfeon : 1;
  };

  struct DtsHeader {
    DWORD sync;
    BYTE frametype : 1, deficitsamplecount : 5, fcrc : 1;
    BYTE nblocks : 7;
    WORD framebytes;
    BYTE amode : 6;
    BYTE sfreq : 4;
    BYTE rate : 5;
  };

  struct LpcmHeader {
    BYTE emphasis : 1, mute : 1, reserved1 : 1, framenum : 5;
    BYTE quantwordlen : 2, freq : 2, reserved2 : 1, channels : 3;
    BYTE drc;
  };

  struct Ps2AudioHeader {
    DWORD unk1;  // 1 PCM, 0x10 ADPCM
    DWORD freq, channels, interleave;
  };

  struct DvdSubpictureHeader {
    BYTE reserved;
  };
  struct SvcdSubpictureHeader {
    BYTE reserved;
  };
  struct CvdSubpictureHeader {
    BYTE reserved;
  };
  struct Ps2SubtitleHeader {
    BYTE reserved;
  };
#pragma pack(pop)

  CBaseSplitterFileEx(IAsyncReader* reader, HRESULT& hr, int cacheLength = 2048, bool randomAccess = true,
                      bool streaming = false);

  bool FindNextStartCode(BYTE& code, int64_t maxBytes);
  bool ReadPackHeader(PackHeader& h);
  bool ReadSystemHeader(SystemHeader& h);
  bool ReadPesHeader(PesHeader& h, BYTE streamId);
  bool ReadMpegVideoSequenceHeader(VideoSequenceHeader& h, int64_t length, CMediaType* pmt = nullptr);
  bool ReadAvcHeader(AvcHeader& h, int64_t length, CMediaType* pmt = nullptr);
  bool ReadTransportPacketHeader(TransportPacketHeader& h, bool resync = true);
  bool ReadPsiSectionHeader(PsiSectionHeader& h);
  bool ReadPvaHeader(PvaHeader& h, bool search = true);

  bool ReadMpegAudioHeader(MpegAudioHeader& h, int64_t length, bool allowMpeg25, CMediaType* pmt = nullptr);
  bool ReadAdtsHeader(AdtsHeader& h, int64_t length, CMediaType* pmt = nullptr);
  bool ReadAc3Header(Ac3Header& h, int64_t length, CMediaType* pmt = nullptr);
  bool ReadDtsHeader(DtsHeader& h, int64_t length, CMediaType* pmt = nullptr);
  bool ReadLpcmHeader(LpcmHeader& h, CMediaType* pmt = nullptr);
  bool ReadPs2AudioHeader(Ps2AudioHeader& h, CMediaType* pmt = nullptr);
  bool ReadDvdSubpictureHeader(DvdSubpictureHeader& h, CMediaType* pmt = nullptr);
  bool ReadSvcdSubpictureHeader(SvcdSubpictureHeader& h, CMediaType* pmt = nullptr);
  bool ReadCvdSubpictureHeader(CvdSubpictureHeader& h, CMediaType* pmt = nullptr);
  bool ReadPs2SubtitleHeader(Ps2SubtitleHeader& h, CMediaType* pmt = nullptr);

  int TransportPacketLength() const { return m_tslen; }

 protected:
  // Reads a 33-bit clock value as 3, 15 and 15 bits, each followed by a
  // marker bit that must be 1.
  bool ReadTimestamp33(uint64_t& value);
  // Skips bytes while at least `need` of `length` remain and the next
  // `bits` bits are not `pattern`; false when fewer than `need` remain.
  bool SyncTo(uint64_t pattern, int bits, int64_t length, int need);

  int m_tslen = 0;  // 0 until the first transport packet, then 188 or 192
};
