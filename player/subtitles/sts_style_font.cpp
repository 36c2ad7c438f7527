// The GDI font description of a style.
#include "sts_style.h"

#include <cwchar>

void STSStyle::ToLogFont(LOGFONTW& lf) const {
  lf.lfCharSet = BYTE(charSet & 0xFF);
  wcsncpy(lf.lfFaceName, fontName.c_str(), LF_FACESIZE - 1);
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  // Points from the screen's dots per inch, asked for each call.
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  lf.lfHeight = -MulDiv(int(fontSize + 0.5), dpi, 72);
  lf.lfWeight = fontWeight;
  lf.lfItalic = italic ? 255 : 0;
  lf.lfUnderline = underline ? 255 : 0;
  lf.lfStrikeOut = strikeOut ? 255 : 0;
}
