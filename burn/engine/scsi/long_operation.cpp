/*
 * Turns a drive's sense bytes into a small state number; callers must supply at least 14 bytes.
 */
#include "scsi/long_operation.h"

int ClassifyLongOperationSense(const uint8_t* sense) {
  int key = sense[2] & 0x0F, code = sense[12], qualifier = sense[13];
  if (key == 2 && code == 0x04) return qualifier == 0x04 ? 1 : qualifier == 0x08 ? 2 : 0;
  if (key == 5 && code == 0x64) return qualifier == 0x00 ? 3 : qualifier == 0x01 ? 4 : 0;
  return 0;
}
