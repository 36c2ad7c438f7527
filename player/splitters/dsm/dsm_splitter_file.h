// CDSMSplitterFile: the reader of the player's own DSM container. A DSM
// file is a flat run of packets: "DSMS", a 5-bit type, a 3-bit length size
// n, an (n + 1)-byte big-endian payload length, the payload. Opening reads
// the packets up to the first time-stamped sample (file and stream
// properties, media types, seek points, resources, chapters), then the last
// 64 KiB blocks for the duration; FindSeekPosition turns a start time into
// the byte place to read from. Resources and chapters go to the bags the
// owning filter lends.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dsm_bags.h"
#include "dshow/mediatype.h"
#include "packet.h"
#include "splitter_file.h"

enum DsmPacketType : int {
  DSMP_FILEINFO = 0,
  DSMP_STREAMINFO = 1,
  DSMP_MEDIATYPE = 2,
  DSMP_CHAPTERS = 3,
  DSMP_SAMPLE = 4,
  DSMP_SYNCPOINTS = 5,
  DSMP_RESOURCES = 6,
};

class CDSMSplitterFile : public CBaseSplitterFile {
 public:
  CDSMSplitterFile(IAsyncReader* reader, HRESULT& hr, IDSMResourceBagImpl& resources, IDSMChapterBagImpl& chapters);

  enum class Search { Found, Moved, End };
  // The next packet header within limit + 4 bytes: Moved when the budget ran
  // out (reading may go on from there), End when 2 bytes or fewer remain.
  Search FindNextPacket(int64_t limit, int64_t& syncPosition, int& type, uint64_t& length);
  bool FindNextPacket(int64_t limit, int& type, uint64_t& length) {
    int64_t at;
    return FindNextPacket(limit, at, type, length) == Search::Found;
  }
  // A sample payload of `length` bytes into `packet`: stream id, sync point,
  // times, and with `data` the payload.
  bool ReadSampleHeader(uint64_t length, Packet* packet, bool data = true);
  // The byte place to read from for a start time relative to the first time.
  int64_t FindSeekPosition(REFERENCE_TIME rt);

  struct SeekPoint {
    REFERENCE_TIME rt;
    int64_t position;
  };
  using Properties = std::map<std::string, CStringW>;

  std::map<BYTE, CMediaType> m_mts;
  REFERENCE_TIME m_rtFirst = 0, m_rtDuration = 0;
  std::vector<SeekPoint> m_sps;
  Properties m_fim;
  std::map<BYTE, Properties> m_sim;

 private:
  HRESULT Open();
  // Acts on a packet found by a scan whose payload starts here; false when
  // the open must fail.
  bool ReadMediaType(uint64_t length);
  bool ReadProperties(uint64_t length, Properties& out);
  bool ReadSeekPoints(uint64_t length);
  bool ReadResource(uint64_t length);
  bool ReadChapters(uint64_t length);
  // A zero-terminated UTF-8 string of at most `limit` bytes; the bytes used
  // (the zero included; limit + 1 when the limit came first).
  int64_t ReadString(int64_t limit, CStringW& out);
  // A payload length cut to the bytes the source still holds: a list whose
  // packet claims more than the file has ends at the file's end, where
  // every read would give zeros for ever.
  int64_t Held(uint64_t length);
  // The position `length` bytes after `from`, without overflow.
  static int64_t After(int64_t from, uint64_t length);

  IDSMResourceBagImpl& m_resources;
  IDSMChapterBagImpl& m_chapters;
};
