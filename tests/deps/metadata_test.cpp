// Metadata and XML libraries: exiv2 (Exif and XMP over expat), expat itself
// and TinyXML.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <expat.h>
#include <exiv2/exiv2.hpp>
#include <tinyxml.h>

namespace {

// The smallest useful JPEG for exiv2 to rewrite: 8x8 mid grey.
std::vector<unsigned char> TinyJpeg() {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null pointer and a size of 0, libjpeg allocates the buffer itself and grows it as
  // needed; it belongs to the caller, so it is released with free() below.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = cinfo.image_height = 8;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on in_color_space, so this call has to follow the line that sets it.
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  unsigned char row[8];
  std::memset(row, 128, sizeof row);
  JSAMPROW rows[] = {row};
  while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The pointer and the size are final only after jpeg_finish_compress; jpeg_destroy_compress
  // leaves this buffer alone, so it can still be copied here.
  std::vector<unsigned char> bytes(out, out + size);
  free(out);
  return bytes;
}

TEST(Exiv2, WritesAndReadsBackExifAndXmpInAJpeg) {
  std::vector<unsigned char> jpeg = TinyJpeg();
  std::vector<unsigned char> written;
  {
    // The image reads from the vector's memory, so `jpeg` has to outlive it.
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
    ASSERT_TRUE(image.get());
    image->readMetadata();
    image->exifData()["Exif.Image.Make"] = "Quillmarten";
    image->exifData()["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
    image->xmpData()["Xmp.dc.title"] = "lang=x-default Harbour";
    image->writeMetadata();
    // writeMetadata leaves the rewritten file in the image's own memory io, not in `jpeg`; opening
    // it again starts the read at its first byte.
    Exiv2::BasicIo& io = image->io();
    ASSERT_EQ(io.open(), 0);
    Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
    io.close();
    // Copied out because both the buffer and the image end with this block; the second half then
    // sees nothing but the written bytes.
    written.assign(buf.pData_, buf.pData_ + buf.size_);
  }
  ASSERT_GT(written.size(), jpeg.size());

  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(written.data(), static_cast<long>(written.size()));
  ASSERT_EQ(image->imageType(), Exiv2::ImageType::jpeg);
  image->readMetadata();
  auto make = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make"));
  ASSERT_NE(make, image->exifData().end());
  EXPECT_EQ(make->toString(), "Quillmarten");
  auto taken = image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
  ASSERT_NE(taken, image->exifData().end());
  EXPECT_EQ(taken->toString(), "2024:05:06 07:08:09");
  auto title = image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.title"));
  ASSERT_NE(title, image->xmpData().end());
  // The language qualifier went in without quotes and comes back in its normal form, with them.
  EXPECT_EQ(title->toString(), "lang=\"x-default\" Harbour");
}

TEST(Exiv2, RejectsBytesThatAreNoImage) {
  const unsigned char junk[] = "this is not an image at all";
  EXPECT_THROW(Exiv2::ImageFactory::open(junk, sizeof junk), Exiv2::AnyError);
}

TEST(Expat, ParsesElementsAndReportsMalformedInput) {
  struct Count {
    int elements = 0;
    std::string lastName;
  } count;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &count);
  // Expat takes a plain function pointer, so the lambda captures nothing and reaches `count`
  // through the user data.
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char**) {
    auto* c = static_cast<Count*>(data);
    ++c->elements;
    c->lastName = name;
  });
  const char doc[] = "<album><photo/><photo/><video/></album>";
  // The size less one leaves out the terminating NUL, which would be an invalid character after
  // the root element; XML_TRUE marks this as the last piece.
  EXPECT_EQ(XML_Parse(parser, doc, sizeof doc - 1, XML_TRUE), XML_STATUS_OK);
  // One album, two photos and one video make 4 start tags.
  EXPECT_EQ(count.elements, 4);
  EXPECT_EQ(count.lastName, "video");
  // A parser that has had its final piece takes no more until it is reset. The reset also drops
  // the handler and user data, so `count` stays as it was.
  XML_ParserReset(parser, nullptr);
  const char bad[] = "<album><photo></album>";
  EXPECT_EQ(XML_Parse(parser, bad, sizeof bad - 1, XML_TRUE), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ERROR_TAG_MISMATCH);
  XML_ParserFree(parser);
}

TEST(TinyXml, ParsesAttributesAndText) {
  TiXmlDocument doc;
  doc.Parse("<skin version='2'><button id=\"ok\">Done</button></skin>");
  ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
  TiXmlElement* root = doc.RootElement();
  ASSERT_NE(root, nullptr);
  int version = 0;
  EXPECT_EQ(root->QueryIntAttribute("version", &version), TIXML_SUCCESS);
  EXPECT_EQ(version, 2);
  TiXmlElement* button = root->FirstChildElement("button");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(std::string(button->Attribute("id")), "ok");
  EXPECT_EQ(std::string(button->GetText()), "Done");

  TiXmlDocument broken;
  // </skin> arrives while button is still open.
  broken.Parse("<skin><button></skin>");
  EXPECT_TRUE(broken.Error());
}

}  // namespace
