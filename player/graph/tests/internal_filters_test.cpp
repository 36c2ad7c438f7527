// The list of the player's own filters: every class of the builder's table
// is registered once by its library (a stand-in until the library is
// built), and internal descriptions create their filters as the base
// classes' contract asks.
#include "internal_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_helpers.h"
#include "media_helpers.h"

namespace {

// One expected row: the class id as braced text, the name the library must register under once
// built, and whether the filter must offer IFileSourceFilter.
struct Registered {
  const wchar_t* clsid;
  const wchar_t* className;
  bool source;
};
// Written from the class table, not from the code's constants.
const Registered kClasses[] = {
    {L"{0E4221A9-9718-48D5-A5CF-4493DAD4A015}", L"CUDPReader", true},
    {L"{CEA8DEFF-0AF7-4DB9-9A38-FB3C3AEFC0DE}", L"CAviSourceFilter", true},
    {L"{3CCC052E-BDEE-408A-BEA7-90914EF2964B}", L"CMP4SourceFilter", true},
    {L"{C9ECE7B3-1D8E-41F5-9F24-B255DF16C087}", L"CFLVSourceFilter", true},
    {L"{0A68C3B5-9164-4A54-AFAF-995B2FF0E0D4}", L"CMatroskaSourceFilter", true},
    {L"{765035B3-5944-4A94-806B-20EE3415F26F}", L"CRealMediaSourceFilter", true},
    {L"{803E8280-F3CE-4201-982C-8CD8FB512004}", L"CDSMSourceFilter", true},
    {L"{17DB5CF6-39BB-4D5B-B0AA-BEBA44673AD4}", L"CFLICSource", true},
    {L"{54A35221-2C8D-4A31-A5DF-6D809847E393}", L"CCDDAReader", true},
    {L"{D367878E-F3B8-4235-A968-F378EF1B9A44}", L"CCDXAReader", true},
    {L"{773EAEDE-D5EE-4FCE-9C8F-C4F53D0A2F73}", L"CVTSReader", true},
    {L"{47CE0591-C4D5-4B41-BED7-28F59AD76228}", L"CD2VSource", true},
    {L"{02B8E5C2-4E1F-45D3-9A8E-B8F1EDE6DE09}", L"CRoQSourceFilter", true},
    {L"{6D3688CE-3E9D-42F4-92CA-8A11119D25CD}", L"COggSourceFilter", true},
    {L"{1365BE7A-C86A-473C-9A41-C0A6E82C9FA3}", L"CMpegSourceFilter", true},
    {L"{B4A7BE85-551D-4594-BDC7-832B09185041}", L"CDTSAC3Source", true},
    {L"{59A0DB73-0287-4C9A-9D3C-8CFF39F8E5DB}", L"CMpaSourceFilter", true},
    {L"{93230DD0-7B3C-4EFB-AFBB-DC380FEC9E6B}", L"CAVI2AC3Filter", false},
    {L"{149D2E01-C32E-4939-80F6-C07B81015A7A}", L"CMatroskaSplitterFilter", false},
    {L"{E21BE468-5C18-43EB-B0CC-DB93A847D769}", L"CRealMediaSplitterFilter", false},
    {L"{9736D831-9D6C-4E72-B6E7-560EF9181001}", L"CAviSplitterFilter", false},
    {L"{C73DF7C1-21F2-44C7-A430-D35FB9BB298F}", L"CRoQSplitterFilter", false},
    {L"{9FF48807-E133-40AA-826F-9B2959E5232D}", L"COggSplitterFilter", false},
    {L"{DC257063-045F-4BE2-BD5B-E12279C464F0}", L"CMpegSplitterFilter", false},
    {L"{0E9D4BF7-CBCB-46C7-BD80-4EF223A3DC2B}", L"CMpaSplitterFilter", false},
    {L"{0912B4DD-A30A-4568-B590-7179EBB420EC}", L"CDSMSplitterFilter", false},
    {L"{61F47056-E400-43D3-AF1E-AB7DFFD4C4AD}", L"CMP4SplitterFilter", false},
    {L"{47E792CF-0BBE-4F7A-859C-194B0768650A}", L"CFLVSplitterFilter", false},
    {L"{39F498AF-1A09-4275-B193-673B0BA3D478}", L"CMpeg2DecFilter", false},
    {L"{3D446B6F-71DE-4437-BE15-8CE47174340F}", L"CMpaDecFilter", false},
    {L"{238D0F23-5DC9-45A6-9BE2-666160C324DD}", L"CRealVideoDecoder", false},
    {L"{941A4793-A705-4312-8DFC-C11CA05F397E}", L"CRealAudioDecoder", false},
    {L"{FBEFC5EC-ABA0-4E6C-ACA3-D05FDFEFB853}", L"CRoQVideoDecoder", false},
    {L"{226FAF85-E358-4502-8C98-F4224BE76953}", L"CRoQAudioDecoder", false},
    {L"{655D7613-C26C-4A25-BBBD-3C9C516122CC}", L"CNullTextRenderer", false},
    {L"{9D2A4E61-3B7C-4F08-8A55-1CE2690B74D3}", L"CSubtitleRendererFilter", false},
    {L"{7CEEEECF-3FEE-4548-B529-C254CAF4D182}", L"CFLVVideoDecoder", false},
    {L"{18C16B08-6497-420E-AD14-22D21C2CEA7D}", L"CAudioSwitcherFilter", false},
    // Not in the builder's table: the subtitle definitions' splitter and
    // source and the text subtitle source, with class ids of their own.
    {L"{5B7F0E92-C4A8-4D6E-A13F-620BD98547C3}", L"CSSFSourceFilter", true},
    {L"{2E8D1C54-7A33-4F1B-9C52-1D86E04B3A71}", L"CSSFSplitterFilter", false},
    {L"{4D985796-03F1-4D53-8ADB-D3D0CC5ACF15}", L"CSubtitleSourceASS", true},
};
// Built already; every other class is a stand-in until its library lands.
const wchar_t* const kBuilt[] = {L"CMatroskaSourceFilter", L"CMatroskaSplitterFilter", L"CNullTextRenderer",
                                  L"CAviSourceFilter",      L"CAviSplitterFilter",      L"CRoQSourceFilter",
                                  L"CRoQSplitterFilter",    L"CRoQVideoDecoder",        L"CRoQAudioDecoder",
                                  L"CMpegSourceFilter",     L"CMpegSplitterFilter",     L"CMpaSourceFilter",
                                  L"CMpaSplitterFilter",      L"CMpeg2DecFilter",         L"CMpaDecFilter",
                                  L"CMP4SourceFilter",        L"CMP4SplitterFilter",      L"CAudioSwitcherFilter",
                                  L"CRealMediaSourceFilter",  L"CRealMediaSplitterFilter", L"CRealAudioDecoder",
                                  L"CFLVSourceFilter",        L"CFLVSplitterFilter",      L"CRealVideoDecoder",
                                  L"CDSMSourceFilter",        L"CDSMSplitterFilter",      L"CUDPReader",
                                  L"CCDDAReader",             L"CCDXAReader",             L"CVTSReader",
                                  L"CD2VSource",              L"CSSFSourceFilter",        L"CSSFSplitterFilter",
                                  L"CFLICSource",             L"CDTSAC3Source",           L"CAVI2AC3Filter",
                                  L"COggSourceFilter",        L"COggSplitterFilter",
                                  L"CSubtitleSourceASS",      L"CSubtitleRendererFilter"};

bool IsBuilt(const std::wstring& name) {
  for (const wchar_t* b : kBuilt)
    if (name == b) return true;
  return false;
}

TEST(InternalFiltersTest, EveryClassRegisteredOnceAndMadeByItsLibrary) {
  std::vector<InternalFilterFactory> all = RegisteredInternalFilters();
  EXPECT_EQ(all.size(), std::size(kClasses));
  for (const Registered& c : kClasses) {
    SCOPED_TRACE(c.className);
    const CLSID clsid = GuidFromString(c.clsid);
    int times = 0;
    std::wstring registeredAs;
    // The scan runs to the end instead of stopping at the first match, so a class registered twice
    // gives times == 2.
    for (const InternalFilterFactory& f : all)
      if (f.clsid == clsid) {
        times++;
        registeredAs = f.className;
      }
    // Fatal, because with no match registeredAs is empty and with two it holds just the last name,
    // so the name check would mislead.
    ASSERT_EQ(times, 1);
    const bool built = IsBuilt(c.className);
    // CFLVVideoDecoder, for example, is not in kBuilt and so has to be registered as
    // CFLVVideoDecoderStandIn; adding a name to kBuilt switches both this check and the creation
    // checks below.
    EXPECT_EQ(registeredAs, built ? std::wstring(c.className) : std::wstring(c.className) + L"StandIn");

    const LONG objectsBefore = CBaseObject::ObjectsActive();
    // A made-up address that is never dereferenced: unlike null it shows whether CreateFilter
    // wrote to the out pointer at all, even if it wrote null.
    IBaseFilter* sentinel = reinterpret_cast<IBaseFilter*>(0x1234);
    IBaseFilter* filter = sentinel;
    CFGFilterInternal description(clsid, c.className, FILTER_MERIT_USABLE);
    CAtlList<CComPtr<IUnknown>> extra;
    HRESULT hr = description.CreateFilter(&filter, extra);
    EXPECT_TRUE(extra.IsEmpty());
    if (!built) {
      // A stand-in fails, leaves the out pointer alone and is destroyed.
      EXPECT_EQ(hr, E_NOTIMPL);
      EXPECT_EQ(filter, sentinel);
      EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(filter, sentinel);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(GetFilterClsid(filter), description.GetClassId());
    CComPtr<IFileSourceFilter> source;
    // The comparison works both ways: a source class must hand out the interface, and a splitter
    // or decoder must refuse it.
    EXPECT_EQ(SUCCEEDED(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source))), c.source);
    // Dropped by hand before the count is read; for a source filter this pointer still holds a
    // second reference, and Release below would return 1 instead of 0.
    source.Release();
    // The creator's reference is the only one.
    EXPECT_EQ(filter->Release(), 0u);
    // The reference count speaks only for the filter; this also catches other counted objects,
    // such as a pin, that outlived it.
    EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);
  }
}

// A constructor for the seam: counts objects made and leaves a chosen result.
int g_made = 0;
// Read by CountedFilter's constructor, which has no parameter for it. It outlives a test, so
// whoever sets a failure has to set S_OK again.
HRESULT g_leave = S_OK;
class CountedFilter : public CBaseFilter {
 public:
  CountedFilter(LPUNKNOWN owner, HRESULT* result)
      : CBaseFilter(L"counted", owner, &m_lock, GuidFromString(L"{7B2C0301-5555-4D4D-8101-010203040506}")) {
    g_made++;
    // On success *result stays untouched, as constructors of the base classes do, so it must be
    // S_OK before the call.
    if (FAILED(g_leave)) *result = g_leave;
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

 private:
  CCritSec m_lock;
};

// Goes through an unknown class id, a null out pointer, independent copies and failing
// constructors in turn, all with the one class id that CountedFilter carries.
TEST(InternalFiltersTest, CreateFilterFollowsTheConstructorsContract) {
  const CLSID clsid = GuidFromString(L"{7B2C0301-5555-4D4D-8101-010203040506}");
  CAtlList<CComPtr<IUnknown>> extra;
  {
    // Done in its own block before the override exists, while nothing is registered for the class
    // id.
    CFGFilterInternal unregistered(clsid, L"none", FILTER_MERIT_USABLE);
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(unregistered.CreateFilter(&filter, extra), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(filter, nullptr);
  }
  // The override is in place before the two descriptions, so the test holds whether they look up
  // the constructor when made or when asked for a filter.
  ScopedInternalFilterOverride seam(clsid, ConstructInternalFilter<CountedFilter>);
  CFGFilterInternal low(clsid, L"low", FILTER_MERIT_USABLE), high(clsid, L"high", FILTER_MERIT_BLOCKED);
  const LONG objectsBefore = CBaseObject::ObjectsActive();

  g_made = 0;
  EXPECT_EQ(low.CreateFilter(nullptr, extra), E_POINTER);
  EXPECT_EQ(g_made, 0);

  // Each call makes a new, independent filter, from either description.
  CComPtr<IBaseFilter> a, b, c;
  EXPECT_EQ(low.CreateFilter(&a, extra), S_OK);
  EXPECT_EQ(low.CreateFilter(&b, extra), S_OK);
  EXPECT_EQ(high.CreateFilter(&c, extra), S_OK);
  EXPECT_EQ(g_made, 3);
  // IsEqualObject compares the IUnknown identities, so two interface pointers to one object would
  // be found equal although the pointers differ.
  EXPECT_FALSE(a.IsEqualObject(b));
  EXPECT_FALSE(a.IsEqualObject(c));
  EXPECT_EQ(GetFilterClsid(c), high.GetClassId());
  // The three pointers live until the end of the test, so they are emptied by hand before the
  // object count is compared.
  a.Release();
  b.Release();
  c.Release();
  EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);

  // The code left by the constructor must come back unchanged. The object exists by then, so the
  // object count shows that it was destroyed in spite of the failure.
  for (HRESULT failure : {E_NOTIMPL, E_OUTOFMEMORY, VFW_E_CANNOT_LOAD_SOURCE_FILTER}) {
    g_leave = failure;
    IBaseFilter* sentinel = reinterpret_cast<IBaseFilter*>(0x1234);
    IBaseFilter* filter = sentinel;
    EXPECT_EQ(low.CreateFilter(&filter, extra), failure);
    EXPECT_EQ(filter, sentinel);
    EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);
  }
  g_leave = S_OK;
  // One list served all the calls above, so a single extra object from any of them would show
  // here.
  EXPECT_TRUE(extra.IsEmpty());
}

}  // namespace
