// CFGManager: the player's graph builder. It aggregates the system filter
// graph and stands in front of it: it answers the graph-building interfaces
// itself (which source reads a file, which filters are tried for each
// output pin and in which order, how failed attempts are undone, which
// branches could not be rendered) and hands every other interface (media
// control, seeking, events, video window...) to the inner graph.
//
// Candidates are the builder's own descriptions, in two lists that
// subclasses fill in their constructors (sources and transforms), merged
// with the filters registered on the machine as the system filter mapper
// reports them. Every call the builder makes to its own graph operations
// goes through its interface, so a subclass's overrides apply inside the
// algorithms too.
//
// Threads: one re-entrant lock per builder, held for every operation; the
// algorithms call each other (and filters call back into their graph, the
// builder) on the caller's thread. One step runs on a thread of its own:
// connecting a byte-stream source to a parser of the machine's, which reads
// the file while it connects (see ConnectDirect).
//
// Stuck: a parser that did not connect within the parser bound still holds
// its source's and its own locks, and any call reaching them would wait as
// long. The builder then touches its graph no more: every operation fails
// with VFW_E_TIMEOUT, and whoever holds the graph lets it go without
// waiting for it.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <memory>
#include <vector>

#include "dshow/baseclasses.h"
#include "filter_descriptions.h"
#include "graph_builder2.h"
#include "render_path.h"
#include "source_candidates.h"

class CFGManager : public CUnknown, public IGraphBuilder2, public IGraphBuilderDeadEnd, public CCritSec {
 public:
  CFGManager(LPCTSTR name, LPUNKNOWN owner);
  ~CFGManager() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  STDMETHODIMP RemoveFilter(IBaseFilter* filter) override;
  STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
  STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  STDMETHODIMP ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP Reconnect(IPin* pin) override;
  STDMETHODIMP Disconnect(IPin* pin) override;
  STDMETHODIMP SetDefaultSyncSource() override;
  // IGraphBuilder
  STDMETHODIMP Connect(IPin* output, IPin* input) override;
  STDMETHODIMP Render(IPin* output) override;
  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playList) override;
  STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter) override;
  STDMETHODIMP SetLogFile(DWORD_PTR file) override;
  STDMETHODIMP Abort() override;
  STDMETHODIMP ShouldOperationContinue() override;
  // IFilterGraph2
  STDMETHODIMP AddSourceFilterForMoniker(IMoniker* moniker, IBindCtx* ctx, LPCWSTR filterName,
                                         IBaseFilter** filter) override;
  STDMETHODIMP ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP RenderEx(IPin* output, DWORD flags, DWORD* context) override;
  // IGraphBuilder2
  STDMETHODIMP CheckPinDirection(IPin* pin, PIN_DIRECTION dir) override;
  STDMETHODIMP CheckPinConnected(IPin* pin) override;
  STDMETHODIMP ConnectPinToFilter(IPin* output, IBaseFilter* filter) override;
  STDMETHODIMP ConnectFilterToPin(IBaseFilter* filter, IPin* input) override;
  STDMETHODIMP ConnectPinToFilterDirect(IPin* output, IBaseFilter* filter, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP RemoveDownstreamFilters(IUnknown* filterOrPin) override;
  STDMETHODIMP FindAddedInterface(REFIID iid, void** object, BOOL remove) override;
  STDMETHODIMP RegisterInRunningObjectTable() override;
  STDMETHODIMP RevokeFromRunningObjectTable() override;
  // IGraphBuilderDeadEnd
  int STDMETHODCALLTYPE GetDeadEndCount() override;
  STDMETHODIMP GetDeadEnd(int index, CAtlList<CStringW>& path, CAtlList<CMediaType>& mediaTypes) override;

  // How long a parser of the machine's may take to connect to a byte-stream
  // source (Wine's GStreamer-based parsers have been seen never to return
  // from a file none of them could read); returns the previous bound.
  static DWORD SetParserConnectBound(DWORD ms);
  bool IsStuck() const { return m_stuck; }
  // Whether a filter, or one below it, has an unconnected output pin that
  // offers video.
  static bool LeavesVideoUnrendered(IBaseFilter* filter);
  // Whether a pin offers a subtitle stream (text or pictures).
  static bool OffersSubtitles(IPin* pin);

  // Source choice: the candidates for a file or address in the order to
  // try them (see source_candidates.h), and loading one into the graph.
  HRESULT CollectSourceCandidates(LPCWSTR name, CFGFilterList& list);
  static bool MatchCheckBytes(HANDLE file, const CStringW& pattern);
  // Connection: the descriptions to try for an output pin offering the
  // (major, subtype) pairs `wanted`, own and registered, in the order to
  // try them. `needOutputs`: only registered filters with an output pin.
  void CollectTransformCandidates(const CAtlArray<GUID>& wanted, bool needOutputs, CFGFilterList& candidates);
  // Creates the description's filter, adds it under `filterName` and loads
  // the file. A source whose first output offers one of three stream types
  // that only the system's own streaming-format reader handles is replaced
  // by that reader, at most once.
  HRESULT LoadSourceFilter(CFGFilter* description, LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter);
  // Adds a description to the transforms tried while connecting; the
  // builder owns it (an owner's own renderer, added before rendering).
  void AddTransform(std::unique_ptr<CFGFilter> description);

 protected:
  // Filled by subclasses' constructors; owned by the builder.
  std::vector<std::unique_ptr<CFGFilter>> m_source;
  std::vector<std::unique_ptr<CFGFilter>> m_transform;
  // The system filter mapper, or null when it could not be made.
  IFilterMapper2* Mapper() const { return m_mapper; }
  // Whether a file whose first source leaves a video stream unrendered is
  // offered to the later candidates too, and played by the first of them
  // that renders it whole (see RenderFile).
  bool m_preferWholeRender = false;
  // Our splitters: each parses the files of one of our sources from a byte
  // stream (the source is that splitter reading the file itself).
  std::vector<CLSID> m_ownSplitters;
  // Whether the filters registered on the machine are candidates beside the
  // builder's own descriptions (tests of the builder's own rules leave them out).
  bool m_registeredTransforms = true;

 private:
  // A referenced interface of the inner graph, or null (always once the
  // builder is stuck).
  template <class I>
  CComPtr<I> Inner(REFIID iid) const {
    CComPtr<I> p;
    if (m_inner && !m_stuck) m_inner->QueryInterface(iid, reinterpret_cast<void**>(&p));
    return p;
  }
  HRESULT NoInner() const { return m_stuck ? VFW_E_TIMEOUT : E_UNEXPECTED; }
  // The inner graph's ConnectDirect on a worker within the parser bound;
  // VFW_E_TIMEOUT, and the builder stuck, when it did not return.
  HRESULT ConnectWithinBound(IFilterGraph2* inner, IPin* output, IPin* input, const AM_MEDIA_TYPE* mt);
  IGraphBuilder2* Self() { return static_cast<IGraphBuilder2*>(this); }
  HRESULT LoadSource(CFGFilter* description, LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter,
                     bool mayReplace);
  // Steps 4 to 6 of Connect; `deadEnd` turns false once a filter with outputs gets connected.
  HRESULT ConnectCachedFilters(IPin* output, IPin* input, bool& deadEnd);
  HRESULT ConnectGraphFilters(IPin* output, IPin* input, bool& deadEnd);
  HRESULT ConnectDescriptions(IPin* output, IPin* input, bool& deadEnd);
  void DisconnectBothSides(IPin* output);
  // Whether ConnectFilterToPin below a candidate filter finished the job
  // (see m_wholeOnly).
  bool Reached(HRESULT hr, IPin* input, IBaseFilter* below) const;
  // Renders the file with one candidate source; the source, or null.
  HRESULT RenderWithSource(CFGFilter* description, LPCWSTR file, CComPtr<IBaseFilter>& source);
  void UndoSource(IBaseFilter* source);
  // The first render kept while a whole render is looked for (see
  // RenderFile), the end of that search, and whether a filter belongs to
  // the render kept.
  void SetAside(IBaseFilter* source);
  void EndWholeSearch();
  bool IsSetAside(IBaseFilter* filter) const;
  // Takes what hangs below a source's pins but its subtitle streams', and
  // the source itself when none is rendered; whether it stays.
  bool KeepSubtitlesOnly(IBaseFilter* source);
  void RecordDeadEnd(IPin* output);
  void ClearDeadEnds() { m_deadEnds.clear(); }

  CComPtr<IUnknown> m_inner;  // the aggregated system graph's own IUnknown
  std::atomic<bool> m_stuck{false};
  // While looking for a whole render: a branch that leaves a video stream
  // unrendered counts as not rendered, and the filters of the first render,
  // kept meanwhile, are not candidates.
  bool m_wholeOnly = false;
  std::vector<CComPtr<IBaseFilter>> m_setAside;
  bool IsOwnSplitter(const CLSID& clsid) const;
  DWORD m_rotCookie = 0;
  CRenderPath m_path;
  std::vector<std::unique_ptr<CDeadEndRecord>> m_deadEnds;
  CComPtr<IFilterMapper2> m_mapper;
  CAtlList<CComPtr<IUnknown>> m_added;
  // The registry's source registrations, read once per builder rather
  // than for every file it is asked about.
  SourceRegistryCache m_sourceRegistry;
};
