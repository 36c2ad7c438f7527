// Defines the identifiers of guids.h, which no import library has.
#include <windows.h>
#include <initguid.h>

#include "dshow/guids.h"
