// Which elementary stream a PES payload belongs to, and the media type of a
// stream met for the first time.
#include "mpeg_splitter_file.h"

namespace mpeg {

// Identifies the stream of one payload, and on first meeting probes its header for a media type
// and inserts it into the video, audio or subpicture list. The demuxer calls it with the reader at
// the payload and looks up the output pin by the id returned. Any substream header is consumed on
// the way, so the caller must measure the remaining payload from the new position. An unrecognised
// payload still gets an id but no list entry, and the next one is probed again.
DWORD CMpegSplitterFile::RegisterStream(WORD pid, BYTE pesid, DWORD length) {
  if (pid) {
    if (pesid) {
      // The PES id is remembered per pid, so a later call without one still reaches the right
      // branch.
      m_pid2pes[pid] = pesid;
    } else {
      auto known = m_pid2pes.find(pid);
      if (known != m_pid2pes.end()) pesid = known->second;
    }
  }

  MpegStream s;
  s.pid = pid;
  s.pesid = pesid;
  int list = -1;
  const int64_t pos = GetPosition();

  if (pesid >= 0xE0 && pesid <= 0xEF) {
    VideoSequenceHeader v;
    if (!Has(kVideo, s.Id()) && ReadMpegVideoSequenceHeader(v, length, &s.mt)) list = kVideo;
    // Each probe moves the reader, so it returns to the payload start for the next probe and, at
    // the end, for the caller.
    Seek(pos);
    AvcHeader a;
    if (list < 0 && !Has(kVideo, s.Id()) && ReadAvcHeader(a, length, &s.mt)) list = kVideo;
    Seek(pos);
  } else if (pesid >= 0xC0 && pesid <= 0xDF) {
    MpegAudioHeader m;
    if (!Has(kAudio, s.Id()) && ReadMpegAudioHeader(m, length, false, &s.mt)) list = kAudio;
    Seek(pos);
    AdtsHeader a;
    if (list < 0 && !Has(kAudio, s.Id()) && ReadAdtsHeader(a, length, &s.mt)) list = kAudio;
    Seek(pos);
  } else if ((pesid == 0xBD || pesid == 0xFD) && pid) {
    if (!Has(kAudio, s.Id())) {
      Ac3Header ac3;
      DtsHeader dts;
      if (ReadAc3Header(ac3, length, &s.mt)) {
        list = kAudio;
      } else {
        Seek(pos);
        if (ReadDtsHeader(dts, length, &s.mt)) list = kAudio;
      }
      Seek(pos);
    }
  } else if (pesid == 0xBD || pesid == 0xFD) {
    // Private stream 1 of a program stream: the substream header tells the
    // kind; DVD audio carries a 4-byte header before its frames.
    const BYTE b = BYTE(ReadBits(8, true));
    const WORD w = WORD(ReadBits(16, true));
    const DWORD d = DWORD(ReadBits(32, true));
    if ((b >= 0x80 && b < 0x88) || w == 0x0B77) {
      // A header such as 81 xx xx xx is consumed and gives ps1id 0x81; bare frames lose nothing
      // and take 0x80. This test must precede the one for b < 0x10, which the 0x0B of the sync
      // word would also pass.
      s.ps1id = (b >= 0x80 && b < 0x88) ? BYTE(ReadBits(32) >> 24) : 0x80;
      Ac3Header h;
      if (!Has(kAudio, s.Id()) && ReadAc3Header(h, length, &s.mt)) list = kAudio;
    } else if ((b >= 0x88 && b < 0x90) || d == 0x7FFE8001) {
      // Likewise ahead of the 0x70 to 0x7F range, since a bare DTS sync word starts with 0x7F.
      s.ps1id = (b >= 0x88 && b < 0x90) ? BYTE(ReadBits(32) >> 24) : 0x88;
      DtsHeader h;
      if (!Has(kAudio, s.Id()) && ReadDtsHeader(h, length, &s.mt)) list = kAudio;
    } else if (b >= 0xA0 && b < 0xA8) {
      s.ps1id = BYTE(ReadBits(32) >> 24);
      LpcmHeader h;
      // The header is parsed before the Has test, so this happens for every packet and not just
      // the first.
      if (ReadLpcmHeader(h, &s.mt) && !Has(kAudio, s.Id())) list = kAudio;
    } else if (b >= 0x20 && b < 0x40) {
      s.ps1id = BYTE(ReadBits(8));
      DvdSubpictureHeader h;
      if (!Has(kSubpicture, s.Id()) && ReadDvdSubpictureHeader(h, &s.mt)) list = kSubpicture;
    } else if (b >= 0x70 && b < 0x80) {
      s.ps1id = BYTE(ReadBits(8));
      SvcdSubpictureHeader h;
      if (!Has(kSubpicture, s.Id()) && ReadSvcdSubpictureHeader(h, &s.mt)) list = kSubpicture;
    } else if (b < 0x10) {
      s.ps1id = BYTE(ReadBits(8));
      CvdSubpictureHeader h;
      if (!Has(kSubpicture, s.Id()) && ReadCvdSubpictureHeader(h, &s.mt)) list = kSubpicture;
    } else if (w == 0xFFA0 || w == 0xFFA1 || w == 0xFF90) {
      // PS2 streams: FF, then a byte and 16 bits that name the stream.
      s.ps1id = BYTE(ReadBits(8));
      const DWORD high = DWORD(ReadBits(8));
      // FF A0 00 01 gives pid 0xA001. Both pid and ps1id must be set before Id() is asked.
      s.pid = WORD(((high << 8) | DWORD(ReadBits(16))) & 0xFFFF);
      if (w != 0xFF90) {
        Ps2AudioHeader h;
        if (!Has(kAudio, s.Id()) && ReadPs2AudioHeader(h, &s.mt)) list = kAudio;
      } else {
        const WORD next = WORD(ReadBits(16, true));
        if (next == 0x0B77) {
          Ac3Header h;
          if (!Has(kAudio, s.Id()) && ReadAc3Header(h, length, &s.mt)) list = kAudio;
        } else if (next == 0) {
          Ps2SubtitleHeader h;
          if (!Has(kSubpicture, s.Id()) && ReadPs2SubtitleHeader(h, &s.mt)) list = kSubpicture;
        }
      }
    }
  }

  const DWORD id = s.Id();
  if (list >= 0 && !Has(list, id)) {
    // A stream with a pid stays in the one list that first took it.
    const bool elsewhere = Has(kVideo, id) || Has(kAudio, id) || Has(kSubpicture, id);
    if (!(s.pid && elsewhere)) Insert(list, std::move(s));
  }
  return id;
}

}  // namespace mpeg
