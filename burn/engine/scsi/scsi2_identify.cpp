// Drive identification: the capabilities page copy, the recorder flag (with
// the older recorders this system does not drive left out) and the DVD
// medium flag of a drive that writes CDs and DVDs.
#include <cstring>

#include "scsi/scsi2.h"

namespace {
constexpr int kPageBuffer = 256;

int Big16(const uint8_t* p) { return p[0] << 8 | p[1]; }

struct LegacyRecorder {
  const char* vendors[4];   // any of them; none: any vendor
  const char* products[12]; // any of them; none: any product
};

// Older recorders, by the beginning of the INQUIRY vendor and product fields.
const LegacyRecorder kLegacyRecorders[] = {
    {{}, {"RXT-800S"}},
    {{"ACER"}, {"CR-4020C"}},
    {{"CREATIVE"}, {"CDR2000"}},
    {{"GRUNDIG"}, {"CDR100IPW"}},
    {{"JVC"}, {"XR-W2001", "XR-W2010", "R2626"}},
    {{"MITSBISH"}, {"CDRW226"}},
    {{"MITSUMI"}, {}},
    {{"OPTIMA"}, {"CD-R 650"}},
    {{"PHILIPS", "IMS", "KODAK", "HP"},
     {"CDD521/00", "CDD521/02", "CDD521", "CDD522", "PCD225", "KHSW/OB", "CDR-240", "CDD20", "CDD26",
      "C4324/C4325", "CD-Writer 6020"}},
    {{"PINNACLE"}, {"RCD-1000", "RCD5020", "RCD5040", "RCD 4X4"}},
    {{"PIONEER"}, {"CD-WO DW-S114X", "CD-WO DR-R504X", "DVD-R DVR-S101"}},
    {{"PLASMON"}, {"RF4100", "CDR4220"}},
    {{"PLEXTOR"}, {"CD-R   PX-R24CS"}},
    {{"RICOH"}, {"RO-1420C", "RO1060C"}},
    {{"SAF"}, {"CD-R2004", "CD-R2006 ", "CD-R2006PLUS", "CD-RW226", "CD-R4012"}},
    {{"SANYO"}, {"CD-WO CRD-R24S"}},
    {{"SONY"}, {"CD-R   CDU92", "CD-R   CDU94"}},
    {{"TEAC"}, {"CD-R50S", "CD-R55S"}},
    {{"TRAXDATA", "Traxdata"}, {"CDR4120"}},
    {{"T.YUDEN"}, {"CD-WO EW-50"}},
    {{"WPI"}, {"CDR-632P"}},
    {{"YAMAHA"}, {"CDR10", "CDR200", "CDR400"}},
    {{"MATSHITA"}, {"CD-R   CW-7501", "CD-R   CW-7502"}},
    {{}, {"CDS615E"}},
};

// `field` (of `width` bytes, from INQUIRY) begins with `prefix`.
bool BeginsWith(const uint8_t* field, size_t width, const char* prefix) {
  size_t n = strlen(prefix);
  return n <= width && memcmp(field, prefix, n) == 0;
}

bool AnyBegins(const uint8_t* field, size_t width, const char* const* prefixes, size_t count) {
  if (!prefixes[0]) return true;
  for (size_t i = 0; i < count && prefixes[i]; ++i)
    if (BeginsWith(field, width, prefixes[i])) return true;
  return false;
}

// The vendor field and what follows it reach to the end of the product field
// (24 bytes); the product field and the revision after it, 20.
bool IsLegacyRecorder(const uint8_t* inquiry) {
  for (const LegacyRecorder& r : kLegacyRecorders)
    if (AnyBegins(inquiry + 8, 28, r.vendors, 4) && AnyBegins(inquiry + 16, 20, r.products, 12)) return true;
  return false;
}

// Where the flags of the capability record stand in the capabilities page
// (MMC mode page 2Ah): page byte, bit, flag.
struct PageBit {
  uint8_t byte, mask;
  uint32_t flag;
};
constexpr PageBit kMediaBits[] = {
    {2, 0x01, DeviceCapabilities::kReadsCdr},    {3, 0x01, DeviceCapabilities::kWritesCdr},
    {2, 0x02, DeviceCapabilities::kReadsCdrw},   {3, 0x02, DeviceCapabilities::kWritesCdrw},
    {2, 0x08, DeviceCapabilities::kReadsDvdRom}, {2, 0x10, DeviceCapabilities::kReadsDvdr},
    {3, 0x10, DeviceCapabilities::kWritesDvdr},  {2, 0x20, DeviceCapabilities::kReadsDvdRam},
    {3, 0x20, DeviceCapabilities::kWritesDvdRam},
};
constexpr PageBit kGeneralBits[] = {
    {4, 0x10, 0x1},      // mode 2 form 1
    {4, 0x20, 0x2},      // mode 2 form 2
    {5, 0x01, 0x4},      // digital audio
    {4, 0x40, 0x8},      // multi-session
    {2, 0x04, 0x10},     // fixed packets, method 2
    {5, 0x80, 0x20},     // bar code
    {5, 0x04, 0x40},     // R-W subcode
    {7, 0x20, 0x80},     // raw P-W subcode from the lead-in
    {3, 0x04, DeviceCapabilities::kTestWrite},
    {4, 0x80, DeviceCapabilities::kBurnFree},
    {5, 0x10, 0x400},    // C2 error pointers
    {6, 0x08, DeviceCapabilities::kEject},
    {7, 0x10, 0x1000},   // side change
    {7, 0x04, 0x2000},   // individual disc present
    {5, 0x40, 0x4000},   // media catalog number
    {5, 0x20, 0x8000},   // ISRC
    {4, 0x02, 0x10000},  // composite audio and video
    {4, 0x01, 0x20000},  // audio play
    {7, 0x08, 0x40000},  // load empty slot
    {6, 0x04, 0x80000},  // prevent jumper
    {6, 0x01, 0x100000}, // lock
};
}  // namespace

bool SCSI2::ReadCapabilitiesPage() {
  uint8_t b[kPageBuffer] = {};
  int length = 0;
  if (!GetModePage(0x2A, b, nullptr, nullptr, nullptr, &length) || length == 0) return false;
  int descriptors = b[3];
  int pageBytes = length - descriptors - 4;
  // The page must hold the fields read from it (up to byte 29).
  if (pageBytes < 18 || 4 + descriptors + 30 > kPageBuffer) return false;
  const uint8_t* p = b + 4 + descriptors;
  int maxRead = Big16(p + 8), currentRead = Big16(p + 14);
  if (p[1] < 16 || (maxRead != 0 && maxRead < 176) || (currentRead != 0 && currentRead < 176)) return false;
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size_t(std::max(pageBytes, 30))]());
  if (copy) memcpy(copy.get(), p, size_t(pageBytes));
  capabilityPage_ = std::move(copy);
  return true;
}

bool SCSI2::GetMediaCapabilities(bool* cdrRead, bool* cdrWrite, bool* cdrwRead, bool* cdrwWrite, bool* dvdRead,
                                 bool* dvdWrite) {
  const uint8_t* p = capabilityPage_.get();
  if (!p || (inquiryData[0] & 0x1F) != 5) return false;
  if (cdrRead) *cdrRead = (p[2] & 0x01) != 0;
  if (cdrwRead) *cdrwRead = (p[2] & 0x02) != 0;
  if (dvdRead) *dvdRead = (p[2] & 0x38) != 0;
  if (cdrWrite) *cdrWrite = (p[3] & 0x01) != 0;
  if (cdrwWrite) *cdrwWrite = (p[3] & 0x02) != 0;
  if (dvdWrite) *dvdWrite = (p[3] & 0x30) != 0;
  return true;
}

bool SCSI2::GetWriteCapabilities(bool* cdWrite, bool* dvdWrite) {
  *cdWrite = *dvdWrite = false;
  bool cdr = false, cdrw = false;
  if (!GetMediaCapabilities(nullptr, &cdr, nullptr, &cdrw, nullptr, dvdWrite)) return false;
  *cdWrite = cdr || cdrw;
  return true;
}

bool SCSI2::GetCapabilityRecord(DeviceCapabilities* record) const {
  const uint8_t* p = capabilityPage_.get();
  if (!p) return false;  // a kept copy holds at least 30 bytes
  record->Media = record->General = 0;
  for (const PageBit& b : kMediaBits)
    if (p[b.byte] & b.mask) record->Media |= b.flag;
  for (const PageBit& b : kGeneralBits)
    if (p[b.byte] & b.mask) record->General |= b.flag;
  return true;
}

bool SCSI2::IdentifyDrive() {
  recorder = 0;
  dvdMedium = 0;
  // Each drive is asked afresh: the previous drive of a scan may have known
  // the 10-byte mode commands where this one knows only the 6-byte ones.
  useMode10 = 0;
  SelectModeCommandSize(true);
  if (!ReadCapabilitiesPage()) return false;
  InquiryDevice();
  if (!IsLegacyRecorder(inquiryData)) {
    bool cdr = false, cdrw = false, dvd = false;
    if (GetMediaCapabilities(nullptr, &cdr, nullptr, &cdrw, nullptr, &dvd) && (cdr || cdrw || dvd)) recorder = 1;
  }
  bool cdWrite = false, dvdWrite = false;
  if (GetWriteCapabilities(&cdWrite, &dvdWrite) && cdWrite && dvdWrite) {
    uint8_t structure[32] = {};
    bool found = ReadDvdStructure(structure, sizeof structure, 0);
    if (!found && (senseData[2] & 0x0F) == 2) {
      LoadMedium();
      found = ReadDvdStructure(structure, sizeof structure, 0);
    }
    if (found) dvdMedium = 1;
  }
  SetDefaultWriteParameters(true);
  return true;
}
