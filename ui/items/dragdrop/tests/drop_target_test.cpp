// The drop-target base: format matching, the effect the keys choose, the
// drop's medium handling, and real drags through OLE, within the process
// and from another process.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "support/qmtest.h"
#include "ui/items/dragdrop/dragdrop.h"
#include "ui/items/dragdrop/tests/counting_unknown.h"

namespace {

FORMATETC Format(CLIPFORMAT format, DWORD tymed = TYMED_HGLOBAL) {
  return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, tymed};
}

// Reads the file names of a CF_HDROP block, staying inside the block.
std::vector<std::wstring> DroppedNames(HGLOBAL block) {
  std::vector<std::wstring> names;
  // GlobalSize may report more than was requested, so the size only bounds the reading; the empty
  // name that closes the list marks its real end.
  SIZE_T size = GlobalSize(block);
  auto* bytes = static_cast<const unsigned char*>(GlobalLock(block));
  if (!bytes || size < sizeof(DROPFILES)) return names;
  auto* header = reinterpret_cast<const DROPFILES*>(bytes);
  // pFiles is a byte offset from the start of the block, and only wide names are read; an ANSI
  // list gives an empty result.
  if (header->fWide && header->pFiles < size) {
    auto* p = reinterpret_cast<const wchar_t*>(bytes + header->pFiles);
    auto* end = reinterpret_cast<const wchar_t*>(bytes + size);
    // Names follow each other with one terminator each, and an empty name ends the list. For
    // "C:\b.png", "C:\c d.tif" and a closing null, the loop runs twice and stops at the third
    // start.
    while (p < end && *p) {
      const wchar_t* start = p;
      while (p < end && *p) ++p;
      names.emplace_back(start, p);
      ++p;
    }
  }
  GlobalUnlock(block);
  return names;
}

// Builds a block that DroppedNames can read back. The count starts at 1 for the null that closes
// the list: the single name "C:\a.jpg" has 8 characters, so 1 + 8 + 1 = 10 are reserved. The loop
// copies only the names with their own terminators; the closing null comes from GMEM_ZEROINIT.
HGLOBAL MakeDropFiles(const std::vector<std::wstring>& names) {
  size_t chars = 1;
  for (const auto& n : names) chars += n.size() + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  // The names start right behind the header, which is the offset that pFiles announces.
  auto* p = reinterpret_cast<wchar_t*>(header + 1);
  for (const auto& n : names) {
    memcpy(p, n.c_str(), (n.size() + 1) * sizeof(wchar_t));
    p += n.size() + 1;
  }
  GlobalUnlock(block);
  return block;
}

// Keeps what the base hands to HandleDrop, so tests can check the format and effect after the drop
// is over. The return value is set per test, because it decides whether the base frees the medium
// or leaves it alone.
class RecordingTarget : public CIDropTarget {
 public:
  bool HandleDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect) override {
    ++drops;
    droppedFormat = format->cfFormat;
    droppedEffect = *effect;
    if (format->cfFormat == CF_HDROP) names = DroppedNames(medium.hGlobal);
    return releaseMedium;
  }
  int drops = 0;
  CLIPFORMAT droppedFormat = 0;
  DWORD droppedEffect = 0;
  std::vector<std::wstring> names;
  bool releaseMedium = true;
};


// OleInitialize puts the thread into a single-threaded apartment, which RegisterDragDrop and
// DoDragDrop require.
class DropTargetTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override { OleUninitialize(); }
};

TEST_F(DropTargetTest, KeysChooseTheEffectAmongTheAllowedOnes) {
  // The methods are called directly, without registering a window, so nobody takes a reference to
  // the target and it can live on the stack.
  RecordingTarget target;
  target.AddAcceptedFormat(CF_HDROP);
  auto* data = new CIDataObject;
  data->AddRef();
  FORMATETC fe = Format(CF_HDROP);
  STGMEDIUM medium = GlobalMedium(MakeDropFiles({L"C:\\a.jpg"}));
  ASSERT_EQ(S_OK, data->SetData(&fe, &medium, TRUE));

  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  const DWORD copyMove = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  struct Case {
    const char* what;
    DWORD keys;
    DWORD allowed;
    DWORD effect;
  };
  const Case cases[] = {
      {"no key moves", 0, all, DROPEFFECT_MOVE},
      {"Shift alone moves", MK_SHIFT, all, DROPEFFECT_MOVE},
      {"Ctrl copies", MK_CONTROL, all, DROPEFFECT_COPY},
      {"Ctrl+Shift links", MK_CONTROL | MK_SHIFT, all, DROPEFFECT_LINK},
      {"Alt and buttons play no part", MK_ALT | MK_LBUTTON | MK_RBUTTON, all, DROPEFFECT_MOVE},
      {"Ctrl+Shift where only copy and move are allowed", MK_CONTROL | MK_SHIFT, copyMove, DROPEFFECT_NONE},
      {"no key where only copy is allowed", 0, DROPEFFECT_COPY, DROPEFFECT_NONE},
  };
  POINTL pt{10, 10};
  for (const Case& c : cases) {
    // Each call overwrites the mask with its choice, so the allowed effects are put back before
    // every one of the three calls.
    DWORD effect = c.allowed;
    EXPECT_EQ(S_OK, target.DragEnter(data, c.keys, pt, &effect));
    EXPECT_EQ(c.effect, effect) << c.what << " (enter)";
    effect = c.allowed;
    EXPECT_EQ(S_OK, target.DragOver(c.keys, pt, &effect));
    EXPECT_EQ(c.effect, effect) << c.what << " (over)";
    effect = c.allowed;
    EXPECT_EQ(S_OK, target.Drop(data, c.keys, pt, &effect));
    EXPECT_EQ(c.effect, effect) << c.what << " (drop)";
  }
  // Two of the seven rows end in DROPEFFECT_NONE, and for those Drop never gets as far as
  // HandleDrop.
  EXPECT_EQ(5, target.drops) << "a drop happens exactly where an effect remains";
  EXPECT_FALSE(target.IsDropAllowed());
  EXPECT_EQ(nullptr, target.GetMatchedFormat()) << "a drop ends the drag";
  // The null data object is refused before the effect is read, which is why a null effect pointer
  // can be passed here.
  EXPECT_EQ(E_INVALIDARG, target.DragEnter(nullptr, 0, pt, nullptr));
  EXPECT_EQ(0u, data->Release());
}

TEST_F(DropTargetTest, FirstAcceptedFormatOfferedIsTheOneDropped) {
  // The target lists this format first but the object never offers it, so the search has to go
  // past index 0 and settle on CF_HDROP at index 1.
  CLIPFORMAT preferred = CLIPFORMAT(RegisterClipboardFormatW(L"Quillmarten Test Items"));
  RecordingTarget target;
  target.AddAcceptedFormat(preferred);
  target.AddAcceptedFormat(CF_HDROP);
  target.AddAcceptedFormat(CF_UNICODETEXT);

  auto* data = new CIDataObject;
  data->AddRef();
  // The text format is stored first, the reverse of the target's order, so a search led by the
  // object would pick the wrong one. Both entries hold a file list, as only the format matters to
  // the match.
  for (CLIPFORMAT cf : {CLIPFORMAT(CF_UNICODETEXT), CLIPFORMAT(CF_HDROP)}) {
    FORMATETC fe = Format(cf);
    STGMEDIUM medium = GlobalMedium(MakeDropFiles({L"C:\\b.png", L"C:\\c d.tif"}));
    ASSERT_EQ(S_OK, data->SetData(&fe, &medium, TRUE));
  }

  POINTL pt{0, 0};
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target.DragEnter(data, 0, pt, &effect);
  ASSERT_NE(nullptr, target.GetMatchedFormat());
  EXPECT_EQ(CF_HDROP, target.GetMatchedFormat()->cfFormat) << "list order decides, not the object's order";
  target.DragLeave();
  EXPECT_EQ(nullptr, target.GetMatchedFormat());
  EXPECT_FALSE(target.IsDropAllowed());

  // The effect still holds the move chosen above, so Ctrl gets DROPEFFECT_NONE from this call. The
  // format match is kept regardless of the effect, and with the mask restored on the next line the
  // drop goes through as a copy.
  target.DragEnter(data, MK_CONTROL, pt, &effect);
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target.Drop(data, MK_CONTROL, pt, &effect);
  EXPECT_EQ(1, target.drops);
  EXPECT_EQ(CF_HDROP, target.droppedFormat);
  EXPECT_EQ(DWORD(DROPEFFECT_COPY), target.droppedEffect);
  EXPECT_EQ((std::vector<std::wstring>{L"C:\\b.png", L"C:\\c d.tif"}), target.names);
  EXPECT_EQ(0u, data->Release());

  RecordingTarget empty;
  auto* other = new CIDataObject;
  other->AddRef();
  FORMATETC fe = Format(CF_HDROP);
  STGMEDIUM medium = GlobalMedium(MakeDropFiles({L"C:\\x"}));
  other->SetData(&fe, &medium, TRUE);
  effect = DROPEFFECT_MOVE;
  // With an empty format list there is nothing to probe, so the matched index stays -1 and the
  // drop below never asks for the data.
  empty.DragEnter(other, 0, pt, &effect);
  EXPECT_EQ(DWORD(DROPEFFECT_NONE), effect) << "a target that accepts nothing never allows a drop";
  empty.Drop(other, 0, pt, &effect);
  EXPECT_EQ(0, empty.drops);
  EXPECT_EQ(0u, other->Release());
}

// Follows the reference count of one release object: 1 while the entry is stored, 2 once Drop has
// fetched a copy. If the handler returns true the base releases the copy and 1 remains; if it
// returns false, the copy's reference is still held and the count stays at 2.
TEST_F(DropTargetTest, MediumIsReleasedOnlyWhenTheHandlerSaysSo) {
  for (bool release : {true, false}) {
    CountingUnknown releaser;
    auto* data = new CIDataObject;
    data->AddRef();
    FORMATETC fe = Format(CF_HDROP);
    STGMEDIUM medium = GlobalMedium(nullptr);
    medium.pUnkForRelease = &releaser;
    // The reference that goes with the medium when SetData takes it over.
    releaser.AddRef();
    ASSERT_EQ(S_OK, data->SetData(&fe, &medium, TRUE));
    RecordingTarget target;
    target.releaseMedium = release;
    target.AddAcceptedFormat(CF_HDROP);
    POINTL pt{0, 0};
    DWORD effect = DROPEFFECT_MOVE;
    target.DragEnter(data, 0, pt, &effect);
    target.Drop(data, 0, pt, &effect);
    EXPECT_EQ(1, target.drops);
    EXPECT_EQ(release ? 1u : 2u, releaser.count) << "release " << release;
    EXPECT_EQ(0u, data->Release());
  }
}

// A target window of our own, registered for drops. Not a static control:
// those answer hit tests as transparent, so the drag loop in this thread
// would look through them.
class TargetWindow {
 public:
  TargetWindow(int x, int y) {
    // A static initializer, so the class is registered once however many windows are made;
    // registering the same name again would fail and return a zero atom.
    static const ATOM kClass = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
      wc.lpszClassName = L"QmDropTargetTestWindow";
      return RegisterClassW(&wc);
    }();
    // Topmost and visible, because OLE finds the target by the window under the cursor and another
    // window on top would receive the drag instead.
    window = CreateWindowExW(WS_EX_TOPMOST, MAKEINTATOM(kClass), L"drop here", WS_POPUP | WS_VISIBLE | WS_BORDER, x, y, 200,
                             150, nullptr, nullptr, nullptr, nullptr);
    target.AddAcceptedFormat(CF_HDROP);
  }
  ~TargetWindow() {
    // Revoked while the window still exists, since RevokeDragDrop needs a valid handle. If
    // registration never succeeded, this does nothing.
    target.RevokeWindow();
    DestroyWindow(window);
  }
  // In screen coordinates, as SetCursorPos expects. A window made at (300, 200) with a size of 200
  // by 150 has its centre at (400, 275).
  POINT Centre() const {
    RECT r;
    GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  HWND window;
  RecordingTarget target;
};

// Empties the queue without waiting for more. Dispatching is also what lets COM calls from other
// apartments reach objects on this thread.
void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Holds Ctrl down in this thread's key state, which OLE's drag loop reads
// (keys sent with SendInput never showed in that state under Wine here).
void HoldControl(bool down) {
  BYTE keys[256];
  // The whole state is read first so that only the Ctrl entries change when it is written back.
  GetKeyboardState(keys);
  // The high bit, 0x80, marks a key as down. The general and the left Ctrl entries are set
  // together so they agree.
  keys[VK_CONTROL] = keys[VK_LCONTROL] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

// With the cursor over the target and no button down, OLE's drag loop drops
// at once: a real DragEnter and Drop through the registration, no waiting.
TEST_F(DropTargetTest, DragBetweenTwoWindowsOfTheProcessLandsAsTheKeysSay) {
  TargetWindow target(300, 200);
  ASSERT_EQ(S_OK, target.target.RegisterWindow(target.window));
  PumpMessages();
  for (bool control : {false, true}) {
    PumpMessages();
    HoldControl(control);
    // The drag loop enters a target on a mouse move it sees: move onto the
    // target without taking the move out of the queue.
    POINT c = target.Centre();
    // Moves away first, so that the second call is a real move even when the previous round left
    // the cursor on the centre.
    SetCursorPos(c.x - 20, c.y - 20);
    SetCursorPos(c.x, c.y);
    auto* data = new CIDataObject;
    data->AddRef();
    auto* source = new CIDropSource;
    source->AddRef();
    FORMATETC fe = Format(CF_HDROP);
    STGMEDIUM medium = GlobalMedium(MakeDropFiles({L"C:\\pictures\\one.jpg"}));
    ASSERT_EQ(S_OK, data->SetData(&fe, &medium, TRUE));
    DWORD effect = 0;
    HRESULT hr = DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    // Let go right after the drag, before any check, so that a held Ctrl does not leak into later
    // tests.
    HoldControl(false);
    // No button is down, so CIDropSource answers the first question with a drop and the loop ends
    // by itself.
    EXPECT_EQ(DRAGDROP_S_DROP, hr);
    DWORD expected = control ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    EXPECT_EQ(expected, effect) << "control " << control;
    EXPECT_EQ(expected, target.target.droppedEffect);
    EXPECT_EQ(std::vector<std::wstring>{L"C:\\pictures\\one.jpg"}, target.target.names);
    EXPECT_EQ(0u, data->Release()) << "OLE gave back every reference it took";
    EXPECT_EQ(0u, source->Release());
  }
  EXPECT_EQ(2, target.target.drops);
}

// The tool is expected beside the test executable. Cutting one past the last backslash keeps the
// separator.
std::wstring ToolPath() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.find_last_of(L'\\') + 1) + L"dragdrop_source_tool.exe";
}

// Runs the other process's drag while this thread serves the calls OLE makes
// into our target (they arrive as messages of this apartment).
DWORD RunSourceProcess(POINT at, const std::wstring& file, DWORD* effectOut) {
  // Both paths are quoted so that a name with a space, such as "IMG 0001.JPG", stays one argument;
  // the tool refuses any other number of arguments.
  std::wstring line = L"\"" + ToolPath() + L"\" " + std::to_wstring(at.x) + L" " + std::to_wstring(at.y) + L" \"" +
                      file + L"\"";
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write to the command line, so it gets the string's own buffer. On failure
  // *effectOut keeps the caller's value.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return ~0u;
  for (;;) {
    // WAIT_OBJECT_0 means that the tool has ended, and one more than that means a message is
    // waiting. Anything else, including two minutes with neither, ends the tool by force so that
    // the test cannot hang.
    DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 120000, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    if (r != WAIT_OBJECT_0 + 1) {
      TerminateProcess(pi.hProcess, 99);
      break;
    }
    PumpMessages();
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  *effectOut = code;
  return code;
}

TEST_F(DropTargetTest, DropFromAnotherProcessArrivesWithItsFileNames) {
  TargetWindow target(300, 200);
  ASSERT_EQ(S_OK, target.target.RegisterWindow(target.window));
  PumpMessages();
  DWORD effect = 0;
  // The source prefers a copy ("Preferred DropEffect"); the base does not
  // look at it, so a drag without keys moves.
  RunSourceProcess(target.Centre(), L"D:\\camera\\IMG 0001.JPG", &effect);
  // The effect is the tool's exit code, what the source side was told, while the recorded fields
  // below show what the target saw.
  EXPECT_EQ(DWORD(DROPEFFECT_MOVE), effect);
  ASSERT_EQ(1, target.target.drops);
  EXPECT_EQ(DWORD(DROPEFFECT_MOVE), target.target.droppedEffect);
  EXPECT_EQ(std::vector<std::wstring>{L"D:\\camera\\IMG 0001.JPG"}, target.target.names);
}

// The count goes from 0 to 1 for the target's own hold, rises while OLE has it registered and
// falls back to 1 on revocation. Without that hold it would fall to 0, and Release would call
// delete on a stack object.
TEST_F(DropTargetTest, EmbeddedTargetOutlivesItsRevocation) {
  {
    RecordingTarget embedded;  // a member of a window object in the views
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(S_OK, embedded.RegisterWindow(window));
    EXPECT_EQ(S_OK, embedded.RevokeWindow());
    // The first revocation cleared the stored window, so a second one is harmless and reports
    // S_FALSE.
    EXPECT_EQ(S_FALSE, embedded.RevokeWindow());
    EXPECT_EQ(2u, embedded.AddRef()) << "only the window's own hold is left";
    embedded.Release();
    DestroyWindow(window);
  }  // destroyed as a member, never through Release
}

// Stands in for the shell's helper and copies the image description, since the caller's structure
// need not outlive the call. The data pointer is only noted for comparison, without a reference.
class RecordingDragHelper : public IDragSourceHelper {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
  STDMETHODIMP_(ULONG) Release() override { return --count; }
  STDMETHODIMP InitializeFromBitmap(SHDRAGIMAGE* image, IDataObject* data) override {
    seen = *image;
    seenData = data;
    return S_OK;
  }
  STDMETHODIMP InitializeFromWindow(HWND, POINT*, IDataObject*) override { return E_NOTIMPL; }
  ULONG count = 0;
  SHDRAGIMAGE seen{};
  IDataObject* seenData = nullptr;
};

TEST_F(DropTargetTest, DragImageHelperOffsetsTheBitmapByTheCursor) {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 96, 72);
  ReleaseDC(nullptr, screen);
  auto* data = new CIDataObject;
  data->AddRef();
  // Declared outside the block so that its count can still be read after the wrapper has been
  // destroyed.
  RecordingDragHelper recorder;
  {
    CDragSourceHelper helper(&recorder);
    // The offset is the cursor position relative to the item's corner: 130 - 100 = 30 across and
    // 240 - 200 = 40 down. The size is that of the rectangle, 196 - 100 = 96 by 272 - 200 = 72.
    EXPECT_EQ(S_OK, helper.InitializeFromBitmap(bitmap, POINT{130, 240}, RECT{100, 200, 196, 272}, data,
                                                RGB(255, 0, 255)));
    EXPECT_EQ(96, recorder.seen.sizeDragImage.cx);
    EXPECT_EQ(72, recorder.seen.sizeDragImage.cy);
    EXPECT_EQ(30, recorder.seen.ptOffset.x);
    EXPECT_EQ(40, recorder.seen.ptOffset.y);
    EXPECT_EQ(bitmap, recorder.seen.hbmpDragImage);
    EXPECT_EQ(RGB(255, 0, 255), recorder.seen.crColorKey);
    EXPECT_EQ(data, recorder.seenData);
  }
  EXPECT_EQ(0u, recorder.count) << "the helper was given back";

  // The shell's own helper: Wine has one that does not take bitmaps
  // (E_NOTIMPL); whatever it answers is passed on.
  CDragSourceHelper shell;
  HRESULT hr = shell.InitializeFromBitmap(bitmap, POINT{0, 0}, RECT{0, 0, 96, 72}, data, 0);
  // Without a shell helper the wrapper has to answer E_FAIL itself, so the accepted results depend
  // on HasHelper.
  EXPECT_TRUE(shell.HasHelper() ? (hr == S_OK || hr == E_NOTIMPL) : hr == E_FAIL) << std::hex << hr;
  DeleteObject(bitmap);
  EXPECT_EQ(0u, data->Release());

  // An explicit null gives a wrapper with no helper, which reports E_FAIL even when every other
  // argument is empty.
  CDragSourceHelper none(nullptr);
  EXPECT_EQ(E_FAIL, none.InitializeFromBitmap(nullptr, POINT{}, RECT{}, nullptr, 0));
}

}  // namespace
