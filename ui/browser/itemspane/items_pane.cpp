// CItemsPane: window, layout, painting, buttons and tooltips. The drop-downs
// are in items_pane_dropdown.cpp.
#include "ui/browser/itemspane/items_pane.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "app/application.h"
#include "app/skin/skin_loader.h"
#include "ui/browser/itemspane/items_pane_layout.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/skin/edit_controls.h"
#include "ui/skin/skin_bkgnd.h"
#include "ui/skin/skin_host.h"
#include "ui/skin/strip_tooltip.h"
#include "ui/skin/wide_string_list.h"

namespace {
constexpr wchar_t kClassName[] = L"QuillmartenItemsPane";

int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

int ElementIndex(const char* const* table, int count, const char* name) {
  for (int i = 0; i < count; i++) {
    if (table[i] && std::strcmp(table[i], name) == 0) return i;
  }
  return -1;
}

// Looked up once at start. It is -1 if the table has no such element, and HeaderHeight then
// reports 0.
const int kBackground = ElementIndex(kSkinImageElements, kSkinImageCount, "MAIN_ITEMS_BACKGROUND");
const char* const kDecorations[] = {"MAIN_ITEMS_BACKGROUND_1", "MAIN_ITEMS_BACKGROUND_2", "MAIN_ITEMS_BACKGROUND_3",
                                    "MAIN_ITEMS_BACKGROUND_4"};
// In the order of kSortButton, kFilterButton and kDropDownButton, because OnCreate uses one index
// for the button, its id and its element name.
const char* const kButtonElements[CItemsPane::kButtonCount] = {"MAIN_ITEMS_SORT_BTN", "MAIN_ITEMS_FILTER_BTN",
                                                               "MAIN_ADDRESSBAR_BTN"};

// The source rectangle a button draws in its current state.
const RECT& StateImage(const CSkinButton& button) {
  // A state outside the table yields an empty rectangle, so the layout gets a size of 0 by 0
  // instead of reading past stateRects.
  static const RECT none = {};
  return button.state >= 0 && button.state < kSkinButtonStates ? button.stateRects[button.state] : none;
}

// Messages the pane hands to its parent unchanged.
bool IsForwarded(UINT message) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_PARENTNOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_COMPAREITEM:
    case WM_DELETEITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
      return true;
    default:
      // The control colour messages have consecutive numbers, so this one range also covers edits,
      // list boxes, buttons, dialogs and scroll bars.
      return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
  }
}
}  // namespace

CItemsPane::CItemsPane() : history_(new CFileItems()) {}

CItemsPane::~CItemsPane() {
  // Destroyed while the object is still whole: WM_DESTROY and WM_NCDESTROY come back into
  // ProcessWindowMessage and OnDestroy during this call, which unhooks the message filter and
  // frees the icon.
  if (m_hWnd) DestroyWindow(m_hWnd);
  if (history_) history_->Release();
}

HWND CItemsPane::Create(HWND parent, const RECT& rect, DWORD style, UINT id) {
  // The class is registered on the first call only. A failure is remembered as well, so later
  // calls return null without another try.
  static const ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc);
  }();
  if (!atom) return nullptr;
  return CreateWindowExW(0, kClassName, nullptr, style, rect.left, rect.top, W(rect), H(rect), parent,
                         reinterpret_cast<HMENU>(UINT_PTR(id)), GetModuleHandleW(nullptr), this);
}

LRESULT CALLBACK CItemsPane::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CItemsPane*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // WM_NCCREATE carries the object pointer that Create passed as the last argument. From here on
  // the window finds its object through GWLP_USERDATA; a message that comes earlier sees null and
  // gets the default handling.
  if (message == WM_NCCREATE) {
    self = static_cast<CItemsPane*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(self));
    self->m_hWnd = window;
  }
  if (self) {
    LRESULT result = 0;
    if (self->ProcessWindowMessage(window, message, wParam, lParam, result, 0)) return result;
    // The last message of the window. Clearing both links keeps the destructor from destroying the
    // window a second time and makes the methods that test m_hWnd return early.
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      self->m_hWnd = nullptr;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool CItemsPane::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD) {
  result = 0;
  switch (message) {
    case WM_PAINT:
    case WM_PRINTCLIENT:
      // WM_PRINTCLIENT brings its target DC in wParam; for WM_PAINT it is normally 0, which makes
      // OnPaint open its own paint DC.
      OnPaint(reinterpret_cast<HDC>(wParam));
      return true;
    case WM_ERASEBKGND:
      // Reported as erased without drawing, since DoPaint fills the background in the off-screen
      // buffer; erasing on screen first would flicker.
      result = 1;
      return true;
    case WM_CREATE:
      OnCreate();
      return true;
    case WM_DESTROY:
      OnDestroy();
      return true;
    case WM_SIZE:
      OnSize(LOWORD(lParam), HIWORD(lParam));
      return true;
    case WM_NOTIFY:
      // Only clicks of the pane's own buttons stop here. Notifications of child windows fall
      // through to the forwarding below.
      if (OnButtonNotify(reinterpret_cast<const NMHDR*>(lParam))) return true;
      break;
    default:
      break;
  }
  if (IsForwarded(message)) {
    // The WM_COMMAND that OnButtonNotify sends to the pane itself also leaves through here, so the
    // parent receives button clicks and child commands in the same way.
    result = SendMessageW(GetParent(window), message, wParam, lParam);
    return true;
  }
  return false;
}

void CItemsPane::OnCreate() {
  // The buttons have no windows of their own, so their mouse input has to be picked out of the
  // message loop. OnDestroy must remove the filter again, or the loop would keep a pointer to a
  // dead pane.
  if (WTL::CAppModule* module = WTL::AtlAppModule()) {
    if (WTL::CMessageLoop* loop = module->GetMessageLoop()) loop->AddMessageFilter(this);
  }
  // WM_SIZE comes only after WM_CREATE, and the layout at the end of this method already needs the
  // size.
  GetClientRect(m_hWnd, &client_);
  Skin* skin = CurrentSkin();
  for (int i = 0; i < kButtonCount; i++) {
    buttons_[i].owner = m_hWnd;
    buttons_[i].id = UINT(i);
    int index = ElementIndex(kSkinButtonElements, kSkinButtonCount, kButtonElements[i]);
    if (skin && index >= 0) buttons_[i].SetInfo(skin->records.buttons[index], false);
  }
  buttons_[kDropDownButton].flags = CSkinButton::kNotifyOnPress;
  UpdateLayout();
}

void CItemsPane::OnDestroy() {
  if (WTL::CAppModule* module = WTL::AtlAppModule()) {
    if (WTL::CMessageLoop* loop = module->GetMessageLoop()) loop->RemoveMessageFilter(this);
  }
  HideStripTooltip(tooltip_);
  if (icon_) DestroyIcon(icon_);
  icon_ = nullptr;
}

void CItemsPane::OnSize(int width, int height) {
  client_ = RECT{0, 0, width, height};
  UpdateLayout();
}

bool CItemsPane::OnButtonNotify(const NMHDR* header) {
  // The buttons notify with the pane as sender, so the window test keeps out NM_CLICK from a child
  // control whose id happens to be 0, 1 or 2.
  if (!header || header->hwndFrom != m_hWnd || header->code != UINT(NM_CLICK)) return false;
  if (header->idFrom >= UINT_PTR(kButtonCount)) return false;
  // The command is the base plus the button's id: the filter button has id 1 and gives 254 + 1 =
  // 255.
  SendMessageW(m_hWnd, WM_COMMAND, WPARAM(kSortCommand + header->idFrom), 0);
  return true;
}

// ---------------------------------------------------------------------------
// What the browser sets

void CItemsPane::SetEdit(CSkinEdit* edit) {
  if (edit == edit_) return;
  edit_ = edit;
  if (m_hWnd) UpdateLayout();
}

void CItemsPane::SetView(HWND view) {
  view_ = view;
  if (m_hWnd) UpdateLayout();
}

void CItemsPane::SetIcon(HICON icon) {
  // Setting the same handle again must not destroy it, as it stays in use.
  if (icon_ && icon_ != icon) DestroyIcon(icon_);
  icon_ = icon;
  if (!m_hWnd) return;
  RECT rect;
  GetIconRect(&rect);
  InvalidateRect(m_hWnd, &rect, TRUE);
  UpdateWindow(m_hWnd);
}

void CItemsPane::SetDropDownWindow(HWND window) {
  if (window) {
    dropDownWindow_ = window;
    ShowWindow(window, SW_HIDE);
  } else if (dropDownWindow_) {
    ShowWindow(dropDownWindow_, SW_SHOW);
    dropDownWindow_ = nullptr;
  }
}

void CItemsPane::ReplaceAddressHistory(const CWideStringList& addresses) {
  history_->RemoveAll();
  for (int i = 0; i < addresses.GetCount(); i++) history_->AddFile(addresses[i], -1);
}

// ---------------------------------------------------------------------------
// Layout

int CItemsPane::HeaderHeight() const {
  // The header is as high as the skin's background strip. Without a skin, the element or a
  // non-empty strip the height is 0.
  Skin* skin = CurrentSkin();
  if (!skin || kBackground < 0) return 0;
  const RECT& source = skin->records.images[kBackground].rect;
  return IsRectEmpty(&source) ? 0 : H(source);
}

RECT CItemsPane::GetHeaderRect() const { return ItemsPaneHeaderRect(client_, HeaderHeight()); }

void CItemsPane::GetIconRect(RECT* rect) {
  *rect = ItemsPaneIconRect(GetHeaderRect(), GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
}

void CItemsPane::UpdateLayout() {
  if (!m_hWnd) return;
  // Without an edit there is no header, so the view gets the whole client area.
  if (!edit_) {
    if (view_) SetWindowPos(view_, nullptr, client_.left, client_.top, W(client_), H(client_),
                            SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(m_hWnd, nullptr, FALSE);
    return;
  }
  RECT header = GetHeaderRect();
  // The buttons are placed first because the edit's rectangle is worked out from that of the
  // drop-down button. Each button takes the size of the image for its current state.
  for (CSkinButton& button : buttons_) {
    const RECT& image = StateImage(button);
    button.rect = ItemsPaneButtonRect(header, button, W(image), H(image));
  }
  const CSkinButton& dropDown = buttons_[kDropDownButton];
  RECT edit = ItemsPaneEditRect(header, dropDown.rect, H(StateImage(dropDown)));
  edit_->SetWindowPosInBkgnd(edit.left, edit.top, W(edit), H(edit), true);
  if (view_) {
    // The view gets what the header leaves: with a client height of 600 and a header from 0 to 30
    // it starts at 30 and is 570 high.
    SetWindowPos(view_, nullptr, client_.left, header.bottom, W(client_), H(client_) - H(header),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(m_hWnd, nullptr, FALSE);
}

// ---------------------------------------------------------------------------
// Painting

void CItemsPane::OnPaint(HDC given) {
  // A DC handed in has no update region to go by, so the whole client area is drawn.
  if (given) {
    RECT client;
    GetClientRect(m_hWnd, &client);
    WTL::CMemoryDC memory(given, client);
    DoPaint(memory.m_hDC, client);
    return;
  }
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  if (!IsRectEmpty(&paint.rcPaint)) {
    // The memory DC copies its buffer to the window when it is destroyed, so its scope has to
    // close before EndPaint.
    WTL::CMemoryDC memory(dc, paint.rcPaint);
    DoPaint(memory.m_hDC, paint.rcPaint);
  }
  EndPaint(m_hWnd, &paint);
}

void CItemsPane::DoPaint(HDC dc, const RECT& paint) {
  Skin* skin = CurrentSkin();
  RECT header = edit_ && skin ? GetHeaderRect() : RECT{};
  // Below the header the view covers the pane; where it does not (no view
  // yet), the items' background shows rather than an undrawn buffer.
  RECT below = paint;
  // Only the part under the header is filled: a paint rectangle from 10 to 200 with a header
  // ending at 30 is filled from 30 to 200. With no edit or no skin the header is empty and the
  // fill starts at the top of the paint rectangle.
  below.top = std::max(below.top, header.bottom);
  FillSolid(dc, below.left, below.top, W(below), H(below),
            skin ? skin->records.values.itemsBk : GetSysColor(COLOR_WINDOW));
  if (!IsRectEmpty(&header)) PaintHeader(dc, paint, header);
}

void CItemsPane::PaintHeader(HDC dc, const RECT& paint, const RECT& header) {
  // Widened to the paint rectangle so that no column of the buffer stays undrawn, but kept at full
  // header height, because the strip is scaled as a whole and a partial repaint must match its
  // surroundings.
  RECT band = {std::min(header.left, paint.left), header.top, std::max(header.right, paint.right), header.bottom};
  {
    // The lock is held just for the copies from the skin's source bitmap and ends with this block,
    // before the frame and the buttons are drawn.
    CSkinSourceLock source;
    if (source.dc()) {
      const SkinRecords& records = source.skin()->records;
      const RECT& strip = records.images[kBackground].rect;
      SetStretchBltMode(dc, COLORONCOLOR);
      StretchBlt(dc, band.left, band.top, W(band), H(band), source.dc(), strip.left, strip.top, W(strip), H(strip),
                 SRCCOPY);
      for (const char* name : kDecorations) {
        int index = ElementIndex(kSkinImageElements, kSkinImageCount, name);
        // Decorations are optional: one that the table lacks or the skin leaves empty is passed
        // over.
        if (index < 0 || IsRectEmpty(&records.images[index].rect)) continue;
        const CSkinImageInfo& info = records.images[index];
        RECT place = ItemsPaneDecorationRect(header, info);
        RECT meet;
        if (!IntersectRect(&meet, &place, &paint)) continue;
        BitBlt(dc, place.left, place.top, W(place), H(place), source.dc(), info.rect.left, info.rect.top, SRCCOPY);
      }
    }
  }
  RECT icon;
  GetIconRect(&icon);
  if (Skin* skin = CurrentSkin()) {
    // The frame's rectangle is derived from the icon and the drop-down button, so it is drawn
    // before both; drawn later it could cover them.
    CSkinBkgnd frame;
    frame.SetPos(skin->records.backgrounds[kSkinBkgndEdit]);
    RECT outer = ItemsPaneFrameRect(icon, buttons_[kDropDownButton].rect, frame);
    frame.Draw(dc, outer.left, outer.top, W(outer), H(outer));
  }
  for (CSkinButton& button : buttons_) {
    RECT meet;
    if (IntersectRect(&meet, &button.rect, &paint)) button.DrawAt(dc, button.rect.left, button.rect.top);
  }
  if (icon_) DrawIconEx(dc, icon.left, icon.top, icon_, W(icon), H(icon), 0, nullptr, DI_NORMAL);
}

// ---------------------------------------------------------------------------
// Buttons and tooltips

int CItemsPane::HotButton() const {
  for (int i = 0; i < kButtonCount; i++) {
    if (buttons_[i].hotState == CSkinButton::kHover) return i;
  }
  return -1;
}

BOOL CItemsPane::PreTranslateMessage(MSG* message) {
  if (!message || !m_hWnd) return FALSE;
  if (tooltip_) SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(message));
  // Taken before the buttons see the message, so that UpdateTooltip can tell a newly entered
  // button from one the mouse was already on.
  int before = HotButton();
  bool handled = false;
  // OnMouseMessage stands before the || so that it is called for every button. With the operands
  // swapped, a button that handled the message would hide it from those after it, and one of them
  // could miss the mouse leaving it.
  for (CSkinButton& button : buttons_) handled = button.OnMouseMessage(*message) || handled;
  UpdateTooltip(before);
  return handled ? TRUE : FALSE;
}

void CItemsPane::UpdateTooltip(int hotBefore) {
  static const wchar_t* const kTooltipKeys[kButtonCount] = {L"ID_SORTBY", L"ID_FILTER", nullptr};
  bool anyHot = false;
  for (int i = 0; i < kButtonCount; i++) {
    if (buttons_[i].hotState != CSkinButton::kHover) continue;
    anyHot = true;
    // Still on the same button, so its tooltip is left alone instead of being rebuilt at each
    // mouse move. Moving from button 0 to button 1 gives hotBefore 0 and i 1, which hides the old
    // text and shows the new one.
    if (i == hotBefore) continue;
    HideStripTooltip(tooltip_);
    // The drop-down button has no key and therefore no tooltip, yet entering it still removes the
    // previous button's.
    if (kTooltipKeys[i]) ShowStripTooltip(m_hWnd, tooltip_, theApp.GetLocalizedLabel(kTooltipKeys[i]).c_str());
  }
  if (!anyHot) HideStripTooltip(tooltip_);
}

// ---------------------------------------------------------------------------
// CSkinCtrl

void CItemsPane::SetBounds(const RECT& rect) {
  if (m_hWnd) SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, W(rect), H(rect), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CItemsPane::GetBounds(RECT* rect) {
  // The rectangle is in screen coordinates; without a window it is left as the caller set it.
  if (m_hWnd && rect) GetWindowRect(m_hWnd, rect);
}

void CItemsPane::Focus(bool set) {
  if (set && m_hWnd) SetFocus(m_hWnd);
}

bool CItemsPane::ApplySkinColors(COLORREF) {
  // The colour argument is not needed, since painting reads its background colours from the
  // current skin each time; a repaint is enough.
  if (!m_hWnd) return true;
  InvalidateRect(m_hWnd, nullptr, TRUE);
  UpdateWindow(m_hWnd);
  return true;
}

void CItemsPane::ReloadTexts() {
  // No text is cached here: UpdateTooltip fetches the label in the current language when it shows
  // it.
  if (!m_hWnd) return;
  InvalidateRect(m_hWnd, nullptr, FALSE);
  UpdateWindow(m_hWnd);
}
