// The new user's fourth run, on the folder of run 1 (the long-named magenta
// picture, arch.zip, blue, cyan, green, red) and the catalogue whose root tag
// holds green.jpg:
//   a new tag folder is made from the tree's menu and named "Quick": the
//   title and the address bar follow the name;
//   a folder appears in the shown folder, and blue.jpg dragged onto its cell
//   by a quick hand moves into it, and nothing else does.
// The thumbnails are plain colours: where a picture is, and whether a view
// shows it, is told by the colours on the screen. The tree's nodes are read
// through the program's own memory, as a screen reader reads a tree.
#include "newuser_tags.h"

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver_common.h"
#include "driver_hand.h"

using namespace e2e;
using namespace e2e::hand;

namespace {

enum Colour { kRed, kGreen, kBlue, kCyan, kMagenta, kColourCount };
const wchar_t* const kColourNames[kColourCount] = {L"red", L"green", L"blue", L"cyan", L"magenta"};

// The pixels of one plain colour on a window: how many, and their middle
// on the screen. A thumbnail is some thousands of pixels; a cursor or an
// edge a few.
struct Spot {
  int count = 0;
  POINT centre{};
};
constexpr int kShown = 1500, kAbsent = 100;
using Spots = std::array<Spot, kColourCount>;

Spots FindSpots(HWND w) {
  Spots spots;
  RECT r;
  if (!GetWindowRect(w, &r)) return spots;
  std::vector<unsigned char> pixels = Grab(r);
  const int width = r.right - r.left;
  std::array<int64_t, kColourCount> sumX{}, sumY{};
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    int b = pixels[i], g = pixels[i + 1], rd = pixels[i + 2];
    int x = int((i / 4) % size_t(width)), y = int((i / 4) / size_t(width));
    int colour = -1;
    if (rd > 150 && g < 90 && b < 130) colour = kRed;
    if (g > 150 && rd < 90 && b < 150) colour = kGreen;
    if (b > 180 && rd < 90 && g < 110) colour = kBlue;
    if (g > 150 && b > 150 && rd < 90) colour = kCyan;
    if (rd > 150 && b > 150 && g < 90) colour = kMagenta;
    if (colour < 0) continue;
    spots[size_t(colour)].count++;
    sumX[size_t(colour)] += x;
    sumY[size_t(colour)] += y;
  }
  for (size_t c = 0; c < spots.size(); c++) {
    if (spots[c].count == 0) continue;
    spots[c].centre = {LONG(r.left + sumX[c] / spots[c].count), LONG(r.top + sumY[c] / spots[c].count)};
  }
  return spots;
}

std::wstring Describe(const Spots& spots) {
  std::wstring text;
  for (size_t c = 0; c < spots.size(); c++) {
    text += std::wstring(kColourNames[c]) + L" " + std::to_wstring(spots[c].count) + L" at " +
            std::to_wstring(spots[c].centre.x) + L"," + std::to_wstring(spots[c].centre.y) + L"; ";
  }
  return text;
}

// The program's tree read from outside: node handles are plain values, and
// what the tree writes (texts, rectangles) goes to a block of the program's
// own memory.
class RemoteTree {
 public:
  explicit RemoteTree(HWND tree) : tree_(tree) {
    DWORD pid = 0;
    GetWindowThreadProcessId(tree, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_) block_ = VirtualAllocEx(process_, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteTree() {
    if (block_) VirtualFreeEx(process_, block_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteTree(const RemoteTree&) = delete;
  RemoteTree& operator=(const RemoteTree&) = delete;

  bool ok() const { return block_ != nullptr; }
  HTREEITEM Next(HTREEITEM node, UINT how) const {
    return HTREEITEM(SendMessageW(tree_, TVM_GETNEXTITEM, how, LPARAM(node)));
  }
  std::wstring Text(HTREEITEM node) const {
    auto* remote = static_cast<char*>(block_);
    TVITEMW item = {};
    item.mask = TVIF_TEXT;
    item.hItem = node;
    item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
    item.cchTextMax = MAX_PATH;
    wchar_t text[MAX_PATH] = {};
    if (!WriteProcessMemory(process_, block_, &item, sizeof(item), nullptr) ||
        !SendMessageW(tree_, TVM_GETITEMW, 0, LPARAM(block_)) ||
        !ReadProcessMemory(process_, remote + sizeof(TVITEMW), text, sizeof(text) - sizeof(wchar_t), nullptr)) {
      return L"";
    }
    return text;
  }
  // The child of `parent` (null: the top level) with this text.
  HTREEITEM Child(HTREEITEM parent, const std::wstring& text) const {
    for (HTREEITEM node = parent ? Next(parent, TVGN_CHILD) : Next(nullptr, TVGN_ROOT); node;
         node = Next(node, TVGN_NEXT)) {
      if (Text(node) == text) return node;
    }
    return nullptr;
  }
  // The texts of the top level, each with its children's when it is open.
  std::wstring Outline() const {
    std::wstring text;
    for (HTREEITEM node = Next(nullptr, TVGN_ROOT); node; node = Next(node, TVGN_NEXT)) {
      text += Text(node) + L" [";
      for (HTREEITEM child = Next(node, TVGN_CHILD); child; child = Next(child, TVGN_NEXT)) text += Text(child) + L"; ";
      text += L"] ";
    }
    return text;
  }
  // The middle of the node's label on the screen; false when it is not shown.
  bool LabelCentre(HTREEITEM node, POINT* centre) const {
    // The message takes the node in the rectangle's first bytes.
    RECT r = {};
    memcpy(&r, &node, sizeof(node));
    if (!WriteProcessMemory(process_, block_, &r, sizeof(r), nullptr) ||
        !SendMessageW(tree_, TVM_GETITEMRECT, TRUE, LPARAM(block_)) ||
        !ReadProcessMemory(process_, block_, &r, sizeof(r), nullptr)) {
      return false;
    }
    *centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tree_, centre);
    return true;
  }

 private:
  HWND tree_;
  HANDLE process_ = nullptr;
  void* block_ = nullptr;
};

void Mouse(POINT at, DWORD flags) {
  INPUT in = MouseAt(at, flags);
  SendInput(1, &in, sizeof(INPUT));
}

void RightClick(POINT at) {
  Mouse(at, MOUSEEVENTF_MOVE);
  Sleep(300);
  Mouse(at, MOUSEEVENTF_RIGHTDOWN);
  Sleep(100);
  Mouse(at, MOUSEEVENTF_RIGHTUP);
}

// Text typed as a hand types it, one character after another.
void Type(const std::wstring& text) {
  std::vector<INPUT> in;
  for (wchar_t c : text) {
    for (DWORD up : {DWORD(0), DWORD(KEYEVENTF_KEYUP)}) {
      INPUT i = {};
      i.type = INPUT_KEYBOARD;
      i.ki.wScan = c;
      i.ki.dwFlags = KEYEVENTF_UNICODE | up;
      in.push_back(i);
    }
  }
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
}

// The whole screen, kept as the picture `name`: what a failed step left.
void ScreenShot(const std::wstring& name) {
  ShotRect({0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, name);
}

// The program's pop-up menu once it shows.
HWND AwaitMenu() {
  HWND menu = nullptr;
  WaitFor(
      [&] {
        for (HWND top : ProgramWindows()) {
          if (ClassOf(top) == L"#32768") menu = top;
        }
        return menu != nullptr;
      },
      20000);
  return menu;
}

// The menu's `downs`-th entry (separators skipped), chosen with the keys.
bool ChooseFromMenu(int downs) {
  HWND menu = AwaitMenu();
  if (!menu) return false;
  Sleep(300);
  for (int i = 0; i < downs; i++) {
    SendKeys({}, VK_DOWN);
    Sleep(150);
  }
  SendKeys({}, VK_RETURN);
  return WaitFor([&] { return !IsWindow(menu) || !IsWindowVisible(menu); }, 10000);
}

class TagsByHand {
 public:
  TagsByHand(std::wstring folderName, std::wstring folder)
      : folderName_(std::move(folderName)), folder_(std::move(folder)) {}

  int Drive() {
    if (!Open()) return 1;
    if (!tree_ || !RemoteTree(tree_).ok()) {
      Say("the tree can be read", false);
      return Close();
    }
    if (!NewTagNamed(L"Quick")) return Close();
    if (!ShowFolder()) return Close();
    QuickDragIntoSubfolder();
    return Close();
  }

 private:
  bool Open() {
    bool shown = WaitFor([&] { return (items_ = FindProgramWindow(L"QuillmartenItemsView")) != nullptr; }, 120000);
    Say("the browser opens", shown);
    if (!shown) return false;
    browser_ = GetAncestor(items_, GA_ROOT);
    tree_ = FindProgramWindow(L"QuillmartenFoldersTree");
    EnumChildWindows(
        browser_,
        [](HWND w, LPARAM p) -> BOOL {
          if (GetDlgCtrlID(w) != 10015) return TRUE;
          *reinterpret_cast<HWND*>(p) = w;
          return FALSE;
        },
        LPARAM(&address_));
    bool onFolder = WaitFor([&] { return Title(browser_) == folderName_; });
    Say("it shows the folder", onFolder, Title(browser_));
    return onFolder;
  }

  int Close() {
    if (browser_ && IsWindow(browser_)) Say("the close box closes the browser", CloseWithCloseBox(browser_));
    return g_failures == 0 ? 0 : 1;
  }

  void Front() {
    SetForegroundWindow(browser_);
    WaitFor([&] { return GetForegroundWindow() == browser_; }, 5000);
  }

  std::wstring AddressText() const {
    wchar_t text[MAX_PATH] = {};
    if (address_) SendMessageTimeoutW(address_, WM_GETTEXT, MAX_PATH, LPARAM(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
  }

  // The node at the end of a path of texts from the top level, its parents
  // opened on the way; null when one is missing.
  HTREEITEM Node(const std::vector<std::wstring>& path) {
    RemoteTree tree(tree_);
    HTREEITEM node = nullptr;
    for (const std::wstring& text : path) {
      if (node) SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, LPARAM(node));
      node = tree.Child(node, text);
      if (!node) return nullptr;
    }
    return node;
  }

  bool NodeCentre(const std::vector<std::wstring>& path, POINT* centre) {
    HTREEITEM node = Node(path);
    if (node) SendMessageW(tree_, TVM_ENSUREVISIBLE, 0, LPARAM(node));
    return node && RemoteTree(tree_).LabelCentre(node, centre);
  }

  // Waits until the items view shows what `wanted` says, on the clock.
  bool ShowsOnView(const std::function<bool(const Spots&)>& wanted, const wchar_t* shot, Spots* seen) {
    bool ok = WaitOnClock(
        [&] {
          *seen = FindSpots(items_);
          return wanted(*seen);
        },
        60000);
    Shot(browser_, shot);
    return ok;
  }

  // The tree's menu on the catalogue's root tag, its first entry (New
  // Folder), the name typed over the new folder's label: the browser shows
  // the new tag under that name.
  bool NewTagNamed(const std::wstring& name) {
    Front();
    // The tree is still filling and scrolling while the program starts on
    // a slow machine: the node's place is taken once two readings half a
    // second apart agree and the tree is what lies under it.
    POINT tags{};
    bool steady = WaitFor(
        [&] {
          POINT first, second;
          if (!NodeCentre({L"Tags"}, &first)) return false;
          Sleep(500);
          if (!NodeCentre({L"Tags"}, &second)) return false;
          tags = second;
          HWND under = WindowFromPoint(second);
          return first.x == second.x && first.y == second.y && (under == tree_ || IsChild(tree_, under));
        },
        30000);
    if (!steady) {
      Say("the tree shows the catalogue's root tag", false);
      return false;
    }
    RightClick(tags);
    bool chosen = ChooseFromMenu(1);
    bool shown = chosen && WaitFor([&] { return Title(browser_) == L"New Folder"; }, 30000);
    if (!shown) ScreenShot(L"newuser_tags_1_failed.png");
    Say("New Folder in the tag's menu shows the new tag", shown, Title(browser_));
    if (!shown) return false;
    Sleep(500);
    Type(name);
    Sleep(300);
    SendKeys({}, VK_RETURN);
    bool named = WaitFor([&] { return Node({L"Tags", name}) != nullptr; }, 20000);
    Say("the new tag takes the name typed", named, RemoteTree(tree_).Outline());
    bool titled = named && WaitFor([&] { return Title(browser_) == name && AddressText() == name; }, 20000);
    Shot(browser_, L"newuser_tags_1_named.png");
    Say("the title and the address bar name it", titled,
        Title(browser_) + L" | " + AddressText() + L" | " + RemoteTree(tree_).Outline());
    return named;
  }

  // The folder again, by a click on its node in the tree (the drive Z: is
  // the tree's "/" under the desktop).
  bool ShowFolder() {
    Front();
    std::vector<std::wstring> path = {L"Desktop", L"/"};
    for (size_t at = folder_.find(L'\\'); at != std::wstring::npos;) {
      size_t next = folder_.find(L'\\', at + 1);
      path.push_back(folder_.substr(at + 1, next == std::wstring::npos ? next : next - at - 1));
      at = next;
    }
    POINT node;
    bool found = NodeCentre(path, &node);
    if (found) Click(node);
    Spots seen;
    bool shown = found && WaitFor([&] { return Title(browser_) == folderName_; }) &&
                 ShowsOnView(
                     [](const Spots& s) {
                       return s[kRed].count > kShown && s[kGreen].count > kShown && s[kBlue].count > kShown &&
                              s[kCyan].count > kShown && s[kMagenta].count > kShown;
                     },
                     L"newuser_tags_0_folder.png", &seen);
    if (!shown) ScreenShot(L"newuser_tags_0_failed.png");
    Say("a click on the folder in the tree shows it again", shown, Title(browser_) + L"; " + Describe(seen));
    return shown;
  }

  // Pressed on `from`, the pointer's first move lands on `first`, as a
  // quick hand's does; it goes on to `to` (by `by`, when given: across no
  // other drop target) and lets go there when `onTarget` says the pointer
  // is on what was aimed at, else Escape ends the drag without a drop (a
  // drop elsewhere would move the pictures away).
  static bool QuickDrag(POINT from, POINT first, const std::vector<POINT>& by, POINT to,
                        const std::function<bool()>& onTarget) {
    Mouse(from, MOUSEEVENTF_MOVE);
    Sleep(300);
    Mouse(from, MOUSEEVENTF_MOVE);
    Sleep(300);
    Mouse(from, MOUSEEVENTF_LEFTDOWN);
    Sleep(100);
    Mouse(first, MOUSEEVENTF_MOVE);
    Sleep(500);
    POINT at = first;
    for (POINT next : by) {
      for (int step = 1; step <= 10; step++) {
        Mouse({at.x + (next.x - at.x) * step / 10, at.y + (next.y - at.y) * step / 10}, MOUSEEVENTF_MOVE);
        Sleep(60);
      }
      at = next;
    }
    // The last leg in one move; then a pixel aside and back, after which
    // the target under the pointer has been told.
    Mouse(to, MOUSEEVENTF_MOVE);
    Sleep(1000);
    Mouse({to.x + 1, to.y}, MOUSEEVENTF_MOVE);
    Sleep(500);
    Mouse(to, MOUSEEVENTF_MOVE);
    Sleep(500);
    bool there = onTarget();
    if (!there) {
      ScreenShot(L"newuser_tags_drag_missed.png");
      SendKeys({}, VK_ESCAPE);
      Sleep(300);
    }
    Mouse(to, MOUSEEVENTF_LEFTUP);
    Sleep(1000);
    return there;
  }

  // A folder appears in the shown folder, first in its list by name;
  // blue.jpg, pressed and moved onto the folder's cell in one motion, moves
  // into it.
  void QuickDragIntoSubfolder() {
    if (!ShowFolder()) return;
    Spots before = FindSpots(items_);
    const std::wstring album = folder_ + L"\\2024 trip";
    Say("a folder is made in the shown folder", CreateDirectoryW(album.c_str(), nullptr) != FALSE, album);
    // The list moves on by one cell when the folder joins it at the front.
    Spots after;
    bool moved = WaitFor(
        [&] {
          after = FindSpots(items_);
          return after[kMagenta].count > kShown && (after[kMagenta].centre.x != before[kMagenta].centre.x ||
                                                    after[kMagenta].centre.y != before[kMagenta].centre.y);
        },
        30000);
    Shot(browser_, L"newuser_tags_6_subfolder.png");
    Say("the folder joins the list at its front", moved, Describe(after));
    if (!moved) return;
    // The first cell, where the long-named picture was.
    const POINT cell = before[kMagenta].centre;
    Front();
    QuickDrag(after[kBlue].centre, cell, {}, cell, [] { return true; });
    auto exists = [](const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
    bool into = WaitFor([&] { return exists(album + L"\\blue.jpg") && !exists(folder_ + L"\\blue.jpg"); }, 30000);
    Shot(browser_, L"newuser_tags_7_moved.png");
    Say("blue.jpg dragged onto the folder's cell moves into it", into);
    bool others = exists(folder_ + L"\\green.jpg") && exists(folder_ + L"\\red.jpg") &&
                  exists(folder_ + L"\\cyan.jpg") && exists(folder_ + L"\\arch.zip");
    Say("nothing else moves", others);
  }

  std::wstring folderName_, folder_;
  HWND items_ = nullptr, browser_ = nullptr, tree_ = nullptr, address_ = nullptr;
};

}  // namespace

int DriveTagsByHand(const std::wstring& folderName, const std::wstring& folder) {
  return TagsByHand(folderName, folder).Drive();
}
