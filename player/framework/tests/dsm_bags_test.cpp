/*
 * Checks the property, resource and chapter bags on one object that mixes in all three, then a
 * stand-alone chapter bag as a reference-counted COM object. A test fills a bag through its
 * interface and reads the entries back by index, name or time. What comes back belongs to the
 * caller: Take frees the strings, and CoTaskMemFree the resource data and property names. Later
 * steps in a test rely on the entries and order that earlier ones left, so the calls can't be
 * moved freely.
 */
#include <gtest/gtest.h>

#include "dsm_bags.h"

namespace {

// The three mix-ins on one object, as the splitter carries them.
class Bags : public IDSMPropertyBagImpl, public IDSMResourceBagImpl, public IDSMChapterBagImpl {
 public:
  // The object lives on the stack, so the counts are constants and Release deletes nothing. The
  // tests reach each interface by static_cast, because QueryInterface refuses them all.
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// Takes ownership of b: the text is copied before the string is freed, and null gives an empty
// string. It lets a test reuse one BSTR variable for several calls without leaking.
CStringW Take(BSTR b) {
  CStringW s(b ? b : L"");
  SysFreeString(b);
  return s;
}

TEST(DsmBagsTest, ChaptersSortByTimeThenInsertion) {
  Bags bags;
  IDSMChapterBag* chapters = static_cast<IDSMChapterBag*>(&bags);
  chapters->AppendChapter(300000000, L"thirty");
  chapters->AppendChapter(100000000, L"ten");
  chapters->AppendChapter(200000000, L"twenty");
  REFERENCE_TIME t = 250000000;
  BSTR name = nullptr;
  // The search gives the last chapter at or before t and moves t to its start. At 25 s that is the
  // 20 s chapter, index 1 once the three are in time order, although it was appended last.
  EXPECT_EQ(chapters->FindChapter(&t, &name), 1);
  EXPECT_EQ(t, 200000000);
  EXPECT_EQ(Take(name), CStringW(L"twenty"));
  t = 50000000;
  EXPECT_EQ(chapters->FindChapter(&t, nullptr), -1);
  t = 400000000;
  EXPECT_EQ(chapters->FindChapter(&t, nullptr), 2);
  EXPECT_EQ(chapters->FindChapter(nullptr, nullptr), -1);

  // S_FALSE means nothing had to move: the chapters were appended out of order, but are already
  // sorted after the searches above.
  EXPECT_EQ(chapters->SortChapters(), S_FALSE);
  // A null name keeps the old one, so "ten" now shares 20 s with "twenty". The new "later" has the
  // same time but stands after "thirty" until the sort, which therefore returns S_OK.
  chapters->SetChapter(0, 200000000, nullptr);
  chapters->AppendChapter(200000000, L"later");
  EXPECT_EQ(chapters->SortChapters(), S_OK);
  // Equal times keep the order in which they were added.
  REFERENCE_TIME time;
  chapters->GetChapter(0, &time, &name);
  EXPECT_EQ(Take(name), CStringW(L"ten"));
  chapters->GetChapter(1, &time, &name);
  EXPECT_EQ(Take(name), CStringW(L"twenty"));
  chapters->GetChapter(2, &time, &name);
  EXPECT_EQ(Take(name), CStringW(L"later"));
  // Four chapters are held, so index 4 is the first one out of range.
  EXPECT_EQ(chapters->GetChapter(4, &time, nullptr), E_INVALIDARG);
}

TEST(DsmBagsTest, ResourcesByTagAndData) {
  Bags bags;
  IDSMResourceBag* res = static_cast<IDSMResourceBag*>(&bags);
  const BYTE data[4] = {1, 2, 3, 4};
  res->AppendResource(L"a.ttf", L"", nullptr, data, 4, 5);
  res->AppendResource(L"b.png", L"", L"image/png", data, 2, 7);
  res->AppendResource(L"c.ttf", L"", nullptr, data, 3, 5);
  BSTR mime = nullptr;
  res->GetResource(0, nullptr, nullptr, &mime, nullptr, nullptr, nullptr);
  EXPECT_EQ(Take(mime), CStringW(L"application/octet-stream"));
  BYTE* copy = nullptr;
  // Asking for the data without a place for its length is refused before the index is looked at;
  // with both null, the bad index is what fails.
  EXPECT_EQ(res->GetResource(99, nullptr, nullptr, nullptr, &copy, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(res->GetResource(99, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);

  // A null data pointer can't make a resource grow: a length of 10 leaves the 2 bytes as they
  // were, while a length of 0 below empties it.
  EXPECT_EQ(res->SetResource(1, nullptr, nullptr, nullptr, nullptr, 10, 7), S_OK);
  DWORD length = 0;
  ASSERT_EQ(res->GetResource(1, nullptr, nullptr, nullptr, &copy, &length, nullptr), S_OK);
  EXPECT_EQ(length, 2u);
  CoTaskMemFree(copy);
  res->SetResource(1, nullptr, nullptr, nullptr, nullptr, 0, 7);
  ASSERT_EQ(res->GetResource(1, nullptr, nullptr, nullptr, &copy, &length, nullptr), S_OK);
  EXPECT_EQ(length, 0u);
  CoTaskMemFree(copy);

  // Tag 5 takes the first and third resources and leaves the one tagged 7. Tag 0 then matches
  // whatever is left.
  res->RemoveResources(5);
  ASSERT_EQ(res->GetResourceCount(), 1u);
  res->RemoveResources(0);
  EXPECT_EQ(res->GetResourceCount(), 0u);
}

TEST(DsmBagsTest, PropertiesThroughAllThreeInterfaces) {
  Bags bags;
  IDSMPropertyBag* props = static_cast<IDSMPropertyBag*>(&bags);
  IPropertyBag* plain = static_cast<IPropertyBag*>(&bags);
  props->SetProperty(L"TITL", L"first");
  props->SetProperty(L"TITL", L"second");
  props->SetProperty(L"DESC", L"");
  ULONG count = 0;
  props->CountProperties(&count);
  EXPECT_EQ(count, 2u);
  BSTR value = nullptr;
  ASSERT_EQ(props->GetProperty(L"TITL", &value), S_OK);
  EXPECT_EQ(Take(value), CStringW(L"second"));
  EXPECT_EQ(props->GetProperty(L"titl", &value), E_FAIL);

  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(plain->Read(L"TITL", &v, nullptr), S_OK);
  EXPECT_EQ(CStringW(v.bstrVal), CStringW(L"second"));
  EXPECT_EQ(plain->Read(L"TITL", &v, nullptr), E_INVALIDARG);  // not VT_EMPTY any more
  VariantClear(&v);
  // VariantClear made v empty again, so this failure comes from the value: Read reports an empty
  // string as E_FAIL, while GetProperty returns it with S_OK.
  EXPECT_EQ(plain->Read(L"DESC", &v, nullptr), E_FAIL);
  ASSERT_EQ(props->GetProperty(L"DESC", &value), S_OK);
  EXPECT_EQ(Take(value), CStringW());

  VARIANT number;
  number.vt = VT_I4;
  number.lVal = 3;
  EXPECT_EQ(props->SetPropertyVariant(L"X", &number), E_INVALIDARG);
  // The pointer in byref is left unset, so the call has to refuse it by its type alone, without
  // following it.
  VARIANT byref;
  byref.vt = VT_BYREF | VT_BSTR;
  EXPECT_EQ(props->SetPropertyVariant(L"X", &byref), E_INVALIDARG);

  PROPBAG2 info[2] = {};
  ULONG filled = 0;
  ASSERT_EQ(props->GetPropertyInfo(0, 2, info, &filled), S_OK);
  EXPECT_EQ(filled, 2u);
  EXPECT_STREQ(info[0].pstrName, L"TITL");
  CoTaskMemFree(info[0].pstrName);
  CoTaskMemFree(info[1].pstrName);

  EXPECT_EQ(props->RemoveProperty(L"NONE"), S_FALSE);
  EXPECT_EQ(props->RemoveProperty(L"TITL"), S_OK);
}

TEST(DsmBagsTest, StandAloneChapterBagIsAComObject) {
  HRESULT hr = S_OK;
  auto* bag = new CDSMChapterBag(nullptr, &hr);
  // A new object starts with a count of zero, so this reference keeps it alive until the last
  // release, which destroys it and returns 0.
  bag->NonDelegatingAddRef();
  IDSMChapterBag* chapters = nullptr;
  ASSERT_EQ(bag->NonDelegatingQueryInterface(IID_IDSMChapterBag, reinterpret_cast<void**>(&chapters)), S_OK);
  chapters->AppendChapter(1, L"one");
  EXPECT_EQ(chapters->GetChapterCount(), 1u);
  chapters->Release();
  EXPECT_EQ(bag->NonDelegatingRelease(), 0u);
}

}  // namespace
