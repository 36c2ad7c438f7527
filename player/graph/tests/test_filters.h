// Filters of the graph builder's tests, made from a recipe: any number of
// input and output pins, each with fixed (major, subtype) pairs. Output
// pins offer their pairs; input pins take a pair whose major type equals
// one of theirs and whose subtype equals it or theirs is GUID_NULL. Sources
// answer IFileSourceFilter, renderers IAMFilterMiscFlags. Only connecting
// is exercised: nothing streams.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dshow/baseclasses.h"
#include "filter_descriptions.h"
#include "fg_manager.h"

namespace graphtest {

struct TypePair {
  GUID major;
  GUID sub;
};

struct PinRecipe {
  std::wstring name;
  PIN_DIRECTION dir;
  std::vector<TypePair> types;
  bool noInternalConnections = false;  // QueryInternalConnections answers "none"
  // Output pins: when set, every type offered is 32-bit RGB video of this
  // size (a VIDEOINFOHEADER with its sample size).
  int width = 0, height = 0;
  // Output pins: when set, the pin answers IMediaSeeking with this
  // duration (kFailingDuration: GetDuration fails).
  std::optional<LONGLONG> duration;
};
constexpr LONGLONG kFailingDuration = LLONG_MIN;

struct FilterRecipe {
  CLSID clsid = GUID_NULL;
  std::vector<PinRecipe> pins;
  bool fileSource = false;
  HRESULT loadResult = S_OK;
  bool renderer = false;
};

class TestFilter : public CBaseFilter, public IFileSourceFilter, public IAMFilterMiscFlags {
 public:
  explicit TestFilter(const FilterRecipe& recipe);
  ~TestFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  int GetPinCount() override { return int(pins_.size()); }
  CBasePin* GetPin(int n) override;

  STDMETHODIMP Load(LPCOLESTR file, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override;
  ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  std::wstring loadedFile;
  bool loadedWithType = false;
  CMediaType loadedType;

 private:
  FilterRecipe recipe_;
  CCritSec lock_;
  std::vector<std::unique_ptr<CBasePin>> pins_;
};

// A new filter with one reference.
IBaseFilter* MakeFilter(const FilterRecipe& recipe);

// A description whose CreateFilter makes a TestFilter from its recipe; its
// media types are the pairs of the recipe's input pins.
class TestDescription : public CFGFilter {
 public:
  TestDescription(const wchar_t* name, const FilterRecipe& recipe, UINT64 merit = FILTER_MERIT_USABLE);
  HRESULT CreateFilter(IBaseFilter** filter, CAtlList<CComPtr<IUnknown>>& extra) override;

  int created = 0;
  CComPtr<IUnknown> extraObject;  // handed out with every filter made

 private:
  FilterRecipe recipe_;
};

// A graph builder whose lists the test fills; owns one reference to it.
class TestBuilder {
 public:
  TestBuilder();
  ~TestBuilder();
  TestBuilder(const TestBuilder&) = delete;
  TestBuilder& operator=(const TestBuilder&) = delete;

  IGraphBuilder2* operator->() const { return graph_; }
  IGraphBuilder2* get() const { return graph_; }
  CFGManager* manager() const;
  // Adds a description (owned by the builder) and returns it.
  TestDescription* AddTransform(const wchar_t* name, const FilterRecipe& recipe, UINT64 merit = FILTER_MERIT_USABLE);
  TestDescription* AddSource(const wchar_t* name, const FilterRecipe& recipe);
  void AddTransform(std::unique_ptr<CFGFilter> description);
  // As the player's builder does where the system's filters decode what
  // ours cannot.
  void PreferWholeRenders();
  // Leaves the machine's registered filters out of every connection.
  void OnlyOwnTransforms();
  // Makes a splitter class known as one of ours (the twin of a source).
  void AddOwnSplitter(const CLSID& splitter);

 private:
  class Manager;
  Manager* manager_ = nullptr;  // counted through graph_
  IGraphBuilder2* graph_ = nullptr;
};

// A builder of class T (a CFGManager subclass) held through its
// IGraphBuilder2 with the one reference.
template <class T>
class Held {
 public:
  template <class... Args>
  explicit Held(Args&&... args) {
    object_ = new T(std::forward<Args>(args)...);
    object_->NonDelegatingQueryInterface(IID_IGraphBuilder2, reinterpret_cast<void**>(&graph_));
  }
  ~Held() {
    if (graph_) graph_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return object_; }
  T* object() const { return object_; }
  IGraphBuilder2* graph() const { return graph_; }

 private:
  T* object_ = nullptr;  // counted through graph_
  IGraphBuilder2* graph_ = nullptr;
};

// Every filter of the graph ("F name") and every connection seen from each
// of its ends ("name.pin -> name.pin"), sorted: equal snapshots mean the
// same filters with the same connections, half-made ones included.
std::vector<std::wstring> Snapshot(IFilterGraph* graph);
// The names of a candidate list in the order it would be tried.
std::vector<std::wstring> CandidateNames(CFGFilterList& list);
std::vector<std::wstring> FilterNames(IFilterGraph* graph);
IPin* PinByName(IBaseFilter* filter, const wchar_t* name);  // borrowed

// A filter registered with the system filter mapper (in the test's own
// prefix) for as long as it lives: one input pin taking the given pairs,
// flagged as rendered when `renderer`, and one output pin unless `renderer`.
class RegisteredFilter {
 public:
  RegisteredFilter(const CLSID& clsid, const wchar_t* name, DWORD merit, std::vector<TypePair> inputs,
                   bool renderer = false);
  ~RegisteredFilter();
  RegisteredFilter(const RegisteredFilter&) = delete;
  RegisteredFilter& operator=(const RegisteredFilter&) = delete;
  bool ok() const { return ok_; }

 private:
  CLSID clsid_;
  bool ok_ = false;
};

}  // namespace graphtest
