// The data object, the format enumerator and the drop source against the
// COM rules callers rely on: codes, copies and who releases what.
#include <gtest/gtest.h>

#include <string>

#include "ui/items/dragdrop/dragdrop.h"
#include "ui/items/dragdrop/tests/counting_unknown.h"

namespace {


// The lindex of -1 stands for the whole content; the defaults describe the plain global-memory
// entry that most cases here vary in one field.
FORMATETC Format(CLIPFORMAT format, DWORD tymed = TYMED_HGLOBAL, DWORD aspect = DVASPECT_CONTENT) {
  return FORMATETC{format, nullptr, aspect, -1, tymed};
}

// Allocates one byte more than the text so that the terminator goes along, which GlobalString
// needs to find the end. The caller owns the handle until a medium hands it over.
HGLOBAL GlobalText(const std::string& text) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
  GlobalUnlock(memory);
  return memory;
}

std::string GlobalString(HGLOBAL memory) {
  std::string text(static_cast<const char*>(GlobalLock(memory)));
  GlobalUnlock(memory);
  return text;
}

// Adds an HGLOBAL entry handed over to the object.
void AddText(CIDataObject* data, CLIPFORMAT format, const std::string& text, IUnknown* releaser = nullptr) {
  FORMATETC fe = Format(format);
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  // With a releaser the handle stays null: such an entry exists to count references, not to carry
  // text.
  medium.hGlobal = releaser ? nullptr : GlobalText(text);
  medium.pUnkForRelease = releaser;
  // This is the reference that the data object takes over with the medium and gives back when it
  // is destroyed.
  if (releaser) releaser->AddRef();
  // TRUE passes ownership to the object, so nothing is freed here. A failed ASSERT leaves only
  // this helper; the calling test runs on.
  ASSERT_EQ(S_OK, data->SetData(&fe, &medium, TRUE));
}

// OLE has to be initialized on the thread before a test creates streams or media, and each
// successful OleInitialize needs its matching OleUninitialize.
class DragDropComTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override { OleUninitialize(); }
};

// Drives a single enumerator through all steps, so each expectation depends on the position the
// steps before it left behind.
TEST_F(DragDropComTest, EnumeratorNextSkipResetCloneFollowTheirCodes) {
  FORMATETC formats[3] = {Format(CF_TEXT), Format(CF_HDROP), Format(CF_DIB)};
  auto* e = new CEnumFormatEtc(formats, 3);
  EXPECT_EQ(1u, e->AddRef());
  FORMATETC out[4]{};
  ULONG fetched = 99;

  struct Step {
    const char* what;
    ULONG count;
    bool withRecords;
    bool withFetched;
    HRESULT result;
    ULONG fetched;
    CLIPFORMAT first;
  };
  // The order matters. The first three rows fail and leave the position at 0, the fourth reads
  // CF_TEXT and moves to 1, the fifth reads records 1 and 2 and moves to 3, and the last finds
  // nothing left.
  const Step steps[] = {
      {"count 0", 0, true, true, S_FALSE, 0, 0},
      {"null records", 1, false, true, S_FALSE, 0, 0},
      {"count 2 without fetched copies nothing", 2, true, false, S_FALSE, 0, 0},
      {"count 1 without fetched", 1, true, false, S_OK, 0, CF_TEXT},
      {"two of two", 2, true, true, S_OK, 2, CF_HDROP},
      {"past the end", 1, true, true, S_FALSE, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Both values are reset to markers: a format still 0 shows that no record was written, and 99
    // would show that Next failed to set the count.
    out[0].cfFormat = 0;
    fetched = 99;
    EXPECT_EQ(s.result, e->Next(s.count, s.withRecords ? out : nullptr, s.withFetched ? &fetched : nullptr));
    if (s.withFetched) EXPECT_EQ(s.fetched, fetched);
    EXPECT_EQ(s.first, out[0].cfFormat);
  }

  EXPECT_EQ(S_OK, e->Reset());
  EXPECT_EQ(S_FALSE, e->Skip(3)) << "skipping exactly to the end fails";
  EXPECT_EQ(S_OK, e->Skip(1));
  EXPECT_EQ(S_FALSE, e->Skip(2)) << "two remain: skipping both fails and does not move";
  EXPECT_EQ(S_FALSE, e->Next(4, out, &fetched));
  EXPECT_EQ(2u, fetched) << "the position stayed after the failed skip";
  EXPECT_EQ(CF_HDROP, out[0].cfFormat);

  e->Reset();
  e->Skip(1);
  IEnumFORMATETC* clone = nullptr;
  EXPECT_EQ(E_POINTER, e->Clone(nullptr));
  ASSERT_EQ(S_OK, e->Clone(&clone));
  ASSERT_EQ(S_OK, clone->Next(1, out, nullptr));
  EXPECT_EQ(CF_HDROP, out[0].cfFormat) << "the clone starts where the original stood";
  // Clone handed out exactly one reference, so this release destroys the copy while the original
  // lives on.
  EXPECT_EQ(0u, clone->Release());

  // A non-null start value makes it visible that a refused QueryInterface clears the out pointer.
  void* itf = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, e->QueryInterface(IID_IDataObject, &itf));
  EXPECT_EQ(nullptr, itf);
  ASSERT_EQ(S_OK, e->QueryInterface(IID_IEnumFORMATETC, &itf));
  // The successful QueryInterface added a second reference to the same object, so it takes two
  // releases to reach zero.
  EXPECT_EQ(1u, e->Release());
  EXPECT_EQ(0u, e->Release());
}

// When no entry fits, the error code tells how the entry stored last failed to match, not the
// closest one. The cases therefore depend on the order in which the entries are added.
TEST_F(DragDropComTest, DataObjectQueryGetDataGivesTheVerdictOfTheLastEntry) {
  CLIPFORMAT custom = CLIPFORMAT(RegisterClipboardFormatW(L"Quillmarten Test Format"));
  auto* data = new CIDataObject;
  data->AddRef();
  FORMATETC text = Format(CF_TEXT);
  EXPECT_EQ(DV_E_TYMED, data->QueryGetData(&text)) << "empty object";
  FORMATETC thumbnail = Format(CF_TEXT, TYMED_HGLOBAL, DVASPECT_THUMBNAIL);
  EXPECT_EQ(DV_E_DVASPECT, data->QueryGetData(&thumbnail));
  EXPECT_EQ(E_INVALIDARG, data->QueryGetData(nullptr));

  AddText(data, CF_TEXT, "first");
  // Added after the text, so this stream entry is the last one. A request for CF_HDROP in global
  // memory then fails on the medium, although the text entry before it is global memory too and
  // would differ only in format.
  FORMATETC streamEntry = Format(custom, TYMED_ISTREAM);
  STGMEDIUM streamMedium{};
  streamMedium.tymed = TYMED_ISTREAM;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &streamMedium.pstm));
  ASSERT_EQ(S_OK, data->SetData(&streamEntry, &streamMedium, TRUE));

  struct Case {
    const char* what;
    FORMATETC request;
    HRESULT result;
  };
  const Case cases[] = {
      {"present", Format(CF_TEXT), S_OK},
      {"present as a stream", Format(custom, TYMED_ISTREAM), S_OK},
      {"any of several media", Format(custom, TYMED_ISTREAM | TYMED_HGLOBAL), S_OK},
      {"last entry is a stream, request a global of another format", Format(CF_HDROP, TYMED_HGLOBAL), DV_E_TYMED},
      {"last entry's medium matches, format does not", Format(CF_HDROP, TYMED_ISTREAM), DV_E_CLIPFORMAT},
      {"aspect lacks content", Format(CF_TEXT, TYMED_HGLOBAL, DVASPECT_ICON), DV_E_DVASPECT},
  };
  for (const Case& c : cases) {
    // QueryGetData takes a pointer to a non-const FORMATETC, so each const case is copied first.
    FORMATETC request = c.request;
    EXPECT_EQ(c.result, data->QueryGetData(&request)) << c.what;
  }
  EXPECT_EQ(0u, data->Release());
}

TEST_F(DragDropComTest, DataObjectHandsOutCopiesAndReleasesEveryEntry) {
  // CountingUnknown does not delete itself at zero, so it can live on the stack and still be read
  // after the last release.
  CountingUnknown releaser;
  auto* data = new CIDataObject;
  data->AddRef();
  AddText(data, CF_TEXT, "first");
  AddText(data, CF_TEXT, "second");  // never returned: the first entry wins
  AddText(data, CF_UNICODETEXT, "", &releaser);
  EXPECT_EQ(1u, releaser.count);

  FORMATETC text = Format(CF_TEXT);
  STGMEDIUM got{};
  ASSERT_EQ(S_OK, data->GetData(&text, &got));
  EXPECT_EQ("first", GlobalString(got.hGlobal));
  STGMEDIUM again{};
  ASSERT_EQ(S_OK, data->GetData(&text, &again));
  EXPECT_NE(got.hGlobal, again.hGlobal) << "each caller gets a copy of its own";
  ReleaseStgMedium(&got);
  ReleaseStgMedium(&again);

  FORMATETC unicode = Format(CF_UNICODETEXT);
  STGMEDIUM shared{};
  ASSERT_EQ(S_OK, data->GetData(&unicode, &shared));
  EXPECT_EQ(2u, releaser.count) << "the copy holds the release object too";
  ReleaseStgMedium(&shared);
  EXPECT_EQ(1u, releaser.count);

  FORMATETC wrongAspect = Format(CF_TEXT, TYMED_HGLOBAL, DVASPECT_ICON);
  STGMEDIUM none{};
  // A bogus handle goes in so that the check below can tell a cleared field from an untouched one.
  none.hGlobal = reinterpret_cast<HGLOBAL>(1);
  EXPECT_EQ(DV_E_FORMATETC, data->GetData(&wrongAspect, &none));
  EXPECT_EQ(nullptr, none.hGlobal) << "the out handle is cleared first";
  EXPECT_EQ(E_INVALIDARG, data->GetData(nullptr, &none));
  EXPECT_EQ(E_NOTIMPL, data->GetDataHere(&text, &none));
  FORMATETC canonical{};
  EXPECT_EQ(DATA_S_SAMEFORMATETC, data->GetCanonicalFormatEtc(&text, &canonical));
  EXPECT_EQ(E_INVALIDARG, data->GetCanonicalFormatEtc(&text, nullptr));
  EXPECT_EQ(OLE_E_ADVISENOTSUPPORTED, data->DAdvise(&text, 0, nullptr, nullptr));
  EXPECT_EQ(OLE_E_ADVISENOTSUPPORTED, data->EnumDAdvise(nullptr));
  EXPECT_EQ(E_NOTIMPL, data->DUnadvise(0));

  IEnumFORMATETC* formats = reinterpret_cast<IEnumFORMATETC*>(1);
  EXPECT_EQ(E_POINTER, data->EnumFormatEtc(DATADIR_GET, nullptr));
  EXPECT_EQ(E_NOTIMPL, data->EnumFormatEtc(DATADIR_SET, &formats));
  EXPECT_EQ(nullptr, formats);
  ASSERT_EQ(S_OK, data->EnumFormatEtc(DATADIR_GET, &formats));
  FORMATETC listed[4]{};
  ULONG fetched = 0;
  // Asking for four when three are stored gives S_FALSE with all three copied. Both CF_TEXT
  // entries are listed, duplicates included, which puts CF_UNICODETEXT at index 2.
  EXPECT_EQ(S_FALSE, formats->Next(4, listed, &fetched));
  EXPECT_EQ(3u, fetched);
  EXPECT_EQ(CF_UNICODETEXT, listed[2].cfFormat);
  EXPECT_EQ(0u, formats->Release());

  EXPECT_EQ(0u, data->Release());
  EXPECT_EQ(0u, releaser.count) << "destruction releases every stored medium";
}

// With FALSE as the last argument the caller keeps its medium, so the object has to hold something
// of its own: a copied block, a copied string or a counted stream reference.
TEST_F(DragDropComTest, SetDataWithoutHandingOverKeepsDuplicates) {
  auto* data = new CIDataObject;
  data->AddRef();
  FORMATETC text = Format(CF_TEXT);
  STGMEDIUM mine{};
  mine.tymed = TYMED_HGLOBAL;
  mine.hGlobal = GlobalText("mine");
  ASSERT_EQ(S_OK, data->SetData(&text, &mine, FALSE));
  // Freed before the object is read back, so the later "mine" can only come from a duplicate.
  ReleaseStgMedium(&mine);  // the caller still owned it

  // A file name is a task-allocated string of its own.
  FORMATETC file = Format(CF_TEXT, TYMED_FILE);
  STGMEDIUM named{};
  named.tymed = TYMED_FILE;
  // The name is a stack array, so this medium must not go to ReleaseStgMedium, which would free
  // the string as task memory.
  wchar_t name[] = L"C:\\pictures\\a.jpg";
  named.lpszFileName = name;
  ASSERT_EQ(S_OK, data->SetData(&file, &named, FALSE));

  IStream* stream = nullptr;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  FORMATETC streamFormat = Format(CF_DIB, TYMED_ISTREAM);
  STGMEDIUM streamMedium{};
  streamMedium.tymed = TYMED_ISTREAM;
  streamMedium.pstm = stream;
  ASSERT_EQ(S_OK, data->SetData(&streamFormat, &streamMedium, FALSE));
  // AddRef is used to read the count: one reference from creation, one held by the object and this
  // one make 3. The next line takes it back.
  ULONG references = stream->AddRef();
  stream->Release();
  EXPECT_EQ(3u, references) << "the object shares the stream with a reference of its own";

  STGMEDIUM got{};
  ASSERT_EQ(S_OK, data->GetData(&text, &got));
  EXPECT_EQ("mine", GlobalString(got.hGlobal));
  ReleaseStgMedium(&got);
  ASSERT_EQ(S_OK, data->GetData(&file, &got));
  EXPECT_STREQ(name, got.lpszFileName);
  EXPECT_NE(name, got.lpszFileName);
  ReleaseStgMedium(&got);

  EXPECT_EQ(E_INVALIDARG, data->SetData(nullptr, &mine, TRUE));
  EXPECT_EQ(E_INVALIDARG, data->SetData(&text, nullptr, TRUE));
  EXPECT_EQ(0u, data->Release());
  // The test's creation reference is the last one left once the object is gone; a result above
  // zero would mean a leaked reference.
  EXPECT_EQ(0u, stream->Release()) << "the object gave its stream reference back";
}

TEST_F(DragDropComTest, DropSourceAsksEscapeFirstThenTheButtons) {
  auto* source = new CIDropSource;
  source->AddRef();
  struct Case {
    BOOL escape;
    DWORD keys;
    HRESULT result;
  };
  // The two Escape rows cancel with and without a button held. In the others only MK_LBUTTON or
  // MK_RBUTTON continues the drag, while the middle button and the modifier keys count as no
  // button at all and so drop.
  const Case cases[] = {
      {TRUE, 0, DRAGDROP_S_CANCEL},
      {TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
      {FALSE, MK_LBUTTON, S_OK},
      {FALSE, MK_RBUTTON | MK_CONTROL, S_OK},
      {FALSE, MK_MBUTTON, DRAGDROP_S_DROP},
      {FALSE, MK_CONTROL | MK_SHIFT, DRAGDROP_S_DROP},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, source->QueryContinueDrag(c.escape, c.keys)) << c.escape << " " << c.keys;
  }
  EXPECT_EQ(DRAGDROP_S_USEDEFAULTCURSORS, source->GiveFeedback(DROPEFFECT_COPY));
  EXPECT_EQ(0u, source->Release());
}

}  // namespace
