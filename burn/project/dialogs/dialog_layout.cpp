/*
 * Serialises a table of controls into the DLGTEMPLATE layout as a flat run of 16-bit words:
 * header, caption and font, then one record per control.
 */
#include "dialogs/dialog_layout.h"

namespace burnproject {

namespace {

struct Writer {
  std::vector<WORD> words;
  void Word(WORD w) { words.push_back(w); }
  // Low word first, as a DWORD lies in little-endian memory.
  void Dword(DWORD d) { Word(LOWORD(d)), Word(HIWORD(d)); }
  void Text(const wchar_t* s) {
    for (; s && *s; ++s) Word(*s);
    Word(0);
  }
  void AlignDword() {
    if (words.size() % 2) Word(0);
  }
};

}  // namespace

std::vector<WORD> BuildDialogTemplate(DWORD style, short cx, short cy, const wchar_t* caption,
                                      const DialogControl* controls, size_t count) {
  Writer w;
  w.Dword(style | DS_SETFONT);
  w.Dword(0);
  w.Word(WORD(count));
  w.Word(0), w.Word(0), w.Word(WORD(cx)), w.Word(WORD(cy));
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.Text(caption);
  w.Word(8);
  w.Text(L"MS Shell Dlg");
  for (size_t i = 0; i < count; ++i) {
    const DialogControl& c = controls[i];
    // Each control record must start on a DWORD boundary: after 27 words one zero is added.
    w.AlignDword();
    w.Dword(c.style | WS_CHILD | WS_VISIBLE);
    w.Dword(0);
    w.Word(WORD(c.x)), w.Word(WORD(c.y)), w.Word(WORD(c.cx)), w.Word(WORD(c.cy));
    w.Word(c.id);
    if (c.kind) {
      // 0xFFFF announces a predefined class number instead of a name.
      w.Word(0xFFFF), w.Word(c.kind);
    } else {
      w.Text(c.className);
    }
    w.Text(c.text);
    w.Word(0);  // no creation data
  }
  return w.words;
}

}  // namespace burnproject
