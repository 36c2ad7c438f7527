// Drawing a page, on screen into the preview's bitmap (MM_ISOTROPIC, page
// twips scaled into the preview) and on paper (MM_TWIPS, whose y axis grows
// upwards: tops and heights are drawn negated).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <new>

#include "app/application.h"
#include "imaging/colors.h"
#include "imaging/filter_geometry.h"
#include "imaging/filter_resize.h"
#include "imaging/image.h"
#include "platform/seams/seams.h"
#include "ui/print/print_preview.h"

// StretchBltWithFallback makes each of its blits through this pointer, so a replacement set here
// takes effect for all previews.
CPrintPreviewCtrl::StretchBltFunction CPrintPreviewCtrl::s_stretchBlt = ::StretchBlt;

namespace {

// Holds a picture loaded for printing until it is given back.
void GiveBack(CImage*& picture) {
  // Null is accepted, and clearing the caller's variable makes a second call on it harmless.
  if (picture) theApp.ReleaseImage(picture);
  picture = nullptr;
}

// The format alone is not enough: without a metafile handle the picture takes the bitmap path in
// DrawPicture.
bool IsMetafile(CImage* picture) {
  ImageFormat format = picture->GetFormat();
  return (format == kFormatEmf || format == kFormatWmf) && picture->metafile;
}

// On paper a picture with more pixels than its place can show is first
// scaled (area averaging) to the printer's pixels of that place, so the
// driver receives and spools no more than it prints. The place and the
// picture's part stay the same; `source` becomes the whole scaled picture.
// Null when no scaling is due or it fails (the picture is then sent as is).
CImage* ScaleToPrinter(HDC dc, CImage* picture, const PrintRect& destination, PrintRect* source) {
  // Twips to printer pixels: 5760 twips (4 inches) at 600 dpi give 5760 * 600 / 1440 = 2400. The
  // product is formed in 64 bits so that it cannot overflow.
  int64_t width = int64_t(std::abs(destination.width)) * GetDeviceCaps(dc, LOGPIXELSX) / 1440;
  int64_t height = int64_t(std::abs(destination.height)) * GetDeviceCaps(dc, LOGPIXELSY) / 1440;
  // Both sides must have pixels to spare. With a place of 2400 by 1600, a source of 3000 by 1500
  // is sent as is, so this step never enlarges either side.
  if (width <= 0 || height <= 0 || source->width <= width || source->height <= height) return nullptr;
  const CImage* from = picture;
  CImage* part = nullptr;
  // The resize works on a whole image, so a partial source is first copied out; otherwise the
  // cut-off parts would be squeezed into the place as well.
  if (source->x != 0 || source->y != 0 || source->width != picture->width || source->height != picture->height) {
    part = new (std::nothrow) CImage;
    FilterCrop crop;
    crop.left = source->x;
    crop.top = source->y;
    crop.width = source->width;
    crop.height = source->height;
    if (!part || !crop.Apply(part, picture)) {
      if (part) part->Release();
      return nullptr;
    }
    from = part;
  }
  auto* scaled = new (std::nothrow) CImage;
  FilterResize resize;
  resize.mode = FilterResize::kExactSize;
  resize.width = int32_t(width);
  resize.height = int32_t(height);
  // The bitmap is checked as well because DrawPicture selects it into a DC. The cropped copy is no
  // longer needed after this, whether or not the resize worked.
  bool done = scaled && resize.Apply(scaled, from) && scaled->bitmap;
  if (part) part->Release();
  if (!done) {
    if (scaled) scaled->Release();
    return nullptr;
  }
  *source = {0, 0, int32_t(width), int32_t(height)};
  // The caller owns this image and must release it after the blit.
  return scaled;
}

}  // namespace

// Smart and contact sheet share the grid code and differ here only in captions. A template is a
// single page, so it ignores the page number. Any other mode returns false, which Print reports as
// a print error.
bool CPrintPreviewCtrl::DrawPage(HDC dc, bool printing, int page) {
  switch (m_printMode) {
    case Template: return DrawTemplatePage(dc, printing);
    case ContactSheet: return DrawGridPage(dc, printing, m_showCaptions, page);
    case Smart: return DrawGridPage(dc, printing, false, page);
    default: return false;
  }
}

// Sets up the DC for both page kinds and paints the page background. It leaves the mapping mode
// changed, so the callers save the old one first and restore it at the end.
void CPrintPreviewCtrl::PreparePage(HDC dc, bool printing) {
  // The white fill comes before the mapping mode is changed, because the client rectangle is not
  // in page twips.
  if (!printing) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &m_clientRect, white);
    DeleteObject(white);
  }
  SetStretchBltMode(dc, HALFTONE);
  // GDI requires the brush origin to be set again after HALFTONE is chosen, or the brush pattern
  // may be misaligned.
  SetBrushOrgEx(dc, 0, 0, nullptr);
  if (printing) {
    SetMapMode(dc, MM_TWIPS);
  } else {
    SetMapMode(dc, MM_ISOTROPIC);
    // In MM_ISOTROPIC the window extent must be set before the viewport extent, since GDI adjusts
    // the viewport to keep both axes at one scale.
    SetWindowExtEx(dc, m_pageWidth, m_pageHeight, nullptr);
    SetViewportExtEx(dc, m_previewWidth, m_previewHeight, nullptr);
  }
  int sign = printing ? -1 : 1;
  RECT page = {0, 0, m_pageWidth, sign * m_pageHeight};
  // On paper a page 15840 twips high spans y from 0 down to -15840; the swap puts the smaller
  // number in top.
  if (printing) std::swap(page.top, page.bottom);
  HBRUSH background = CreateSolidBrush(m_backgroundColor);
  FillRect(dc, &page, background);
  DeleteObject(background);
}

// Page -1 stands for the current page. A current page of 0 wins over any request, and DrawGridPage
// then draws no picture.
int CPrintPreviewCtrl::PickPage(int page) const {
  return page == -1 || m_currentPage == 0 ? m_currentPage : page;
}

// Draws the slots in order at the margin origin. Empty slots get a placeholder in the preview and
// stay blank on paper. If no slot has a picture the result is false.
bool CPrintPreviewCtrl::DrawTemplatePage(HDC dc, bool printing) {
  int previousMode = GetMapMode(dc);
  PreparePage(dc, printing);
  bool result = false;
  CImage* previous = nullptr;
  for (int i = 0; i < m_slots.GetSize(); i++) {
    const CPrintTemplateSlot s = m_slots[i];
    int x = m_marginLeft + s.x, y = m_marginTop + s.y;
    // Printing loads a picture that must be given back; the preview borrows one from m_images and
    // must not release it.
    CImage* picture = printing ? LoadPrintImage(i, dc, &s) : (i < m_images.GetSize() ? m_images[i] : nullptr);
    if (picture && !picture->IsEmpty()) {
      result = DrawPicture(printing, picture, x, y, s.width, s.height, dc, s.mode, nullptr, s.angle, s.cropX,
                           s.cropY, s.cropWidth, s.cropHeight);
    } else if (!printing) {
      DrawSlotPlaceholder(x, y, s.width, s.height, i, dc);
    }
    if (!printing && i == m_selectedSlot) DrawSelectionFrame(x, y, s.width, s.height, dc);
    if (printing) {
      // At most two full pictures are held at a time.
      GiveBack(previous);
      previous = picture;
    }
  }
  if (printing) GiveBack(previous);
  if (!printing) DrawMarginFrame(dc);
  SetMapMode(dc, previousMode);
  return result;
}

bool CPrintPreviewCtrl::DrawGridPage(HDC dc, bool printing, bool captions, int page) {
  int previousMode = GetMapMode(dc);
  PreparePage(dc, printing);
  page = PickPage(page);
  int slots = m_slots.GetSize(), positions = GetPositionCount();
  // Page 3 with 4 slots starts at position 8; with 10 positions in all, only 8 and 9 are drawn.
  // Page 0 gives a negative start, which the checks on first reject.
  int64_t first = int64_t(page - 1) * slots;
  if (!printing && !m_multiPageImage && first >= 0) {
    LoadPreviewImages(int(std::min<int64_t>(positions, first + slots)));
  }
  bool result = false;
  CImage* previous = nullptr;
  CImage* ahead = nullptr;  // the next position's smaller decode, running while this one is drawn
  // These layouts' slots never turn or crop by their own values.
  auto slotAt = [&](int j) {
    return CPrintTemplateSlot{m_slots[j].mode, m_slots[j].x, m_slots[j].y, m_slots[j].width, m_slots[j].height};
  };
  for (int j = 0; j < slots && first >= 0 && first + j < positions; j++) {
    int p = int(first + j);
    const CPrintTemplateSlot s = slotAt(j);
    CImage* picture = nullptr;
    if (m_multiPageImage) {
      picture = m_multiPageImage->GetFrame(p);
    } else if (printing) {
      // The picture started in the previous round is the one for this position, so it is used
      // before a new one is opened.
      picture = ahead ? ahead : OpenPrintImage(p, GetPrintDecodeScale(p, dc, s));
      // The next decode is started before the wait below, so that both can run at the same time.
      ahead = j + 1 < slots && p + 1 < positions ? StartSmallerDecode(p + 1, dc, slotAt(j + 1)) : nullptr;
      // The decode must be finished before the size and the bitmap are read.
      if (picture && picture->decodeThread) WaitForSingleObject(picture->decodeThread, INFINITE);
    } else if (p < m_images.GetSize()) {
      picture = m_images[p];
    }
    if (!picture || picture->IsEmpty()) {
      // A picture that cannot be had ends the page.
      if (printing && !m_multiPageImage) GiveBack(picture);
      // This overrides earlier successes on the page, so one missing picture makes Print abort the
      // job.
      result = false;
      break;
    }
    wchar_t name[MAX_PATH] = L"";
    if (captions) GetPositionFileName(p, name, MAX_PATH);
    result = DrawPicture(printing, picture, m_marginLeft + s.x, m_marginTop + s.y, s.width, s.height, dc, s.mode,
                         name, 0, 0, 0, 0, 0);
    // Frames of a multi-page image and preview pictures are borrowed; only pictures opened for
    // printing pass through previous and are released.
    if (printing && !m_multiPageImage) {
      GiveBack(previous);
      previous = picture;
    }
  }
  GiveBack(previous);
  // Still set when the loop was left early, after the next picture had been started.
  GiveBack(ahead);
  if (!printing) DrawMarginFrame(dc);
  SetMapMode(dc, previousMode);
  return result;
}

// Only a picture decoded at half its size or less is started ahead (the
// decoder then scales while it decodes): full pictures stay two at a time.
CImage* CPrintPreviewCtrl::StartSmallerDecode(int position, HDC dc, const CPrintTemplateSlot& slot) {
  // A scale of 0.4 starts the decode; 0.5 or 0 returns null, and the picture is then opened in its
  // own turn.
  double scale = GetPrintDecodeScale(position, dc, slot);
  return scale > 0.0 && scale < 0.5 ? OpenPrintImage(position, scale) : nullptr;
}

// Turns the picture if its mode asks for it, fits it to the slot, blits it and adds the caption.
// Only a failed turn or a refused blit returns false; a picture without a bitmap or a fit draws
// nothing and returns true.
bool CPrintPreviewCtrl::DrawPicture(bool printing, CImage* picture, int x, int y, int width, int height, HDC dc,
                                    int mode, const wchar_t* caption, int angle, int cropX, int cropY,
                                    int cropWidth, int cropHeight) {
  const int sign = printing ? -1 : 1;
  if (IsMetafile(picture)) {
    // A metafile fills the whole slot whatever the mode. On paper, y 1440 with height 2880 becomes
    // top -1440 and bottom -4320.
    RECT frame = {x, sign * y, x + width, sign * (y + height)};
    PlayEnhMetaFile(dc, picture->metafile, &frame);
    if (caption) DrawCaption(dc, printing, x, y, width, height, caption);
    return true;
  }

  CImage* turned = nullptr;
  int32_t fullWidth = picture->fullWidth;
  if ((mode == CenterRotated || mode == CroppedRotated) &&
      NeedsQuarterTurn(width, height, picture->width, picture->height)) {
    turned = theApp.RotateImage(picture, 90);
    if (!turned) return false;
  } else if (mode == Custom && angle % 360 != 0) {
    turned = theApp.RotateImage(picture, angle);
    if (!turned) return false;
    // Angles of 90 and 270 give odd quotients 1 and 3 and swap the sides: a full size of 4000 by
    // 3000 is then 3000 wide. An angle of 180 gives 2 and keeps the width.
    if ((angle / 90) % 2 != 0) fullWidth = picture->fullHeight;  // the crop is on the turned full size
  }
  CImage* drawn = turned ? turned : picture;
  // The shift is made before the fit, so it moves the picture and its caption together.
  if (mode == CroppedRotated && printing) {
    x -= m_printerOffsetX;
    y -= m_printerOffsetY;
  }

  bool result = true;
  PictureFit fit;
  if (drawn->bitmap && FitPicture(mode, {x, y, width, height}, drawn->width, drawn->height, cropX, cropY, cropWidth,
                                  cropHeight, fullWidth ? fullWidth : drawn->width, &fit)) {
    const PrintRect& d = fit.destination;
    // A copy, because ScaleToPrinter replaces it with the rectangle of the scaled picture.
    PrintRect s = fit.source;
    CImage* scaled = printing ? ScaleToPrinter(dc, drawn, d, &s) : nullptr;
    HDC screen = ::GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(memory, scaled ? scaled->bitmap : drawn->bitmap);
    // On paper both the top and the height are negated; together they keep the picture upright on
    // the upward y axis.
    result = StretchBltWithFallback(dc, d.x, sign * d.y, d.width, sign * d.height, memory, s.x, s.y, s.width,
                                    s.height);
    // The bitmap must leave the DC before its image is released, since GDI cannot delete a
    // selected bitmap.
    SelectObject(memory, old);
    DeleteDC(memory);
    if (scaled) scaled->Release();
  }
  if (turned) turned->Release();
  if (caption && *caption) DrawCaption(dc, printing, x, y, width, height, caption);
  return result;
}

bool CPrintPreviewCtrl::StretchBltWithFallback(HDC dc, int x, int y, int width, int height, HDC source, int sx,
                                               int sy, int sw, int sh) {
  if (s_stretchBlt(dc, x, y, width, height, source, sx, sy, sw, sh, SRCCOPY)) return true;
  // Some drivers refuse one very large blit but take it in quarters.
  int w2 = width / 2, h2 = height / 2, sw2 = sw / 2, sh2 = sh / 2;
  // The halves keep their sign, so this works on paper too: y -1440 with height -2880 puts the
  // lower row at -1440 - 1440 = -2880.
  const POINT quarters[4][2] = {{{x, y}, {sx, sy}},
                                {{x + w2, y}, {sx + sw2, sy}},
                                {{x, y + h2}, {sx, sy + sh2}},
                                {{x + w2, y + h2}, {sx + sw2, sy + sh2}}};
  for (const auto& q : quarters) {
    if (!s_stretchBlt(dc, q[0].x, q[0].y, w2, h2, source, q[1].x, q[1].y, sw2, sh2, SRCCOPY)) {
      // Read at once, before another call can replace the error code.
      DWORD error = GetLastError();
      wchar_t text[256];
      _snwprintf(text, 256, L"StretchBlt failed. %d:%d:%d:%d-%d:%d:%d:%d, Error code: %d", x, y, width, height, sx,
                 sy, sw, sh, int(error));
      // _snwprintf writes no terminator when the text fills the buffer.
      text[255] = 0;
      wchar_t caption[512] = L"";
      theApp.GetResourceString(L"APP", caption, 512);
      qm::seams::ShowMessageBox(m_hWnd, text, caption, MB_ICONINFORMATION);
      return false;
    }
  }
  return true;
}

void CPrintPreviewCtrl::DrawCaption(HDC dc, bool printing, int x, int y, int width, int height,
                                    const wchar_t* caption) {
  const int sign = printing ? -1 : 1;
  int tenths = printing ? 72 : 8;
  // The size is in tenths of a point: 72 at 600 dpi gives 600 * 72 / 720 = 60 pixels. DPtoLP turns
  // that into 144 twips on paper, and the difference of the two points cancels any origin offset.
  POINT points[2] = {{0, 0}, {0, MulDiv(GetDeviceCaps(dc, LOGPIXELSY), tenths, 720)}};
  DPtoLP(dc, points, 2);
  LOGFONTW font = {};
  font.lfHeight = -std::abs(points[1].y - points[0].y);
  font.lfWeight = FW_BOLD;
  lstrcpyW(font.lfFaceName, L"Arial");
  HFONT handle = CreateFontIndirectW(&font);
  HGDIOBJ old = SelectObject(dc, handle);
  SetTextColor(dc, RGB(0, 0, 0));
  int oldBk = SetBkMode(dc, TRANSPARENT);
  // The text starts at the slot's lower edge and is centred on the slot's width; the page height
  // only gives it ample room below.
  RECT line = {x, sign * (y + height), x + width, sign * (y + height + m_pageHeight)};
  DrawTextW(dc, caption, -1, &line, DT_SINGLELINE | DT_CENTER);
  SetBkMode(dc, oldBk);
  SelectObject(dc, old);
  DeleteObject(handle);
}

void CPrintPreviewCtrl::DrawSlotPlaceholder(int x, int y, int width, int height, int slot, HDC dc) {
  HslColor color(m_accentColor);
  // Neighbouring slots get different shades: slot 0 has lightness 0.9, slot 9 has 0.0, and slot 10
  // starts again at 0.9.
  color.SetLightness(float(9 - slot % 10) / 10.0f);
  HBRUSH brush = CreateSolidBrush(color.GetRgb());
  RECT rect = {x, y, x + width, y + height};
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void CPrintPreviewCtrl::DrawSelectionFrame(int x, int y, int width, int height, HDC dc) {
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // The null brush leaves the picture inside visible. It is a stock object, so only the pen is
  // deleted.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, x - 2, y - 2, x + width + 2, y + height + 2);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

void CPrintPreviewCtrl::DrawMarginFrame(HDC dc) {
  HPEN pen = CreatePen(PS_DOT, 1, RGB(230, 230, 230));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // Keeps the gaps between the dots from being filled with the background colour.
  int oldBk = SetBkMode(dc, TRANSPARENT);
  Rectangle(dc, m_marginLeft, m_marginTop, m_pageWidth - m_marginRight - 1, m_pageHeight - m_marginBottom - 1);
  SetBkMode(dc, oldBk);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}
