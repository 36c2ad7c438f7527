// Reading the sense data of a drive busy with a long operation: the wait
// loops of blanking and formatting keep polling while the drive says a
// format or a long write is in progress.
#pragma once

#include <cstdint>

// From fixed-format sense data (key in the low four bits of byte 2, code in
// byte 12, qualifier in byte 13): 1 format in progress (2/04/04), 2 long
// write in progress (2/04/08), 3 illegal mode for this track (5/64/00),
// 4 invalid packet size (5/64/01), 0 anything else.
int ClassifyLongOperationSense(const uint8_t* sense);
