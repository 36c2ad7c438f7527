// Fonts embedded in scripts: decoding, the fonts section, and a font that
// GDI in this process sees while the document holds it and not after.
#include <gtest/gtest.h>
#include <windows.h>

#include "dynload/run_time_functions.h"
#include "embedded_fonts.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "subtitle_document.h"

namespace {

// The script encoding of a font file: 6 bits a character, code + 33,
// lines of 80 characters.
std::string EncodeFont(const std::vector<unsigned char>& bytes) {
  std::string text;
  size_t i = 0;
  // Three bytes become four characters. Written as i + 3 <= size because size - 3 would wrap
  // around for short input.
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    // For the bytes 11, 48 and 85 the four values are 2, 51, 1 and 21, written as #, T, a double
    // quote and 6.
    text += char((b0 >> 2) + 33);
    text += char((((b0 & 3) << 4) | (b1 >> 4)) + 33);
    text += char((((b1 & 15) << 2) | (b2 >> 6)) + 33);
    text += char((b2 & 63) + 33);
  }
  // One byte left over gives two characters and two give three. There is no padding, so the
  // decoder must tell the cases apart by length.
  if (i + 1 == bytes.size()) {
    text += char((bytes[i] >> 2) + 33);
    text += char(((bytes[i] & 3) << 4) + 33);
  } else if (i + 2 == bytes.size()) {
    text += char((bytes[i] >> 2) + 33);
    text += char((((bytes[i] & 3) << 4) | (bytes[i + 1] >> 4)) + 33);
    text += char(((bytes[i + 1] & 15) << 2) + 33);
  }
  // A line beginning with "[" would end the fonts section.
  std::string lines;
  for (size_t k = 0; k < text.size();) {
    // If the next line would begin with "[", the break moves back until it does not. The decoder
    // joins the lines, so their lengths carry no meaning.
    size_t n = 80;
    while (k + n < text.size() && text[k + n] == '[') n--;
    lines += text.substr(k, n) + "\n";
    k += n;
  }
  return lines;
}

// GDI calls this once per matching font; returning nonzero keeps the enumeration going.
int CALLBACK CountFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  ++*reinterpret_cast<int*>(found);
  return 1;
}

bool FaceKnown(const wchar_t* face) {
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTW lf = {};
  // With this character set GDI lists the face whatever character sets it supports.
  lf.lfCharSet = DEFAULT_CHARSET;
  wcscpy(lf.lfFaceName, face);
  int found = 0;
  EnumFontFamiliesExW(dc, &lf, CountFace, reinterpret_cast<LPARAM>(&found), 0);
  DeleteDC(dc);
  return found > 0;
}

TEST(EmbeddedFonts, Decoding) {
  std::vector<uint8_t> font;
  // "!" is code 33 and stands for 0, so four of them give 24 zero bits, or three bytes.
  ASSERT_TRUE(DecodeEmbeddedFont(L"!!!!", font));
  EXPECT_EQ(font, (std::vector<uint8_t>{0, 0, 0}));
  ASSERT_TRUE(DecodeEmbeddedFont(L"!!", font));
  EXPECT_EQ(font, (std::vector<uint8_t>{0}));
  // A fifth character would carry only 6 bits, too few for a byte, so such a length is refused, as
  // is empty text.
  EXPECT_FALSE(DecodeEmbeddedFont(L"!!!!!", font));
  EXPECT_FALSE(DecodeEmbeddedFont(L"", font));
  std::vector<unsigned char> bytes;
  // 37 is odd, so 256 steps in a row pass through every byte value once the sum wraps; even the
  // shortest part covers them all.
  for (int i = 0; i < 260; i++) bytes.push_back(static_cast<unsigned char>(i * 37 + 11));
  // 258 is a multiple of three; 259 and 260 leave one and two bytes over.
  for (size_t n : {size_t(258), size_t(259), size_t(260)}) {
    std::vector<unsigned char> part(bytes.begin(), bytes.begin() + long(n));
    std::string enc = EncodeFont(part);
    std::wstring joined;
    // The decoder is given one unbroken string, so the line breaks have to go first.
    for (char c : enc) {
      if (c != '\n') joined += wchar_t(c);
    }
    ASSERT_TRUE(DecodeEmbeddedFont(joined, font)) << n;
    EXPECT_EQ(std::vector<unsigned char>(font.begin(), font.end()), part) << n;
  }
}

class EmbeddedFontScripts : public ::testing::Test {
 protected:
  // The switch outlives a single document. Resetting it here works even when an assertion ends the
  // test early.
  void TearDown() override { CEmbeddedFonts::AllowMemoryInstall(true); }

  // A script whose fonts section holds `copies` copies of a fixture font.
  std::string Script(const char* fixture, int copies, bool endWithSection) {
    std::vector<unsigned char> font = qmtest::ReadFileBytes(qmtest::FixturePath("player/subtitles", fixture));
    std::string s = "[Script Info]\nScriptType: v4.00+\n\n[Fonts]\n";
    for (int i = 0; i < copies; i++) s += "fontname: embed_" + std::to_string(i) + ".ttf\n" + EncodeFont(font);
    if (endWithSection) s += "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,after fonts\n";
    return s;
  }
};

// Memory fonts: Wine here keeps a memory font's face listed after
// RemoveFontMemResourceEx (measured), so only Windows can show it gone.
TEST_F(EmbeddedFontScripts, FaceUsableWhileTheDocumentIsOpen) {
  ASSERT_FIXTURE("player/subtitles", "embed.ttf");
  const wchar_t face[] = L"QmEmbed SansMono";
  // If the face were installed already, finding it later would prove nothing.
  ASSERT_FALSE(FaceKnown(face));
  CSimpleTextSubtitle doc;
  std::string script = Script("embed.ttf", 2, true);
  ASSERT_TRUE(doc.Open(reinterpret_cast<const uint8_t*>(script.data()), script.size(), DEFAULT_CHARSET, L""));
  EXPECT_EQ(doc.embeddedFonts.GetCount(), 2u) << "both fonts of the section";
  EXPECT_EQ(doc.embeddedFonts.GetTemporaryFileCount(), 0u);
  EXPECT_EQ(doc.GetEntryCount(), 1) << "the line that ends the section is the next section's";
  EXPECT_TRUE(FaceKnown(face));
  // Must release the fonts at once, while the document itself lives on.
  doc.Empty();
  EXPECT_EQ(doc.embeddedFonts.GetCount(), 0u);
  if (!qm::dynload::HasWineVersionExport()) {
    EXPECT_FALSE(FaceKnown(face));
  }
}

TEST_F(EmbeddedFontScripts, FileRouteIsPrivateAndGoneAfter) {
  ASSERT_FIXTURE("player/subtitles", "filed.ttf");
  const wchar_t face[] = L"QmFiled SansMono";
  // Forces fonts through temporary files instead of memory.
  CEmbeddedFonts::AllowMemoryInstall(false);
  ASSERT_FALSE(FaceKnown(face));
  {
    // The inner scope makes the destructor, not Empty, unload the fonts before the checks that
    // follow.
    CSimpleTextSubtitle doc;
    std::string script = Script("filed.ttf", 2, false);  // the section ends at the end of the file
    ASSERT_TRUE(doc.Open(reinterpret_cast<const uint8_t*>(script.data()), script.size(), DEFAULT_CHARSET, L""));
    EXPECT_EQ(doc.embeddedFonts.GetTemporaryFileCount(), 2u) << "a file of its own for each";
    EXPECT_TRUE(FaceKnown(face));
  }
  EXPECT_FALSE(FaceKnown(face));
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  for (const std::wstring& name : qmtest::FolderNames(folder)) {
    // rfind from position 0 matches only at the start of the name, so this is a prefix test.
    EXPECT_NE(name.rfind(L"qmf", 0), 0u) << "temporary font left behind: " << qmtest::Narrow(name);
  }
}

TEST_F(EmbeddedFontScripts, InvalidFontsSkipped) {
  CSimpleTextSubtitle doc;
  // The first font fails to decode because of its five characters. The second decodes to three
  // zero bytes, which GDI rejects. The file must open all the same.
  std::string script = "[Script Info]\n[Fonts]\nfontname: bad.ttf\n!!!!!\nfontname: worse.ttf\n!!!!\n";
  ASSERT_TRUE(doc.Open(reinterpret_cast<const uint8_t*>(script.data()), script.size(), DEFAULT_CHARSET, L""));
  EXPECT_EQ(doc.embeddedFonts.GetCount(), 0u) << "neither is a font GDI takes";
}

}  // namespace
