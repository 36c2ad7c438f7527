// Builds dialog templates in memory for the tests (no resource compiler).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace atltest {

class DialogTemplate {
 public:
  DialogTemplate(DWORD style, short cx, short cy, const wchar_t* title = L"") {
    Align();
    Dword(style | DS_SETFONT);
    Dword(0);
    countAt_ = words_.size();
    Word(0);
    Word(0), Word(0), Word(cx), Word(cy);
    Word(0);  // no menu
    Word(0);  // default class
    Text(title);
    Word(8);
    Text(L"Tahoma");
  }
  // cls: 0x80 button, 0x81 edit, 0x82 static, 0x83 list box, 0x85 combo box.
  DialogTemplate& Add(WORD cls, WORD id, DWORD style, short x, short y, short cx, short cy, const wchar_t* text = L"") {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word(x), Word(y), Word(cx), Word(cy);
    Word(id);
    Word(0xFFFF), Word(cls);
    Text(text);
    Word(0);
    words_[countAt_]++;
    return *this;
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Word(WORD w) { words_.push_back(w); }
  void Dword(DWORD d) { Word(LOWORD(d)), Word(HIWORD(d)); }
  void Text(const wchar_t* s) {
    for (; *s; ++s) Word(*s);
    Word(0);
  }
  void Align() {
    if (words_.size() % 2) Word(0);
  }
  std::vector<WORD> words_;
  size_t countAt_ = 0;
};

// Lets one test run real modal loops (the test main answers them otherwise).
class RealModalLoops {
 public:
  RealModalLoops() : previous_(qm::seams::SetModalHook(nullptr)) {}
  ~RealModalLoops() { qm::seams::SetModalHook(previous_); }

 private:
  qm::seams::ModalHook previous_;
};

}  // namespace atltest
