// Update-UI: state records and their application to menus, toolbars and
// child windows.
#include "atl/atl_frame.h"

namespace WTL {

// Keeps one heap-allocated record per command id and carries its state bits to menus, toolbars and
// child windows. The setters only change a record and mark it pending; the screen follows when the
// matching UIUpdate method runs, which skips records that are not pending unless forced.
// UIUpdateMenu is the exception: it ignores the mark and applies the full state to the menu it is
// given. The object owns its records, while window handles are only stored and must be registered
// before an update can reach them.
CUpdateUIBase::~CUpdateUIBase() {
  for (int i = 0; i < m_elements.GetSize(); i++) delete m_elements[i];
}

// The list ends at id 65535 (WORD(-1)), so a map cannot register that id. A null map adds nothing,
// and a repeated id merges its types into one record.
void CUpdateUIBase::AddStaticMap(const _AtlUpdateUIMap* map) {
  for (; map && map->m_nID != WORD(-1); ++map) UIAddUpdateElement(map->m_nID, map->m_wType);
}

// Compares only the low 16 bits of id, so 0x10005 finds the record for 5. The pointer stays valid
// while the array grows, because each record is its own allocation, but not past
// UIRemoveUpdateElement.
CUpdateUIBase::Element* CUpdateUIBase::Find(int id) {
  for (int i = 0; i < m_elements.GetSize(); i++) {
    if (m_elements[i]->id == WORD(id)) return m_elements[i];
  }
  return nullptr;
}

const CUpdateUIBase::Element* CUpdateUIBase::Find(int id) const {
  return const_cast<CUpdateUIBase*>(this)->Find(id);
}

bool CUpdateUIBase::UIAddUpdateElement(WORD id, WORD type) {
  // Merging into the existing record keeps ids unique, which Find relies on by returning the first
  // match, and preserves the state already set.
  if (Element* e = Find(id)) {
    e->type |= type;
    return true;
  }
  return m_elements.Add(new Element{id, type, 0, false, {}}) != FALSE;
}

bool CUpdateUIBase::UIRemoveUpdateElement(WORD id) {
  Element* e = Find(id);
  if (!e) return false;
  m_elements.Remove(e);
  delete e;
  return true;
}

bool CUpdateUIBase::UIAddToolBar(HWND toolbar) { return m_toolbars.Add(toolbar) != FALSE; }
bool CUpdateUIBase::UIAddChildWindowContainer(HWND container) { return m_containers.Add(container) != FALSE; }
bool CUpdateUIBase::UIAddMenuBar(HWND window) {
  m_hWndMenuBar = window;
  return true;
}

BOOL CUpdateUIBase::SetState(int id, WORD clear, WORD set, BOOL force) {
  Element* e = Find(id);
  if (!e) return FALSE;
  // Clearing comes before setting, so bits outside both masks survive. UISetCheck(id, 2) on 0x0300
  // clears 0x0600, leaving 0x0100, then sets 0x0400 and stores 0x0500: still disabled, now
  // indeterminate.
  WORD fresh = WORD((e->state & ~clear) | set);
  if (fresh != e->state || force) {
    e->state = fresh;
    e->pending = true;
  }
  return TRUE;
}

BOOL CUpdateUIBase::UIEnable(int id, BOOL enable, BOOL force) {
  return SetState(id, UPDUI_DISABLED, enable ? 0 : UPDUI_DISABLED, force);
}

BOOL CUpdateUIBase::UISetCheck(int id, int check, BOOL force) {
  WORD set = check == 1 ? UPDUI_CHECKED : check == 2 ? UPDUI_CHECKED2 : 0;
  return SetState(id, UPDUI_CHECKED | UPDUI_CHECKED2, set, force);
}

BOOL CUpdateUIBase::UISetRadio(int id, BOOL radio, BOOL force) {
  return SetState(id, UPDUI_RADIO, radio ? UPDUI_RADIO : 0, force);
}

BOOL CUpdateUIBase::UISetDefault(int id, BOOL isDefault, BOOL force) {
  return SetState(id, UPDUI_DEFAULT, isDefault ? UPDUI_DEFAULT : 0, force);
}

BOOL CUpdateUIBase::UISetText(int id, const wchar_t* text, BOOL force) {
  Element* e = Find(id);
  if (!e) return FALSE;
  // The flag test matters when the new text equals the stored one but UPDUI_TEXT is off, as with a
  // first empty text; otherwise the text would never be applied.
  if (force || e->text != text || !(e->state & UPDUI_TEXT)) {
    e->text = text;
    e->state |= UPDUI_TEXT;
    e->pending = true;
  }
  return TRUE;
}

// Replaces every bit instead of merging. Without UPDUI_TEXT in state, the stored text remains but
// is no longer applied.
BOOL CUpdateUIBase::UISetState(int id, DWORD state) {
  Element* e = Find(id);
  if (!e) return FALSE;
  e->state = WORD(state);
  e->pending = true;
  return TRUE;
}

DWORD CUpdateUIBase::UIGetState(int id) const {
  const Element* e = Find(id);
  return e ? e->state : 0;
}

namespace {
void ApplyToMenu(HMENU menu, const CUpdateUIBase::Element& e) {
  if (::GetMenuState(menu, e.id, MF_BYCOMMAND) == UINT(-1)) return;
  MENUITEMINFOW mii = {sizeof(mii)};
  // Current state and type are read first so that bits not managed here, such as highlighting, are
  // written back unchanged.
  mii.fMask = MIIM_STATE | MIIM_FTYPE;
  ::GetMenuItemInfoW(menu, e.id, FALSE, &mii);
  mii.fState &= ~UINT(MFS_DISABLED | MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT);
  if (e.state & UPDUI_DISABLED) mii.fState |= MFS_GRAYED;
  // Menu items have no third check state, so indeterminate shows as checked.
  if (e.state & (UPDUI_CHECKED | UPDUI_CHECKED2)) mii.fState |= MFS_CHECKED;
  if (e.state & UPDUI_DEFAULT) mii.fState |= MFS_DEFAULT;
  if (e.state & UPDUI_RADIO) {
    mii.fType |= MFT_RADIOCHECK;
  } else {
    mii.fType &= ~UINT(MFT_RADIOCHECK);
  }
  if (e.state & UPDUI_TEXT) {
    // Requested only after the read: the item's text is replaced, not fetched.
    mii.fMask |= MIIM_STRING;
    mii.dwTypeData = const_cast<wchar_t*>(e.text.GetString());
  }
  ::SetMenuItemInfoW(menu, e.id, FALSE, &mii);
}
}  // namespace

void CUpdateUIBase::UIUpdateMenu(HMENU menu) const {
  for (int i = 0; i < m_elements.GetSize(); i++) {
    const Element& e = *m_elements[i];
    if (e.type & UPDUI_MENUPOPUP) ApplyToMenu(menu, e);
  }
}

BOOL CUpdateUIBase::UIUpdateMenuBar(BOOL force, BOOL mainMenu) {
  HMENU menu = m_hWndMenuBar ? ::GetMenu(m_hWndMenuBar) : nullptr;
  bool changed = false;
  for (int i = 0; i < m_elements.GetSize(); i++) {
    Element& e = *m_elements[i];
    if (!(e.type & UPDUI_MENUBAR) || !(e.pending || force)) continue;
    if (menu) ApplyToMenu(menu, e);
    changed = true;
    if (!(e.type & (UPDUI_TOOLBAR | UPDUI_CHILDWINDOW))) e.pending = false;
  }
  // Changing items does not redraw a visible menu bar, so one redraw follows the whole loop.
  if (changed && mainMenu && m_hWndMenuBar) ::DrawMenuBar(m_hWndMenuBar);
  return TRUE;
}

BOOL CUpdateUIBase::UIUpdateToolBar(BOOL force) {
  for (int i = 0; i < m_elements.GetSize(); i++) {
    Element& e = *m_elements[i];
    if (!(e.type & UPDUI_TOOLBAR) || !(e.pending || force)) continue;
    // An indeterminate command is sent as both checked and indeterminate. Radio, default and text
    // states have no toolbar message here.
    for (int t = 0; t < m_toolbars.GetSize(); t++) {
      HWND bar = m_toolbars[t];
      ::SendMessageW(bar, TB_ENABLEBUTTON, e.id, MAKELONG(!(e.state & UPDUI_DISABLED), 0));
      ::SendMessageW(bar, TB_CHECKBUTTON, e.id, MAKELONG((e.state & (UPDUI_CHECKED | UPDUI_CHECKED2)) != 0, 0));
      ::SendMessageW(bar, TB_INDETERMINATE, e.id, MAKELONG((e.state & UPDUI_CHECKED2) != 0, 0));
    }
    if (!(e.type & (UPDUI_MENUBAR | UPDUI_CHILDWINDOW))) e.pending = false;
  }
  return TRUE;
}

BOOL CUpdateUIBase::UIUpdateChildWindows(BOOL force) {
  for (int i = 0; i < m_elements.GetSize(); i++) {
    Element& e = *m_elements[i];
    if (!(e.type & UPDUI_CHILDWINDOW) || !(e.pending || force)) continue;
    for (int c = 0; c < m_containers.GetSize(); c++) {
      HWND child = ::GetDlgItem(m_containers[c], e.id);
      if (!child) continue;
      ::EnableWindow(child, !(e.state & UPDUI_DISABLED));
      if (::SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) {
        // UISetState can set both check bits at once; checked then wins.
        WPARAM check = (e.state & UPDUI_CHECKED) ? BST_CHECKED : (e.state & UPDUI_CHECKED2) ? BST_INDETERMINATE
                                                                                             : BST_UNCHECKED;
        ::SendMessageW(child, BM_SETCHECK, check, 0);
      }
      if (e.state & UPDUI_TEXT) ::SetWindowTextW(child, e.text);
    }
    if (!(e.type & (UPDUI_MENUBAR | UPDUI_TOOLBAR))) e.pending = false;
  }
  return TRUE;
}

}  // namespace WTL
