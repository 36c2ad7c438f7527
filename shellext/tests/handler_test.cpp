// The handler created through COM from its registration, driven as Explorer
// drives it: a data object with dropped names, a real popup menu, the
// command-string requests and the program it starts (a recorder here).
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <thread>
#include <vector>

#include "shellext/tests/shellext_util.h"
#include "tests/support/qmtest.h"

namespace {

// A snapshot of one menu entry that stays usable after the menu is destroyed, so expected and
// actual menus can be compared as plain values.
struct Entry {
  std::wstring text;
  UINT id = 0;
  std::vector<Entry> children;  // a submenu's entries
  bool submenu = false;
  HBITMAP bitmap = nullptr;
  // The bitmap is left out because the expected entries cannot know its handle; the menu test
  // checks it separately.
  bool operator==(const Entry& o) const {
    return text == o.text && id == o.id && submenu == o.submenu && children == o.children;
  }
};

// Copies the menu entry by entry and calls itself for submenus, so the result has the same nesting
// as the menu.
std::vector<Entry> ReadMenu(HMENU menu) {
  std::vector<Entry> entries;
  for (int i = 0; i < GetMenuItemCount(menu); i++) {
    wchar_t text[256] = {};
    MENUITEMINFOW item = {sizeof(item)};
    item.fMask = MIIM_STRING | MIIM_ID | MIIM_SUBMENU | MIIM_CHECKMARKS;
    item.dwTypeData = text;
    // GetMenuItemInfoW reads cch as the buffer size and overwrites it with the text's length, so
    // it is set afresh for each item.
    item.cch = 256;
    GetMenuItemInfoW(menu, UINT(i), TRUE, &item);
    Entry e;
    e.text = text;
    e.submenu = item.hSubMenu != nullptr;
    // A submenu's id is recorded as 0, whatever the menu holds for it, to match what Sub() builds.
    e.id = e.submenu ? 0 : item.wID;
    e.bitmap = item.hbmpUnchecked;
    if (item.hSubMenu) e.children = ReadMenu(item.hSubMenu);
    entries.push_back(e);
  }
  return entries;
}

Entry Item(const wchar_t* text, UINT id) { return Entry{text, id, {}, false}; }
Entry Sub(std::vector<Entry> children) { return Entry{L"Quillmarten", 0, std::move(children), true}; }

class ShellExtHandler : public ::testing::Test {
 protected:
  // Registration is done once for the suite, since every handler is created through COM by its
  // class id. The single-threaded apartment matches the handler's "Apartment" model, so the tests
  // call the object directly.
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(0, RunRegsvr32(false));
  }
  static void TearDownTestSuite() {
    RunRegsvr32(true);
    SetInstallPath(L"");
  }

  // The files cover a picture, a picture with an upper-case extension and two files that are not
  // pictures; "my pics" and "c d.jpg" have blanks so that quoting is exercised. The switches are
  // reset because a test may have changed them in the registry.
  void SetUp() override {
    CreateDirectoryW(dir_.File(L"sub").c_str(), nullptr);
    CreateDirectoryW(dir_.File(L"my pics").c_str(), nullptr);
    for (const wchar_t* name : {L"a.jpg", L"b.PNG", L"notes.txt", L"movie.avi", L"my pics\\c d.jpg"})
      qmtest::WriteFileBytes(dir_.File(name), std::string("x"));
    SetSwitches(-1, -1, -1, -1, -1);
  }

  // A new handler initialised with the names; null when Initialize failed
  // (its result in *hr).
  IContextMenu* Handler(const std::vector<std::wstring>& names, HRESULT* hr = nullptr, bool withDrop = true) {
    GUID clsid;
    CLSIDFromString(QM_SHEXT_CLSID_TEXT, &clsid);
    IShellExtInit* init = nullptr;
    HRESULT created = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                                       reinterpret_cast<void**>(&init));
    EXPECT_EQ(S_OK, created);
    if (FAILED(created)) return nullptr;
    IDataObject* data = MakeDropData(names, withDrop);
    HRESULT result = init->Initialize(nullptr, data, nullptr);
    // The data object is released right after Initialize, so later calls work only from the paths
    // the handler copied.
    data->Release();
    if (hr) *hr = result;
    IContextMenu* menu = nullptr;
    // The menu interface is fetched before the result is judged, so the failure branch below has a
    // reference of its own to release. On success the caller owns that one reference and must
    // release it.
    init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu));
    init->Release();
    if (FAILED(result)) {
      menu->Release();
      return nullptr;
    }
    return menu;
  }

  // Two entries of Explorer's own, then the handler's at index 1 from id 100.
  std::vector<Entry> Query(IContextMenu* handler, HRESULT* hr, UINT flags = CMF_NORMAL) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"Open");
    AppendMenuW(menu, MF_STRING, 2, L"Delete");
    *hr = handler->QueryContextMenu(menu, 1, 100, 200, flags);
    // The entries are copied out before DestroyMenu, which also destroys an inserted submenu. The
    // bitmaps survive, as a menu does not own the ones set on its items.
    std::vector<Entry> entries = ReadMenu(menu);
    DestroyMenu(menu);
    return entries;
  }

  std::wstring Pic(const wchar_t* name) { return dir_.File(name); }

  qmtest::TempDir dir_;
};

// Each case sets the five switches, queries a fresh handler and compares the whole menu. A switch
// of -1 means no value and -2 a value of another type; both must act as on. The count is what
// QueryContextMenu reports, so the empty submenu is present in the menu and yet counts 0.
TEST_F(ShellExtHandler, MenuEntriesFollowSelectionAndSwitches) {
  const Entry open = Item(L"Open", 1), del = Item(L"Delete", 2);
  const struct {
    const char* what;
    std::vector<std::wstring> selection;
    int browse, subfolder, view, print, email;
    std::vector<Entry> expected;
    int count;
  } cases[] = {
      {"pictures, no values: the submenu", {Pic(L"a.jpg")}, -1, -1, -1, -1, -1,
       {open, Sub({Item(L"View", 100), Item(L"Print", 101), Item(L"E-mail", 102)}), del}, 3},
      {"values written as text count as on", {Pic(L"a.jpg")}, -2, -2, -2, -2, -2,
       {open, Sub({Item(L"View", 100), Item(L"Print", 101), Item(L"E-mail", 102)}), del}, 3},
      {"entries in the menu itself", {Pic(L"a.jpg"), Pic(L"b.PNG")}, 1, 0, 1, 1, 1,
       {open, Item(L"View with Quillmarten", 100), Item(L"Print with Quillmarten", 101),
        Item(L"E-mail with Quillmarten", 102), del},
       3},
      {"view off: print takes the first id", {Pic(L"a.jpg")}, 1, 0, 0, 1, 1,
       {open, Item(L"Print with Quillmarten", 100), Item(L"E-mail with Quillmarten", 101), del}, 2},
      {"every switch off: nothing", {Pic(L"a.jpg")}, 0, 0, 0, 0, 0, {open, del}, 0},
      {"only the submenu on: an empty submenu", {Pic(L"a.jpg")}, 0, 1, 0, 0, 0, {open, Sub({}), del}, 0},
      {"picture, text, folder: the picture entries", {Pic(L"a.jpg"), Pic(L"notes.txt"), Pic(L"sub")}, 1, 0, 1, 0,
       0, {open, Item(L"View with Quillmarten", 100), del}, 1},
      {"a folder first: browse only", {Pic(L"sub"), Pic(L"a.jpg")}, 1, 1, 1, 1, 1,
       {open, Item(L"Browse with Quillmarten", 100), del}, 1},
      {"a folder with browse off: nothing", {Pic(L"sub")}, 0, 1, 1, 1, 1, {open, del}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetSwitches(c.browse, c.subfolder, c.view, c.print, c.email);
    IContextMenu* handler = Handler(c.selection);
    ASSERT_NE(nullptr, handler);
    HRESULT hr = E_FAIL;
    std::vector<Entry> entries = Query(handler, &hr);
    // The result is a success code with the number of used ids in its low word: three picture
    // entries give 3, not S_OK.
    EXPECT_EQ(MAKE_HRESULT(SEVERITY_SUCCESS, 0, c.count), hr);
    EXPECT_EQ(c.expected, entries);
    // Every entry of ours carries the menu bitmap.
    for (const Entry& e : entries) {
      if (e.id == 1 || e.id == 2) continue;
      EXPECT_NE(nullptr, e.bitmap) << e.text;
      for (const Entry& child : e.children) EXPECT_EQ(e.bitmap, child.bitmap);
    }
    // Explorer's request for the default entry only gets nothing.
    entries = Query(handler, &hr, CMF_DEFAULTONLY);
    // The same handler is asked again, which shows that the default-only request adds nothing even
    // when the selection has entries to offer.
    EXPECT_EQ(MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0), hr);
    EXPECT_EQ((std::vector<Entry>{open, del}), entries);
    handler->Release();
  }
}

TEST_F(ShellExtHandler, SelectionsWithNothingToOfferAreRefused) {
  // The count of n's fills the path to exactly 259 characters: the folder, one backslash, 254
  // minus the folder's length, and 4 for ".jpg". That is the longest name that fits MAX_PATH with
  // its terminating null.
  std::wstring longest = dir_.path() + L"\\" + std::wstring(MAX_PATH - 2 - dir_.path().size() - 4, L'n') + L".jpg";
  ASSERT_EQ(size_t(MAX_PATH - 1), longest.size());
  const struct {
    const char* what;
    std::vector<std::wstring> names;
    bool withDrop;
    HRESULT expected;
  } cases[] = {
      {"no drop list", {Pic(L"a.jpg")}, false, E_INVALIDARG},
      {"an empty drop list", {}, true, E_INVALIDARG},
      {"text and video only", {Pic(L"notes.txt"), Pic(L"movie.avi")}, true, E_INVALIDARG},
      {"a switch-like name", {L"/Shutdown.jpg"}, true, E_INVALIDARG},
      {"a relative name", {L"a.jpg"}, true, E_INVALIDARG},
      {"a name with a quote", {dir_.path() + L"\\x\" /Shutdown \".jpg"}, true, E_INVALIDARG},
      {"a name over the limit", {longest.substr(0, longest.size() - 4) + L"n.jpg"}, true, E_INVALIDARG},
      {"a name at the limit", {longest}, true, S_OK},
  };
  // The refused names from "a switch-like name" on all end in .jpg, so it is the path rules that
  // stop them, not the extension. The over-limit name swaps ".jpg" for "n.jpg" and reaches 260
  // characters. The name at the limit is accepted though no such file is created, because a
  // picture is recognised by its extension alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HRESULT hr = E_FAIL;
    IContextMenu* handler = Handler(c.names, &hr, c.withDrop);
    EXPECT_EQ(c.expected, hr);
    if (handler) handler->Release();
  }
}

TEST_F(ShellExtHandler, CommandStrings) {
  IContextMenu* pictures = Handler({Pic(L"a.jpg")});
  IContextMenu* folder = Handler({Pic(L"sub")});
  ASSERT_TRUE(pictures && folder);
  // Returns the text and hands the result code back through hr. The buffer starts zeroed, so a
  // refused request reads as an empty string.
  auto wide = [](IContextMenu* h, UINT_PTR offset, UINT type, HRESULT* hr) {
    wchar_t buffer[64] = {};
    *hr = h->GetCommandString(offset, type, nullptr, reinterpret_cast<CHAR*>(buffer), 64);
    return std::wstring(buffer);
  };
  HRESULT hr = E_FAIL;
  EXPECT_EQ(L"View with Quillmarten", wide(pictures, 0, GCS_HELPTEXTW, &hr));
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(L"Print with Quillmarten", wide(pictures, 1, GCS_VERBW, &hr));
  EXPECT_EQ(L"E-mail with Quillmarten", wide(pictures, 2, GCS_VALIDATEW, &hr));
  // Three commands are enabled, so offset 3 is the first one past the end.
  wide(pictures, 3, GCS_HELPTEXTW, &hr);
  EXPECT_EQ(E_INVALIDARG, hr);
  // The folder handler answers offset 5 too, as its text does not depend on the offset.
  EXPECT_EQ(L"Browse with Quillmarten", wide(folder, 5, GCS_HELPTEXTW, &hr));
  for (UINT refused : {UINT(GCS_VERBA), UINT(GCS_VALIDATEA)}) {
    wide(pictures, 0, refused, &hr);
    EXPECT_EQ(E_INVALIDARG, hr) << refused;
  }
  // Five bytes hold "View" and the terminating null. The x's make sure the terminator was written
  // by the call and was not there before.
  char ansi[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(S_OK, pictures->GetCommandString(0, GCS_HELPTEXTA, nullptr, ansi, 5));
  EXPECT_STREQ("View", ansi);
  // The handler already exists when view is switched off, yet offset 0 now means print: the
  // switches are read on each request, not kept from creation.
  SetSwitches(1, 1, 0, 1, 1);
  EXPECT_EQ(L"Print with Quillmarten", wide(pictures, 0, GCS_HELPTEXTW, &hr));
  pictures->Release();
  folder->Release();
}

TEST_F(ShellExtHandler, CommandsStartTheProgramWithTheSelection) {
  qmtest::TempDir install;
  // The recorder is copied under the file name that ProgramPath appends, so the handler starts it
  // as if it were the real program.
  ASSERT_TRUE(CopyFileW(QM_SHEXT_RECORDER, install.File(L"Quillmarten.exe").c_str(), FALSE));
  std::wstring record = dir_.File(L"record.txt");
  // The handler passes no environment of its own to CreateProcessW, so the started recorder
  // inherits this variable.
  SetEnvironmentVariableW(L"QM_RECORD_FILE", record.c_str());
  auto invoke = [](IContextMenu* h, UINT_PTR offset) {
    CMINVOKECOMMANDINFO info = {sizeof(info)};
    info.lpVerb = reinterpret_cast<LPCSTR>(offset);
    return h->InvokeCommand(&info);
  };
  // The program runs on after InvokeCommand returns, so its record is polled, up to 200 times 50
  // ms, about ten seconds. Only text ended by a line feed counts, so a half-written line is waited
  // for. On a timeout the list is empty and the checks that follow fail.
  auto recorded = [&](size_t lines) {
    for (int i = 0; i < 200; i++) {
      std::vector<unsigned char> bytes = qmtest::ReadFileBytes(record);
      std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
      std::vector<std::wstring> out;
      size_t start = 0;
      for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
      if (out.size() >= lines) return out;
      Sleep(50);
    }
    return std::vector<std::wstring>();
  };

  // The text file is dropped when the selection is read. The folder "sub" is retained but must not
  // show up in a picture command line, which the expected lines below confirm.
  IContextMenu* mixed = Handler({Pic(L"a.jpg"), Pic(L"notes.txt"), Pic(L"sub"), Pic(L"my pics\\c d.jpg")});
  IContextMenu* spaced = Handler({Pic(L"my pics"), Pic(L"sub")});
  ASSERT_TRUE(mixed && spaced);
  CMINVOKECOMMANDINFO byText = {sizeof(byText)};
  // A text verb is a real pointer with a value above 65535, which is how the handler tells it from
  // an offset.
  byText.lpVerb = "open";

  // Refusals start nothing.
  SetInstallPath(L"");
  // The offset is valid here, so only the empty install path can cause the refusal.
  EXPECT_EQ(E_INVALIDARG, invoke(mixed, 0));
  SetInstallPath(install.path());
  EXPECT_EQ(E_INVALIDARG, invoke(mixed, 3));
  // A folder selection has the single offset 0, unlike the text request, which takes any offset.
  EXPECT_EQ(E_INVALIDARG, invoke(spaced, 1));
  EXPECT_EQ(E_INVALIDARG, mixed->InvokeCommand(&byText));

  EXPECT_EQ(S_OK, invoke(mixed, 1));
  ASSERT_EQ(1u, recorded(1).size());
  // The blank after /Print and the one between the paths come from the same rule, one blank before
  // each path. Only the path with a blank is quoted.
  EXPECT_EQ(L" /Print " + Pic(L"a.jpg") + L" \"" + Pic(L"my pics\\c d.jpg") + L"\"", recorded(1)[0]);
  EXPECT_EQ(S_OK, invoke(spaced, 0));
  EXPECT_EQ(L" \"" + Pic(L"my pics") + L"\"", recorded(2).at(1));
  // With view and print off, e-mail becomes offset 0 for the handler created earlier.
  SetSwitches(1, 1, 0, 0, 1);
  EXPECT_EQ(S_OK, invoke(mixed, 0));
  EXPECT_EQ(L" /Email " + Pic(L"a.jpg") + L" \"" + Pic(L"my pics\\c d.jpg") + L"\"", recorded(3).at(2));
  // Three lines for three accepted commands: none of the refused calls has left a record.
  EXPECT_EQ(3u, recorded(3).size());
  mixed->Release();
  spaced->Release();
  SetEnvironmentVariableW(L"QM_RECORD_FILE", nullptr);
}

// The handler is created by its menu interface and Initialize is never called, so its list of
// paths is empty and each of the three menu methods must refuse on that ground.
TEST_F(ShellExtHandler, AnUninitialisedHandlerRefusesEverything) {
  GUID clsid;
  CLSIDFromString(QM_SHEXT_CLSID_TEXT, &clsid);
  IContextMenu* handler = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu,
                                   reinterpret_cast<void**>(&handler)));
  HMENU menu = CreatePopupMenu();
  EXPECT_EQ(E_INVALIDARG, handler->QueryContextMenu(menu, 0, 1, 10, CMF_NORMAL));
  wchar_t buffer[16];
  EXPECT_EQ(E_INVALIDARG, handler->GetCommandString(0, GCS_HELPTEXTW, nullptr, reinterpret_cast<CHAR*>(buffer), 16));
  CMINVOKECOMMANDINFO info = {sizeof(info)};
  EXPECT_EQ(E_INVALIDARG, handler->InvokeCommand(&info));
  DestroyMenu(menu);
  // The handler answers its dispatch interface from the type library.
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(S_OK, handler->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  UINT count = 0;
  EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
  // One type information is what an interface described by a type library reports; fetching it
  // next shows that the registered library can be loaded.
  EXPECT_EQ(1u, count);
  ITypeInfo* info2 = nullptr;
  ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, 0, &info2));
  info2->Release();
  dispatch->Release();
  handler->Release();
}

TEST_F(ShellExtHandler, UnloadFollowsLiveObjectsAndThreadsKeepTheBitmap) {
  // This extra load keeps the module in the process, so the function pointer stays valid after the
  // handler is released.
  HMODULE module = LoadLibraryW(QM_SHEXT_DLL);
  ASSERT_NE(nullptr, module);
  auto canUnload = reinterpret_cast<HRESULT(WINAPI*)()>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_NE(nullptr, canUnload);
  EXPECT_EQ(S_OK, canUnload());
  IContextMenu* handler = Handler({Pic(L"a.jpg")});
  ASSERT_NE(nullptr, handler);
  // A live handler must hold the module in memory; the same call gives S_OK again once it is
  // released.
  EXPECT_EQ(S_FALSE, canUnload());
  // With the submenu off, the handler's first entry sits directly at index 1, after "Open".
  SetSwitches(1, 0, 1, 1, 1);
  HRESULT hr;
  HBITMAP before = Query(handler, &hr).at(1).bitmap;
  // A thread that starts and ends makes Windows call DllMain with the thread reasons. The bitmap
  // must be the same handle afterwards, neither reloaded nor deleted.
  std::thread([] {}).join();
  HBITMAP after = Query(handler, &hr).at(1).bitmap;
  EXPECT_NE(nullptr, before);
  EXPECT_EQ(before, after);
  handler->Release();
  EXPECT_EQ(S_OK, canUnload());
  FreeLibrary(module);
}

}  // namespace
