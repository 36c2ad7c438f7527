/*
 * Reads a UDF image held in memory back into a list of files and folders, and notes in a text
 * whatever breaks the format. Reading starts at the anchor, which leads to the volume descriptors;
 * these give the partition's start and the file set, which leads to the root folder. From there
 * ReadFolder and ReadEntry call each other down the tree. Most faults are only recorded and
 * reading goes on, so a test should check `problems` as well as the nodes. Blocks count from the
 * partition's start, sectors from the start of the disc.
 */
#include "udf_reader.h"

#include <cstring>
#include <functional>

namespace burntest {
namespace {

constexpr uint32_t kSector = 2048;

// The numbers are stored low byte first and are put together byte by byte, so they may lie at any
// alignment.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | (uint64_t(Get32(p + 4)) << 32); }

// CRC-16 of ECMA-167 7.2.6, bit by bit.
uint16_t Crc(const uint8_t* p, size_t n) {
  // Starts at 0 and takes the high bit first: the single byte 0x01 is shifted up to 0x8000 and
  // then gives 0x1021.
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

class Reader {
 public:
  Reader(const std::vector<uint8_t>& bytes, UdfImage* image) : bytes_(bytes), image_(image) {}

  void Problem(const std::string& what) {
    // Limits the text for a badly broken image. The length is tested before the line is added, so
    // the last line may pass 2000.
    if (image_->problems.size() < 2000) image_->problems += what + "\n";
  }

  // Sector numbers are absolute; the bytes begin at the session's offset.
  const uint8_t* Sector(uint64_t sector) {
    // The first test keeps the unsigned subtraction from wrapping below zero; the second demands
    // that the whole sector is present. Null means outside the image, which Tag reports.
    if (sector < offset_ || (sector - offset_ + 1) * kSector > bytes_.size()) return nullptr;
    return bytes_.data() + (sector - offset_) * kSector;
  }

  // Checks the tag at p (of a descriptor whose bytes are all in the image).
  bool Tag(const uint8_t* p, uint16_t id, uint32_t location, const char* what) {
    // Returns false just for a missing descriptor or a wrong id. A bad checksum, CRC or location
    // is recorded, but the caller still reads the fields.
    if (!p) {
      Problem(std::string(what) + ": outside the image");
      return false;
    }
    if (Get16(p) != id) {
      Problem(std::string(what) + ": tag " + std::to_string(Get16(p)) + " instead of " + std::to_string(id));
      return false;
    }
    uint8_t sum = 0;
    // Byte 4 holds the checksum itself and is left out of the sum.
    for (int i = 0; i < 16; ++i)
      if (i != 4) sum = uint8_t(sum + p[i]);
    if (sum != p[4]) Problem(std::string(what) + ": tag checksum");
    uint16_t length = Get16(p + 10);
    if (Crc(p + 16, length) != Get16(p + 8)) Problem(std::string(what) + ": CRC");
    if (Get32(p + 12) != location) Problem(std::string(what) + ": tag location " + std::to_string(Get32(p + 12)));
    return true;
  }

  // The first byte tells the width of the characters: 8 for one byte, 16 for two. The two-byte
  // ones are stored high byte first, unlike the numbers in the descriptors.
  std::wstring Name(const uint8_t* p, size_t n) {
    std::wstring out;
    if (n == 0) return out;
    if (p[0] == 8)
      for (size_t i = 1; i < n; ++i) out += wchar_t(p[i]);
    else if (p[0] == 16)
      for (size_t i = 1; i + 1 < n; i += 2) out += wchar_t((p[i] << 8) | p[i + 1]);
    else
      Problem("name compression " + std::to_string(p[0]));
    return out;
  }

  void ReadEntry(uint32_t block, UdfNode* node) {
    const uint8_t* e = Sector(uint64_t(image_->partitionStart) + block);
    // Set before the tag is checked, so a node with a broken entry still tells where it was looked
    // for.
    node->entryBlock = block;
    if (!Tag(e, 261, block, "file entry")) return;
    node->folder = e[27] == 4;
    node->linkCount = Get16(e + 48);
    node->length = Get64(e + 56);
    node->uniqueId = Get64(e + 160);
    uint32_t ea = Get32(e + 168), ad = Get32(e + 172);
    // The 176 fixed bytes, the extended attributes and the allocation descriptors must share one
    // sector.
    if (176 + ea + ad > kSector) {
      Problem("file entry too long");
      return;
    }
    if (ea) Tag(e + 176, 262, block, "extended attributes");
    int type = Get16(e + 34) & 7;
    // Short descriptors take 8 bytes and long ones 16; both begin with the length and the block,
    // so one loop reads either.
    size_t step = type == 0 ? 8 : 16;
    uint64_t total = 0;
    for (size_t at = 176 + ea; at + step <= 176 + ea + ad; at += step) {
      UdfExtent x{Get32(e + at), Get32(e + at + 4)};
      // The upper two bits of the length are the extent's type; the lower 30 are the bytes.
      if (x.length >> 30) Problem("extent type bits set");
      total += x.length & 0x3FFFFFFF;
      node->extents.push_back(x);
    }
    if (total != node->length) Problem("extents do not add up to the length");
  }

  void ReadFolder(const UdfNode& folder, int depth) {
    // Ends the recursion when a damaged folder contains itself.
    if (depth > 300) return;
    std::vector<uint8_t> stream = UdfFileBytes(bytes_, *image_, folder);
    size_t at = 0;
    bool first = true;
    while (at + 38 <= stream.size()) {
      const uint8_t* f = stream.data() + at;
      uint32_t fiLength = f[19], iuLength = Get16(f + 36);
      // Identifiers are padded to a multiple of 4: with a 5-byte name, 38 + 5 = 43 becomes 44.
      size_t size = (38 + fiLength + iuLength + 3) & ~size_t(3);
      uint32_t tagBlock = folder.extents.empty() ? 0 : folder.extents[0].block + uint32_t(at / kSector);
      if (at + size > stream.size()) {
        Problem("identifier past the stream");
        return;
      }
      Tag(f, 257, tagBlock, "file identifier");
      uint8_t characteristics = f[18];
      uint32_t child = Get32(f + 24);
      // The first identifier points back to the parent. It is checked but not followed, or the
      // walk would climb up again.
      if (first) {
        if (!(characteristics & 8)) Problem("first identifier is not the parent");
        first = false;
      } else {
        UdfNode node;
        node.path = folder.path + (folder.path == L"/" ? L"" : L"/") + Name(f + 38 + iuLength, fiLength);
        ReadEntry(child, &node);
        if (node.folder != bool(characteristics & 2)) Problem("folder flag differs from the entry");
        image_->nodes.push_back(node);
        // Passes the local node, not the copy in `nodes`, since that vector may move its elements
        // as the recursion adds more.
        if (node.folder) ReadFolder(node, depth + 1);
      }
      at += size;
    }
  }

  void Read(uint32_t offset) {
    offset_ = offset;
    uint32_t anchorSector = offset + 256;
    const uint8_t* anchor = Sector(anchorSector);
    if (!Tag(anchor, 2, anchorSector, "anchor")) return;
    image_->mainSequence = Get32(anchor + 20);
    image_->reserveSequence = Get32(anchor + 28);
    uint32_t last = offset + uint32_t(bytes_.size() / kSector) - 1;
    const uint8_t* closing = Sector(last);
    // The id is looked at before Tag is called, so an image without a closing anchor is not noted
    // as a problem.
    if (closing && Get16(closing) == 2 && Tag(closing, 2, last, "closing anchor")) image_->closingAnchor = last;
    uint32_t fileSetBlock = 0;
    // Reads at most 16 sectors and stops early at an empty one or at the terminator, id 8.
    for (uint32_t s = image_->mainSequence; s < image_->mainSequence + 16; ++s) {
      const uint8_t* d = Sector(s);
      if (!d || Get16(d) == 0) break;
      uint16_t id = Get16(d);
      // Passing the descriptor's own id leaves just the checksum, CRC and location to be checked.
      Tag(d, id, s, "volume descriptor");
      if (id == 1) image_->volumeId.assign(d + 24, d + 56);
      if (id == 5) {
        image_->partitionStart = Get32(d + 188);
        image_->partitionLength = Get32(d + 192);
      }
      if (id == 6) {
        fileSetBlock = Get32(d + 252);
        image_->integritySector = Get32(d + 436);
      }
      if (id == 8) break;
    }
    const uint8_t* lvid = Sector(image_->integritySector);
    if (Tag(lvid, 9, image_->integritySector, "integrity")) {
      image_->files = Get32(lvid + 120);
      image_->folders = Get32(lvid + 124);
    }
    // Needs the partition start and the file set block gathered in the loop above.
    const uint8_t* fsd = Sector(uint64_t(image_->partitionStart) + fileSetBlock);
    if (!Tag(fsd, 256, fileSetBlock, "file set")) return;
    UdfNode root;
    root.path = L"/";
    ReadEntry(Get32(fsd + 404), &root);
    image_->nodes.push_back(root);
    ReadFolder(root, 0);
  }

 private:
  const std::vector<uint8_t>& bytes_;
  UdfImage* image_;
  uint32_t offset_ = 0;
};

}  // namespace

std::vector<uint8_t> UdfFileBytes(const std::vector<uint8_t>& bytes, const UdfImage& image, const UdfNode& node) {
  std::vector<uint8_t> out;
  for (const UdfExtent& x : node.extents) {
    uint64_t start = (uint64_t(image.partitionStart) + x.block) * kSector, length = x.length & 0x3FFFFFFF;
    // An extent past the end stops the copy, so the result can be shorter than the node's length.
    if (start + length > bytes.size()) break;
    out.insert(out.end(), bytes.begin() + start, bytes.begin() + start + length);
  }
  return out;
}

UdfImage ReadUdf(const std::vector<uint8_t>& bytes, uint32_t sectorOffset) {
  UdfImage image;
  Reader(bytes, &image).Read(sectorOffset);
  return image;
}

// The result points into `image` and is valid only while that image lives unchanged. Paths must
// match exactly, and null means there is no such node.
const UdfNode* FindUdfNode(const UdfImage& image, const std::wstring& path) {
  for (const UdfNode& node : image.nodes)
    if (node.path == path) return &node;
  return nullptr;
}

}  // namespace burntest
