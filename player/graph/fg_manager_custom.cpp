// CFGManagerCustom: the table of the player's own sources and transforms,
// the blocked registered filters, and the adjustments made in AddFilter.
#include "fg_manager_custom.h"

#include <uuids.h>

#include "audio_switcher_settings.h"
#include "disc_helpers.h"
#include "graph_helpers.h"
#include "internal_filter_ids.h"
#include "internal_filters.h"
#include "media_helpers.h"

namespace {

using namespace InternalClsid;

// Media GUIDs the table names that the toolchain's import libraries lack.
constexpr GUID kMpeg2Pack = {0x36523B13, 0x8EE5, 0x11D1, {0x8C, 0xA3, 0x00, 0x60, 0xB0, 0x57, 0x66, 0x4A}};
constexpr GUID kMpeg2Pes = {0xE06D8020, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
// Together with the two constants above, this is used as a major type, in Types::Dvd. The program
// and transport constants below are subtypes paired with MEDIATYPE_Stream, so the two groups
// cannot be swapped in a row.
constexpr GUID kDvdEncryptedPack = {0xED0B916A, 0x044D, 0x11D1, {0xAA, 0x78, 0x00, 0xC0, 0x4F, 0xC3, 0x1D, 0x60}};
constexpr GUID kMpeg2Program = {0xE06D8022, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kMpeg2Transport = {0xE06D8023, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kMpeg2Video = {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kMpeg2Audio = {0xE06D802B, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kDolbyAc3 = {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kDvdSubpicture = {0xE06D802D, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kDvdLpcm = {0xE06D8032, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kDts = {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
// The player's own stream and media types.
constexpr GUID kMatroskaStream = {0x1AC0BEBD, 0x4D2B, 0x45AD, {0xBC, 0xEB, 0xF2, 0xC4, 0x1C, 0x5E, 0x37, 0x88}};
constexpr GUID kRealMediaStream = {0x57428EC6, 0xC2B2, 0x44A2, {0xAA, 0x98, 0x28, 0xF0, 0xB6, 0xA5, 0xC4, 0x8E}};
constexpr GUID kRoQStream = {0x48B93619, 0xA959, 0x45D9, {0xB5, 0xFD, 0xE1, 0x2A, 0x67, 0xA9, 0x6C, 0xF1}};
constexpr GUID kOggStream = {0xD2855FA9, 0x61A7, 0x4DB0, {0xB9, 0x79, 0x71, 0xF2, 0x97, 0xC1, 0x7A, 0x04}};
constexpr GUID kPvaStream = {0x0E3A2342, 0xF6E2, 0x4C91, {0xBD, 0xAE, 0x87, 0xC7, 0x1E, 0xAD, 0x0D, 0x63}};
constexpr GUID kDsmStream = {0x5E9C9EE0, 0x2E4A, 0x4F22, {0x99, 0x06, 0x7B, 0xBB, 0xB7, 0x5A, 0xA2, 0xB6}};
constexpr GUID kMp4Stream = {0x08E22ADA, 0xB715, 0x45ED, {0x9D, 0x20, 0x7B, 0x87, 0x75, 0x03, 0x01, 0xD4}};
constexpr GUID kFlvStream = {0xF2FAC0F1, 0x3852, 0x4670, {0xAA, 0xC0, 0x90, 0x51, 0xD4, 0x00, 0xAC, 0x54}};
constexpr GUID kVorbis = {0x8D2FD10B, 0x5841, 0x4A6B, {0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9}};
// A major type that two transform rows share: the subtitle renderer lists it with four named
// subtypes at kAbove, the null renderer with GUID_NULL at kUsable. A new subtitle subtype that
// should be shown has to be added to the first row.
constexpr GUID kSubtitleMajor = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
constexpr GUID kSubtitleUtf8 = {0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}};
constexpr GUID kSubtitleSsa = {0x3020560F, 0x255A, 0x4DDC, {0x80, 0x6E, 0x6C, 0x5C, 0xC6, 0xDC, 0xD7, 0x0A}};
constexpr GUID kSubtitleAss = {0x326444F7, 0x686F, 0x47FF, {0xA4, 0xB2, 0xC8, 0xC9, 0x63, 0x07, 0xB4, 0xC2}};
constexpr GUID kSubtitleSsaV4pp = {0x8FE9C3C1, 0x4D9B, 0x4B0A, {0x9E, 0x3A, 0x61, 0x1E, 0x2C, 0x5A, 0x77, 0x10}};
constexpr GUID kCvdSubpicture = {0x7B57308F, 0x5154, 0x4C36, {0xB9, 0x03, 0x52, 0xFE, 0x76, 0xE1, 0x84, 0xFC}};
constexpr GUID kSvcdSubpicture = {0xDA5B82EE, 0x6BD2, 0x426F, {0xBF, 0x1E, 0x30, 0x11, 0x2D, 0xA7, 0x8A, 0xE1}};

// AddFilter compares the class of each filter it has added with this one to decide whether to
// write the output property.
constexpr CLSID kDmoWrapper = {0x94297043, 0xBD82, 0x4DFD, {0xB0, 0xDE, 0x81, 0x77, 0x73, 0x9C, 0x6D, 0x20}};

constexpr UINT64 kAbove = FILTER_MERIT_ABOVE_DIRECTSHOW;
constexpr UINT64 kUsable = FILTER_MERIT_USABLE;
// One more than kAbove, so the AAC row compares higher than the rows that carry kAbove itself.
constexpr UINT64 kAacMerit = FILTER_MERIT_ABOVE_DIRECTSHOW + 1;
constexpr UINT64 kAviAudioMerit = 0x0000006800000001ull;  // between MERIT_NORMAL and MERIT_PREFERRED

// The standard subtype of a FourCC or wave-format tag.
GUID Tag(DWORD code) { return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }
// Packs the first character into the lowest byte: "RV10" gives 0x30315652. The array reference
// accepts only four-character literals plus their terminator, and the BYTE casts keep a character
// above 0x7F from sign-extending over the others. Case counts, which is why the MPEG-2 row lists
// both "mpg2" and "MPG2".
DWORD FourCC(const char (&c)[5]) {
  return DWORD(BYTE(c[0])) | DWORD(BYTE(c[1])) << 8 | DWORD(BYTE(c[2])) << 16 | DWORD(BYTE(c[3])) << 24;
}

// One source of the player's own, as constant data. The array sizes are upper limits: slots a row
// leaves out are null and AddTexts skips them. The MP4 and MPEG rows already use all six
// check-byte slots, so a seventh pattern needs a larger array.
struct SourceRow {
  const CLSID* clsid;
  const wchar_t* protocols[1];
  const wchar_t* checkBytes[6];
  const wchar_t* extensions[2];
  // Null when there is no such splitter; otherwise the constructor also puts it in m_ownSplitters.
  const CLSID* splitter;  // ours that parses the same files from a byte stream
};

// Earlier rows win among sources that recognise the same file.
const SourceRow kSources[] = {
    {&UDPReader, {L"udp"}, {}, {}, nullptr},
    {&AviSource, {}, {L"0,4,,52494646,8,4,,41564920", L"0,4,,52494646,8,4,,41564958"}, {}, &AviSplitter},
    {&MP4Source,
     {},
     {L"4,4,,66747970", L"4,4,,6d6f6f76", L"4,4,,6d646174", L"4,4,,736b6970",
      L"4,12,ffffffff00000000ffffffff,77696465027fe3706d646174", L"3,3,,000001"},
     {L".mov"}, &MP4Splitter},
    {&FLVSource, {}, {L"0,4,,464C5601"}, {}, &FLVSplitter},
    {&MatroskaSource, {}, {L"0,4,,1A45DFA3"}, {}, &MatroskaSplitter},
    {&RealMediaSource, {}, {L"0,4,,2E524D46"}, {}, &RealMediaSplitter},
    {&DSMSource, {}, {L"0,4,,44534D53"}, {}, &DSMSplitter},
    {&FLICSource, {}, {L"4,2,,11AF", L"4,2,,12AF"}, {L".fli", L".flc"}, nullptr},
    {&CDDAReader, {}, {}, {L".cda"}, nullptr},
    {&CDXAReader, {}, {L"0,4,,52494646,8,4,,43445841"}, {}, nullptr},
    {&VTSReader, {}, {L"0,12,,445644564944454F2D565453"}, {}, nullptr},
    {&D2VSource, {}, {L"0,18,,4456443241564950726F6A65637446696C65"}, {L".d2v"}, nullptr},
    {&RoQSource, {}, {L"0,8,,8410FFFFFFFF1E00"}, {}, &RoQSplitter},
    {&OggSource, {}, {L"0,4,,4F676753"}, {}, &OggSplitter},
    {&MpegSource,
     {},
     {L"0,16,FFFFFFFFF100010001800001FFFFFFFF,000001BA2100010001800001000001BB", L"0,5,FFFFFFFFC0,000001BA40",
      L"0,1,,47,188,1,,47,376,1,,47", L"4,1,,47,196,1,,47,388,1,,47", L"0,4,,54467263,1660,1,,47",
      L"0,8,fffffc00ffe00000,4156000055000000"},
     {}, &MpegSplitter},
    {&DTSAC3Source, {}, {L"0,4,,7FFE8001", L"0,2,,0B77", L"0,2,,770B"}, {L".ac3", L".dts"}, nullptr},
    {&MpaSource, {}, {L"0,2,FFE0,FFE0", L"0,10,FFFFFF00000080808080,49443300000000000000"}, {}, &MpaSplitter},
};

// Appends the texts that are present, in row order. The null test is what lets a row fill only
// some of its slots, or none, without adding empty entries to the description.
template <size_t N>
void AddTexts(CAtlList<CStringW>& list, const wchar_t* const (&texts)[N]) {
  for (const wchar_t* t : texts)
    if (t) list.AddTail(t);
}

// A transform row's types, as (major, subtype) pairs.
struct Types {
  // Flat storage: even indexes hold majors, odd indexes the subtype belonging to the major before.
  // Both methods add whole pairs, so the length stays even, and the constructor's loop relies on
  // that.
  std::vector<GUID> pairs;
  // Returns the object itself so that pairs can be chained: Types()(A, x)(A, y) leaves four GUIDs,
  // which are two pairs. The result is an lvalue, so a row copies the list before the temporary
  // ends.
  Types& operator()(const GUID& major, const GUID& sub) {
    pairs.push_back(major);
    pairs.push_back(sub);
    return *this;
  }
  // The subtype under each of the four DVD majors, the last being `last`.
  Types& Dvd(const GUID& sub, const GUID& last) {
    // Adds four pairs per call, the same subtype each time. Dvd(kMpeg2Audio, A) covers the three
    // packetised majors and then plain audio; the AAC row chains three calls and so gets twelve
    // pairs.
    return (*this)(kDvdEncryptedPack, sub)(kMpeg2Pack, sub)(kMpeg2Pes, sub)(last, sub);
  }
};

// One description of a transform. Several rows may name the same class: the audio decoder has a
// row for each family of formats, so each family carries its own name and merit.
struct TransformRow {
  const wchar_t* name;
  const CLSID* clsid;
  UINT64 merit;
  Types types;
};

// Builds the table afresh on each call, and the caller's vector owns the type lists. Names and
// class pointers refer to static data, so they do not depend on the vector's lifetime.
std::vector<TransformRow> TransformRows() {
  // Short names for the three majors used most below. Each splitter row also lists S with
  // GUID_NULL, the pair that RecordDeadEnd treats as a bare byte stream, beside its specific
  // stream subtypes.
  const GUID& V = MEDIATYPE_Video;
  const GUID& A = MEDIATYPE_Audio;
  const GUID& S = MEDIATYPE_Stream;
  return {
      {L"AVI<->AC3/DTS", &AVI2AC3Filter, kAviAudioMerit, Types()(A, Tag(0x2000))(A, Tag(0x2001))},
      {L"Matroska Splitter", &MatroskaSplitter, kAbove, Types()(S, kMatroskaStream)(S, GUID_NULL)},
      {L"RealMedia Splitter", &RealMediaSplitter, kAbove, Types()(S, kRealMediaStream)(S, GUID_NULL)},
      {L"Avi Splitter", &AviSplitter, kAbove, Types()(S, MEDIASUBTYPE_Avi)(S, GUID_NULL)},
      {L"RoQ Splitter", &RoQSplitter, kAbove, Types()(S, kRoQStream)(S, GUID_NULL)},
      {L"Ogg Splitter", &OggSplitter, kAbove, Types()(S, kOggStream)(S, GUID_NULL)},
      {L"Mpeg Splitter", &MpegSplitter, kAbove,
       Types()(S, MEDIASUBTYPE_MPEG1System)(S, kMpeg2Program)(S, kMpeg2Transport)(S, kPvaStream)(S, GUID_NULL)},
      {L"Mpa Splitter", &MpaSplitter, kAbove, Types()(S, MEDIASUBTYPE_MPEG1Audio)(S, GUID_NULL)},
      {L"DSM Splitter", &DSMSplitter, kAbove, Types()(S, kDsmStream)(S, GUID_NULL)},
      {L"MP4 Splitter", &MP4Splitter, kAbove, Types()(S, kMp4Stream)(S, GUID_NULL)},
      {L"FLV Splitter", &FLVSplitter, kAbove, Types()(S, kFlvStream)(S, GUID_NULL)},
      {L"MPEG-1 Video Decoder (low merit)", &Mpeg2DecFilter, kUsable,
       Types()(V, MEDIASUBTYPE_MPEG1Packet)(V, MEDIASUBTYPE_MPEG1Payload)},
      {L"MPEG-2 Video Decoder", &Mpeg2DecFilter, kAbove,
       Types().Dvd(kMpeg2Video, V)(V, Tag(FourCC("mpg2")))(V, Tag(FourCC("MPG2")))(V, Tag(FourCC("mpg1")))(
           V, Tag(FourCC("MPG1")))},
      {L"MPEG-1 Audio Decoder", &MpaDecFilter, kAbove,
       Types()(A, Tag(0x0055))(A, MEDIASUBTYPE_MPEG1AudioPayload)(A, MEDIASUBTYPE_MPEG1Payload)(
           A, MEDIASUBTYPE_MPEG1Packet)},
      {L"MPEG-2 Audio Decoder", &MpaDecFilter, kAbove, Types().Dvd(kMpeg2Audio, A)},
      {L"LPCM Audio Decoder", &MpaDecFilter, kAbove, Types().Dvd(kDvdLpcm, A)},
      {L"AC3 Audio Decoder", &MpaDecFilter, kAbove, Types().Dvd(kDolbyAc3, A)(A, Tag(0x2000))},
      {L"DTS Decoder", &MpaDecFilter, kAbove, Types().Dvd(kDts, A)(A, Tag(0x2001))},
      {L"AAC Decoder", &MpaDecFilter, kAacMerit,
       Types().Dvd(Tag(0x00FF), A).Dvd(Tag(FourCC("MP4A")), A).Dvd(Tag(FourCC("mp4a")), A)},
      {L"PS2 Audio Decoder", &MpaDecFilter, kAbove, Types().Dvd(Tag(0xF521), A)},
      {L"RealVideo Decoder", &RealVideoDecoder, kAbove,
       Types()(V, Tag(FourCC("RV10")))(V, Tag(FourCC("RV20")))(V, Tag(FourCC("RV30")))(V, Tag(FourCC("RV40")))},
      {L"RealAudio Decoder", &RealAudioDecoder, kAbove,
       Types()(A, Tag(FourCC("14_4")))(A, Tag(FourCC("28_8")))(A, Tag(FourCC("ATRC")))(A, Tag(FourCC("COOK")))(
           A, Tag(FourCC("DNET")))(A, Tag(FourCC("SIPR")))(A, Tag(FourCC("RAAC")))},
      {L"Vorbis Audio Decoder", &MpaDecFilter, kAbove, Types()(A, kVorbis)},
      {L"RoQ Video Decoder", &RoQVideoDecoder, kAbove, Types()(V, Tag(FourCC("RoQV")))},
      {L"RoQ Audio Decoder", &RoQAudioDecoder, kAbove, Types()(A, Tag(FourCC("RoQA")))},
      // Text and script subtitle streams are shown; the rest end in the null renderer.
      {L"Subtitle Renderer", &SubtitleRenderer, kAbove,
       Types()(kSubtitleMajor, kSubtitleUtf8)(kSubtitleMajor, kSubtitleSsa)(
           kSubtitleMajor, kSubtitleAss)(kSubtitleMajor, kSubtitleSsaV4pp)},
      {L"NullTextRenderer", &NullTextRenderer, kUsable,
       Types()(MEDIATYPE_Text, GUID_NULL)(MEDIATYPE_ScriptCommand, GUID_NULL)(kSubtitleMajor, GUID_NULL)(
           GUID_NULL, kDvdSubpicture)(GUID_NULL, kCvdSubpicture)(GUID_NULL, kSvcdSubpicture)},
      {L"FLV4 Video Decoder (low merit)", &FLVVideoDecoder, kUsable, Types()(V, Tag(FourCC("FLV4")))},
  };
}

// Registered filters kept out of every connection; the version-tested one
// goes between the fifth and the last.
const wchar_t* const kBlockedBefore[] = {
    L"{00A95963-3BE5-48C0-AD9F-3356D67EA09D}", L"{48025243-2D39-11CE-875D-00608CB78066}",
    L"{99EC0C72-4D1B-411B-AB1F-D561EE049D94}", L"{9F711C60-0668-11D0-94D4-0000C02BA972}",
    L"{BE2CF8A7-08CE-4A2C-9A25-FD726A999196}",
};
// Blocked only when RegisteredVersionIsBlocked says so; the constructor adds it between the two
// unconditional groups to keep the list's order.
const wchar_t kVersionTested[] = L"{B38C58A0-1809-11D6-A458-EDAE78F1DF12}";
const wchar_t kBlockedLast[] = L"{272D77A0-A852-4851-ADA4-9091FEAD4C86}";
constexpr uint64_t kFirstUnblockedVersion = 0x0001000000030000ull;  // 1.0.3.0

}  // namespace

// Whether the version-tested filter is registered with a file older than the first unblocked
// version. A missing key, a value of another type or a malformed path all answer false, so the
// filter then stays available.
bool RegisteredVersionIsBlocked() {
  CStringW key = CStringW(L"CLSID\\") + kVersionTested + L"\\InprocServer32";
  HKEY hkey = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &hkey) != ERROR_SUCCESS) return false;
  wchar_t path[256] = {};
  // The size goes in as bytes, 512 for the 256 characters, and comes back as the length of the
  // data read. A longer value makes the query fail and is turned down below with the other errors.
  DWORD type = 0, bytes = sizeof(path);
  // The null value name asks for the key's default value, where COM keeps the path of the server's
  // file.
  LONG rc = RegQueryValueExW(hkey, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes);
  // Closed before the result is examined, so none of the returns below has a handle to release.
  RegCloseKey(hkey);
  // Only a whole string that fits with its terminating zero counts.
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // The registry does not guarantee a terminating zero, and the path is used as a C string next.
  // The first test must come first: with 0 bytes the index would wrap round. A ten-character path
  // stored with its zero is 22 bytes, and path[10] is then the zero checked; 21 bytes fails the
  // remainder test.
  if (bytes < sizeof(wchar_t) || bytes % sizeof(wchar_t) != 0 || path[bytes / sizeof(wchar_t) - 1] != L'\0')
    return false;
  return GetFileVersionNumber(path) < kFirstUnblockedVersion;
}

// Fills the base class's lists once its own constructor has made the inner graph and the mapper.
// The two option arguments are accepted but have no effect on which descriptions are added.
CFGManagerCustom::CFGManagerCustom(LPCTSTR name, LPUNKNOWN owner, UINT /*sourceOptions*/, UINT /*transformOptions*/)
    : CFGManager(name, owner) {
  for (const SourceRow& row : kSources) {
    // Every source gets the same merit and an empty name, so merit cannot rank one above another;
    // the table's order, kept by push_back, has to do that.
    auto f = std::make_unique<CFGFilterInternal>(*row.clsid, L"", FILTER_MERIT_USABLE);
    AddTexts(f->m_protocols, row.protocols);
    AddTexts(f->m_checkBytes, row.checkBytes);
    AddTexts(f->m_extensions, row.extensions);
    m_source.push_back(std::move(f));
    if (row.splitter) m_ownSplitters.push_back(*row.splitter);
  }
  for (const TransformRow& row : TransformRows()) {
    auto f = std::make_unique<CFGFilterInternal>(*row.clsid, row.name, row.merit);
    // Steps through the flat list two at a time: four GUIDs give i = 0 and i = 2, hence two media
    // types. Writing the bound as i + 1 also avoids the unsigned wrap that size() - 1 would have
    // on an empty list.
    for (size_t i = 0; i + 1 < row.types.pairs.size(); i += 2)
      f->AddMediaType(row.types.pairs[i], row.types.pairs[i + 1]);
    m_transform.push_back(std::move(f));
  }
  // A blocked filter is an ordinary entry in the transform list that carries the blocked merit, so
  // these entries must be present before candidates are collected for a connection.
  auto block = [this](const wchar_t* clsid) {
    m_transform.push_back(std::make_unique<CFGFilterRegistry>(GuidFromString(clsid), FILTER_MERIT_BLOCKED));
  };
  for (const wchar_t* clsid : kBlockedBefore) block(clsid);
  // Reads the registry and the file's version during construction, so a filter installed or
  // updated later is judged anew only by the next builder.
  if (RegisteredVersionIsBlocked()) block(kVersionTested);
  block(kBlockedLast);
}

// Nothing to release here: the descriptions belong to the base class's vectors, which its
// destructor clears.
CFGManagerCustom::~CFGManagerCustom() = default;

// Adjusts certain filters right after they join the graph. The builder's algorithms call AddFilter
// through its interface, so filters they add get the same treatment as those added from outside.
// The base takes the same lock again, which works because it is re-entrant.
STDMETHODIMP CFGManagerCustom::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  CAutoLock lock(this);
  HRESULT hr = CFGManager::AddFilter(filter, name);
  // A filter that did not join is left untouched.
  if (FAILED(hr)) return hr;

  if (GetFilterClsid(filter) == kDmoWrapper) {
    // The query yields null when the filter has no property bag, and the step is then skipped.
    if (CComQIPtr<IPropertyBag> bag = filter) {
      CComBSTR property(L"_HIRESOUTPUT");
      if (!property) throw std::bad_alloc();
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_BOOL;
      // VARIANT_TRUE is -1, not the 1 of TRUE; a VT_BOOL value is expected to hold it.
      value.boolVal = VARIANT_TRUE;
      // The result is not looked at: a filter that refuses the property is still added, and
      // AddFilter still succeeds.
      bag->Write(property, &value);
      VariantClear(&value);
    }
  }
  // Recognised by its interface rather than its class. It starts from neutral settings: no
  // resampling, the speaker mapping off with a zeroed map, no time shift, and neither normalising
  // nor boost.
  if (CComQIPtr<IAudioSwitcherFilter> switcher = filter) {
    SpeakerMap map = {};
    switcher->SetResampleTo44100(false);
    switcher->SetSpeakerConfig(false, map);
    switcher->SetAudioTimeShift(0);
    switcher->SetNormalizeBoost(false, false, 0.0f);
  }
  // Still the base's success code, which the adjustments above never change.
  return hr;
}
