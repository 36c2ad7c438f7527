// The skin loader's picture source in these tests: the image library's PNG
// decoder on the calling thread, in place of the image cache and its decoder
// threads that open the sheet in the program. It counts the images it handed
// out and got back, so that a test can see that the loader gives back every
// image but the one it keeps.
#pragma once

#include "app/skin/skin_loader.h"

SkinImageSource PngSheetSource();
// Images opened by PngSheetSource and not yet given back.
int OutstandingSheets();
