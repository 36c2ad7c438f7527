// Names of the skin elements. Each table maps a record index to the element
// name that the skin source uses as an XML element and the skin file uses in
// its keys ("SKIN_" + name + ...). An index without an element is nullptr;
// its record stays as constructed. The background table names
// "RECORDDISC_METER_BK" twice (indices 33 and 35): both records read the same
// entries.
#pragma once

constexpr int kSkinImageCount = 75;
constexpr int kSkinButtonCount = 129;
constexpr int kSkinBkgndCount = 36;
constexpr int kSkinSliderCount = 10;
constexpr int kSkinTabButtonCount = 1;
constexpr int kSkinAnimationCount = 1;

// The background whose fill colour makes the edit brush.
constexpr int kSkinBkgndEdit = 19;  // "EDIT"

extern const char* const kSkinImageElements[kSkinImageCount];
extern const char* const kSkinButtonElements[kSkinButtonCount];
extern const char* const kSkinBkgndElements[kSkinBkgndCount];
extern const char* const kSkinSliderElements[kSkinSliderCount];
extern const char* const kSkinTabButtonElements[kSkinTabButtonCount];
extern const char* const kSkinAnimationElements[kSkinAnimationCount];

// Piece names of the nine-part backgrounds, in record order.
constexpr const char* kSkinBkgndParts[9] = {"bkgnd", "tl", "tr", "bl", "br", "l", "t", "r", "b"};
// Piece names of the sliders, in record order: left cap, filled track, empty
// track, right cap, thumb.
constexpr const char* kSkinSliderPieces[5] = {"nn", "n", "p", "pp", "o"};
// States and parts of the tab button, in record order.
constexpr const char* kSkinTabStates[3] = {"active", "inactive", "hover"};
constexpr const char* kSkinTabParts[3] = {"left", "middle", "right"};
// Number of drawn states of a push button (normal, hover, checked, disabled,
// pressed).
constexpr int kSkinButtonStates = 5;
