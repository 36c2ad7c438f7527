// The Window and Help commands both frames share: the about box, closing,
// raising and tiling the viewers (the application core does the window
// work), and the help and web-site pages.
#pragma once

#include <windows.h>

namespace frame_window {

constexpr UINT kAbout = 57664;
constexpr UINT kCloseAllViewers = 176;
constexpr UINT kBringViewersToFront = 173;
constexpr UINT kSwitchWindow = 209;  // Ctrl+Tab
constexpr UINT kArrangeAuto = 479;
constexpr UINT kArrangeCustom = 482;
constexpr UINT kHelpFile = 57670;
constexpr UINT kHelpSupport = 146;
constexpr UINT kVisitWebsite = 407;

// 479 to 481 tile the viewers directly; 482 asks the arrangement first
// (nothing moves when it is cancelled). Fewer than two viewers: nothing.
void ArrangeViewers(UINT id);
// 57670, 146 and 407: the site's "/help", "/contact" and home page; false
// for other ids.
bool OpenHelpPage(UINT id);
// The about box, the viewers closed or raised; false for other ids.
bool RunWindowCommand(UINT id);

}  // namespace frame_window
