/*
 * Builds a DirectShow graph around a filter from a factory, runs it to its end and turns the
 * samples that reach the sinks into text lines or a file. PacketDump and DecodeDump share one
 * course: LoadSplitter adds the filter and gets the file into it, the sinks are connected, Run
 * seeks and plays, and Clear takes the graph apart whether or not the earlier steps succeeded.
 * Samples arrive through DumpSink callbacks that append to vectors owned by the calling function,
 * so those vectors must outlive the sinks' use. The factory table and the hash provider are the
 * only state kept between calls.
 */
#include "dump_tools.h"

#include <wincrypt.h>

#include <cstdio>
#include <map>
#include <memory>

#include "any_type_sink.h"
#include "atl/atl.h"
#include "dshow/baseclasses.h"
#include "graph_helpers.h"
#include "graph_util.h"

namespace playertest {

namespace {

// Created on first use, so a registration made while another source file's globals are initialized
// still finds a live table. CLSID has no ordering of its own, hence the bytewise comparison; the
// order means nothing beyond being consistent.
std::map<CLSID, FilterFactory, bool (*)(const CLSID&, const CLSID&)>& Table() {
  static std::map<CLSID, FilterFactory, bool (*)(const CLSID&, const CLSID&)> table(
      [](const CLSID& a, const CLSID& b) { return memcmp(&a, &b, sizeof(CLSID)) < 0; });
  return table;
}

// Hands each sample to a callback, one sample at a time.
class DumpSink : public AnyTypeSink {
 public:
  using OnSampleFn = std::function<void(IMediaSample*)>;
  explicit DumpSink(OnSampleFn onSample) : AnyTypeSink(NAME("dump sink")), m_onSample(std::move(onSample)) {}

 private:
  // The lock belongs to one sink, so pins delivering on different threads don't wait for each
  // other here. A callback may therefore touch only data that no other sink writes.
  void OnSample(IMediaSample* sample) override {
    CAutoLock lock(&m_records);
    m_onSample(sample);
  }

  CCritSec m_records;
  OnSampleFn m_onSample;
};

std::string Line(const std::string& pin, IMediaSample* sample) {
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT timed = sample->GetTime(&start, &stop);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const long size = sample->GetActualDataLength();
  char times[64];
  // VFW_S_NO_STOP_TIME is a success code, so it needs its own test before the general case, or a
  // meaningless stop time would be printed. A sample from 0 to 400000 gives "0 400000"; without a
  // stop time it gives "0 -".
  if (FAILED(timed))
    snprintf(times, sizeof(times), "- -");
  else if (timed == VFW_S_NO_STOP_TIME)
    snprintf(times, sizeof(times), "%lld -", start);
  else
    snprintf(times, sizeof(times), "%lld %lld", start, stop);
  char line[256];
  // The flag queries answer no with S_FALSE, which SUCCEEDED would accept, so they are compared
  // with S_OK.
  snprintf(line, sizeof(line), "%s %s %ld %d %d %s", pin.c_str(), times, size, sample->IsSyncPoint() == S_OK,
           sample->IsDiscontinuity() == S_OK, Md5Hex(data, size > 0 ? size_t(size) : 0).c_str());
  return line;
}

std::string Narrow(const CStringW& text) {
  std::string out;
  for (int i = 0; i < text.GetLength(); ++i) out += char(text[i] < 128 ? text[i] : '?');
  return out;
}

// The filter in a graph with the file loaded into it (or into the system
// file source connected before it). The filter keeps its own reference.
HRESULT LoadSplitter(dshowtest::AggregatedGraph& graph, IBaseFilter* filter, const std::wstring& file,
                     const FilterFactory& sourceFactory) {
  HRESULT hr = graph.builder()->AddFilter(filter, L"Splitter");
  if (FAILED(hr)) return hr;
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source(filter);
  // A filter that can load files itself needs no source before it, and the function ends here.
  if (source) return source->Load(file.c_str(), nullptr);
  CComPtr<IBaseFilter> reader;
  if (sourceFactory) {
    // Attach takes over the one reference the factory hands out; assigning would add a second and
    // leak the filter.
    reader.Attach(sourceFactory());
    if (!reader) return E_FAIL;
  } else if (FAILED(hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                          reinterpret_cast<void**>(&reader)))) {
    return hr;
  }
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> readerFile(reader);
  // When the interface is absent, hr still holds an earlier success, so E_NOINTERFACE is returned
  // in its place.
  if (!readerFile || FAILED(hr = readerFile->Load(file.c_str(), nullptr))) return FAILED(hr) ? hr : E_NOINTERFACE;
  if (FAILED(hr = graph.builder()->AddFilter(reader, L"File"))) return hr;
  return graph.builder()->ConnectDirect(FindFirstPinByDirection(reader, PINDIR_OUTPUT),
                                        FindFirstPinByDirection(filter, PINDIR_INPUT), nullptr);
}

HRESULT Run(dshowtest::AggregatedGraph& graph, const DumpOptions& options) {
  // The graph passes the seek on to its filters, so this must come after the pins are connected.
  // The stop position stays as it is.
  if (options.seek >= 0) {
    CComQIPtr<IMediaSeeking, &IID_IMediaSeeking> seeking(graph.builder());
    LONGLONG at = options.seek;
    if (!seeking) return E_NOINTERFACE;
    HRESULT hr = seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    if (FAILED(hr)) return hr;
  }
  HRESULT wait = E_FAIL;
  long code = graph.RunToCompletion(options.timeoutMs, &wait);
  // A zero code becomes E_ABORT, which ExpectDamagedGraphsEnd takes to mean that the graph never
  // ended. Any other event than completion is E_FAIL, so the two must stay distinct.
  return code == EC_COMPLETE ? S_OK : code ? E_FAIL : E_ABORT;
}

// Removes every filter; the graph goes when the caller's object does.
void Clear(dshowtest::AggregatedGraph& graph, std::vector<IBaseFilter*>& filters) {
  for (IBaseFilter* f : filters) {
    graph.builder()->RemoveFilter(f);
    f->Release();
  }
  filters.clear();
  CComPtr<IEnumFilters> all;
  if (SUCCEEDED(graph.builder()->EnumFilters(&all))) {
    // Catches filters not in the caller's list, such as the file source. They are gathered first
    // because removing a filter changes the graph and puts its enumerator out of step.
    std::vector<CComPtr<IBaseFilter>> left;
    for (CComPtr<IBaseFilter> f; all->Next(1, &f, nullptr) == S_OK; f.Release()) left.push_back(f);
    for (auto& f : left) graph.builder()->RemoveFilter(f);
  }
}

}  // namespace

void RegisterDumpFilter(const CLSID& clsid, FilterFactory make) { Table()[clsid] = std::move(make); }

FilterFactory DumpFilterFactory(const CLSID& clsid) {
  // Looked up with find, since indexing would insert an empty factory for an unknown class.
  auto it = Table().find(clsid);
  return it == Table().end() ? FilterFactory() : it->second;
}

namespace {

// One provider for the program's life: acquiring one loads the provider's DLL
// and releasing it unloads it again, which under Wine cost more than the
// hashing itself and, taken per sample by every pin's streaming thread at
// once, queued them all behind the loader's lock. Never released: it goes
// with the process.
HCRYPTPROV Md5Provider() {
  // Initialized once even when several streaming threads arrive together. A failure is kept as 0
  // too, and Md5Hex then returns an empty string.
  static const HCRYPTPROV provider = [] {
    HCRYPTPROV p = 0;
    return CryptAcquireContextW(&p, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) ? p : 0;
  }();
  return provider;
}

}  // namespace

// Returns an empty string when any hashing step fails; an empty payload still gets its proper
// 32-digit hash.
std::string Md5Hex(const BYTE* data, size_t size) {
  HCRYPTHASH hash = 0;
  std::string hex;
  if (const HCRYPTPROV provider = Md5Provider(); provider && CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
    BYTE digest[16];
    DWORD length = sizeof(digest);
    if (CryptHashData(hash, size ? data : nullptr, DWORD(size), 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0)) {
      char two[3];
      for (DWORD i = 0; i < length; ++i) snprintf(two, sizeof(two), "%02x", digest[i]), hex += two;
    }
    CryptDestroyHash(hash);
  }
  return hex;
}

HRESULT PacketDump(const std::wstring& file, const FilterFactory& splitter, const DumpOptions& options,
                   std::vector<std::string>& lines) {
  lines.clear();
  if (!splitter) return E_INVALIDARG;
  dshowtest::AggregatedGraph graph;
  if (!graph.ok()) return E_FAIL;
  std::vector<IBaseFilter*> filters;
  IBaseFilter* filter = splitter();
  if (!filter) return E_FAIL;
  filters.push_back(filter);
  HRESULT hr = LoadSplitter(graph, filter, file, options.source);
  std::vector<std::vector<std::string>> perPin;
  if (SUCCEEDED(hr)) {
    std::vector<IPin*> outputs;
    CComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    for (CComPtr<IPin> pin; pins && pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      PIN_DIRECTION dir;
      if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT) outputs.push_back(pin);
    }
    // Sized once, before any sink exists: the callbacks keep pointers to the elements, and a later
    // resize could move them.
    perPin.resize(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
      std::string name = Narrow(QueryPinName(outputs[i]));
      std::vector<std::string>* out = &perPin[i];
      // Map entries stay where they are when others are inserted, so this pointer remains good
      // while later pins add theirs.
      std::vector<BYTE>* bytes = options.bytes ? &(*options.bytes)[name] : nullptr;
      auto* sink = new DumpSink([out, name, bytes](IMediaSample* s) {
        out->push_back(Line(name, s));
        BYTE* data = nullptr;
        if (bytes && SUCCEEDED(s->GetPointer(&data)) && s->GetActualDataLength() > 0)
          bytes->insert(bytes->end(), data, data + s->GetActualDataLength());
      });
      // A new filter starts with a count of zero. This reference is the one Clear releases,
      // separate from the graph's own.
      sink->AddRef();
      filters.push_back(sink);
      graph.builder()->AddFilter(sink, L"Dump");
      if (FAILED(graph.builder()->ConnectDirect(outputs[i], sink->GetPin(0), nullptr))) {
        graph.builder()->RemoveFilter(sink);  // a stream nothing here takes
        filters.pop_back();
        sink->Release();
      }
    }
    if (options.beforeRun) options.beforeRun(filter);
    hr = Run(graph, options);
  }
  // Done even when the run failed, so the caller gets the lines gathered up to then. A pin that
  // found no sink adds none.
  for (auto& pin : perPin) lines.insert(lines.end(), pin.begin(), pin.end());
  Clear(graph, filters);
  return hr;
}

// Of the options, only seek, timeoutMs and source have an effect here.
HRESULT DecodeDump(const std::wstring& file, const FilterFactory& splitter, const FilterFactory& decoder,
                   const DumpOptions& options, const std::wstring& outputPath) {
  if (!splitter || !decoder) return E_INVALIDARG;
  dshowtest::AggregatedGraph graph;
  if (!graph.ok()) return E_FAIL;
  std::vector<IBaseFilter*> filters;
  IBaseFilter* source = splitter();
  if (!source) return E_FAIL;
  filters.push_back(source);
  std::vector<BYTE> bytes;
  DumpSink* sink = nullptr;
  HRESULT hr = LoadSplitter(graph, source, file, options.source);
  if (SUCCEEDED(hr)) {
    IBaseFilter* dec = decoder();
    if (!dec) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
      filters.push_back(dec);
      graph.builder()->AddFilter(dec, L"Decoder");
      // Set to a failure beforehand, so a splitter without output pins is reported as
      // unconnectable. The loop tries pins in order and stops at the first one the decoder
      // accepts.
      hr = VFW_E_CANNOT_CONNECT;
      CComPtr<IEnumPins> pins;
      source->EnumPins(&pins);
      for (CComPtr<IPin> pin; pins && pins->Next(1, &pin, nullptr) == S_OK && FAILED(hr); pin.Release()) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT)
          hr = graph.builder()->ConnectDirect(pin, FindFirstPinByDirection(dec, PINDIR_INPUT), nullptr);
      }
    }
    if (SUCCEEDED(hr)) {
      sink = new DumpSink([&bytes](IMediaSample* s) {
        BYTE* data = nullptr;
        s->GetPointer(&data);
        const long n = s->GetActualDataLength();
        if (data && n > 0) bytes.insert(bytes.end(), data, data + n);
      });
      sink->AddRef();
      filters.push_back(sink);
      graph.builder()->AddFilter(sink, L"Dump");
      // The decoder is at index 1, after the splitter; the order of the push_back calls matters.
      hr = graph.builder()->ConnectDirect(FindFirstPinByDirection(filters[1], PINDIR_OUTPUT), sink->GetPin(0), nullptr);
    }
    if (SUCCEEDED(hr)) hr = Run(graph, options);
  }
  if (SUCCEEDED(hr)) {
    std::vector<BYTE> out;
    // Read before Clear, while filters still holds the sink. Success up to here also guarantees
    // that sink is not null.
    const CMediaType& type = sink->Type();
    if (type.formattype == FORMAT_WaveFormatEx && type.pbFormat && type.cbFormat >= sizeof(WAVEFORMATEX)) {
      // RIFF header, the format block as the type gives it, then the samples.
      auto put32 = [&out](DWORD v) { out.insert(out.end(), {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}); };
      auto tag = [&out](const char* t) { out.insert(out.end(), t, t + 4); };
      tag("RIFF");
      // Counts all that follows this field: "WAVE", the two 8-byte chunk headers, the format block
      // and the samples. With an 18-byte format and 1000 bytes of samples that is 4 + 8 + 18 + 8 +
      // 1000 = 1038, in a file of 1046 bytes.
      put32(DWORD(4 + 8 + type.cbFormat + 8 + bytes.size()));
      tag("WAVE");
      tag("fmt ");
      put32(type.cbFormat);
      out.insert(out.end(), type.pbFormat, type.pbFormat + type.cbFormat);
      tag("data");
      put32(DWORD(bytes.size()));
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    HANDLE h = CreateFileW(outputPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (h == INVALID_HANDLE_VALUE) {
      hr = HRESULT_FROM_WIN32(GetLastError());
    } else {
      // A short write counts as a failure, so a truncated file is never reported as success.
      if (!WriteFile(h, out.data(), DWORD(out.size()), &written, nullptr) || written != out.size()) hr = E_FAIL;
      CloseHandle(h);
    }
  }
  Clear(graph, filters);
  return hr;
}

}  // namespace playertest
