// Real pictures that Debian packages ship (make-corpus.sh gathers them: game
// textures, documentation figures, icons) decode as ImageMagick decodes them:
// the same size, the same colour wherever ImageMagick sees a visible pixel,
// and the same alpha wherever we keep alpha. Where ImageMagick shows a pixel
// fully transparent our decoders may show a stand-in colour (an icon's grey,
// a GIF's background, a palette colour whose transparency is dropped).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "image_test_util.h"

namespace {

struct Entry {
  std::string name;
  int width = 0, height = 0;
};

std::vector<Entry> ReadList() {
  std::vector<uint8_t> bytes = imtest::FixtureBytes("corpus/list.txt");
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<Entry> list;
  Entry e;
  while (in >> e.name >> e.width >> e.height) list.push_back(e);
  return list;
}

std::string Extension(const std::string& name) {
  std::string ext = name.substr(name.rfind('.') + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::unique_ptr<Decoder> DecoderFor(const std::string& ext) {
  if (ext == "tga") return std::make_unique<TgaDecoder>();
  if (ext == "png") return std::make_unique<PngDecoder>();
  if (ext == "gif") return std::make_unique<GifDecoder>();
  if (ext == "jpg" || ext == "jpeg") return std::make_unique<JpegDecoder>();
  if (ext == "bmp") return std::make_unique<BmpDecoder>();
  if (ext == "ico") return std::make_unique<IcoDecoder>();
  if (ext == "tif" || ext == "tiff") return std::make_unique<TiffDecoder>();
  if (ext == "pcx") return std::make_unique<PcxDecoder>();
  if (ext == "psd") return std::make_unique<PsdDecoder>();
  if (ext == "ppm" || ext == "pgm" || ext == "pbm" || ext == "pam") return std::make_unique<Jp2Decoder>();
  return nullptr;
}

// How far our pixels are from ImageMagick's RGBA.
struct Distance {
  int worst = 0;         // largest difference of one channel value
  size_t compared = 0;   // channel values compared
  size_t distant = 0;       // of them, differing by more than 8
  long firstWorst = -1;  // pixel of the first largest difference
};

Distance Measure(const CImage* image, const std::vector<uint8_t>& reference) {
  const std::vector<uint8_t> rgb = imtest::ToRgb(image);
  const std::vector<uint8_t> alpha = image->bitsPerPixel == 32 ? imtest::Alpha(image) : std::vector<uint8_t>();
  Distance d;
  auto note = [&](int diff, size_t pixel) {
    ++d.compared;
    if (diff > 8) ++d.distant;
    if (diff > d.worst) {
      d.worst = diff;
      d.firstWorst = long(pixel);
    }
  };
  for (size_t i = 0; i < rgb.size() / 3 && 4 * i + 3 < reference.size(); ++i) {
    const int a = reference[4 * i + 3];
    if (!alpha.empty()) note(std::abs(alpha[i] - a), i);
    if (a == 0) continue;  // nothing visible to compare
    for (int c = 0; c < 3; ++c) note(std::abs(rgb[3 * i + c] - reference[4 * i + c]), i);
  }
  return d;
}

TEST(Corpus, RealPicturesDecodeAsImageMagickShowsThem) {
  const std::vector<Entry> list = ReadList();
  ASSERT_GE(list.size(), 300u) << "the corpus is made by make-corpus.sh from the packages it names";
  std::map<std::string, std::pair<int, int>> tally;  // kind: matching, all
  for (const Entry& e : list) {
    SCOPED_TRACE(e.name);
    const std::string ext = Extension(e.name);
    std::unique_ptr<Decoder> decoder = DecoderFor(ext);
    ASSERT_TRUE(decoder) << "no decoder for ." << ext;
    CImage* image = imtest::Load(*decoder, imtest::Fixture("corpus/" + e.name));
    ++tally[ext].second;
    bool good = image->complete && !image->IsEmpty();
    EXPECT_TRUE(good) << "not decoded";
    if (good) {
      EXPECT_EQ(image->width, e.width);
      EXPECT_EQ(image->height, e.height);
      good = image->width == e.width && image->height == e.height;
    }
    if (good) {
      const Distance d = Measure(image, imtest::FixtureBytes("corpus/" + e.name + ".rgba"));
      // JPEG: both decode through libjpeg, with their own upsampling and
      // colour rounding: nearly all values within 8. The rest are lossless.
      const bool lossy = ext == "jpg" || ext == "jpeg";
      const bool close = lossy ? d.distant * 200 <= d.compared : d.worst <= 1;
      EXPECT_TRUE(close) << "largest difference " << d.worst << " at pixel " << d.firstWorst << " (x "
                         << d.firstWorst % std::max(1, e.width) << ", y " << d.firstWorst / std::max(1, e.width)
                         << "), " << d.distant << " of " << d.compared << " values differ by more than 8";
      good = close;
    }
    if (good) ++tally[ext].first;
    image->Release();
  }
  for (const auto& [kind, counts] : tally)
    std::printf("corpus: %-4s %3d of %3d match\n", kind.c_str(), counts.first, counts.second);
}

}  // namespace
