/*
 * Sets up what a test needs to drive a real items view: a parent window whose procedure logs what
 * it is sent, a catalog, message loop and skin built ahead of the view, and lists or BMP files to
 * show. SetUp makes the view object but not its window, so CreateView has to come before Grab. The
 * release callback notes a list in the fixture and then hands it to the application's cache.
 */
#include "view_test_support.h"

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"

TestOwner::TestOwner(int width, int height) {
  // The static initializer registers the class on the first construction only; later owners reuse
  // it.
  static ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ItemsViewTestOwner";
    return RegisterClassW(&wc);
  }();
  (void)atom;
  window_ = CreateWindowExW(0, L"ItemsViewTestOwner", L"owner", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width,
                            height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  // Set after CreateWindowExW returns, so messages sent during creation find a null owner and go
  // to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TestOwner::~TestOwner() {
  if (window_) DestroyWindow(window_);
}

std::vector<int> TestOwner::Codes() const {
  std::vector<int> codes;
  for (const NMITEMSVIEW& n : notifications) codes.push_back(int(n.hdr.code));
  return codes;
}

LRESULT CALLBACK TestOwner::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* owner = reinterpret_cast<TestOwner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NOTIFY && owner) {
    // Stored by value, because the sender's structure need not outlive the call.
    owner->notifications.push_back(*reinterpret_cast<NMITEMSVIEW*>(lParam));
    return 0;
  }
  if (message == WM_USER && owner) {
    EndEdit end = {wParam, lParam, L""};
    // A wParam of 1 is not taken as a window handle, and the recorded text stays empty.
    if (wParam != 1) {
      wchar_t text[300] = L"";
      GetWindowTextW(reinterpret_cast<HWND>(wParam), text, 300);
      end.text = text;
    }
    owner->endEdits.push_back(end);
    return owner->endEditAnswer;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void ItemsViewFixture::SetUp() {
  catalog_ = std::make_unique<OpenCatalogForTest>(dir_.File(L"Quillmarten.qdb"));
  ASSERT_TRUE(catalog_->ok);
  loop_ = std::make_unique<TestLoop>();
  skin_ = std::make_unique<TestSkinHost>();
  ASSERT_TRUE(skin_->loaded);
  owner_ = std::make_unique<TestOwner>(480, 360);
  view_ = std::make_unique<CItemsViewCtrl>();
  view_->callbackUser = this;
  view_->releaseCallback = [](CItems* list, void* user) {
    static_cast<ItemsViewFixture*>(user)->released_.push_back(list);
    theApp.ItemsCache().Release(list);
  };
}

void ItemsViewFixture::TearDown() {
  // Reverse of SetUp: the view goes while its parent window, skin and loop still exist, and the
  // catalog goes last.
  view_.reset();
  owner_.reset();
  skin_.reset();
  loop_.reset();
  theApp.ReleaseImage(nullptr);
  catalog_.reset();
}

void ItemsViewFixture::CreateView(int mode, int width, int height) {
  MoveWindow(owner_->hwnd(), 0, 0, width, height, TRUE);
  ASSERT_TRUE(view_->Create(owner_->hwnd(), RECT{0, 0, width, height}, 100));
  view_->SetViewMode(mode);
}

CSearchResultItems* ItemsViewFixture::FileList(const std::vector<std::wstring>& paths) {
  auto* list = new CSearchResultItems(1);
  for (const std::wstring& p : paths) list->texts.push_back(p);
  return list;
}

void ItemsViewFixture::Show(CItems* list) {
  view_->AddItems(list);
  // A test that uses the list afterwards must call AddRef before Show.
  list->Release();
}

std::vector<uint32_t> ItemsViewFixture::Grab(int* width, int* height) {
  RECT client;
  GetClientRect(view_->m_hWnd, &client);
  *width = client.right;
  *height = client.bottom;
  Surface surface(client.right, client.bottom);
  HDC dc = GetDC(view_->m_hWnd);
  BitBlt(surface.dc(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  ReleaseDC(view_->m_hWnd, dc);
  return surface.Copy();
}

void SetModifierKeys(bool ctrl, bool shift) {
  BYTE keys[256];
  // Starts from the current state so that keys other than these four entries keep theirs; 0x80 is
  // the "down" bit.
  GetKeyboardState(keys);
  keys[VK_CONTROL] = ctrl ? 0x80 : 0;
  keys[VK_LCONTROL] = ctrl ? 0x80 : 0;
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  keys[VK_LSHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
}

bool WriteBmp(const std::wstring& path, int width, int height, uint32_t (*color)(int x, int y)) {
  // BMP rows are padded to a multiple of 4 bytes: width 5 gives 15 + 3 = 18, masked to 16.
  int stride = (width * 3 + 3) & ~3;
  std::vector<unsigned char> bytes(54 + size_t(stride) * height);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) bytes[at + i] = uint8_t(v >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, uint32_t(bytes.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  bytes[26] = 1;
  bytes[28] = 24;
  for (int y = 0; y < height; y++) {
    // A positive height means rows are stored bottom-up, so with height 3 the picture's row 0 is
    // written as row 2.
    unsigned char* row = &bytes[54 + size_t(height - 1 - y) * stride];
    for (int x = 0; x < width; x++) {
      uint32_t c = color(x, y);
      // Pixels are stored blue, green, red, so the low byte of 0xRRGGBB goes first.
      row[x * 3] = uint8_t(c);
      row[x * 3 + 1] = uint8_t(c >> 8);
      row[x * 3 + 2] = uint8_t(c >> 16);
    }
  }
  return qmtest::WriteFileBytes(path, bytes);
}

CItems* ItemsViewFixture::OpenFolder(const std::wstring& folder) {
  LPITEMIDLIST id = theApp.GetPidlFromPath(folder.c_str());
  EXPECT_TRUE(id);
  if (!id) return nullptr;
  CItems* list = theApp.OpenItems(kFolderItems, id, nullptr);
  FreeIdList(id);
  // A null from OpenItems is returned without a test failure, so callers check for it.
  if (list) {
    list->sortBy = kSortByName;
    list->sortOrder = kSortAscending;
    theApp.LoadItems(list, true);
  }
  return list;
}
