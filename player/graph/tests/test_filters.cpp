/*
 * Provides filters, descriptions and a graph builder that behave as a recipe says, so graph tests
 * need no real media. A test adds descriptions to TestBuilder; when the builder tries one, its
 * CreateFilter calls MakeFilter, and TestFilter turns each pin recipe into an input or output pin
 * that works with the listed types. Snapshot and its neighbours turn the resulting graph or
 * candidate list into names that can be compared. RegisteredFilter instead enters a filter in the
 * system's filter mapper and takes it out again when destroyed.
 */
#include "test_filters.h"

#include <algorithm>

#include "graph_helpers.h"

namespace graphtest {

namespace {

// A GUID_NULL subtype in the recipe stands for any subtype, while the major type has to match
// exactly; an empty list takes nothing.
bool Takes(const std::vector<TypePair>& types, const AM_MEDIA_TYPE& mt) {
  for (const TypePair& t : types)
    if (t.major == mt.majortype && (t.sub == mt.subtype || t.sub == GUID_NULL)) return true;
  return false;
}

// The seeking of a pin that only knows its duration.
class PinSeeking : public IMediaSeeking {
 public:
  // pin_ is not counted: the object is a member of the pin, and a reference of its own would keep
  // the pin's filter alive for good.
  PinSeeking(IPin* pin, LONGLONG duration) : pin_(pin), duration_(duration) {}
  // All three IUnknown calls go to the pin, so the seeking interface has the pin's identity and
  // its references keep the pin's filter alive.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return pin_->QueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return pin_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return pin_->Release(); }
  STDMETHODIMP GetDuration(LONGLONG* duration) override {
    if (duration_ == kFailingDuration) return E_NOTIMPL;
    *duration = duration_;
    return S_OK;
  }
  STDMETHODIMP GetCapabilities(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTimeFormat(GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
  STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

 private:
  IPin* pin_;
  LONGLONG duration_;
};

class OutPin : public CBaseOutputPin {
 public:
  OutPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, const PinRecipe& recipe)
      : CBaseOutputPin(L"test output", filter, lock, phr, recipe.name.c_str()),
        recipe_(recipe),
        seeking_(this, recipe.duration.value_or(0)) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // Without a duration in the recipe the pin has no seeking interface; the 0 that the
    // constructor then passes on is never seen.
    if (riid == IID_IMediaSeeking && recipe_.duration) return GetInterface(&seeking_, ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
  }
  // Compares exactly, unlike Takes: a GUID_NULL subtype here is a type of its own and not a
  // wildcard.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    for (const TypePair& t : recipe_.types)
      if (t.major == mt->majortype && t.sub == mt->subtype) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (size_t(position) >= recipe_.types.size()) return VFW_S_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->majortype = recipe_.types[size_t(position)].major;
    mt->subtype = recipe_.types[size_t(position)].sub;
    mt->formattype = FORMAT_None;
    if (recipe_.width) {
      VIDEOINFOHEADER vih = {};
      vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      vih.bmiHeader.biWidth = recipe_.width;
      vih.bmiHeader.biHeight = recipe_.height;
      vih.bmiHeader.biPlanes = 1;
      vih.bmiHeader.biBitCount = 32;
      vih.bmiHeader.biCompression = BI_RGB;
      vih.bmiHeader.biSizeImage = DWORD(recipe_.width * recipe_.height * 4);
      // In units of 100 ns, so 40 ms a frame or 25 frames a second.
      vih.AvgTimePerFrame = 400000;
      mt->SetFormatType(&FORMAT_VideoInfo);
      mt->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
      mt->SetSampleSize(vih.bmiHeader.biSizeImage);
      mt->bFixedSizeSamples = TRUE;
    }
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 1;
    // m_mt is the type of the connection: a 320 by 240 picture at four bytes a pixel needs 307200
    // bytes, while a type without a picture falls back to the 4096 minimum.
    request->cbBuffer = std::max<long>(4096, long(m_mt.lSampleSize));
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }

 private:
  PinRecipe recipe_;
  PinSeeking seeking_;
};

class InPin : public CBaseInputPin {
 public:
  InPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, const PinRecipe& recipe)
      : CBaseInputPin(L"test input", filter, lock, phr, recipe.name.c_str()), recipe_(recipe) {}
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return Takes(recipe_.types, *mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Offers no types of its own, so a connection is made from the types of the output pin.
  HRESULT GetMediaType(int, CMediaType*) override { return VFW_S_NO_MORE_ITEMS; }
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override {
    // E_NOTIMPL tells the graph builder that the input leads to all output pins of the filter;
    // S_OK with a count of 0 says that it leads to none.
    if (!recipe_.noInternalConnections) return E_NOTIMPL;
    *count = 0;
    return S_OK;
  }

 private:
  PinRecipe recipe_;
};

}  // namespace

TestFilter::TestFilter(const FilterRecipe& recipe)
    : CBaseFilter(L"test filter", nullptr, &lock_, recipe.clsid), recipe_(recipe) {
  HRESULT hr = S_OK;
  for (const PinRecipe& p : recipe_.pins) {
    if (p.dir == PINDIR_OUTPUT)
      pins_.push_back(std::make_unique<OutPin>(this, &lock_, &hr, p));
    else
      pins_.push_back(std::make_unique<InPin>(this, &lock_, &hr, p));
  }
}

TestFilter::~TestFilter() = default;

// The recipe decides which roles the filter shows: the class implements both interfaces, but a
// caller sees them only when fileSource or renderer is set.
STDMETHODIMP TestFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IFileSourceFilter && recipe_.fileSource)
    return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags && recipe_.renderer)
    return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* TestFilter::GetPin(int n) {
  return n >= 0 && size_t(n) < pins_.size() ? pins_[size_t(n)].get() : nullptr;
}

STDMETHODIMP TestFilter::Load(LPCOLESTR file, const AM_MEDIA_TYPE* mt) {
  // A failing recipe returns before anything is recorded, so loadedFile and loadedWithType tell
  // only of loads that succeeded.
  if (FAILED(recipe_.loadResult)) return recipe_.loadResult;
  loadedFile = file ? file : L"";
  loadedWithType = mt != nullptr;
  if (mt) loadedType = *mt;
  return S_OK;
}

STDMETHODIMP TestFilter::GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) {
  if (!file) return E_POINTER;
  if (mt) *mt = AM_MEDIA_TYPE{};
  // The text is allocated for the caller, who frees it with CoTaskMemFree; the type handed back is
  // blank even when Load was given one.
  return AMGetWideString(loadedFile.c_str(), file);
}

// A new object starts with no references, so the query gives the one that the caller receives and
// has to release.
IBaseFilter* MakeFilter(const FilterRecipe& recipe) {
  auto* filter = new TestFilter(recipe);
  IBaseFilter* out = nullptr;
  filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&out));
  return out;
}

// ---- descriptions and the builder ----

TestDescription::TestDescription(const wchar_t* name, const FilterRecipe& recipe, UINT64 merit)
    : CFGFilter(recipe.clsid, name, merit), recipe_(recipe) {
  // Only the input types go into the description, as the types the filter can take; a source with
  // nothing but outputs lists none.
  for (const PinRecipe& p : recipe.pins)
    if (p.dir == PINDIR_INPUT)
      for (const TypePair& t : p.types) AddMediaType(t.major, t.sub);
}

HRESULT TestDescription::CreateFilter(IBaseFilter** filter, CAtlList<CComPtr<IUnknown>>& extra) {
  created++;
  *filter = MakeFilter(recipe_);
  if (extraObject) extra.AddTail(extraObject);
  return S_OK;
}

// Opens members that CFGManager keeps from outside users, so the tests can fill its lists and
// switches directly.
class TestBuilder::Manager : public CFGManager {
 public:
  Manager() : CFGManager(L"test graph builder", nullptr) {}
  using CFGManager::m_preferWholeRender;
  using CFGManager::m_registeredTransforms;
  using CFGManager::m_source;
  using CFGManager::m_ownSplitters;
  using CFGManager::m_transform;
};

TestBuilder::TestBuilder() {
  manager_ = new Manager;
  // graph_ holds the one reference taken here; manager_ is a plain, uncounted pointer to the same
  // object, to be used only while graph_ is held.
  manager_->NonDelegatingQueryInterface(IID_IGraphBuilder2, reinterpret_cast<void**>(&graph_));
}

TestBuilder::~TestBuilder() {
  if (graph_) graph_->Release();
}

CFGManager* TestBuilder::manager() const { return manager_; }

void TestBuilder::PreferWholeRenders() { manager_->m_preferWholeRender = true; }

void TestBuilder::OnlyOwnTransforms() { manager_->m_registeredTransforms = false; }

void TestBuilder::AddOwnSplitter(const CLSID& splitter) { manager_->m_ownSplitters.push_back(splitter); }

TestDescription* TestBuilder::AddTransform(const wchar_t* name, const FilterRecipe& recipe, UINT64 merit) {
  auto d = std::make_unique<TestDescription>(name, recipe, merit);
  TestDescription* raw = d.get();
  manager_->m_transform.push_back(std::move(d));
  // The pointer stays good while the manager keeps the description, since a growing list moves the
  // owning pointers and not the objects.
  return raw;
}

void TestBuilder::AddTransform(std::unique_ptr<CFGFilter> description) {
  manager_->m_transform.push_back(std::move(description));
}

TestDescription* TestBuilder::AddSource(const wchar_t* name, const FilterRecipe& recipe) {
  auto d = std::make_unique<TestDescription>(name, recipe);
  TestDescription* raw = d.get();
  manager_->m_source.push_back(std::move(d));
  return raw;
}

// ---- looking at graphs ----

std::vector<std::wstring> FilterNames(IFilterGraph* graph) {
  std::vector<std::wstring> out;
  CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters))) return out;
  for (CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release())
    out.push_back(QueryFilterName(f).GetString());
  std::sort(out.begin(), out.end());
  return out;
}

// Gives one line per filter and one per connected pin, so a connection appears from both ends, for
// example "A.Out -> B.In" and "B.In -> A.Out". Sorting makes graphs with equal contents equal
// whatever the order of enumeration.
std::vector<std::wstring> Snapshot(IFilterGraph* graph) {
  std::vector<std::wstring> out;
  CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters))) return out;
  for (CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
    std::wstring name = QueryFilterName(f).GetString();
    out.push_back(L"F " + name);
    CComPtr<IEnumPins> pins;
    if (FAILED(f->EnumPins(&pins))) continue;
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      CComPtr<IPin> to;
      if (FAILED(pin->ConnectedTo(&to)) || !to) continue;
      out.push_back(name + L"." + QueryPinName(pin).GetString() + L" -> " +
                    QueryFilterName(GetPinOwnerFilter(to)).GetString() + L"." + QueryPinName(to).GetString());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

IPin* PinByName(IBaseFilter* filter, const wchar_t* name) {
  CComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins))) return nullptr;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release())
    if (QueryPinName(pin) == name) return pin.p;  // borrowed: the filter keeps it
  return nullptr;
}

std::vector<std::wstring> CandidateNames(CFGFilterList& list) {
  std::vector<std::wstring> out;
  for (CFGFilter* f : list.Sorted()) out.push_back(f->GetName().GetString());
  return out;
}

RegisteredFilter::RegisteredFilter(const CLSID& clsid, const wchar_t* name, DWORD merit, std::vector<TypePair> inputs,
                                   bool renderer)
    : clsid_(clsid) {
  CComPtr<IFilterMapper2> mapper;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              reinterpret_cast<void**>(&mapper))))
    return;
  std::vector<REGPINTYPES> in;
  // t must be a reference: the entries point into inputs, which lives until the constructor ends,
  // and a copy would be gone after each turn.
  for (const TypePair& t : inputs) in.push_back({&t.major, &t.sub});
  static const GUID kAnyMajor = GUID_NULL;
  static const REGPINTYPES kAnyOut = {&kAnyMajor, &kAnyMajor};
  REGFILTERPINS2 pins[2] = {};
  pins[0].dwFlags = renderer ? REG_PINFLAG_B_RENDERER : 0;
  pins[0].cInstances = 1;
  pins[0].nMediaTypes = UINT(in.size());
  pins[0].lpMediaType = in.data();
  pins[1].dwFlags = REG_PINFLAG_B_OUTPUT;
  pins[1].cInstances = 1;
  pins[1].nMediaTypes = 1;
  pins[1].lpMediaType = &kAnyOut;
  REGFILTER2 rf = {};
  rf.dwVersion = 2;
  rf.dwMerit = merit;
  // A renderer has no output, so the second pin entry is left out of the count.
  rf.cPins2 = renderer ? 1 : 2;
  rf.rgPins2 = pins;
  ok_ = SUCCEEDED(mapper->RegisterFilter(clsid, name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &rf));
}

// Names the same category as the registration, since the mapper files entries by category; a
// mapper is created anew because the constructor's was local.
RegisteredFilter::~RegisteredFilter() {
  CComPtr<IFilterMapper2> mapper;
  if (SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                 reinterpret_cast<void**>(&mapper))))
    mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, clsid_);
}

}  // namespace graphtest
