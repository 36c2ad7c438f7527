// Defines the player interface identifiers declared in dsm_interfaces.h.
#include <windows.h>
#include <ocidl.h>
#include <strmif.h>
#include <initguid.h>

#include "dsm_interfaces.h"
