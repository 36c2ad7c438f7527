// The DirectShow base-class layer in one include.
#pragma once

#include <windows.h>
#include <control.h>
#include <evcode.h>
#include <strmif.h>
#include <amvideo.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include "dshow/allocator.h"
#include "dshow/enumerators.h"
#include "dshow/filter.h"
#include "dshow/interfaces.h"
#include "dshow/mediatype.h"
#include "dshow/pins.h"
#include "dshow/seeking.h"
#include "dshow/source.h"
#include "dshow/sync.h"
#include "dshow/transform.h"
#include "dshow/unknown.h"
