// The decode entry: open, identify, describe the picture, the embedded preview
// for small requests, then load and process the sensor data and write the
// rows through the orientation mapping.
#include "imaging/raw/raw_decoder.h"

#include <cwchar>
#include <new>

#include "imaging/c_stream.h"
#include "imaging/filter_geometry.h"
#include "imaging/jpeg_codec.h"

// Decodes one raw file into a CImage, from the embedded JPEG when it is large enough for the
// request, otherwise from the sensor data. Decode() wraps DecodeBody(), which identifies the file,
// publishes its size, tries DecodePreview(), then runs the load and processing stages and hands
// the pixels to WriteRows(). Failures arrive as false or as exceptions, and both end in
// ReleaseAll(), which may run twice because it nulls what it frees.
void RawDecoder::ReleaseAll() {
  if (input) fclose(input);
  input = nullptr;
  free_pixels();
}

bool RawDecoder::Decode(const wchar_t* path, CImage* image) {
  bool result = false;
  try {
    result = DecodeBody(path, image);
  } catch (...) {
    result = false;
  }
  ReleaseAll();
  return result;
}

bool RawDecoder::DecodeBody(const wchar_t* path, CImage* image) {
  autoWhiteBalance = 1;
  // Links the shared stages to the image's cancel byte, so cancelled() works from identify()
  // onwards.
  cancelFlag = &image->cancelled;
  // Paths beyond the field keep their first 259 characters for diagnostics;
  // the file itself is opened by the full path.
  wcsncpy(inputPath, path, 259);
  // wcsncpy adds no terminator when the path fills all 259 characters.
  inputPath[259] = 0;
  {
    nDB::File file;
    if (!file.Open(path, nDB::kFileReadOnly)) return false;
    StoreFileFacts(file, image);
  }
  input = OpenCFile(path, L"rb");
  if (!input) return false;

  identify();
  if (!rawCount || !pictureWidth || !pictureHeight) return false;

  int32_t fullWidth, fullHeight;
  image->format = GetImageFormatFromPath(path);
  full_size(&fullWidth, &fullHeight);
  image->fullWidth = fullWidth;
  image->fullHeight = fullHeight;
  // Half size is enough when it still covers the request: a 6000 x 4000 picture serves 3000 x
  // 2000. A request of -1 on either side keeps full size.
  if (requestedWidth != -1 && requestedHeight != -1 && (fullWidth + 1) >> 1 >= requestedWidth &&
      (fullHeight + 1) >> 1 >= requestedHeight)
    decodeHalf = 1;
  halfScale = cfaPattern && decodeHalf ? 1 : 0;
  // Adding halfScale first rounds odd sizes up, so 4001 rows become 2001.
  workHeight = uint16_t((pictureHeight + halfScale) >> halfScale);
  workWidth = uint16_t((pictureWidth + halfScale) >> halfScale);
  image->SignalProgress();
  if (image->headerOnly) return true;

  if (DecodePreview(image)) return true;
  preview = 0;
  if (image->cancelled || rawLoader == RawLoader::None) return false;

  if (fileMatrixMode && cameraMatrix[0][0] > 0.25f) {
    memcpy(cameraToRgb, cameraMatrix, sizeof cameraToRgb);
    noColorMatrix = 0;
  }
  allocate_pixels();
  seek(rawDataOffset);
  load_raw();
  if (!process()) return false;
  if (!finish_geometry()) return false;
  fclose(input);
  // Cleared so that ReleaseAll() does not close the stream again.
  input = nullptr;
  if (image->cancelled || !image->Create(pictureWidth, pictureHeight, 24, 0) || image->cancelled ||
      !image->UpdateColorTable())
    return false;
  image->SignalReady();
  Report(image, DecodeCreated);
  WriteRows(image);
  ReleaseAll();
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}

bool RawDecoder::DecodePreview(CImage* image) {
  int thumbWidth = previewWidth, thumbHeight = previewHeight, turn = orientation;
  bool pictureWide = pictureWidth > pictureHeight, pictureTall = pictureHeight > pictureWidth;
  if ((pictureWide && thumbWidth < thumbHeight) || (pictureTall && thumbWidth > thumbHeight))
    std::swap(thumbWidth, thumbHeight);
  else
    turn = 0;
  // The JPEG must cover the request on both sides; otherwise false sends DecodeBody() on to the
  // sensor data.
  if (!preview || requestedWidth == -1 || requestedHeight == -1 || thumbWidth < requestedWidth ||
      thumbHeight < requestedHeight || thumbRawLoader != RawLoader::None)
    return false;
  int32_t fullWidth = image->fullWidth, fullHeight = image->fullHeight;
  std::vector<uint8_t> jpeg;
  if (!extract_jpeg_preview(&jpeg) || jpeg.size() > 0x7FFFFFFF) {
    seek(0);
    return false;
  }
  nDB::Stream stream(jpeg.data(), uint32_t(jpeg.size()), uint32_t(jpeg.size()));
  JpegDecoder jpegDecoder;
  bool ok;
  if (turn == 0) {
    jpegDecoder.callback = callback;
    ok = jpegDecoder.DecodeStream(&stream, image);
  } else {
    // A turned preview is decoded into a temporary image first, so its rows are reported in one go
    // after the rotation.
    CImage* decoded = new (std::nothrow) CImage();
    ok = decoded && jpegDecoder.DecodeStream(&stream, decoded);
    if (ok) {
      FilterRotate rotate;
      rotate.angle = turn == 3 ? 180 : turn == 5 ? 270 : turn == 6 ? 90 : 0;
      ok = rotate.Apply(image, decoded);
      if (ok) {
        image->rowsDecoded = image->height;
        Report(image, DecodeRows, 0, image->height);
      }
    }
    if (decoded) decoded->Release();
  }
  // Puts back the raw picture's full size, whatever the JPEG decode stored there.
  image->fullWidth = fullWidth;
  image->fullHeight = fullHeight;
  if (!ok) seek(0);
  return ok;
}

bool RawDecoder::WriteRows(CImage* image) {
  int start = oriented_index(0, 0);
  int colStep = oriented_index(0, 1) - start;
  // The jump from one past a row's end to the next row's start. If (0,0), (0,1) and (1,0) map to
  // 8, 4 and 9 in a picture three wide, colStep is -4, the index ends the row at -4, and a rowStep
  // of 13 brings it to 9.
  int rowStep = oriented_index(1, 0) - oriented_index(0, pictureWidth);
  int64_t index = start;
  for (int row = 0; row < pictureHeight; ++row, index += rowStep) {
    if (image->cancelled) break;
    uint8_t* out = image->GetScanLine(row, true);
    for (int col = 0; col < pictureWidth; ++col, index += colStep, out += 3) {
      const uint16_t* pix = pixels[index];
      // Channels go out in reverse, giving BGR bytes, and only the high byte of the curve value is
      // kept.
      out[0] = uint8_t(toneCurve[pix[2]] >> 8);
      out[1] = uint8_t(toneCurve[pix[1]] >> 8);
      out[2] = uint8_t(toneCurve[pix[0]] >> 8);
    }
    image->rowsDecoded = image->rowsDecoded + 1;
    Report(image, DecodeRows, row, 1);
  }
  return true;
}
