// The disc view's looks from the loaded skin: the splitter's bar width, the
// view's background (the fill colour of "RECORDDISC_BK"), and the space
// meter's frame ("RECORDDISC_BK"), bar ("RECORDDISC_METER_BK"), fill
// ("RECORDDISC_METER_FILL_BK") and the bar element's text colour for the
// scale. Without a skin, or for an element the skin leaves empty, the plain
// colours stay.
#include <cstring>

#include "app/skin/skin_elements.h"
#include "app/skin/skin_loader.h"
#include "ui/skin/skin_host.h"
#include "views/disc_view.h"

namespace {

const CSkinBkgndPos* Element(const Skin& skin, const char* name) {
  for (int i = 0; i < kSkinBkgndCount; ++i)
    if (kSkinBkgndElements[i] && std::strcmp(kSkinBkgndElements[i], name) == 0) return &skin.records.backgrounds[i];
  return nullptr;
}

bool Draws(const CSkinBkgndPos& e) {
  if (e.hasFill) return true;
  for (const RECT* piece : {&e.centre, &e.topLeft, &e.topRight, &e.bottomLeft, &e.bottomRight, &e.leftEdge,
                            &e.topEdge, &e.rightEdge, &e.bottomEdge})
    if (!IsRectEmpty(piece)) return true;
  return false;
}

// Takes the element into `into` and gives it, or null when it draws nothing.
const CSkinBkgnd* Take(const Skin& skin, const char* name, CSkinBkgnd* into) {
  const CSkinBkgndPos* e = Element(skin, name);
  if (!e || !Draws(*e)) return nullptr;
  into->SetPos(*e);
  return into;
}

}  // namespace

void CDiscRecordViewCtrl::ApplySkin() {
  const Skin* skin = CurrentSkin();
  if (!skin) return;
  if (skin->records.values.splitterBar > 0) splitter_.barWidth = skin->records.values.splitterBar;
  SpaceMeterLook look;
  look.frame = Take(*skin, "RECORDDISC_BK", &meterFrame_);
  look.bar = Take(*skin, "RECORDDISC_METER_BK", &meterBar_);
  look.fill = Take(*skin, "RECORDDISC_METER_FILL_BK", &meterFill_);
  if (const CSkinBkgndPos* frame = Element(*skin, "RECORDDISC_BK"); frame && frame->hasFill)
    background = frame->fillColor;
  if (look.bar) look.textColor = meterBar_.textColor;
  meter_.SetLook(look);
}
