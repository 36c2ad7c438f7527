// The ASPI manager double's text interface. A configuration, one statement
// per line ('#' starts a comment):
//   adapters <n>                 host adapters the manager reports (1)
//   support <status>             support-information status (0x01)
//   record <path>                the report is written there at the end
//   drive adapter=0 target=1 vendor=.. product=".." revision=.. type=5
//         profile=0x11 capacity=<blocks> image=<path> readcaps=0x3B
//         writecaps=0x33 maxread=<kB/s> maxwrite=<kB/s> mode6=1 mode10=1
//         descriptor=0 discstatus=0 lasttrack=0 tray=open|closed
//         inquiry=<hex bytes> page2a=<hex bytes> blankpolls=<n,n,..>
//         formatpolls=<n,..>
//   fault op=0x2A skip=0 times=1 status=2 key=5 asc=0x24 ascq=0 delay=<ms>
//         hang=1 vanish=1 undelivered=1 senselen=<n> drive=<index>
// A report: one line per command, then one per drive:
//   command drive=<i> cdb=<hex> dir=<0 in|1 out|2 none> length=<n>
//   drive <i> tray=open|closed locked=<0|1> readspeed=<kB/s>
//         writespeed=<kB/s> blocks=<n> syncs=<n> tracksclosed=<n>
//         sessionsclosed=<n> discstatus=<n> page5=<hex> descriptor=<hex>
#pragma once

#include <string>

#include "aspi/drive_emulator.h"

namespace aspidouble {

struct BusSettings {
  int adapters = 1;
  uint8_t support = 1;
  std::string record;
};

// Replaces the bus's drives and faults; 0 on success, else the number of
// the first line it could not read.
int Configure(const std::string& text, DriveBus* bus, BusSettings* settings);
std::string Report(DriveBus& bus);

}  // namespace aspidouble
