// The per-camera rules of identification: what a camera's file does not say
// (visible area, colour pattern, levels, loader and flags, some matrices).
// List A: the first matching row wins; list B runs after it whatever list A
// did, again first match wins. Makes and models compare exactly unless a row
// says otherwise; "height" and "width" are the visible picture's.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/raw/raw_core.h"

namespace {

bool Is(const char* text, const char* value) { return !strcmp(text, value); }
bool Begins(const char* text, const char* prefix) { return !strncmp(text, prefix, strlen(prefix)); }
bool BeginsNoCase(const char* text, const char* prefix) {
  // A text shorter than the prefix fails at its own terminator, so the loop does not run past it.
  // The casts keep tolower within its valid range for bytes above 127.
  for (; *prefix; ++text, ++prefix)
    if (tolower((unsigned char)*text) != tolower((unsigned char)*prefix)) return false;
  return true;
}

}  // namespace

// Which byte order makes words two apart differ less (headerless dumps).
static int16_t GuessWordOrder(RawCore& raw, int words) {
  // A ring of the last four words: k ^ 2 is the slot filled two words earlier. The first two words
  // are read ahead so that the loop has something to compare with.
  uint8_t slots[4][2] = {};
  double sum[2] = {0, 0};
  for (int i = 0; i < 2; ++i)
    if (fread(slots[i], 1, 2, raw.input)) {}
  for (int k = 2, i = 2; i < words; ++i, k = (k + 1) & 3) {
    if (fread(slots[k], 1, 2, raw.input)) {}
    for (int m = 0; m < 2; ++m) {
      // m = 0 takes the first byte as the high one, m = 1 the second. Bytes 01 00 and 01 01 differ
      // by 1 read the first way and by 256 read the other, so the smaller sum shows the order.
      double a = (slots[k ^ 2][m] << 8) + slots[k ^ 2][!m];
      double b = (slots[k][m] << 8) + slots[k][!m];
      sum[m] += (a - b) * (a - b);
    }
  }
  return sum[0] < sum[1] ? 0x4D4D : 0x4949;
}

// 100 ln of the ratio of green differences between two candidate row layouts.
static float CompareGreenRows(RawCore& raw, int bits, int chunk, long offset0, long offset1) {
  static uint16_t rows[2][2064];
  // The row buffers hold 2064 samples, so a wider picture is compared on its left part only.
  // pictureWidth must be set before the call.
  int width = raw.pictureWidth < 2064 ? raw.pictureWidth : 2064;
  uint64_t buffer = 0;
  for (int r = 0; r < 2; ++r) {
    raw.seek(r ? offset1 : offset0);
    int v = 0;
    for (int c = 0; c < width; ++c) {
      // v is the number of unread bits left after the current sample, refilled chunk bits at a
      // time with the lowest byte first. For 12 bits and a chunk of 32, v goes 20, 8, then 8 - 12
      // + 32 = 28.
      for (v -= bits; v < 0; v += chunk) {
        buffer <<= chunk;
        for (int i = 0; i < chunk; i += 8) buffer |= uint64_t(raw.get_byte() & 0xFF) << i;
      }
      rows[r][c] = uint16_t((buffer << (64 - bits - v)) >> (64 - bits));
    }
  }
  double sum[2] = {0, 0};
  for (int c = 0; c + 1 < width; ++c) {
    // sum[0] collects the diagonal pairs with row 0 on an even column and row 1 on an odd one,
    // sum[1] the opposite pairs. Neighbouring greens lie close in value, so the smaller sum marks
    // where they sit.
    sum[c & 1] += abs(rows[0][c] - rows[1][c + 1]);
    sum[(c & 1) ^ 1] += abs(rows[1][c] - rows[0][c + 1]);
  }
  // A sum of 0 would spoil the ratio or its logarithm, so the answer is then 0, undecided. A
  // negative result favours greens on the even columns of the first row; a ratio of one half gives
  // about -69.
  if (sum[0] <= 0 || sum[1] <= 0) return 0;
  return float(100 * log(sum[0] / sum[1]));
}

void RawCore::apply_rules_a(const uint8_t* header, unsigned S) {
  // Both pointers look into the live members, so a strcpy to cameraModel or cameraMake inside a
  // row changes what the later tests of that row, and list B, compare.
  const char* model = cameraModel;
  const char* make = cameraMake;
  bool canon = Is(make, "Canon");
  // Reads sensorWidth, so a row that sets the width must do so first: 992 and 1320 leave
  // zeroIsDead alone, 2400 sets it.
  auto group = [&]() {
    tiffBitsPerSample = 10;
    rawLoader = RawLoader::BitPacked;
    loaderFlags = 40;
    if (sensorWidth > 1600) zeroIsDead = 1;
  };
  auto size = [&](int h, int w) { pictureHeight = uint16_t(h), pictureWidth = uint16_t(w); };
  auto sensor = [&](int h, int w) { sensorHeight = uint16_t(h), sensorWidth = uint16_t(w); };
  auto margins = [&](int top, int left) { cropTop = uint16_t(top), cropLeft = uint16_t(left); };
  // Takes the margins off at the top and left only, so it must follow margins(). Rows that give a
  // finished size() do not call it.
  auto cut = [&]() {
    pictureHeight = uint16_t(pictureHeight - cropTop);
    pictureWidth = uint16_t(pictureWidth - cropLeft);
  };
  auto canonMatrix = [&](const char* text) { lookup_camera_matrix("Canon", text); };
  auto canonSmall = [&](int h, int w, int sh, int sw, int top, int left) {
    size(h, w), sensor(sh, sw), margins(top, left), group();
  };

  if (layeredSensor) {
    // A picture 1000 wide and 400 high has fewer rows than half its width and gets 0.5; one 400
    // wide and 1000 high gets 2; shapes in between keep their ratio.
    if (pictureHeight * 2 < pictureWidth) pixelRatio = 0.5;
    if (pictureWidth < pictureHeight) pixelRatio = 2;
    cfaPattern = 0;
    rawLoader = RawLoader::FoveonX3;
    set_fixed_matrix(0);
  } else if (canon && tiffBitsPerSample == 15) {
    // Fifteen-bit files are caught before the rows that go by sensorWidth, so a picture width of
    // 3344 is cut to 3272 here, and the later Canon row for 3344 is not reached.
    if (pictureWidth == 3344) pictureWidth = uint16_t(pictureWidth - 66 - 6);
    else if (pictureWidth == 3872) pictureWidth = uint16_t(pictureWidth - 6);
    cfaPattern = 0;
    rawLoader = RawLoader::LjpegYcc;
  } else if (Is(model, "PowerShot 600")) {
    size(613, 854), sensorWidth = 896, pixelRatio = 607 / 628.0, channelCount = 4, cfaPattern = 0xE1E4E1E4;
    rawLoader = RawLoader::Ps600;
  } else if (Is(model, "PowerShot A5") || Is(model, "PowerShot A5 Zoom")) {
    size(773, 960), sensorWidth = 992, pixelRatio = 256 / 235.0, channelCount = 4, cfaPattern = 0x1E4E1E4E, group();
  } else if (Is(model, "PowerShot A50")) {
    size(968, 1290), sensorWidth = 1320, channelCount = 4, cfaPattern = 0x1B4E4B1E, group();
  } else if (Is(model, "PowerShot Pro70")) {
    size(1024, 1552), channelCount = 4, cfaPattern = 0x1E4B4E1B, group();
  } else if (Is(model, "PowerShot SD300")) {
    canonSmall(1752, 2344, 1766, 2400, 12, 12);
  } else if (Is(model, "PowerShot A460")) {
    canonSmall(1960, 2616, 1968, 2664, 4, 4);
  } else if (Is(model, "PowerShot A530")) {
    canonSmall(1984, 2620, 1992, 2672, 6, 10);
  } else if (Is(model, "PowerShot A610")) {
    // "PowerShot " is ten characters long, so only the tail is replaced and the name becomes
    // "PowerShot S2 IS". Both models share the geometry below.
    if (probe_high_row_bytes()) strcpy(cameraModel + 10, "S2 IS");
    canonSmall(1960, 2616, 1968, 2672, 8, 12);
  } else if (Is(model, "PowerShot A620")) {
    canonSmall(2328, 3112, 2340, 3152, 12, 36);
  } else if (Is(model, "PowerShot A470")) {
    canonSmall(2328, 3096, 2346, 3152, 6, 12);
  } else if (Is(model, "PowerShot A720 IS")) {
    canonSmall(2472, 3298, 2480, 3336, 5, 6);
  } else if (Is(model, "PowerShot A630")) {
    canonSmall(2472, 3288, 2484, 3344, 6, 12);
  } else if (Is(model, "PowerShot A640")) {
    canonSmall(2760, 3672, 2772, 3736, 6, 12);
  } else if (Is(model, "PowerShot A650")) {
    canonSmall(3024, 4032, 3048, 4104, 12, 48);
  } else if (Is(model, "PowerShot S3 IS")) {
    canonSmall(2128, 2840, 2136, 2888, 8, 44);
  } else if (Is(model, "PowerShot SX110 IS")) {
    size(2760, 3684), sensor(2772, 3720), margins(12, 6);
    rawLoader = RawLoader::BitPacked, loaderFlags = 40, zeroIsDead = 1;
  } else if (Is(model, "PowerShot SX20 IS")) {
    size(3024, 4032), sensor(3048, 4080), margins(12, 24);
    rawLoader = RawLoader::BitPacked, loaderFlags = 40, zeroIsDead = 1;
  } else if (Is(model, "PowerShot Pro90 IS")) {
    pictureWidth = 1896, channelCount = 4, cfaPattern = 0xB4B4B4B4;
  } else if (canon && sensorWidth == 2144) {
    // A Canon body is recognised here by sensorWidth alone, so one row can serve several models;
    // where the matrix depends on the body, as in some rows below, modelId decides.
    size(1550, 2088), margins(8, 4);
    if (Is(model, "PowerShot G1")) channelCount = 4, cfaPattern = 0xB4B4B4B4;
  } else if (canon && sensorWidth == 2224) {
    size(1448, 2176), margins(6, 48);
  } else if (canon && sensorWidth == 2376) {
    size(1720, 2312), margins(6, 12);
  } else if (canon && sensorWidth == 2672) {
    size(1960, 2616), margins(6, 12);
  } else if (canon && sensorWidth == 3152) {
    size(2056, 3088), margins(12, 64);
    if (modelId == 0x80000170) canonMatrix("EOS 300D");
  } else if (canon && sensorWidth == 3160) {
    size(2328, 3112), margins(12, 44);
  } else if (canon && sensorWidth == 3344) {
    size(2472, 3288), margins(6, 4);
  } else if (Is(model, "EOS D2000C")) {
    cfaPattern = 0x61616161;
    // toneCurve must already be filled at this point, as its entry 200 supplies the black level.
    blackLevel = toneCurve[200];
  } else if (canon && sensorWidth == 3516) {
    margins(14, 42);
    if (modelId == 0x80000189) canonMatrix("EOS 350D");
    cut();
  } else if (canon && sensorWidth == 3596) {
    margins(12, 74), cut();
  } else if (canon && sensorWidth == 3744) {
    size(2760, 3684), margins(16, 8);
  } else if (canon && sensorWidth == 3944) {
    size(2602, 3908), margins(18, 30);
  } else if (canon && sensorWidth == 3948) {
    // These two rows come off the bottom, since cut() then removes the 18 of the top margin: 20
    // rows fewer in all.
    margins(18, 42), pictureHeight = uint16_t(pictureHeight - 2);
    if (modelId == 0x80000236) canonMatrix("EOS 400D");
    if (modelId == 0x80000254) canonMatrix("EOS 1000D");
    cut();
  } else if (canon && sensorWidth == 3984) {
    margins(20, 76), pictureHeight = uint16_t(pictureHeight - 2), cut();
  } else if (canon && sensorWidth == 4104) {
    size(3024, 4032), margins(12, 48);
  } else if (canon && sensorWidth == 4152) {
    margins(12, 192), cut();
  } else if (canon && sensorWidth == 4312) {
    margins(18, 22), pictureHeight = uint16_t(pictureHeight - 2);
    if (modelId == 0x80000176) canonMatrix("EOS 450D");
    cut();
  } else if (canon && sensorWidth == 4476) {
    margins(34, 90), cut();
  } else if (canon && sensorWidth == 4480) {
    size(3326, 4432), margins(10, 12), cfaPattern = 0x49494949;
  } else if (canon && sensorWidth == 4832) {
    margins(modelId == 0x80000261 ? 51 : 26, 62);
    if (modelId == 0x80000252) canonMatrix("EOS 500D");
    cut();
  } else if (canon && sensorWidth == 5120) {
    // cut() would remove only the left margin. The fixed width drops the right edge too: 142 +
    // 4916 leaves out the last 62 of the 5120 columns.
    cropTop = 45, pictureHeight = uint16_t(pictureHeight - 45), cropLeft = 142, pictureWidth = 4916;
  } else if (canon && sensorWidth == 5344) {
    margins(51, 142);
    if (modelId == 0x80000270) canonMatrix("EOS 550D");
    cut();
  } else if (canon && (sensorWidth == 5360 || sensorWidth == 5792)) {
    margins(51, 158), cut();
  } else if (canon && sensorWidth == 5108) {
    margins(13, 98), cut();
  } else if (canon && sensorWidth == 5712) {
    size(3752, 5640), margins(20, 62);
  } else if (Is(model, "D1")) {
    // The f suffix makes this a real division; with integers both factors would be 0. Channel 0 is
    // scaled by about 0.49, channel 2 by about 0.81.
    cameraMultipliers[0] *= 256 / 527.0f;
    cameraMultipliers[2] *= 256 / 317.0f;
  } else if (Is(model, "D1X")) {
    pictureWidth = uint16_t(pictureWidth - 4), pixelRatio = 0.5;
  } else if (Is(model, "D40X") || Is(model, "D60") || Is(model, "D80") || Is(model, "D3000")) {
    // These exact names must stay above the prefix rows: D40X would otherwise fall to "D40" and
    // D3000 to "D300". The same holds for D5000 and D700 in the next rows.
    pictureHeight = uint16_t(pictureHeight - 3), pictureWidth = uint16_t(pictureWidth - 4);
  } else if (Is(model, "D3") || Is(model, "D3S") || Is(model, "D700")) {
    pictureWidth = uint16_t(pictureWidth - 4), cropLeft = 2;
  } else if (Is(model, "D5000")) {
    pictureWidth = uint16_t(pictureWidth - 42);
  } else if (Begins(model, "D40") || Begins(model, "D50") || Begins(model, "D70")) {
    pictureWidth = uint16_t(pictureWidth - 1);
  } else if (Is(model, "D90")) {
    pictureWidth = uint16_t(pictureWidth - 42);
  } else if (Is(model, "D100")) {
    // The compression tag is checked against the data. If the probe finds no compression, the
    // samples are read as packed bits and the row becomes three samples wider, with sensorWidth
    // equal to it.
    if (tiffCompression == 34713 && !probe_nikon_compressed()) {
      rawLoader = RawLoader::BitPacked, loaderFlags |= 1;
      pictureWidth = uint16_t(pictureWidth + 3), sensorWidth = pictureWidth;
    }
  } else if (Is(model, "D200")) {
    cropLeft = 1, pictureWidth = uint16_t(pictureWidth - 4), cfaPattern = 0x94949494;
  } else if (Begins(model, "D2H")) {
    cropLeft = 6, pictureWidth = uint16_t(pictureWidth - 14);
  } else if (Begins(model, "D2X")) {
    pictureWidth = uint16_t(pictureWidth - (pictureWidth == 3264 ? 32 : 8));
  } else if (Begins(model, "D300")) {
    pictureWidth = uint16_t(pictureWidth - 32);
  } else if (Is(model, "COOLPIX P6000")) {
    loaderFlags = 24, cfaPattern = 0x94949494;
  } else if (S == 1581060) {
    size(963, 1287), sensorWidth = 1632, whiteLevel = 0x3F4, channelCount = 4, cfaPattern = 0x1E1E1E1E;
    set_fixed_matrix(3);
    daylightMultipliers[0] = 1.2085f, daylightMultipliers[1] = 1.0943f, daylightMultipliers[3] = 1.1103f;
    tiffBitsPerSample = 10, rawLoader = RawLoader::BitPacked, loaderFlags = 6;
  } else if (S == 2465792) {
    size(1203, 1616), sensorWidth = 2048, channelCount = 4, cfaPattern = 0x4B4B4B4B;
    lookup_camera_matrix("NIKON", "E950");
    tiffBitsPerSample = 10, rawLoader = RawLoader::BitPacked, loaderFlags = 6;
  } else if (S == 4771840) {
    size(1540, 2064), channelCount = 4, cfaPattern = 0xE1E1E1E1, rawLoader = RawLoader::BitPacked, loaderFlags = 6;
    // The new name is seen at once through model, so a file recognised as E995 keeps the pattern
    // above and skips the block below. The probe runs only when there is no capture time.
    if (!captureTime && probe_tail_histogram()) strcpy(cameraModel, "E995");
    if (!Is(model, "E995")) {
      cfaPattern = 0xB4B4B4B4;
      set_fixed_matrix(3);
      daylightMultipliers[0] = 1.196f, daylightMultipliers[1] = 1.246f, daylightMultipliers[2] = 1.018f;
    }
  } else if (Is(model, "E2100") && (captureTime || probe_12_byte_groups())) {
    size(1206, 1616), loaderFlags = 30;
  } else if (Is(model, "E2100") || Is(model, "E2500")) {
    // An E2100 arrives here when it has no capture time and the probe in the row above fails; from
    // then on it counts as an E2500.
    strcpy(cameraModel, "E2500");
    size(1204, 1616), channelCount = 4, cfaPattern = 0x4B4B4B4B;
  } else if (S == 4775936) {
    size(1542, 2064), rawLoader = RawLoader::BitPacked, loaderFlags = 30;
    if (!captureTime) probe_e3700_family();
    if (model[0] == 'E' && atoi(model + 1) < 3700) cfaPattern = 0x49494949;
    if (Is(model, "Optio 33WR")) orientation = 1, cfaPattern = 0x16161616;
    if (make[0] == 'O') {
      // Tests two ways of storing the rows, using the width of 2064 set above. The second pair of
      // offsets is 3096 bytes apart, exactly one row at 12 bits, so it compares neighbouring rows;
      // the first pair lies over 2 MB apart.
      float i = CompareGreenRows(*this, 12, 32, 1188864, 3576832);
      float j = CompareGreenRows(*this, 12, 32, 2383920, 2387016);
      // The stronger result wins and its sign then picks the pattern: i = -5 and j = 40 give 40,
      // loaderFlags 24 and an unchanged pattern.
      if (fabsf(i) < fabsf(j)) i = j, loaderFlags = 24;
      if (i < 0) cfaPattern = 0x61616161;
    }
  } else if (S == 5869568) {
    size(1710, 2288), cfaPattern = 0x16161616;
    // Renaming has to come before the loader line, which looks at the first letter of the make: a
    // file renamed to Minolta gets loaderFlags 30, not 6.
    if (!captureTime && probe_nonzero_tail()) strcpy(cameraMake, "Minolta"), strcpy(cameraModel, "DiMAGE Z2");
    rawLoader = RawLoader::BitPacked, loaderFlags = make[0] == 'M' ? 30 : 6;
  } else if (Is(model, "E4500")) {
    size(1708, 2288), channelCount = 4, cfaPattern = 0xB4B4B4B4;
  } else if (S == 7438336) {
    size(1924, 2576), channelCount = 4, cfaPattern = 0xB4B4B4B4;
  } else if (S == 8998912) {
    size(2118, 2832), whiteLevel = 0xF83, rawLoader = RawLoader::BitPacked, loaderFlags = 30;
  } else if (Is(make, "FUJIFILM")) {
    apply_fuji_rule();
  } else if (Is(model, "RD175")) {
    size(986, 1534), rawDataOffset = 513, cfaPattern = 0x61616161, rawLoader = RawLoader::Rd175;
  } else if (Is(model, "KD-400Z")) {
    size(1712, 2312), sensorWidth = 2336;
    rawLoader = RawLoader::Unpacked, whiteLevel = 0x3DF, byteOrder = 0x4D4D;
  } else if (Is(model, "KD-510Z")) {
    size(1956, 2607), sensorWidth = 2624, rawDataOffset += 14, cfaPattern = 0x61616161;
    rawLoader = RawLoader::Unpacked, whiteLevel = 0x3DF, byteOrder = 0x4D4D;
  } else if (BeginsNoCase(make, "MINOLTA") && strlen(make) == 7) {
    apply_minolta_rule();
  } else if (Is(model, "*ist D")) {
    // The largest unsigned value wraps to 0 when one is added, so a single counted error brings
    // the total to 0.
    dataErrors = unsigned(-1);
  } else if (Is(model, "*ist DS")) {
    pictureHeight = uint16_t(pictureHeight - 2);
  } else if (Is(model, "K20D")) {
    cfaPattern = 0x16161616;
  } else if (Is(model, "K-x")) {
    pictureWidth = 4309, cfaPattern = 0x16161616;
  } else if (Is(model, "Optio S")) {
    if (S == 3178560) {
      size(1540, 2064), rawLoader = RawLoader::EightBit;
      cameraMultipliers[0] *= 4, cameraMultipliers[2] *= 4;
    } else {
      size(1544, 2068), sensorWidth = 3136, rawLoader = RawLoader::BitPacked, whiteLevel = 0xF7C;
    }
  } else if (S == 6114240) {
    size(1737, 2324), sensorWidth = 3520, rawLoader = RawLoader::BitPacked, whiteLevel = 0xF7A;
  } else if (Is(model, "Optio 750Z")) {
    size(2302, 3072), rawLoader = RawLoader::BitPacked, loaderFlags = 30;
  } else if (Is(model, "DC-833m")) {
    size(2448, 3264), byteOrder = 0x4949, cfaPattern = 0x61616161, rawLoader = RawLoader::Unpacked, whiteLevel = 0xFC00;
  } else if (Begins(model, "S85")) {
    // size() has to run first, because the stride is worked out from pictureHeight at two bytes a
    // sample. An S of 16000000 gives 16000000 / 2448 = 6535, halved to 3267, with the remainders
    // dropped.
    size(2448, 3264), sensorWidth = uint16_t(S / pictureHeight / 2), byteOrder = 0x4D4D;
    rawLoader = RawLoader::Unpacked, whiteLevel = 0xFFFF;
  } else if (Is(model, "NX10")) {
    cropTop = 4, pictureHeight = uint16_t(pictureHeight - 4), cropLeft = 8, pictureWidth = uint16_t(pictureWidth - 16);
  } else if (Is(model, "EX1")) {
    byteOrder = 0x4949, pictureHeight = 2760, cropTop = 2, pictureWidth = uint16_t(pictureWidth - 6);
    if (pictureWidth > 3682) size(2750, 3668), cropTop = 8;
    whiteLevel = 0x3E00;
  } else if (S == 20487168 || S == 24000000) {
    if (S == 20487168) size(2808, 3648);
    else size(3000, 4000);
    strcpy(cameraModel, "WB550"), byteOrder = 0x4D4D, rawLoader = RawLoader::Unpacked, loaderFlags = 6;
    whiteLevel = 0x3DF;
  } else if (Is(model, "STV680 VGA")) {
    size(484, 644), rawLoader = RawLoader::EightBit, orientation = 2, cfaPattern = 0x16161616, blackLevel = 16;
  } else if (Is(model, "N95")) {
    cropTop = 2, pictureHeight = uint16_t(sensorHeight - 2);
  } else if (Is(model, "531C")) {
    size(1200, 1600), rawLoader = RawLoader::Unpacked, cfaPattern = 0x49494949;
  } else if (Is(model, "F-080C")) {
    size(768, 1024), rawLoader = RawLoader::EightBit;
  } else if (Is(model, "F-145C")) {
    size(1040, 1392), rawLoader = RawLoader::EightBit;
  } else if (Is(model, "F-201C")) {
    size(1200, 1600), rawLoader = RawLoader::EightBit;
  } else if (Is(model, "F-510C")) {
    size(1958, 2588);
    rawLoader = S < 7500000 ? RawLoader::EightBit : RawLoader::Unpacked;
    // The samples are counted back from the end. S >> 22 is 1 from 4194304 and 2 from 8388608,
    // which matches one or two bytes a sample; an S of 5067404 gives an offset of 100.
    rawDataOffset = S - unsigned(pictureWidth) * pictureHeight * (S >> 22);
    whiteLevel = 0xFFF0;
  } else if (Is(model, "F-810C")) {
    size(2469, 3272), rawLoader = RawLoader::Unpacked, whiteLevel = 0xFFF0;
  } else if (Is(model, "XCD-SX910CR")) {
    size(1024, 1375), sensorWidth = 1376, cfaPattern = 0x49494949, whiteLevel = 0x3FF;
    // A frame of 1376 x 1024 takes 1409024 bytes at one byte a sample and 2818048 at two, so the
    // limit of 2000000 falls between them.
    rawLoader = S >= 2000000 ? RawLoader::Unpacked : RawLoader::EightBit;
  } else if (Is(model, "2010")) {
    size(1207, 1608), byteOrder = 0x4949, cfaPattern = 0x16161616, rawDataOffset = 3212, whiteLevel = 0x3FF;
    rawLoader = RawLoader::Unpacked;
  } else if (Is(model, "A782")) {
    size(3000, 2208), cfaPattern = 0x61616161;
    rawLoader = S < 10000000 ? RawLoader::EightBit : RawLoader::Unpacked;
    whiteLevel = 0xFFC0;
  } else if (Is(model, "3320AF")) {
    size(1536, 2048), sensorWidth = 2048, cfaPattern = 0x61616161, rawLoader = RawLoader::Unpacked, whiteLevel = 0x3FF;
    // GuessWordOrder reads from the current position, hence the seek. 0x300000 is half of the
    // 0x600000 bytes that 2048 x 1536 samples take at two bytes each.
    seek(0x300000);
    byteOrder = GuessWordOrder(*this, 0x10000);
    if (byteOrder == 0x4D4D) {
      cropTop = 16, pictureHeight = uint16_t(pictureHeight - 16), cropLeft = 28, pictureWidth = uint16_t(pictureWidth - 28);
      whiteLevel = 0xF5C0;
      strcpy(cameraMake, "ISG");
      // With an empty model name, none of the name tests in list B can match.
      cameraModel[0] = 0;
    }
  } else if (Is(make, "Hasselblad")) {
    if (rawLoader == RawLoader::Ljpeg) rawLoader = RawLoader::HasselbladPairs;
    if (sensorWidth == 7262) {
      size(5444, 7248), margins(4, 7), cfaPattern = 0x61616161;
    } else if (sensorWidth == 4090) {
      strcpy(cameraModel, "V96C");
      cropTop = 6, pictureHeight = uint16_t(pictureHeight - 6), cropLeft = 3, pictureWidth = uint16_t(pictureWidth - 10);
      cfaPattern = 0x61616161;
    }
  } else if (Is(make, "Sinar")) {
    if (!memcmp(header, "8BPS", 4)) {
      // A Photoshop header stores the height and then the width as four-byte values from offset
      // 14, so the two reads must stay in this order.
      seek(14);
      pictureHeight = uint16_t(read_u32());
      pictureWidth = uint16_t(read_u32());
      cfaPattern = 0x61616161;
      rawDataOffset = 68;
    }
    if (rawLoader == RawLoader::None) rawLoader = RawLoader::Unpacked;
    whiteLevel = 0x3FFF;
  } else if (Is(make, "Leaf")) {
    apply_leaf_rule();
  } else if (Is(make, "LEICA") || Is(make, "Panasonic")) {
    apply_panasonic_rule();
  } else if (Is(model, "C770UZ")) {
    size(1718, 2304), cfaPattern = 0x16161616, rawLoader = RawLoader::BitPacked, loaderFlags = 30;
  } else if (Is(make, "OLYMPUS")) {
    pictureHeight = uint16_t(pictureHeight + (pictureHeight & 1));
    cfaPattern = exifCfaPattern;
    if (pictureWidth == 4100) pictureWidth = 4096;
    if (rawLoader == RawLoader::Unpacked) loaderFlags = 4;
    tiffBitsPerSample = 12;
    if (Is(model, "E-300") || Is(model, "E-500")) {
      pictureWidth = uint16_t(pictureWidth - 20);
      if (rawLoader == RawLoader::Unpacked) whiteLevel = 0xFC3, memset(channelBlack, 0, sizeof channelBlack);
    } else if (Is(model, "E-330")) {
      pictureWidth = uint16_t(pictureWidth - 30);
      if (rawLoader == RawLoader::Unpacked) whiteLevel = 0xF79;
    } else if (Is(model, "SP550UZ")) {
      previewOffset = 0xA39800;
      // The preview is taken to run from its fixed offset to the end of the file, so its length
      // follows from fileLength.
      previewLength = unsigned(fileLength - 0xA39800);
      previewWidth = 640, previewHeight = 480;
    }
  } else if (Is(model, "N Digital")) {
    size(2047, 3072), cfaPattern = 0x61616161, rawDataOffset = 0x1A00, rawLoader = RawLoader::BitPacked;
  } else if (Is(model, "DSC-F828")) {
    pictureWidth = 3288, cropLeft = 5, rawDataOffset = 862144, rawLoader = RawLoader::Sony;
    cfaPattern = 0x9C9C9C9C, channelCount = 4;
    strcpy(colorDescription, "RGBE");
  } else if (Is(model, "DSC-V3")) {
    pictureWidth = 3109, cropLeft = 59, rawDataOffset = 787392, rawLoader = RawLoader::Sony;
  } else if (Is(make, "SONY") && sensorWidth == 3984) {
    lookup_camera_matrix("SONY", "DSC-R1");
    pictureWidth = 3925, byteOrder = 0x4D4D;
  } else if (Is(model, "DSLR-A100")) {
    if (pictureWidth == 3880) {
      pictureHeight = uint16_t(pictureHeight - 1);
      pictureWidth = ++sensorWidth;
    } else {
      byteOrder = 0x4D4D, loaderFlags = 2;
    }
    cfaPattern = 0x61616161;
  } else if (Is(model, "DSLR-A350")) {
    pictureHeight = uint16_t(pictureHeight - 4);
  } else if (Is(model, "PIXL")) {
    cropTop = 4, pictureHeight = uint16_t(pictureHeight - 4), cropLeft = 32, pictureWidth = uint16_t(pictureWidth - 32);
    // Power 0 selects the logarithmic form and mode 1 its inverse, so entries 0 to 254 turn 8-bit
    // codes into linear values and those from 255 on are 0xFFFF.
    build_gamma_curve(0, 7, 1, 255);
  } else if (Is(model, "C603v")) {
    size(480, 640);
    // Less than 640 x 480 samples at two bytes each, or no clear green pattern, selects the YRGB
    // loader. The offsets are 1280 bytes apart, one such row; a result of 25 needs sum[0] to be
    // about 1.28 times sum[1].
    if (S < 614400 || CompareGreenRows(*this, 16, 16, 3840, 5120) < 25) {
      cfaPattern = 0, rawLoader = RawLoader::KodakYrgb;
      build_gamma_curve(0, 3.875, 1, 255);
    } else {
      strcpy(cameraModel, "KAI-0340");
      pictureHeight = uint16_t(pictureHeight - 3), rawDataOffset = 3840, byteOrder = 0x4949;
      rawLoader = RawLoader::Unpacked;
    }
  } else if (Is(model, "C603y")) {
    size(2134, 2848), cfaPattern = 0, rawLoader = RawLoader::KodakYrgb;
    build_gamma_curve(0, 3.875, 1, 255);
  } else if (Is(model, "C603") || Is(model, "C330")) {
    if (Is(model, "C603")) size(2152, 2864), sensor(2152, 2864);
    else size(1744, 2336), sensor(1779, 2338), margins(33, 1);
    byteOrder = 0x4949;
    // What exceeds one byte per sample of the whole sensor counts as header, so the sensor size
    // must be set first. For the C330, 1779 x 2338 is 4159302, and an S of 4160302 gives 1000.
    // Without a header the table comes from the formula below.
    rawDataOffset = S - unsigned(sensorHeight) * sensorWidth;
    if (rawDataOffset) {
      seek(168);
      read_u16_array(toneCurve, 256);
    } else {
      build_gamma_curve(0, 3.875, 1, 255);
    }
    rawLoader = RawLoader::EightBit;
  } else if (BeginsNoCase(model, "EasyShare")) {
    rawDataOffset = 0x15000, rawLoader = RawLoader::BitPacked;
  } else if (BeginsNoCase(make, "KODAK") && strlen(make) == 5) {
    apply_kodak_rule();
  } else if (Is(model, "Fotoman Pixtura")) {
    size(512, 768), rawDataOffset = 3632, rawLoader = RawLoader::Radc, cfaPattern = 0x61616161;
    set_fixed_matrix(2);
  }
}

void RawCore::apply_fuji_rule() {
  if (!strcmp(cameraModel + 7, "S2Pro")) {
    strcpy(cameraModel + 7, " S2Pro");
    pictureHeight = 2144, pictureWidth = 2880;
    orientation = 6;
  } else if (rawLoader != RawLoader::BitPacked) {
    whiteLevel = 0x3E00;
  }
  if (rawCount == 2 && shotIndex) whiteLevel = 0x2F00;
  // Centres the picture on the sensor: 2900 stored and 2880 visible columns give a margin of 10.
  // This must come before the two-exposure and diagonal steps, which overwrite the sizes it reads.
  cropTop = uint16_t((sensorHeight - pictureHeight) / 2);
  cropLeft = uint16_t((sensorWidth - pictureWidth) / 2);
  if (rawCount == 2) {
    unsigned step;
    if (fujiRowLayout) {
      // With exposures interleaved by rows of 1000 two-byte samples, the stride doubles to 2000
      // and the second shot starts 2000 bytes in. Otherwise it follows the whole first frame,
      // 1600000 bytes further on for 800 rows.
      sensorWidth = uint16_t(sensorWidth * 2);
      step = sensorWidth;
    } else {
      step = unsigned(sensorHeight) * sensorWidth * 2;
    }
    if (shotIndex) rawDataOffset += step;
  }
  if (rawLoader == RawLoader::Fuji) {
    // The order matters, since later lines overwrite what earlier ones read. A picture of 2880 x
    // 2144 with fujiRowLayout 0 gives diagonalWidth 1440, pictureWidth 2144 + 1440 = 3584 and
    // pictureHeight 3583, while sensorHeight keeps the 2144.
    diagonalWidth = uint16_t(fujiRowLayout ? pictureWidth : pictureWidth >> 1);
    pictureWidth = uint16_t((pictureHeight >> fujiRowLayout) + diagonalWidth);
    sensorHeight = pictureHeight;
    pictureHeight = uint16_t(pictureWidth - 1);
    if (!(diagonalWidth & 1)) cfaPattern = 0x49494949;
  }
}

void RawCore::apply_minolta_rule() {
  rawLoader = RawLoader::Unpacked;
  whiteLevel = 0xFFF;
  if (!strncmp(cameraModel, "DiMAGE A", 8)) {
    if (!strcmp(cameraModel, "DiMAGE A200")) cfaPattern = 0x49494949;
    tiffBitsPerSample = 12;
    rawLoader = RawLoader::BitPacked;
  } else if (!strncmp(cameraModel, "ALPHA", 5) || !strncmp(cameraModel, "DYNAX", 5) ||
             !strncmp(cameraModel, "MAXXUM", 6)) {
    char text[64];
    // The model number follows a five-letter name and one separator; MAXXUM has a letter more,
    // hence the added 1. All three names become DYNAX for the matrix lookup, which reads the copy
    // placed 20 characters into cameraModel.
    snprintf(text, sizeof text, "DYNAX %-10.40s", cameraModel + 6 + (cameraModel[0] == 'M'));
    // 20 + 43 = 63, so the copy stops just before the byte zeroed below, which ends the name even
    // if the text was cut. The separate buffer is needed because source and target lie in the same
    // array.
    memcpy(cameraModel + 20, text, 43);
    cameraModel[63] = 0;
    lookup_camera_matrix(cameraMake, cameraModel + 20);
    rawLoader = RawLoader::BitPacked;
  } else if (!strncmp(cameraModel, "DiMAGE G", 8)) {
    if (cameraModel[8] == '4') pictureHeight = 1716, pictureWidth = 2304;
    else if (cameraModel[8] == '5') pictureHeight = 1956, pictureWidth = 2607, sensorWidth = 2624;
    else if (cameraModel[8] == '6') pictureHeight = 2136, pictureWidth = 2848;
    {
      // Applies to each DiMAGE G whatever its digit, replacing the white level set at the top; a
      // digit other than 4, 5 or 6 keeps the size it came with.
      rawDataOffset += 14;
      cfaPattern = 0x61616161;
      rawLoader = RawLoader::Unpacked;
      whiteLevel = 0x3DF;
      byteOrder = 0x4D4D;
    }
  }
}

void RawCore::apply_leaf_rule() {
  whiteLevel = 0x3FFF;
  // ljpeg_start needs the file position at the samples, and jh is looked at only if the call
  // succeeds. A header of 15 bits lowers the white level from 0x3FFF to 0x1FFF.
  seek(rawDataOffset);
  LosslessJpegHeader jh;
  if (ljpeg_start(&jh, true) && jh.bits == 15) whiteLevel = 0x1FFF;
  if (tiffSamplesPerPixel > 1) cfaPattern = 0;
  if (tiffSamplesPerPixel > 1 || tileRows < sensorHeight) rawLoader = RawLoader::LeafHdr;
  // The OR equals 2048 only if no other bit is set in either size, so two nonzero sizes must both
  // be 2048.
  if ((pictureWidth | pictureHeight) == 2048) {
    if (tiffSamplesPerPixel == 1) {
      cfaPattern = 1;
      strcpy(colorDescription, "RBTG");
      strcpy(cameraModel, "CatchLight");
      cropTop = 8, cropLeft = 18, pictureHeight = 2032, pictureWidth = 2016;
    } else {
      strcpy(cameraModel, "DCB2");
      cropTop = 10, cropLeft = 16, pictureHeight = 2028, pictureWidth = 2022;
    }
  } else if (pictureWidth + pictureHeight == 5204) {
    if (!cameraModel[0]) strcpy(cameraModel, "Cantare");
    // The sum fits landscape and portrait alike; this comparison tells them apart, and the margins
    // 6 and 32 change places with it.
    if (pictureHeight < pictureWidth)
      cropTop = 6, cropLeft = 32, pictureHeight = 2048, pictureWidth = 3072, cfaPattern = 0x61616161;
    else
      cropLeft = 6, cropTop = 32, pictureHeight = 3072, pictureWidth = 2048, cfaPattern = 0x16161616;
    // Pattern 0 replaces the one just set when channel 0 has no multiplier or the name starts with
    // V; otherwise the samples per pixel are counted as separate raw pictures.
    if (!cameraMultipliers[0] || cameraModel[0] == 'V')
      cfaPattern = 0;
    else
      rawCount = tiffSamplesPerPixel;
  } else if (pictureWidth == 2116) {
    strcpy(cameraModel, "Valeo 6");
    cropTop = 30, pictureHeight = uint16_t(pictureHeight - 60), cropLeft = 55, pictureWidth = uint16_t(pictureWidth - 110);
    cfaPattern = 0x49494949;
  } else if (pictureWidth == 3171) {
    strcpy(cameraModel, "Valeo 6");
    cropTop = 24, pictureHeight = uint16_t(pictureHeight - 48), cropLeft = 24, pictureWidth = uint16_t(pictureWidth - 48);
    cfaPattern = 0x16161616;
  }
}

void RawCore::apply_panasonic_rule() {
  // Seven samples take eight bytes, so 3500 columns make 4000 bytes a row. The division below
  // ignores a remainder shorter than a row, and its first test avoids dividing by 0 when
  // pictureWidth is 0.
  int64_t rowBytes = int64_t(pictureWidth) * 8 / 7;
  if (rowBytes && (fileLength - rawDataOffset) / rowBytes == pictureHeight) rawLoader = RawLoader::PanasonicBlocks;
  if (rawLoader == RawLoader::None) rawLoader = RawLoader::Unpacked, loaderFlags = 4;
  zeroIsDead = 1;
  auto matrix = [&](const char* text) { lookup_camera_matrix("Panasonic", text); };
  auto addWidth = [&](int d) { pictureWidth = uint16_t(pictureWidth + d); };
  auto addHeight = [&](int d) { pictureHeight = uint16_t(pictureHeight + d); };
  auto addLeft = [&](int d) { cropLeft = uint16_t(cropLeft + d); };
  // List A sends only LEICA and Panasonic here, so the test on the first letter singles out LEICA,
  // for which the matrix is looked up under the DMC-LX3 name.
  auto lx3End = [&]() {
    cfaPattern = 0x16161616;
    if (cameraMake[0] != 'P') matrix("DMC-LX3");
  };
  // The width is looked at once, so changes inside a case do not affect the choice. A case that
  // falls through first shifts its numbers to fit the shared one below it; a width not listed
  // keeps its geometry.
  switch (pictureWidth) {
    case 2568: matrix("DMC-LC1"); break;
    // From a margin of 0, -14 wraps to 65522 in 16 bits and the 18 added below brings it to 4, so
    // the value is right only after both steps.
    case 3130: addLeft(-14); [[fallthrough]];
    case 3170:
      addLeft(18);
      pictureWidth = 3096;
      if (pictureHeight > 2326) pictureHeight = 2326, cropTop = 13, cfaPattern = 0x49494949;
      matrix("DMC-FZ8");
      break;
    case 3213: addWidth(-27); [[fallthrough]];
    case 3177:
      addWidth(-10);
      loaderFlags = 2, cfaPattern = 0x49494949;
      matrix("DMC-L1");
      break;
    case 3304: addWidth(-17), matrix("DMC-FZ30"); break;
    case 3330: addWidth(43), addLeft(-6), whiteLevel = 0xF7F; [[fallthrough]];
    case 3370:
      addWidth(-82), addLeft(15);
      if (pictureHeight > 2480) pictureHeight = 2470, cropTop = 10;
      cfaPattern = 0x49494949;
      matrix("DMC-FZ18");
      break;
    case 3690: addHeight(-2), addLeft(-14), whiteLevel = 0xF7F0; [[fallthrough]];
    case 3770:
      pictureWidth = 3672, addHeight(-1);
      // Tested after the reductions, so it stands for 2801 rows at width 3690 and 2799 at width
      // 3770.
      if (pictureHeight == 2798) pictureHeight = 2760, cropTop = 15;
      else cfaPattern = 0x49494949;
      addLeft(17);
      matrix("DMC-FZ50");
      break;
    case 3710: pictureWidth = 3682, cfaPattern = 0x49494949, matrix("DMC-L10"); break;
    case 3724:
      addWidth(-14);
      if (pictureHeight == 2450) pictureHeight = 2448;
      addWidth(-42), lx3End();
      break;
    case 3836: addWidth(-42), lx3End(); break;
    case 3880: addWidth(-22), cropLeft = 6, loaderFlags = 2, matrix("DMC-LX1"); break;
    case 4060:
      pictureWidth = 3982;
      if (pictureHeight == 2250) {
        lx3End();
      } else {
        pictureWidth = 4018, cfaPattern = 0x16161616;
        if (!strncmp(cameraModel, "DMC-FZ3", 7)) addHeight(-2), matrix("DMC-FZ35");
        else cfaPattern = 0x49494949;
      }
      break;
    // The 38 rows added here nearly cancel the 39 removed below: width 4290 loses one row, 4330
    // loses 39, and the test for 2400 sees the result.
    case 4290: addHeight(38), addLeft(-14), cfaPattern = 0x49494949; [[fallthrough]];
    case 4330:
      pictureWidth = 4248, addHeight(-39);
      if (pictureHeight == 2400) cropTop = 15;
      addLeft(17);
      matrix("DMC-LX2");
      break;
    case 4172: case 4396: addWidth(-28), cfaPattern = 0x49494949, matrix("DMC-GH1"); break;
    case 4508: addHeight(-6), pictureWidth = 4429, cfaPattern = 0x16161616, matrix("DMC-FX150"); break;
    default: break;
  }
}

void RawCore::apply_kodak_rule() {
  // A writable alias of cameraModel: names shortened or replaced on the way down are what the
  // later tests compare, so the order of the steps matters.
  char* model = cameraModel;
  if (cfaPattern == ~0u) cfaPattern = 0x61616161;
  if (Begins(model, "NC2000") || Is(model, "EOSDCS3B") || Is(model, "EOSDCS1") || Is(model, "DCS420"))
    pictureWidth = uint16_t(pictureWidth - 4), cropLeft = 2;
  if (Begins(model, "DCS460 ")) {
    // Cuts the name at its space, leaving "DCS460". "DCS460A" has no space there and takes the
    // next branch.
    model[6] = 0;
    pictureWidth = uint16_t(pictureWidth - 4), cropLeft = 2;
  } else if (Is(model, "DCS460A")) {
    pictureWidth = uint16_t(pictureWidth - 4), cropLeft = 2, channelCount = 1, cfaPattern = 0;
  }
  if (Is(model, "DCS660M")) blackLevel = 214, channelCount = 1, cfaPattern = 0;
  else if (Is(model, "DCS760M")) channelCount = 1, cfaPattern = 0;
  // The length test keeps model + 4 inside the string. "DCS620X" matches, since "20X" is all that
  // follows its fourth character.
  if (strlen(model) >= 4 && !strcmp(model + 4, "20X")) strcpy(colorDescription, "MYCY");
  // The short name makes the DC2 test below match even if something stood in front of it.
  // rawDataOffset then still grows by sensorWidth + 1, to 15681 or 15937.
  if (strstr(model, "DC25")) strcpy(model, "DC25"), rawDataOffset = 15424;
  if (Begins(model, "DC2")) {
    pictureHeight = 242;
    if (fileLength < 100000) {
      sensorWidth = 256, pictureWidth = 249;
      pixelRatio = (4.0 * pictureHeight) / (3.0 * pictureWidth);
    } else {
      sensorWidth = 512, pictureWidth = 501;
      pixelRatio = (493.0 * pictureHeight) / (373.0 * pictureWidth);
    }
    // Skips one stored row and one byte more, so sensorWidth has to be set before.
    rawDataOffset += sensorWidth + 1;
    channelCount = 4, cfaPattern = 0x8D8D8D8D;
    set_fixed_matrix(1);
    daylightMultipliers[1] = 1.179f, daylightMultipliers[2] = 1.209f, daylightMultipliers[3] = 1.036f;
    rawLoader = RawLoader::EightBit;
  } else if (Is(model, "40")) {
    strcpy(model, "DC40");
    pictureHeight = 512, pictureWidth = 768, rawDataOffset = 1152, rawLoader = RawLoader::Radc;
  }
  if (strstr(model, "DC50")) {
    strcpy(model, "DC50");
    pictureHeight = 512, pictureWidth = 768, rawDataOffset = 19712, rawLoader = RawLoader::Radc;
  } else if (strstr(model, "DC120")) {
    strcpy(model, "DC120");
    pictureHeight = 976, pictureWidth = 848;
    pixelRatio = pictureHeight / 0.75 / pictureWidth;
    rawLoader = tiffCompression == 7 ? RawLoader::Unsupported : RawLoader::Dc120;
  }
  if (Is(model, "DCS200")) {
    previewHeight = 128, previewWidth = 192, previewOffset = 6144, previewFormat = 360;
    pictureHeight = 1024, pictureWidth = 1536, rawDataOffset = 79872, rawLoader = RawLoader::EightBit, blackLevel = 17;
  }
}

void RawCore::apply_rules_b(const uint8_t* header, unsigned S) {
  const char* model = cameraModel;
  auto size = [&](int h, int w) { pictureHeight = uint16_t(h), pictureWidth = uint16_t(w); };
  if (Is(model, "QuickTake 100")) {
    // The reads follow on from 544: height, width, four skipped bytes, then the word at 552, where
    // a value of 30 puts the samples two bytes later.
    seek(544);
    pictureHeight = read_u16();
    pictureWidth = read_u16();
    read_u32();
    rawDataOffset = read_u16() == 30 ? 738 : 736;
    // The longer side becomes the width. The word that chooses between orientations 6 and 5 lies
    // six bytes before the samples, so rawDataOffset must be known by now.
    if (pictureWidth < pictureHeight) {
      std::swap(pictureWidth, pictureHeight);
      seek(rawDataOffset - 6);
      orientation = (read_u16() & 3) == 3 ? 6 : 5;
    }
    rawLoader = RawLoader::Quicktake, cfaPattern = 0x61616161;
  } else if (Is(model, "QuickTake 150")) {
    rawDataOffset = 738 - header[5];
    // header[5] also moves the offset back from 738. The tenth character ends "QuickTake ", so a
    // nonzero value turns 150 into 200; the fourth byte copied is the terminator.
    if (header[5]) memcpy(cameraModel + 10, "200", 4);
    rawLoader = RawLoader::Radc, size(480, 640), cfaPattern = 0x61616161;
  } else if (Is(cameraMake, "Rollei") && rawLoader == RawLoader::None) {
    if (sensorWidth == 1316) size(1030, 1300), cropTop = 1, cropLeft = 6;
    if (sensorWidth == 2568) size(1960, 2560), cropTop = 2, cropLeft = 8;
    cfaPattern = 0x16161616, rawLoader = RawLoader::Rollei10Bit;
  } else if (Is(model, "PC-CAM 600")) {
    size(768, 1024), rawDataOffset = 1024, cfaPattern = 0x49494949, rawLoader = RawLoader::EightBit;
  } else if (Is(model, "QV-2000UX")) {
    // Starts two rows in, 1632 x 2 = 3264 bytes at one byte a sample, which is why size() comes
    // first.
    size(1208, 1632), rawDataOffset = unsigned(pictureWidth) * 2, rawLoader = RawLoader::EightBit;
  } else if (S == 3217760) {
    size(1546, 2070), sensorWidth = 2080, rawLoader = RawLoader::EightBit;
  } else if (Is(model, "QV-4000")) {
    size(1700, 2260), rawLoader = RawLoader::Unpacked, whiteLevel = 0xFFFF;
  } else if (Is(model, "QV-5700")) {
    // From here down no row sets a loader, so the one chosen earlier stays in force. At 10 bits,
    // 2576 samples take 3220 bytes, which the 3232 of sensorWidth covers.
    size(1924, 2576), sensorWidth = 3232, tiffBitsPerSample = 10;
  } else if (Is(model, "QV-R41")) {
    size(1720, 2312), sensorWidth = 3520, cropLeft = 2;
  } else if (Is(model, "QV-R51")) {
    size(1926, 2580), sensorWidth = 3904;
  } else if (Is(model, "EX-S20")) {
    size(1208, 1620), sensorWidth = 2432, orientation = 3;
  } else if (Is(model, "EX-S100")) {
    size(1544, 2058), sensorWidth = 3136;
  } else if (Is(model, "EX-Z50")) {
    size(1931, 2570), sensorWidth = 3904;
  } else if (Is(model, "EX-Z55")) {
    size(1960, 2570), sensorWidth = 3904;
  } else if (Is(model, "EX-Z60")) {
    size(2145, 2833), sensorWidth = 3584, cfaPattern = 0x16161616, tiffBitsPerSample = 10;
  } else if (Is(model, "EX-Z75")) {
    size(2321, 3089), sensorWidth = 4672, whiteLevel = 0xFFF;
  } else if (Is(model, "EX-Z750")) {
    size(2319, 3087), sensorWidth = 4672, whiteLevel = 0xFFF;
  } else if (Is(model, "EX-Z850")) {
    size(2468, 3279), sensorWidth = 4928, whiteLevel = 0xFFF;
  } else if (Is(model, "EX-Z1050")) {
    size(2752, 3672), sensorWidth = 5632, whiteLevel = 0xFFC;
  } else if (Is(model, "EX-P505")) {
    // 3852 is exactly 2568 x 1.5, the bytes a row takes at 12 bits without padding.
    size(1928, 2568), sensorWidth = 3852, whiteLevel = 0xFFF;
  } else if (S == 9313536) {
    size(2142, 2844), sensorWidth = 4288;
  } else if (Is(model, "EX-P700")) {
    size(2318, 3082), sensorWidth = 4672;
  }
}
