// The items pane as a window: its layout with and without the address edit,
// the header's painting, the buttons' commands, tooltips, and what goes on
// to the parent.
#include <commctrl.h>

#include "app/application.h"
#include "pane_test_support.h"

namespace {
// GetWindowRect answers in screen coordinates, and the mapping makes the result comparable with
// the pane's client rectangles.
RECT WindowRectIn(HWND window, HWND parent) {
  RECT r;
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Builds the message without posting it, so a test can hand it straight to PreTranslateMessage and
// read the answer. The point is in the window's client coordinates.
MSG Mouse(HWND window, UINT message, POINT at) {
  MSG msg = {};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = message == WM_LBUTTONDOWN ? MK_LBUTTON : 0;
  msg.lParam = MAKELPARAM(at.x, at.y);
  return msg;
}

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

std::wstring TooltipText(HWND tooltip, HWND tool) {
  wchar_t text[80] = L"";
  TOOLINFOW info = {};
  info.cbSize = sizeof(info);
  // A tool is found by window and id together. The id here is the window handle itself, so it must
  // match the way the pane registers its tooltip, or the text comes back empty.
  info.hwnd = tool;
  info.uId = UINT_PTR(tool);
  info.lpszText = text;
  SendMessageW(tooltip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&info));
  return text;
}
}  // namespace

using ItemsPaneTest = ItemsPaneFixture;

TEST_F(ItemsPaneTest, WithoutAnEditTheViewFillsThePaneAndNoButtonIsPlaced) {
  MakeWindows(0, 0, 400, 300);
  pane_->SetView(view_->hwnd());
  RECT view = WindowRectIn(view_->hwnd(), pane_->m_hWnd);
  EXPECT_EQ(0, view.left);
  EXPECT_EQ(0, view.top);
  EXPECT_EQ(400, view.right);
  EXPECT_EQ(300, view.bottom);
  // Buttons get their rectangles with the header, and without an edit there is no header, so all
  // of them stay empty and cannot be hit.
  for (int i = 0; i < CItemsPane::kButtonCount; i++) EXPECT_TRUE(IsRectEmpty(&pane_->GetButton(i).rect)) << i;
  // A click where the sort button would be does nothing.
  MSG down = Mouse(pane_->m_hWnd, WM_LBUTTONDOWN, POINT{400 - 50, 10});
  EXPECT_FALSE(pane_->PreTranslateMessage(&down));
  EXPECT_TRUE(frame_->commands.empty());
}

TEST_F(ItemsPaneTest, TheHeaderHoldsTheButtonsTheEditAndTheViewBelowIt) {
  MakeWindows(0, 0, 400, 300);
  // The view is set first and fills the pane, so the edit that follows must trigger a new layout
  // that pushes the view down to 28.
  pane_->SetView(view_->hwnd());
  pane_->SetEdit(&edit_);
  RECT header = pane_->GetHeaderRect();
  EXPECT_EQ(28, header.bottom) << "the background's height";
  RECT view = WindowRectIn(view_->hwnd(), pane_->m_hWnd);
  EXPECT_EQ(28, view.top);
  EXPECT_EQ(300, view.bottom);
  EXPECT_EQ(400, view.right);
  // The skin anchors the three buttons to the right edge without overlap:
  // the drop-down button closes the address frame, then sort and filter.
  const RECT& sort = pane_->GetButton(CItemsPane::kSortButton).rect;
  const RECT& filter = pane_->GetButton(CItemsPane::kFilterButton).rect;
  const RECT& dropDown = pane_->GetButton(CItemsPane::kDropDownButton).rect;
  EXPECT_FALSE(IsRectEmpty(&dropDown));
  // Left to right the order is drop-down, sort, filter. Touching edges are allowed, since a RECT's
  // right side is exclusive.
  EXPECT_LE(dropDown.right, sort.left);
  EXPECT_LE(sort.right, filter.left);
  EXPECT_LE(filter.right, 400);
  // The edit lies between x 32 and the drop-down button, inside the header.
  RECT edit = WindowRectIn(edit_.m_hWnd, pane_->m_hWnd);
  EXPECT_GE(edit.left, 32);
  EXPECT_LE(edit.right, dropDown.left);
  EXPECT_GT(edit.top, 0);
  EXPECT_LT(edit.bottom, 28);
  // Resizing follows: the buttons stay on the right edge.
  int fromRight = 400 - dropDown.left;
  SetWindowPos(pane_->m_hWnd, nullptr, 0, 0, 600, 300, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_EQ(600 - fromRight, pane_->GetButton(CItemsPane::kDropDownButton).rect.left);
  EXPECT_EQ(600, WindowRectIn(view_->hwnd(), pane_->m_hWnd).right);
  // Taking the edit away takes the header away.
  pane_->SetEdit(nullptr);
  EXPECT_EQ(0, WindowRectIn(view_->hwnd(), pane_->m_hWnd).top);
}

TEST_F(ItemsPaneTest, ClicksBecomeCommandsAndTheDropDownButtonReportsOnPress) {
  MakeWindows(0, 0, 400, 300);
  pane_->SetEdit(&edit_);
  // With onPress the command arrives on the button's press, and the release must add no second
  // one. The other two send nothing until the release.
  struct Case {
    int button;
    UINT command;
    bool onPress;
  } cases[] = {{CItemsPane::kSortButton, 254, false},
               {CItemsPane::kFilterButton, 255, false},
               {CItemsPane::kDropDownButton, 256, true}};
  for (const Case& c : cases) {
    frame_->commands.clear();
    POINT at = Centre(pane_->GetButton(c.button).rect);
    // The move comes first, as it would with a real mouse, so the button is hovered before it is
    // pressed.
    MSG move = Mouse(pane_->m_hWnd, WM_MOUSEMOVE, at);
    MSG down = Mouse(pane_->m_hWnd, WM_LBUTTONDOWN, at);
    MSG up = Mouse(pane_->m_hWnd, WM_LBUTTONUP, at);
    pane_->PreTranslateMessage(&move);
    EXPECT_TRUE(pane_->PreTranslateMessage(&down)) << c.command;
    EXPECT_EQ(c.onPress ? 1u : 0u, frame_->commands.size()) << c.command << " after the press";
    pane_->PreTranslateMessage(&up);
    ASSERT_EQ(1u, frame_->commands.size()) << c.command;
    EXPECT_EQ(c.command, frame_->commands[0]);
  }
}

TEST_F(ItemsPaneTest, ChildrenMessagesReachTheParentWithItsAnswer) {
  MakeWindows(0, 0, 400, 300);
  // An unusual answer, so getting it back from the pane shows that it came from the parent and is
  // not a default.
  frame_->commandAnswer = 77;
  EXPECT_EQ(77, SendMessageW(pane_->m_hWnd, WM_COMMAND, MAKEWPARAM(500, EN_CHANGE), LPARAM(edit_.m_hWnd)));
  // The notice has the view as its sender. The pane must tell it from its own buttons' clicks by
  // that and pass it on.
  NMHDR header = {view_->hwnd(), 10003, UINT(-2)};
  SendMessageW(pane_->m_hWnd, WM_NOTIFY, 10003, LPARAM(&header));
  ASSERT_EQ(1u, frame_->commands.size());
  EXPECT_EQ(500u, frame_->commands[0]);
  ASSERT_EQ(1u, frame_->notices.size()) << "a child's NM_CLICK is not taken for a button's";
  EXPECT_EQ(view_->hwnd(), frame_->notices[0].from);
}

TEST_F(ItemsPaneTest, TooltipsFollowTheHoveredButton) {
  MakeWindows(0, 0, 400, 300);
  pane_->SetEdit(&edit_);
  // Hovering is driven by the message's point alone, so the real cursor's position does not
  // matter.
  auto moveTo = [&](POINT at) {
    MSG move = Mouse(pane_->m_hWnd, WM_MOUSEMOVE, at);
    pane_->PreTranslateMessage(&move);
  };
  moveTo(Centre(pane_->GetButton(CItemsPane::kSortButton).rect));
  ASSERT_TRUE(pane_->GetTooltip());
  EXPECT_EQ(L"Sort By", TooltipText(pane_->GetTooltip(), pane_->m_hWnd));
  // Kept so that the test can check below that this window was destroyed, and not merely replaced
  // in the pane.
  HWND first = pane_->GetTooltip();
  moveTo(Centre(pane_->GetButton(CItemsPane::kFilterButton).rect));
  ASSERT_TRUE(pane_->GetTooltip());
  EXPECT_EQ(L"Filter", TooltipText(pane_->GetTooltip(), pane_->m_hWnd));
  EXPECT_FALSE(IsWindow(first)) << "the sort button's tooltip was removed";
  moveTo(Centre(pane_->GetButton(CItemsPane::kDropDownButton).rect));
  EXPECT_FALSE(pane_->GetTooltip()) << "the drop-down button has none";
  // The drop-down button has just removed the tooltip, so one is brought back first. Otherwise
  // moving off the buttons would have nothing to remove.
  moveTo(Centre(pane_->GetButton(CItemsPane::kSortButton).rect));
  ASSERT_TRUE(pane_->GetTooltip());
  moveTo(POINT{200, 200});
  EXPECT_FALSE(pane_->GetTooltip()) << "off the buttons";
}

TEST_F(ItemsPaneTest, PaintingDrawsTheHeaderAndTheIcon) {
  MakeWindows(0, 0, 400, 120);
  pane_->SetEdit(&edit_);
  // A solid icon of the small-icon size in a colour no skin piece has.
  int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
  std::vector<uint32_t> colour(size_t(cx) * cy, 0xFF12AB34);
  HBITMAP bits = CreateBitmap(cx, cy, 1, 32, colour.data());
  // Rows of a one-bit bitmap are padded to 16 bits: a width of 16 gives 31 / 16 * 2 = 2 bytes, a
  // width of 20 gives 4. An all-zero mask makes every pixel of the icon opaque.
  std::vector<uint8_t> zeros(size_t((cx + 15) / 16 * 2) * cy, 0);
  HBITMAP mask = CreateBitmap(cx, cy, 1, 1, zeros.data());
  ICONINFO info = {TRUE, 0, 0, mask, bits};
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they still belong to the test and can go before the
  // icon is used.
  DeleteObject(bits);
  DeleteObject(mask);
  ASSERT_TRUE(icon);
  pane_->SetIcon(icon);
  EXPECT_EQ(icon, pane_->GetIcon());

  Surface surface(400, 120);
  surface.FillPattern();
  // The pattern is saved before painting, so that pixels the pane leaves alone can be found by
  // comparison.
  std::vector<uint32_t> before = surface.Copy();
  RECT all = {0, 0, 400, 120};
  pane_->DoPaint(surface.dc(), all);
  RECT iconRect;
  pane_->GetIconRect(&iconRect);
  EXPECT_EQ(0x12AB34u, Rgb(surface.at(iconRect.left, iconRect.top)));
  // Opposite corners show that the icon fills its whole rectangle. Right and bottom are exclusive,
  // hence the - 1.
  EXPECT_EQ(0x12AB34u, Rgb(surface.at(iconRect.right - 1, iconRect.bottom - 1)));
  int untouched = 0;
  for (int y = 0; y < 28; y++) {
    // A pixel counts as untouched when it equals the pattern, so a skin colour that happened to
    // match the pattern at its place would count too.
    for (int x = 0; x < 400; x++) untouched += surface.at(x, y) == before[size_t(y) * 400 + x];
  }
  EXPECT_EQ(0, untouched) << "every header pixel comes from the skin";
  // The point (200, 100) lies well below the 28 rows of the header, where a view would otherwise
  // cover the pane.
  EXPECT_EQ(ColorRefToPixel(skin_->skin.records.values.itemsBk), Rgb(surface.at(200, 100)))
      << "no view yet: the items' background below";
  surface.SavePng(ArtefactPath(L"itemspane_header.png"));
  // The pane destroys the icon it owns when it is replaced.
  pane_->SetIcon(nullptr);
  ICONINFO gone = {};
  // GetIconInfo fails on a destroyed handle, which is how the test sees that the pane has freed
  // the icon.
  EXPECT_FALSE(GetIconInfo(icon, &gone));
}
