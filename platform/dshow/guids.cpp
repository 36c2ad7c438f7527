// Defines the identifiers of guids.h, and IID_IAMMediaContent, which
// qnetwork.h declares but no import library has. The system headers come
// first so that initguid.h defines only what follows it.
#include <windows.h>
#include <ole2.h>
#include <strmif.h>
#include <initguid.h>

#include <qnetwork.h>

#include "dshow/guids.h"
