// Umbrella header of our ATL/WTL stand-in (platform/README.md says what it
// is and is not).
#pragma once

#include "atl/atl_base.h"
#include "atl/atl_string.h"
#include "atl/atl_coll.h"
#include "atl/atl_com.h"
#include "atl/atl_gdi.h"
#include "atl/atl_win.h"
#include "atl/atl_app.h"
#include "atl/atl_dlg.h"
#include "atl/atl_ctrls.h"
#include "atl/atl_frame.h"
