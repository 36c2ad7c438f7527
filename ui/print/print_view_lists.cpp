// The workspace's two thumbnail lists and its tooltips: the template list
// (one drawn thumbnail per template of the page; choosing one lays it out),
// the copies captions under the browser's print list in the photo-size mode,
// the tooltips of the tabs and buttons, and the skin and text reloads.
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "app/application.h"
#include "imaging/codec.h"
#include "imaging/image.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/print/print_view.h"

namespace {

// Template list: single selection, no drags or drops, no click on empty space.
constexpr uint32_t kTemplateListStyle = IVS_NODROP | IVS_NODRAG | IVS_SINGLESEL | IVS_GROUPS | IVS_NOEMPTYCLICK;
constexpr int kTemplateThumbnail = 100;

// The buttons' tips; the first five are menu labels.
const wchar_t* const kButtonTips[7] = {L"ID_FILE_PRINT", L"ID_PRINTING_PREFERENCE", L"ID_IMAGE_ROTATECANVAS_90CCW",
                                       L"ID_IMAGE_ROTATECANVAS_90CW", L"ID_IMAGE_CROP", L"ID_OK", L"ID_CANCEL"};

// Copies at most size - 1 characters and ends the buffer with a null, so a longer text is cut.
// With a size of zero or less the buffer is not touched at all.
void CopyText(const std::wstring& text, wchar_t* buffer, int size) {
  if (size <= 0) return;
  lstrcpynW(buffer, text.c_str(), size);
}

}  // namespace

// --- Copies captions ---------------------------------------------------------------

void CPrintViewCtrl::PrintItemTextCallback(int index, wchar_t* buffer, int size, void* user) {
  auto* view = static_cast<CPrintViewCtrl*>(user);
  // One copy is the answer wherever there is no entry to read: no browser view, a first list that
  // is not a print list (the cast then gives null), or an index outside the copies array.
  int copies = 1;
  if (view && view->m_browserItemsView) {
    if (auto* list = dynamic_cast<CPrintItems*>(view->m_browserItemsView->Lists().GetAt(0))) {
      // Only the number is read under the lock; the localized text is built after the list is
      // unlocked.
      list->Lock();
      if (index >= 0 && size_t(index) < list->copies.size()) copies = list->copies[size_t(index)];
      list->Unlock();
    }
  }
  CopyText(LocalizedFormat(copies == 1 ? L"ID_PRINTING_MSG5" : L"ID_PRINTING_MSG6", {std::to_wstring(copies)}),
           buffer, size);
}

// The callback and its user pointer are set and cleared together, so the browser's view keeps no
// pointer to this workspace once the captions are off. The second argument of SetViewStyle is a
// mask: only the IVS_LABELS bit changes, and the view's other styles stay.
void CPrintViewCtrl::ShowCopiesCaptions(bool on) {
  CItemsViewCtrl* list = m_browserItemsView;
  if (!list) return;
  list->itemTextCallback = on ? PrintItemTextCallback : nullptr;
  list->callbackUser = on ? this : nullptr;
  list->SetViewStyle(on ? IVS_LABELS : 0, IVS_LABELS);
  if (list->m_hWnd) list->Refresh(true);
}

// --- Templates ------------------------------------------------------------------------

void CPrintViewCtrl::TemplateItemLabelCallback(int, wchar_t* buffer, int size, void* user) {
  auto* view = static_cast<CPrintViewCtrl*>(user);
  // The caption is emptied first, so outside the template mode the item gets an empty text and not
  // whatever the buffer held before.
  if (size > 0) buffer[0] = 0;
  if (view && view->m_preview.m_printMode == Template) CopyText(theApp.GetLocalizedText(L"ID_PRINTING_MSG7"), buffer, size);
}

void CPrintViewCtrl::CreateTemplateList() {
  m_templateList.notifyWindow = m_hWnd;
  m_templateList.itemTextCallback = TemplateItemLabelCallback;
  m_templateList.callbackUser = this;
  m_templateList.layout.hSpacing = m_templateList.layout.vSpacing = 5;
  RECT none = {};
  if (!m_templateList.Create(m_hWnd, none, PrintId::kTemplateList)) return;
  ::SetWindowTextW(m_templateList.m_hWnd, theApp.GetLocalizedText(L"ID_PRINTING_PRINTTEMPLATE").c_str());
  m_templateList.SetThumbnailSize(kTemplateThumbnail, kTemplateThumbnail);
  ::ShowWindow(m_templateList.m_hWnd, SW_HIDE);
}

bool CPrintViewCtrl::LoadTemplates() {
  m_templateList.RemoveAllItems();
  // The mask covers all bits, so this replaces the whole style, unlike ShowCopiesCaptions, which
  // changes a single bit.
  m_templateList.SetViewStyle(kTemplateListStyle, ~0u);
  m_preview.Reset();
  wchar_t path[MAX_PATH];
  GetPrintTemplatesPath(path, MAX_PATH);
  // The templates are loaded for the preview's present page size, which is why OnPreferences calls
  // this again when a new printer setup changes the page. Finding no templates is not a failure:
  // the list stays empty and the result is still true.
  m_templates.LoadFile(path, m_preview.m_pageWidth, m_preview.m_pageHeight);
  if (m_templates.GetSize() > 0) ShowTemplateThumbnails();
  return true;
}

void CPrintViewCtrl::ShowTemplateThumbnails() {
  CImageItems* thumbnails = CreateTemplateThumbnails();
  if (!thumbnails) return;
  // The old thumbnails go with their list (a skin change draws new ones).
  if (m_templateList.GetListCount() > 0) m_templateList.RemoveAllItems();
  m_templateList.AddItems(thumbnails);
  // CreateTemplateThumbnails hands its list to the caller, so this method gives it up here, and
  // only after the view has received it.
  theApp.ItemsCache().Release(thumbnails);
}

// Borrows the live preview as the renderer: its size is set to that of a thumbnail, each
// template's slots are put into it in turn, and DrawPage paints them into a bitmap. The sizes are
// restored at the end but the slots are not, so a caller that had a template laid out must lay it
// out again, as ApplySkinColors does.
CImageItems* CPrintViewCtrl::CreateTemplateThumbnails() {
  int32_t width = m_templateList.layout.boxWidth > 0 ? m_templateList.layout.boxWidth : kTemplateThumbnail;
  int32_t height = m_templateList.layout.boxHeight > 0 ? m_templateList.layout.boxHeight : kTemplateThumbnail;
  if (m_preview.m_pageWidth <= 0 || m_preview.m_pageHeight <= 0) return nullptr;
  FitSizeInBox(m_preview.m_pageWidth, m_preview.m_pageHeight, &width, &height);
  // A very long and narrow page could shrink to nothing in one direction, and a bitmap needs at
  // least one pixel each way.
  width = std::max(width, 1);
  height = std::max(height, 1);
  int savedWidth = m_preview.m_previewWidth, savedHeight = m_preview.m_previewHeight;
  RECT savedClient = m_preview.m_clientRect;
  m_preview.m_previewWidth = width;
  m_preview.m_previewHeight = height;
  m_preview.m_clientRect = {0, 0, width, height};
  auto* list = new CImageItems;
  HDC screen = ::GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  ::ReleaseDC(nullptr, screen);
  for (int t = 0; t < m_templates.GetSize(); t++) {
    m_preview.Reset();
    const CPrintTemplate& slots = m_templates[t];
    for (int i = 0; i < slots.GetSize(); i++) {
      // Slots, print items and images are parallel arrays, so each slot gets one entry in all
      // three. The empty file name and the null image stand for a slot without a picture.
      m_preview.m_slots.Add(slots[i]);
      m_preview.m_printItems.AddFile(L"", -1);
      m_preview.m_images.Add(nullptr);
    }
    auto* picture = new CImage;
    if (picture->Create(width, height, 24, 0)) {
      HGDIOBJ old = SelectObject(memory, picture->bitmap);
      m_preview.DrawPage(memory, false, -1);
      // The bitmap must be out of the memory context before the next one is drawn, because a
      // bitmap can be selected into only one context at a time and the picture outlives this
      // context.
      SelectObject(memory, old);
    }
    // Added even when Create failed, so that thumbnail t always belongs to template t.
    list->images.push_back(picture);
    m_preview.Reset();
  }
  DeleteDC(memory);
  m_preview.m_previewWidth = savedWidth;
  m_preview.m_previewHeight = savedHeight;
  m_preview.m_clientRect = savedClient;
  return list;
}

void CPrintViewCtrl::OnRemoveTemplates() {
  m_templateList.DeleteSelectedItems();
  ReloadPrintItems();
  UpdateLayoutFromControls();
}

// --- Tooltips ----------------------------------------------------------------------------

void CPrintViewCtrl::CreateTooltip(const std::wstring& text) {
  // An existing tooltip is kept with its old text, so a caller that wants another text must call
  // DestroyTooltip first.
  if (m_tooltip && ::IsWindow(m_tooltip)) return;
  m_tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, nullptr, nullptr);
  if (!m_tooltip) return;  // no tooltips, nothing else changes
  TOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  // The whole workspace window is registered as one tool, since the tabs and buttons are drawn
  // areas without windows of their own. That is why the text has to change with the hot control.
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = m_hWnd;
  tool.uId = UINT_PTR(m_hWnd);
  tool.lpszText = const_cast<wchar_t*>(L"");
  ::SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, LPARAM(&tool));
  ::SendMessageW(m_tooltip, TTM_ACTIVATE, TRUE, 0);
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  ::SendMessageW(m_tooltip, TTM_UPDATETIPTEXTW, 0, LPARAM(&tool));
}

void CPrintViewCtrl::DestroyTooltip() {
  if (!m_tooltip) return;
  ::SendMessageW(m_tooltip, TTM_ACTIVATE, FALSE, 0);
  // The handle is forgotten when the window was destroyed now or was already gone. Otherwise it is
  // kept, so a later call can try again.
  if (::DestroyWindow(m_tooltip) || !::IsWindow(m_tooltip)) m_tooltip = nullptr;
}

int CPrintViewCtrl::HotTab() const {
  for (int i = 0; i < 3; i++) {
    if (m_modeTabs[i].hotState != CSkinTabButton::kNoHot) return i;
  }
  return -1;
}

int CPrintViewCtrl::HotButton() const {
  for (int i = 0; i < 7; i++) {
    if (m_commandButtons[i].hotState != CSkinButton::kNoHot) return i;
  }
  return -1;
}

// After the tabs and buttons saw a mouse message: a tooltip for the control
// that became hot, none when nothing is hot.
void CPrintViewCtrl::UpdateTooltip(int previousTab, int previousButton) {
  // A hot tab goes before a hot button. The tooltip is made anew only when the hot index changes:
  // going from tab 0 to tab 1 replaces it, while moving about inside tab 1 leaves it alone and
  // does not make it flicker.
  int tab = HotTab(), button = HotButton();
  if (tab >= 0) {
    if (tab != previousTab) {
      DestroyTooltip();
      CreateTooltip(theApp.GetLocalizedText(PrintId::kModeTabKeys[tab]));
    }
  } else if (button >= 0) {
    if (button != previousButton) {
      DestroyTooltip();
      CreateTooltip(button < 5 ? theApp.GetLocalizedLabel(kButtonTips[button])
                               : theApp.GetLocalizedText(kButtonTips[button]));
    }
  } else {
    DestroyTooltip();
  }
}

// --- Skin and texts ------------------------------------------------------------------------

bool CPrintViewCtrl::ApplySkinColors(COLORREF) {
  ApplySkinToButtons();
  const SkinValues& values = theApp.GetSkin().records.values;
  const AppSettings& settings = theApp.Settings();
  m_templateList.colorInsertMark = settings.thumbnailPaneInsertMarkColor;
  m_templateList.SetSelectionColor(settings.thumbnailPaneSelectionColor);
  m_templateList.colorBackground = values.trayBk;
  if (m_templateList.m_hWnd) m_templateList.Refresh(true);
  if (m_browserItemsView) {
    m_browserItemsView->colorBackground = values.trayBk;
    if (m_browserItemsView->m_hWnd) m_browserItemsView->Refresh(true);
  }
  // New thumbnails in the new colours; the chosen template is chosen again,
  // which lays it out empty (only the template page shows one).
  if (m_preview.m_printMode == Template && m_templates.GetSize() > 0) {
    // The focused index is read before the thumbnails are replaced, because replacing them empties
    // the list and the focus with it.
    int chosen = m_templateList.GetFocusItem();
    ShowTemplateThumbnails();
    if (chosen >= 0 && chosen < m_templateList.GetItemCount()) m_templateList.SetFocusItem(chosen, true, true);
  }
  if (m_templateList.m_hWnd) m_templateList.Refresh(true);
  if (m_hWnd) {
    InvalidateRect(nullptr, FALSE);
    UpdateWindow();
    for (int id : {PrintId::kCaptions, PrintId::kReverse, PrintId::kBestFit, PrintId::kAllPages, PrintId::kPageRange,
                   PrintId::kSlotInfo}) {
      // These controls take their colours from the workspace through WM_CTLCOLORSTATIC, so each
      // has to be erased and painted again itself. Those the current panel does not have give a
      // null handle and are skipped.
      if (HWND control = GetDlgItem(id)) ::RedrawWindow(control, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    }
  }
  return true;
}

void CPrintViewCtrl::ReloadTexts() {
  // Only the captions are stored texts. Tooltips look theirs up each time they are made, so they
  // need no reload here.
  for (int i = 0; i < 3; i++) m_modeTabs[i].caption = theApp.GetLocalizedText(PrintId::kModeTabKeys[i]);
  if (m_hWnd) {
    InvalidateRect(nullptr, FALSE);
    UpdateWindow();
  }
}
