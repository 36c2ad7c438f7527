// CImageFrame: the object, its window's creation and teardown, the message
// map, the accelerators and the frame interface.
#include "ui/viewer/viewer_frame.h"

#include <windows.h>
#include <commctrl.h>
#include <dbt.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "app/application.h"
#include "app/changes/items_change.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/frame_file_commands.h"
#include "ui/viewer/frame_image_edit.h"

namespace {
// Ties a CImageFrame object to its window and routes what the window receives. CreateFrame hands
// the object to WindowProc, which stores it in the window's user data and passes messages to
// ProcessWindowMessage; that calls the handlers, with notifications going through OnNotify and
// commands through OnCommand. Accelerators and media keys end up as WM_COMMAND too. OnCreate
// builds the panes while CreateFrame is still running, so the owner must be set beforehand for the
// caption button to appear. OnDestroy undoes the registrations and stores the settings.
const wchar_t kClassName[] = L"ImageFrame";

// The static is initialised on the first call only: later calls return the same atom, and their
// proc argument has no effect. A failed registration stays 0 and is not tried again.
ATOM RegisterFrameClass(WNDPROC proc) {
  static const ATOM atom = [proc] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class brush given as a system colour is the colour's index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc);
  }();
  return atom;
}

// Null when there is no module or the thread has no registered loop; callers must test it.
WTL::CMessageLoop* ThreadLoop() {
  WTL::CAppModule* module = WTL::AtlAppModule();
  return module ? module->GetMessageLoop() : nullptr;
}

// The smallest window size in pixels, enforced by OnSizing while the user drags an edge.
constexpr int kMinWidth = 500;
constexpr int kMinHeight = 400;

// The command ids whose states the menus and the toolbar follow.
const UINT kStateCommands[] = {
    1201,  1192,  185,   57607, 197,   168,   57603, 57604, 196,   205,   10008, 59392, 32792, 202,
    181,   182,   183,   200,   203,   32858, 208,   233,   57635, 57634, 57637, 57643, 150,   234,
    235,   475,   477,   476,   478,   288,   289,   470,   471,   469,   472,   164,   282,   165,
    166,   468,   464,   467,   167,   163,   348,   207,   195,   193,   266,   267,   268,   269,
    270,   271,   272,   274,   275,   276,   277,   278,   279,   32820, 32821, 32822, 32823, 32786,
    32788, 32790, 32789, 32787, 32791, 500,   503,   501,   507,   508,   504,   520,   521,   522,
    524,   525,   523,   173,   479,   480,   481,   482,   176};
}  // namespace

CImageFrame::CImageFrame() : zoomSlider(false) {
  const AppSettings& settings = theApp.Settings();
  slideOrder = settings.slideShowSequence;
  slideInterval = settings.slideShowDelay;
  slideLoop = settings.slideShowRepeat;
  // Random navigation draws from the C library's generator.
  std::srand(unsigned(std::time(nullptr)));
  // OnNotify takes a button's id as its index, so the two must stay equal.
  for (int i = 0; i < kViewerButtonCount; i++) buttons[i].id = UINT(i);
}

CImageFrame::~CImageFrame() {
  for (HMENU& popup : popups) {
    // IsMenu skips handles whose menu has already been destroyed elsewhere.
    if (popup && IsMenu(popup)) DestroyMenu(popup);
    popup = nullptr;
  }
  if (m_hWnd && IsWindow(m_hWnd)) {
    // Detaches the object first: the messages sent during DestroyWindow then find no frame in
    // WindowProc and go to the default processing instead of an object being destroyed.
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
  }
  if (accelerators) DestroyAcceleratorTable(accelerators);
}

// The caller gets a heap object that has no window until CreateFrame succeeds.
CFrameBase* NewViewerFrame() { return new CImageFrame; }

LRESULT CALLBACK CImageFrame::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive before WM_NCCREATE; those go straight to the default processing.
  auto* frame = reinterpret_cast<CImageFrame*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    frame = static_cast<CImageFrame*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(frame));
    // Set here rather than from CreateWindowExW's result, because OnCreate runs before that call
    // returns and already needs the handle.
    frame->m_hWnd = window;
  }
  if (frame) {
    LRESULT result = 0;
    // A handler that returns false lets the message go on to DefWindowProcW, even if it has acted
    // on it.
    if (frame->ProcessWindowMessage(window, message, wParam, lParam, result, 0)) return result;
    // The last message a window gets. Clearing both links makes later tests of m_hWnd fail, so the
    // destructor does not destroy the window a second time.
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      frame->m_hWnd = nullptr;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Creation

bool CImageFrame::CreateFrame(HWND parent, const RECT& rect, const wchar_t* name, DWORD style, DWORD exStyle,
                              UINT id) {
  if (!RegisterFrameClass(WindowProc)) return false;
  CreateWindowExW(exStyle, kClassName, name, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(UINT_PTR(id)), GetModuleHandleW(nullptr),
                  this);
  // WindowProc sets m_hWnd at WM_NCCREATE and clears it at WM_NCDESTROY, so it is also null when
  // the creation was begun and then abandoned.
  if (!m_hWnd) return false;
  std::vector<ACCEL> table;
  BuildAccelerators(table);
  // Made after the window, so PreTranslateMessage has to cope with a null table until then.
  accelerators = CreateAcceleratorTableW(table.data(), int(table.size()));
  return true;
}

void CImageFrame::BuildAccelerators(std::vector<ACCEL>& table) {
  auto add = [&](BYTE modifiers, WORD key, WORD command) {
    // FVIRTKEY makes the key a virtual-key code, so Caps Lock does not matter. Ctrl+Shift+U, for
    // example, becomes the flags 0x01 | 0x08 | 0x04 = 0x0D with key 'U' and command 166, distinct
    // from Ctrl+U, which has flags 0x09 and gives 165.
    table.push_back({BYTE(FVIRTKEY | modifiers), key, command});
  };
  const BYTE C = FCONTROL, S = FSHIFT, A = FALT;
  add(C, 'E', 163);
  add(C, 'U', 165);
  add(C | S, 'U', 166);
  add(C, 'A', 32786);
  add(C, 'A', 32786);
  add(C, 'B', 164);
  add(C, 'C', 57634);
  add(C | S, 'C', 193);
  add(C, 'D', 196);
  add(0, VK_DELETE, 196);
  add(C | S, 'E', 197);
  // F, Ctrl+Enter and F11 all give the same command.
  add(0, 'F', 208);
  add(C, VK_RETURN, 208);
  add(0, VK_F11, 208);
  add(C | S, 'G', 181);
  add(C | S, 'H', 480);
  add(C | S, 'I', 173);
  add(C, 'L', 32791);
  add(C, 'M', 235);
  add(C, 'N', 168);
  add(C, 'O', 32853);
  add(A, 'O', 201);
  add(C | S, 'O', 180);
  add(C, 'P', 57607);
  add(C, 'Q', 195);
  add(C, 'R', 167);
  add(C | S, 'R', 479);
  add(C, 'S', 57603);
  add(A, 'S', 207);
  add(0, VK_PAUSE, 207);
  add(C | S, 'S', 57604);
  add(C, 'T', 234);
  add(C | S, 'V', 481);
  add(0, VK_ESCAPE, 211);
  add(0, VK_F1, 57670);
  add(0, VK_F2, 205);
  add(0, VK_F5, 59395);
  add(C | A, VK_LEFT, 477);
  add(C, '0', 32790);
  add(C, VK_DIVIDE, 32788);
  add(C, '1', 32789);
  add(C, '2', 32787);
  add(C, VK_NEXT, 200);
  add(C, VK_PRIOR, 203);
  add(0, VK_ADD, 32783);
  add(0, VK_OEM_PLUS, 32783);
  add(C, VK_ADD, 32783);
  add(C, VK_OEM_PLUS, 32783);
  // '+' of the main keyboard is Shift and the = key where the layout puts it
  // over '=' (an accelerator matches its modifiers exactly).
  add(S, VK_OEM_PLUS, 32783);
  add(C | S, VK_OEM_PLUS, 32783);
  add(0, VK_SUBTRACT, 32784);
  add(0, VK_OEM_MINUS, 32784);
  add(C, VK_SUBTRACT, 32784);
  add(C, VK_OEM_MINUS, 32784);
  add(C | A, VK_RIGHT, 476);
  add(0, VK_TAB, 212);
  add(C, VK_TAB, 209);
  add(C, 'W', 57665);
  add(C | S, 'W', 176);
  add(C, 'X', 57635);
  add(C, 'Z', 57643);
  add(C, VK_HOME, 182);
  add(0, VK_END, 183);
  // Space and Page Down send 32792; Shift+Space, Page Up and Backspace send 202. OnAppCommand
  // sends the same two ids for codes 2 and 1.
  add(0, VK_SPACE, 32792);
  add(0, VK_NEXT, 32792);
  add(S, VK_SPACE, 202);
  add(0, VK_PRIOR, 202);
  add(0, VK_BACK, 202);
  add(C | S, 'N', 233);
}

LRESULT CImageFrame::OnCreate() {
  if (WTL::CMessageLoop* loop = ThreadLoop()) {
    // The loop keeps plain pointers to this object, so OnDestroy must take both out again.
    loop->AddMessageFilter(this);
    loop->AddIdleHandler(this);
  }
  SetWindowTextW(m_hWnd, L"Quillmarten");
  if (owner && owner->m_hWnd) owner->SetTitle(L"Quillmarten", true);
  const SkinRecords& skin = theApp.GetSkin().records;
  busyAnimation.SetInfo(skin.animation);
  // Starts at rest; OnIdle switches the animation on when a picture is loading.
  busyAnimation.animating = false;
  busyAnimation.frame = 0;

  // The full-screen button of the caption.
  if (owner && owner->m_hWnd) {
    auto button = std::make_unique<CSkinButton>();
    button->SetInfo(skin.buttons[ViewerSkinButtonIndex("VIEWER_FULLSCREEN_BTN")], false);
    button->id = 6;
    // The button sits in the owner's caption, but its notifications come to the viewer's window.
    button->owner = owner->m_hWnd;
    button->notifyWindow = m_hWnd;
    button->caption = theApp.GetLocalizedLabel(L"ID_FULLSCREENMODE_BTN");
    // Ownership moves to the owner window; the frame keeps just the returned value for later
    // access.
    fullScreenButton = owner->AddExtraButton(std::move(button));
  }
  for (int i = 0; i < kViewerButtonCount; i++) {
    buttons[i].owner = m_hWnd;
    buttons[i].notifyWindow = m_hWnd;
    buttons[i].id = UINT(i);
  }
  SetupToolbarButtons();

  RECT client;
  GetClientRect(m_hWnd, &client);
  // A box 180 wide and 150 high in the lower right corner, directly above the strip. With a client
  // area of 800 by 600 and a strip of 40 it runs from (620, 410) to (800, 560).
  RECT box = {client.right - 180, client.bottom - 150 - StripHeight(), client.right, client.bottom - StripHeight()};
  navigator.Create(m_hWnd, box, kViewerNavigatorId);
  // The callback is called without an object, so the frame travels along as its data.
  navigator.callback = OnNavigatorDrag;
  navigator.callbackData = this;
  navigator.stripHeight = StripHeight();

  imageView.notifyWindow = m_hWnd;
  // Set before Create, so the view's window comes up with the stored mode.
  imageView.zoomMode = theApp.Settings().viewerZoomType;
  imageView.Create(m_hWnd, client, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, kViewerImageViewId);
  // The application now knows the view by address; OnDestroy must unregister it before the frame
  // goes away.
  theApp.RegisterImageView(&imageView);
  SetFocus(imageView.GetHwnd());
  // The image view is the first active pane. Other handlers compare clientPane with the pane
  // handles to tell pictures from the player.
  clientPane = imageView.GetHwnd();
  playerView.autoPlay = theApp.Settings().viewerMPAutoPlay;
  playerView.repeat = theApp.Settings().viewerMPRepeat;
  playerView.Create(m_hWnd, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, kViewerPlayerViewId);

  const AppSettings& settings = theApp.Settings();
  // The marquee's sides are passed in thousandths: 1.5 becomes 1500, and further decimals are cut
  // off.
  imageView.SetMarqueeAspect(settings.marqueeDimensions, int(settings.marqueeWidth * 1000),
                             int(settings.marqueeHeight * 1000));
  if (settings.viewerBackgroundClr != imageView.background) {
    imageView.background = settings.viewerBackgroundClr;
    InvalidateRect(imageView.GetHwnd(), nullptr, TRUE);
    UpdateWindow(imageView.GetHwnd());
  }
  direction = 0;

  // The structure's size must be filled in before the call, or the system rejects it.
  NONCLIENTMETRICSW metrics = {sizeof(metrics)};
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  // Two separate fonts from the same description, because OnDestroy deletes each handle on its
  // own. The second goes to the zoom box.
  fonts[0] = CreateFontIndirectW(&metrics.lfMessageFont);
  fonts[1] = CreateFontIndirectW(&metrics.lfMessageFont);

  zoomSlider.owner = m_hWnd;
  zoomSlider.notifyValue = kViewerSliderId;
  zoomSlider.SetPieces(skin.sliders[kViewerZoomSliderIndex].pieces, false);
  zoomSlider.maximum = 99;
  zoomSlider.SetPos(50);

  zoomBox.SetBkgndPos(skin.backgrounds[kSkinBkgndEdit]);
  // Created empty and without WS_VISIBLE; PlaceZoomBox gives it its place further down.
  RECT none = {0, 0, 0, 0};
  zoomBox.Create(m_hWnd, none, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, kViewerZoomBoxId);
  if (zoomBox.m_hWnd) {
    SendMessageW(zoomBox.m_hWnd, WM_SETFONT, WPARAM(fonts[1]), TRUE);
    zoomBox.SetRange(1.0, 3200.0);
    zoomBox.SetUnit(L"%");
    // The view's zoom is a factor and the box shows percent: 0.5 is shown as 50. The range of 1 to
    // 3200 therefore stands for factors from 0.01 to 32.
    zoomBox.SetValue(imageView.zoom * 100.0, false);
  }
  PlaceZoomBox(nullptr, true);
  // Comes after the child windows are created, since the layout places them.
  RecalcLayout();
  RegisterCommandStates();
  // Zero lets the creation go on; -1 would make CreateWindowExW fail.
  return 0;
}

void CImageFrame::RegisterCommandStates() {
  // The list is filled even without an owner; registering with the owner's popup menus is a
  // separate step that needs one.
  registeredCommands.assign(std::begin(kStateCommands), std::end(kStateCommands));
  for (UINT id : registeredCommands) {
    if (owner) owner->UIAddUpdateElement(WORD(id), UPDUI_MENUPOPUP);
  }
}

void CImageFrame::OnDestroy() {
  // The timer ends with the window; the screen saver must come back.
  if (slideShowRunning) StopSlideShow();
  // Must happen while the views still exist, as the application holds their addresses.
  theApp.UnregisterImageView(&imageView);
  if (compareView) theApp.UnregisterImageView(compareView.get());
  if (listingThread) {
    // The flag asks the thread to end and the wait has no time limit, so the listing must keep
    // looking at the flag. The items are closed only after the thread is gone, because it may
    // still be using them.
    stopListing = true;
    WaitForSingleObject(listingThread, INFINITE);
    CloseHandle(listingThread);
    listingThread = nullptr;
  }
  CloseItems();
  if (WTL::CMessageLoop* loop = ThreadLoop()) {
    loop->RemoveMessageFilter(this);
    loop->RemoveIdleHandler(this);
  }
  AppSettings& settings = theApp.Settings();
  if (owner && owner->m_hWnd && IsZoomed(owner->m_hWnd)) {
    // A maximized window leaves the stored rectangle alone, so the last normal position survives.
    settings.viewerMaximized = true;
  } else {
    settings.viewerMaximized = false;
    RECT rect;
    GetWindowRect(m_hWnd, &rect);
    settings.viewerLeft = rect.left;
    settings.viewerTop = rect.top;
    settings.viewerRight = rect.right;
    settings.viewerBottom = rect.bottom;
  }
  for (HFONT& font : fonts) {
    if (font) DeleteObject(font);
    font = nullptr;
  }
  // These have to be copied back before SaveSettings below, or a viewer running without a browser
  // would lose them.
  theApp.Settings().viewerMPAutoPlay = playerView.autoPlay;
  theApp.Settings().viewerMPRepeat = playerView.repeat;
  HideTooltip();
  // Without a browser the settings are saved now. The program ends when the
  // last window goes (the application core decides), not with the first
  // viewer closed while others may still hold unsaved edits.
  if (!theApp.GetMainFrameSkinWnd()) theApp.SaveSettings();
  // The cursor's display count is not tied to this window, so a cursor hidden in full screen would
  // stay hidden after it.
  if (owner && owner->IsFullScreen()) SetCursorVisible(true);
}

// Activation passes the focus on to the pane in use, and with the image view it also makes this
// the current viewer.
void CImageFrame::OnActivate(WPARAM wParam) {
  WORD state = LOWORD(wParam);
  if (state == WA_ACTIVE || state == WA_CLICKACTIVE) {
    if (clientPane == imageView.GetHwnd()) {
      theApp.SetCurrentViewer(this);
      SetFocus(imageView.GetHwnd());
    } else if (clientPane && clientPane == playerView.GetHwnd()) {
      SetFocus(clientPane);
    }
  } else if (state == WA_INACTIVE && owner && owner->IsFullScreen()) {
    // SetCursorTimer(true) only restarts the hiding period and does not show the cursor, so both
    // calls are needed.
    SetCursorVisible(true);
    SetCursorTimer(true);
  }
}

// Corrects the proposed rectangle in place by moving the edge being dragged, so the opposite edge
// stays put. Dragging the left edge to give 300 to 700 is 400 wide, so left becomes 700 - 500 =
// 200. Dragging the right edge to give 100 to 500 moves right to 600 instead.
void CImageFrame::OnSizing(WPARAM edge, RECT* rect) {
  if (rect->right - rect->left < kMinWidth) {
    if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) {
      rect->left = rect->right - kMinWidth;
    } else {
      rect->right = rect->left + kMinWidth;
    }
  }
  if (rect->bottom - rect->top < kMinHeight) {
    if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) {
      rect->top = rect->bottom - kMinHeight;
    } else {
      rect->bottom = rect->top + kMinHeight;
    }
  }
}

void CImageFrame::OnOptionsChanged(WPARAM what) {
  switch (what) {
    case 8: {
      COLORREF colour = theApp.Settings().viewerBackgroundClr;
      // An unchanged colour causes no repaint.
      if (colour != imageView.background) {
        imageView.background = colour;
        InvalidateRect(imageView.GetHwnd(), nullptr, TRUE);
        UpdateWindow(imageView.GetHwnd());
      }
      break;
    }
    case kOptionsLanguage:
      if (owner && owner->m_hWnd) {
        InvalidateRect(owner->m_hWnd, nullptr, TRUE);
        owner->RedrawFrame();
      }
      UpdateTitle();
      break;
    case kOptionsSkin:
      ApplySkinColors(0);
      if (owner && owner->m_hWnd) {
        RedrawWindow(owner->m_hWnd, nullptr, nullptr,
                     RDW_FRAME | RDW_ERASENOW | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
      }
      break;
    default:
      break;
  }
}

void CImageFrame::OnSize(WPARAM type) {
  // A minimized window has no useful client area, so the layout is left as it was.
  if (type == SIZE_MINIMIZED) return;
  RecalcLayout();
  int zoomType = theApp.Settings().viewerZoomType;
  if (zoomType >= 2 && zoomType <= 5) UpdateTitle();
}

// Returning false passes the key to the default processing, which offers it to the parent window.
bool CImageFrame::OnAppCommand(LPARAM lParam) {
  static const struct {
    int code;
    UINT command;
  } kMap[] = {{1, 202},    {2, 32792},  {27, 57670}, {29, 168},   {30, 32853}, {31, 57665},
              {32, 57603}, {33, 57607}, {36, 57634}, {37, 57635}, {38, 57637}, {41, 197}};
  // The top four bits name the input device and must be masked out: 0x8002 becomes 2, which sends
  // command 32792.
  int code = HIWORD(lParam) & 0x0FFF;
  for (const auto& entry : kMap) {
    if (entry.code == code) {
      SendMessageW(m_hWnd, WM_COMMAND, entry.command, 0);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// CSkinCtrl

void CImageFrame::SetBounds(const RECT& rect) {
  if (!m_hWnd) return;
  SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Called even if the size is unchanged, a case in which no WM_SIZE would arrive to do it.
  RecalcLayout();
}

void CImageFrame::GetBounds(RECT* rect) {
  // These are screen coordinates, whereas SetBounds takes a child's position relative to its
  // parent. Without a window the rectangle is left untouched.
  if (m_hWnd) GetWindowRect(m_hWnd, rect);
}

void CImageFrame::Focus(bool set) {
  if (set && m_hWnd) SetFocus(m_hWnd);
}

// The colour argument is ignored and the values come from the settings, which is why
// OnOptionsChanged can pass 0. The pane handles are tested because a skin change may come before
// the panes exist.
bool CImageFrame::ApplySkinColors(COLORREF) {
  SetupToolbarButtons();
  imageView.ApplySkinColors(theApp.Settings().viewerBackgroundClr);
  if (playerView.GetHwnd()) playerView.ApplySkinColors(theApp.Settings().skinClr);
  if (navigator.GetHwnd()) navigator.ApplySkinColors(theApp.Settings().skinClr);
  if (m_hWnd) {
    InvalidateRect(m_hWnd, nullptr, TRUE);
    if (HWND parent = GetParent(m_hWnd)) InvalidateRect(parent, nullptr, TRUE);
  }
  zoomSlider.Redraw();
  return true;
}

// Fetches no texts itself; it just asks for a repaint of the viewer and its parent.
void CImageFrame::ReloadTexts() {
  if (!m_hWnd) return;
  InvalidateRect(m_hWnd, nullptr, TRUE);
  if (HWND parent = GetParent(m_hWnd)) InvalidateRect(parent, nullptr, TRUE);
}

// ---------------------------------------------------------------------------
// Message map

bool CImageFrame::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) {
  // WindowProc returns this value for handled messages, so zero is the answer unless a case sets
  // another.
  result = 0;
  if (message == OptionsChangedMessage()) {
    OnOptionsChanged(wParam);
    return true;
  }
  switch (message) {
    case WM_PAINT:
    case WM_PRINTCLIENT:
      OnPaint();
      return true;
    case WM_ERASEBKGND:
      // Reports the background as erased, so the class brush is not painted under the viewer's own
      // drawing.
      result = 1;
      return true;
    case WM_CREATE:
      result = OnCreate();
      return true;
    case WM_DESTROY:
      OnDestroy();
      return true;
    case WM_CLOSE:
      OnClose();
      return true;
    case WM_SIZE:
      OnSize(wParam);
      UpdateNavigator(false);
      return true;
    case WM_MOVING:
      UpdateNavigator(false);
      // False lets the default processing see the move too.
      return false;
    case WM_HSCROLL:
      OnHScroll(lParam);
      return true;
    case WM_SIZING:
      OnSizing(wParam, reinterpret_cast<RECT*>(lParam));
      return false;
    case WM_ACTIVATE:
      OnActivate(wParam);
      return false;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      // Other controls keep their default colours. For the zoom box the text colours go into the
      // device context and the returned brush fills the rest; a stock white brush steps in when
      // the skin has none.
      if (zoomBox.m_hWnd && HWND(lParam) == zoomBox.m_hWnd) {
        const Skin& skin = theApp.GetSkin();
        SetBkColor(HDC(wParam), skin.records.backgrounds[kSkinBkgndEdit].fillColor);
        SetTextColor(HDC(wParam), skin.records.backgrounds[kSkinBkgndEdit].textColor);
        result = LRESULT(skin.editBrush ? skin.editBrush : GetStockObject(WHITE_BRUSH));
        return true;
      }
      return false;
    case WM_APPCOMMAND:
      if (OnAppCommand(lParam)) {
        result = TRUE;
        return true;
      }
      return false;
    case WM_TIMER:
      OnTimer(wParam);
      return true;
    case WM_IMAGECREATED:
    case WM_IMAGEDECODED:
    case WM_IMAGEFAILED:
      OnDecodeMessage(message);
      return true;
    case WM_FOLDERLISTED:
      UpdateTitle();
      return true;
    case WM_ITEMSCHANGED:
      OnItemsChanged(reinterpret_cast<const CItemsChangeInfo*>(wParam));
      return true;
    case WM_DEVICECHANGE:
      OnDeviceChange(wParam, lParam);
      result = TRUE;
      return true;
    case 120:
      imageView.SetZoom(kZoomShrinkToFit, 1.0, nullptr);
      return true;
    case WM_COMPAREIMAGE:
      // The parameter carries a picture pointer, and zero closes the comparison. The view is
      // opened before it is given its picture.
      if (wParam) {
        ShowCompareView(true);
        SetCompareImage(reinterpret_cast<CImage*>(wParam));
      } else {
        ShowCompareView(false);
      }
      return true;
    case WM_MOUSEWHEEL:
      return OnMouseWheel(wParam);
    case WM_KEYDOWN:
      OnFrameKeyDown(wParam);
      return false;
    case WM_NOTIFY:
      return OnNotify(reinterpret_cast<NMHDR*>(lParam), result);
    case WM_CONTEXTMENU:
      result = OnContextMenu(lParam);
      return true;
    case WM_COMMAND:
      // The high word is the control's notification code, which OnCommand needs for the zoom box
      // alone.
      return OnCommand(LOWORD(wParam), HIWORD(wParam));
    default:
      return false;
  }
}

// True means the notification is settled and result is the answer; false leaves it to the default
// processing.
bool CImageFrame::OnNotify(NMHDR* header, LRESULT& result) {
  if (!header) return false;
  UINT id = UINT(header->idFrom);
  // The standard codes are negative numbers held as unsigned values, so both sides are compared as
  // int.
  int code = int(header->code);
  if (code == int(NM_CLICK) && id < unsigned(kViewerButtonCount)) {
    OnToolbarButton(id);
    return true;
  }
  if (id == kViewerImageViewId && code == kViewLayoutChanged) {
    OnViewLayoutChanged();
    UpdateNavigator(false);
    return true;
  }
  if (id == kViewerImageViewId && code == kViewFrameComplete) {
    // The next picture is loaded ahead only once the view reports the current one complete, so the
    // two do not compete.
    PreloadNextImage();
    return true;
  }
  if (id == kViewerImageViewId && code == kViewScrolled) {
    SetNavigatorView();
    return true;
  }
  if (id == kViewerSliderId && code == int(NM_CUSTOMDRAW)) {
    // The slider's own drawing is suppressed for item 3; the answer 0 lets it draw its other parts
    // as usual.
    result = reinterpret_cast<NMCUSTOMDRAW*>(header)->dwItemSpec == 3 ? CDRF_SKIPDEFAULT : 0;
    return true;
  }
  if (code == int(NM_DBLCLK)) {
    OnViewDoubleClick();
    return true;
  }
  if (code == kViewButtonDown) {
    OnViewActivate();
    return false;  // the pane's own handling goes on
  }
  return false;
}

// The switch comes first, then the shared, file, image edit and zoom handlers in turn, and the
// first to accept the id ends the search. An id added to the switch therefore never reaches the
// later handlers.
bool CImageFrame::OnCommand(UINT id, UINT code) {
  switch (id) {
    case ViewerCmd::kMarqueeOk:
    case ViewerCmd::kMarqueeCancel:
      OnMarqueeButton(id);
      return true;
    case ViewerCmd::kRefresh:
      OnRefresh();
      return true;
    case ViewerCmd::kExit:
      PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      return true;
    case ViewerCmd::kEscape:
      OnEscape();
      return true;
    case ViewerCmd::kFullScreen:
      // Without an owner this asks for full screen, and SetFullScreen then returns without doing
      // anything.
      SetFullScreen(!(owner && owner->IsFullScreen()));
      return true;
    case ViewerCmd::kSlideShow:
      OnSlideShow();
      return true;
    case ViewerCmd::kOptions:
      OnOptions();
      return true;
    case FrameFileCommand::kCopyToFolder:
    case FrameFileCommand::kMoveToFolder: {
      FrameBusyGuard guard(*this);
      frame_files::CopyMoveToFolder(*this, m_hWnd, id == FrameFileCommand::kCopyToFolder,
                                    frame_files::FolderOfList(items));
      return true;
    }
    case FrameFileCommand::kDeleteSelected:
      // The callback ignores the path and drops the preloaded picture whichever file it is called
      // for, since that picture may come from a deleted file.
      frame_files::DeleteSelected(*this, m_hWnd, theApp.Settings().viewerConfirmDeletion,
                                  [this](const std::wstring&) { DropPreloadedImage(); });
      return true;
    case FrameFileCommand::kEmail: {
      FrameBusyGuard guard(*this);
      frame_files::EmailSelected(*this);
      return true;
    }
    case 32820:  // wallpaper: centre, tile, stretch, remove
    case 32821:
    case 32822:
    case 32823: {
      FrameBusyGuard guard(*this);
      // The distance from the first id selects the mode, so these ids must stay consecutive and in
      // this order.
      frame_files::SetWallpaper(GetImage(), int(id - FrameFileCommand::kWallpaperCenter));
      return true;
    }
    case ViewerCmd::kFirst:
    case ViewerCmd::kLast:
    case ViewerCmd::kNext:
    case ViewerCmd::kPrevious:
    case ViewerCmd::kRandom:
      OnNavigate(id);
      return true;
    case ViewerCmd::kStopAnimation:
      if (imageView.animating) {
        imageView.StopAnimation();
      } else {
        imageView.StartAnimation();
      }
      return true;
    case ViewerCmd::kCopy:
    case ViewerCmd::kCut:
      // Cut runs the same code as Copy.
      return OnCopyImage();
    case ViewerCmd::kUndo:
      OnEditUndo();
      return true;
    case ViewerCmd::kSave:
      OnFileSave();
      return true;
    case ViewerCmd::kSaveAs:
      OnFileSaveAs();
      return true;
    case ViewerCmd::kDiscard:
      OnDiscardEdits();
      return true;
    case ViewerCmd::kToolbar:
    case 128:
      // The setting belongs to the whole program, but just this frame is laid out again here.
      theApp.Settings().viewerShowToolbar = !theApp.Settings().viewerShowToolbar;
      RecalcLayout();
      return true;
    case kViewerZoomBoxId:
      // Other notifications from the box are accepted and ignored.
      if (code == EN_CHANGE) OnZoomBoxChange();
      return true;
    case ViewerCmd::kNavigator:
      OnViewNavigator();
      return true;
    case ViewerCmd::kMarquee:
    case ViewerCmd::kMarqueeCancelMenu:
    case ViewerCmd::kMarqueeOptionsMenu:
      OnMarqueeCommand(id);
      return true;
    case ViewerCmd::kMarqueeOptions:
      OnMarqueeOptionsButton();
      return true;
    case kCmdImageCrop:
      OnCropImage();
      return true;
    case ViewerCmd::kCropSelectionAs:
      OnCropToNewFile();
      return true;
    default:
      break;
  }
  if (OnFramesSharedCommand(id)) return true;
  if (OnFileCommand(id)) return true;
  if (IsImageEditCommand(id)) {
    OnImageEdit(id);
    return true;
  }
  // A range test, so it relies on the numeric order of the zoom ids.
  if (id >= ViewerCmd::kZoomDialog && id <= ViewerCmd::kZoomCustom) {
    OnZoomCommand(id);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Frame interface

CItems* CImageFrame::LockItems(int*) {
  if (!items) return nullptr;
  // The caller receives its own reference and must release it. The unnamed parameter is not
  // written.
  items->AddRef();
  return items;
}

void CImageFrame::GetItemPath(wchar_t* buffer, int length, int index) {
  // The buffer stays as it was when there is no list, so callers should clear it first, as
  // CurrentPath does.
  if (items) items->GetItemPath(buffer, length, index);
}

int CImageFrame::CollectItemLists(std::vector<CItems*>& lists) {
  if (!items) return 0;
  // Adds no reference, unlike LockItems: the pointer is good only while the frame keeps its list.
  lists.push_back(items);
  return 1;
}

int CImageFrame::GetItemsType() const { return items ? items->GetKind() : -1; }

bool CImageFrame::IsPreloadEnabled() const { return theApp.Settings().viewerPreload; }

void CImageFrame::GetSelectedIndices(std::vector<int>& indices) const {
  // A viewer's selection is its current item, so at most one index is appended; -1 stands for no
  // item.
  if (currentIndex != -1) indices.push_back(currentIndex);
}

bool CImageFrame::IsSavePromptEnabled() const { return theApp.Settings().viewerSaveConfirmation; }

// Opens the folder of a file as the viewer's list and makes the file its current item. The path is
// cut at its last slash of either kind: C:\Pics\a.jpg gives the folder C:\Pics and the name a.jpg.
// False means that the path was null or the folder could not be opened.
bool CImageFrame::OpenPathInFolder(const wchar_t* path) {
  if (!path) return false;
  std::wstring folder = path;
  size_t slash = folder.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
  folder = slash == std::wstring::npos ? L"" : folder.substr(0, slash);
  LPITEMIDLIST idList = theApp.GetPidlFromPath(folder.c_str());
  if (!idList) return false;
  CItems* list = theApp.OpenItems(kFolderItems, idList, nullptr);
  CoTaskMemFree(idList);
  if (!list) return false;
  int index = -1;
  wchar_t itemName[MAX_PATH];
  // The loop ends at the first match, ignoring case. If the name is not in the folder, index stays
  // -1 and the list is still set.
  for (int i = 0, n = list->GetCount(); i < n && index < 0; i++) {
    list->GetItemName(i, itemName, MAX_PATH);
    if (_wcsicmp(itemName, name.c_str()) == 0) index = i;
  }
  SetItemList(list, index);
  // Gives back the reference from OpenItems, after SetItemList has been handed the list.
  theApp.ReleaseItems(list);
  return true;
}

void CImageFrame::RepaintImageView() {
  imageView.SetBackgroundColor(backgroundColor, true);
}

bool CImageFrame::IsFocusInFrame() const {
  // Climbs from the focused window through its parents, so focus in a pane or the zoom box counts
  // too. PreTranslateMessage applies the accelerators only when this is true.
  for (HWND w = GetFocus(); w; w = GetParent(w)) {
    if (w == m_hWnd) return true;
  }
  return false;
}
