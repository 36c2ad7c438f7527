/*
 * Parses the whole ssf file while the output pin is being created, then delivers packets from
 * memory without reading the file again. CreateOutputPins reads bytes through InputStreamBSF into
 * m_file, then splits the top-level nodes between m_subs and the header text. RunDemuxLoop walks
 * m_subs and dumps each definition back to text. The entries are bare pointers into m_file, so
 * that tree must stay unchanged for as long as they are in use.
 */
#include "ssf_splitter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "media_helpers.h"
#include "player/splitters/matroska/player_media_types.h"

namespace {

// Seconds to 100-ns units, truncated.
REFERENCE_TIME ToReferenceTime(float seconds) { return REFERENCE_TIME(double(seconds) * 10000000.0); }

std::string DumpUtf8(ssf::Node& node) {
  ssf::WCharOutputStream out;
  node.Dump(out, 0, false);
  return WideToUtf8(out.GetString().c_str());
}

// MEDIATYPE_Subtitle / MEDIASUBTYPE_SSF with the header text after the
// stream info block, behind a UTF-8 byte-order mark.
CMediaType SsfMediaType(const std::string& header) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Subtitle);
  mt.SetSubtype(&MEDIASUBTYPE_SSF);
  mt.SetFormatType(&FORMAT_SubtitleInfo);
  BYTE* p = mt.AllocFormatBuffer(ULONG(sizeof(SUBTITLEINFO) + 3 + header.size()));
  if (!p) return mt;
  memset(p, 0, sizeof(SUBTITLEINFO));
  // The offset counts from the start of the format block and lands on the byte-order mark. With a
  // 520-byte info block, a 100-byte header makes 623 bytes in all.
  reinterpret_cast<SUBTITLEINFO*>(p)->dwOffset = sizeof(SUBTITLEINFO);
  static const BYTE kBom[3] = {0xEF, 0xBB, 0xBF};
  memcpy(p + sizeof(SUBTITLEINFO), kBom, 3);
  if (!header.empty()) memcpy(p + sizeof(SUBTITLEINFO) + 3, header.data(), header.size());
  return mt;
}

}  // namespace

int ssf::InputStreamBSF::NextByte() {
  if (!m_pFile) ThrowError(L"m_pFile is NULL");
  if (m_pFile->GetRemaining() <= 0) return -1;
  BYTE b = 0;
  // A byte comes back as 0 to 255, so -1 is unambiguous. A failed read looks like the end of the
  // input to the parser.
  return SUCCEEDED(m_pFile->ReadBytes(&b, 1)) ? b : -1;
}

CSSFSplitterFilter::CSSFSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(nullptr, outer, phr, CLSID_SSFSplitterFilter) {}

CSSFSplitterFilter::~CSSFSplitterFilter() {
  RemoveOutputPins();
  m_subs.clear();
  m_file.RemoveAll();
  m_pFile.reset();
}

HRESULT CSSFSplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  m_pFile.reset();
  m_subs.clear();
  HRESULT hr = S_OK;
  auto file = std::unique_ptr<CBaseSplitterFile>(new (std::nothrow) CBaseSplitterFile(reader, hr, 2048, true, false));
  if (!file) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  m_pFile = std::move(file);

  try {
    ssf::InputStreamBSF s(m_pFile.get());
    m_file.Parse(s);
  } catch (const ssf::Exception&) {
    return E_FAIL;
  }

  m_rtNewStart = m_rtCurrent = 0;
  m_rtNewStop = m_rtStop = m_rtDuration = 0;

  if (ssf::Reference* root = m_file.GetRoot()) {
    ssf::WCharOutputStream header;
    ssf::NameMap<float> offsets;  // shared by the whole walk, for relative times
    for (ssf::Node* node : root->m_nodes) {
      ssf::Definition* def = node->AsDefinition();
      // Set only after the entry is stored, so a subtitle that fails a check or throws is still
      // dumped into the header.
      bool subtitle = false;
      if (def && def->IsType(L"subtitle")) {
        try {
          ssf::TimeSpan t;
          if (def->GetAsTime(t, offsets, nullptr, 0) && def->GetChild(L"@").IsValue()) {
            m_subs.push_back({def, t.start.value, t.stop.value});
            subtitle = true;
          }
        } catch (const ssf::Exception&) {
          // A time or text that cannot be read: not a subtitle.
        }
      }
      if (!subtitle) node->Dump(header, 0, false);
    }
    CAtlArray<CMediaType> types;
    types.Add(SsfMediaType(WideToUtf8(header.GetString().c_str())));
    HRESULT pinResult = S_OK;
    auto pin = std::make_unique<CBaseSplitterOutputPin>(types, L"Output", this, this, &pinResult);
    AddOutputPin(0, std::move(pin));
  }

  // Stable, so subtitles with equal start times keep their file order.
  std::stable_sort(m_subs.begin(), m_subs.end(), [](const Entry& a, const Entry& b) { return a.start < b.start; });

  // Without segments the times stay at the zeros set above. Otherwise the last segment's stop is
  // used: 5.5 s gives 55000000.
  if (!m_file.m_segments.IsEmpty())
    m_rtNewStop = m_rtStop = m_rtDuration =
        ToReferenceTime(m_file.m_segments.GetSegment(m_file.m_segments.Index() - 1)->stop);

  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

bool CSSFSplitterFilter::RunDemuxLoop() {
  HRESULT hr = S_OK;
  // A failed delivery or a pending request ends the loop early, and the result is true either way.
  for (size_t i = 0; i < m_subs.size() && SUCCEEDED(hr) && !CheckRequest(nullptr); ++i) {
    const Entry& e = m_subs[i];
    const std::string text = DumpUtf8(*e.def);
    auto p = std::make_unique<Packet>();
    p->StreamId = 0;
    p->SyncPoint = TRUE;
    p->Start = ToReferenceTime(e.start);
    p->Stop = ToReferenceTime(e.stop);
    p->SetData(text.data(), text.size());
    hr = DeliverPacket(std::move(p));
  }
  return true;
}

CSSFSourceFilter::CSSFSourceFilter(LPUNKNOWN outer, HRESULT* phr) : CSSFSplitterFilter(outer, phr) {
  // The base constructor was given the splitter's class id, so it is replaced here.
  m_clsid = CLSID_SSFSourceFilter;
  m_pInput.reset();
}
