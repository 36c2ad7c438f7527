// Saving documents in the six formats: the Part's exact lines, file names
// and the companion style file; documents read from ffmpeg-made files
// written in every format and read back by our readers and by ffprobe.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <memory>

#include "host/host_drives.h"
#include "reader_test_util.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "subtitle_document.h"
#include "tag_conversion.h"

namespace {

std::string FileText(const std::wstring& path) {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A document of the given entries (milliseconds) with a Default style.
void Fill(CSimpleTextSubtitle& doc, const std::vector<subtest::Expect>& entries) {
  for (const auto& e : entries) doc.InsertEntry(e.text, true, e.start, e.end);
  doc.EnsureDefaultStyle(DEFAULT_CHARSET);
}

TEST(SubtitleWriter, ExactLinesPerFormat) {
  qmtest::TempDir dir;
  struct Case {
    int type;
    std::vector<subtest::Expect> entries;
    std::string file;
  } cases[] = {
      {0, {{3723004, 3725100, L"a\\Nb"}}, "1\n01:02:03,004 --> 01:02:05,100\na\nb\n\n"},
      {0, {{1000, 2000, L"{\\i1}it{\\i}{\\b1}x"}, {-5, 0, L"skipped"}, {360000000, 360000001, L"h"}},
       "1\n00:00:01,000 --> 00:00:02,000\n<i>it</i>x\n\n2\n100:00:00,000 --> 100:00:00,001\nh\n\n"},
      {1, {{1000, 2000, L"a\\Nb"}, {1039, 1079, L"c"}}, "{25}{50}a|b\n{25}{26}c\n"},
      {2, {{1000, 2500, L"a\\Nb"}},
       "<SAMI>\n<HEAD>\n<STYLE TYPE=\"text/css\">\n<!--\nP {margin-left: 16pt; margin-right: 16pt; margin-bottom: "
       "16pt; margin-top: 16pt;\n   text-align: center; font-size: 18pt; font-family: arial; font-weight: bold; "
       "color: #f0f0f0;}\n.UNKNOWNCC {Name:Unknown; lang:en-US; SAMIType:CC;}\n-->\n</STYLE>\n</HEAD>\n\n<BODY>\n"
       "<SYNC Start=1000><P Class=UNKNOWNCC>\na<br>b\n<SYNC Start=2500><P Class=UNKNOWNCC>&nbsp;\n</BODY>\n</SAMI>\n"},
      {3, {{3723999, 3725000, L"a\\Nb"}}, "{1:02:03}{1:02:05}a|b\n"},
      {9, {{1000, 2000, L"x"}}, ""},
  };
  for (const auto& c : cases) {
    CSimpleTextSubtitle doc;
    Fill(doc, c.entries);
    std::wstring name = dir.File(L"out");
    ASSERT_TRUE(doc.SaveAs(name, c.type, 25.0, Bytes)) << c.type;
    static const wchar_t* const ext[] = {L".srt", L".sub", L".smi", L".psb", L".ssa", L".ass",
                                         L".idx", L".usf", L".xss", L".txt", L".ssf", L".rt"};
    EXPECT_EQ(FileText(name + ext[c.type]), c.file) << c.type;
    // The generated Default style is not saved beside the file.
    EXPECT_FALSE(qmtest::FileExists(name + ext[c.type] + L".style")) << c.type;
  }
}

TEST(SubtitleWriter, ScriptHeadersAndStyles) {
  CSimpleTextSubtitle doc;
  doc.scriptWidth = 640;
  doc.scriptHeight = 480;
  doc.collisionOrder = 1;
  doc.scaledBorderAndShadow = true;
  STSStyle* s = new STSStyle;
  s->colors[0] = 0x00FFFFFF;
  s->alpha[0] = 0x80;
  s->fontWeight = FW_BOLD;
  s->italic = 0;
  s->marginRect = RECT{5, 10, 7, 30};
  s->alignment = 8;
  s->angleZ = 12.345;
  s->fontScaleX = 99.9;
  doc.RegisterStyle(L"Top", s);
  RECT margins = {1, 2, 3, 4};
  doc.InsertEntry(L"{\\b1}x\\Ny", true, 1234, 5678, L"Top", L"Actor", L"Eff", margins, 3, -1);
  qmtest::TempDir dir;
  ASSERT_TRUE(doc.SaveAs(dir.File(L"s"), 5, -1.0, Bytes));
  EXPECT_EQ(FileText(dir.File(L"s.ass")),
            "[Script Info]\n; This is an Advanced Sub Station Alpha v4+ script.\n; \nScriptType: v4.00+\n"
            "Collisions: Reverse\nScaledBorderAndShadow: Yes\nPlayResX: 640\nPlayResY: 480\nTimer: 100.0000\n\n"
            "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
            "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
            "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
            "Style: Top,Arial,18,&H80ffffff,&H0000ffff,&H00000000,&H80000000,-1,0,0,0,99,100,0,12.35,1,2,3,8,5,7,20,1\n"
            "\n[Events]\nFormat: Layer, Start, End, Style, Actor, MarginL, MarginR, MarginV, Effect, Text\n"
            "Dialogue: 3,0:00:01.23,0:00:05.67,Top,Actor,0001,0003,0003,Eff,{\\b1}x\\Ny\n");
  EXPECT_FALSE(qmtest::FileExists(dir.File(L"s.ass.style")));

  ASSERT_TRUE(doc.SaveAs(dir.File(L"s.SSA"), 4, -1.0, Bytes));
  std::string ssa = FileText(dir.File(L"s.SSA"));
  EXPECT_NE(ssa.find("ScriptType: v4.00\nCollisions: Reverse\nPlayResX: 640"), std::string::npos) << ssa;
  EXPECT_NE(ssa.find("Style: Top,Arial,18,&Hffffff,&H00ffff,&H000000,&H000000,-1,0,1,2,3,6,5,7,20,0,1\n"),
            std::string::npos)
      << ssa;
  EXPECT_NE(ssa.find("Dialogue: Marked=0,0:00:01.23,0:00:05.67,Top,Actor,0001,0003,0003,Eff,{\\b1}x\\Ny\n"),
            std::string::npos)
      << ssa;
  struct {
    int alignment, ssa;
  } alignments[] = {{1, 1}, {2, 2}, {3, 3}, {4, 9}, {5, 10}, {6, 11}, {7, 5}, {8, 6}, {9, 7}, {0, 2}, {12, 2}};
  for (const auto& a : alignments) {
    s->alignment = a.alignment;
    ASSERT_TRUE(doc.SaveAs(dir.File(L"a"), 4, -1.0, Bytes));
    std::string line = FileText(dir.File(L"a.ssa"));
    line = line.substr(line.find("Style: Top"));
    EXPECT_EQ(std::stoi(line.substr(line.find("-1,0,1,2,3,") + 11)), a.ssa) << a.alignment;
  }
}

TEST(SubtitleWriter, NamesCompanionFilesEncodingsAndFailures) {
  qmtest::TempDir dir;
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(subtest::OpenBytes(doc, "[Script Info]\nPlayResX: 640\nPlayResY: 480\n[V4+ Styles]\nStyle: Default,"
                                      "Times,30,&H0000FF,&H0,&H0,&H0,0,-1,0,0,100,100,0,0,1,2,2,8,10,10,10,0\n"
                                      "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,hi\n"));
  EXPECT_FALSE(doc.defaultStyleGenerated);
  struct {
    const wchar_t* given;
    int type;
    const wchar_t* written;
  } names[] = {{L"movie", 0, L"movie.srt"}, {L"movie.", 0, L"movie.srt"}, {L"movie.SRT", 0, L"movie.SRT"},
               {L"subs", 5, L"subs.ass"},   {L"x.txt", 1, L"x.txt.sub"}, {L"empty", 9, L"empty.txt"}};
  for (const auto& n : names) {
    ASSERT_TRUE(doc.SaveAs(dir.File(n.given), n.type, 25.0, Bytes)) << n.given;
    EXPECT_TRUE(qmtest::FileExists(dir.File(n.written))) << n.written;
    // The file-made Default goes beside every format without styles.
    EXPECT_EQ(qmtest::FileExists(dir.File(n.written) + L".style"), n.type != 5) << n.written;
  }
  EXPECT_EQ(FileText(dir.File(L"movie.srt.style")),
            "ScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, "
            "PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, "
            "ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
            "Style: Default,Times,30,&H000000ff,&H00000000,&H00000000,&H00000000,0,-1,0,0,100,100,0,0.00,1,2,2,8,10,"
            "10,10,0\n");
  EXPECT_EQ(FileText(dir.File(L"empty.txt")), "");
  // Opening the SubRip file brings the style back.
  CSimpleTextSubtitle back;
  ASSERT_TRUE(back.Open(dir.File(L"movie.srt").c_str(), DEFAULT_CHARSET));
  ASSERT_NE(back.styles.Find(L"Default"), nullptr);
  EXPECT_EQ(back.styles.Find(L"Default")->fontName, L"Times");
  EXPECT_EQ(back.styles.Find(L"Default")->colors[0], 0x0000FFu);

  // UTF-16: a byte order mark and CR LF line ends.
  ASSERT_TRUE(doc.SaveAs(dir.File(L"w.srt"), 0, -1.0, Utf16LE));
  std::string wide = FileText(dir.File(L"w.srt"));
  EXPECT_EQ(wide.substr(0, 8), std::string("\xFF\xFE" "1\0\r\0\n\0", 8));
  EXPECT_EQ(FileText(dir.File(L"w.srt.style")).substr(0, 2), "\xFF\xFE");

  EXPECT_FALSE(doc.SaveAs(dir.File(L"no\\such\\folder\\x"), 0, -1.0, Bytes));
  // The subtitle file is written even when its style file cannot be.
  CreateDirectoryW(dir.File(L"blocked.srt.style").c_str(), nullptr);
  EXPECT_FALSE(doc.SaveAs(dir.File(L"blocked"), 0, -1.0, Bytes));
  EXPECT_TRUE(qmtest::FileExists(dir.File(L"blocked.srt")));
  EXPECT_THROW(doc.SaveAs(L"", 0, -1.0, Bytes), CSubtitleError);
}

// Runs a host (Linux) command line under Wine's shell and waits for its
// status file: Wine gives no process handle to wait on.
int RunHost(const std::string& command) {
  qmtest::TempDir dir;
  std::string status = qm::host::HostPathOf(dir.File(L"status").c_str());
  std::string script = "(" + command + ") >/dev/null 2>&1; echo $? >'" + status + ".t'; mv '" + status + ".t' '" +
                       status + "'";
  std::wstring line = L"sh -c \"" + qmtest::Widen(script) + L"\"";
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  for (int i = 0; i < 2400 && !qmtest::FileExists(dir.File(L"status")); i++) Sleep(50);
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(dir.File(L"status"));
  return bytes.empty() ? -1 : atoi(std::string(bytes.begin(), bytes.end()).c_str());
}

// Expected time of an entry after a round trip through a format.
int32_t Resolution(int type, int32_t ms) {
  switch (type) {
    case 1: return int32_t(std::trunc(ms * 25.0 / 1000.0));
    case 3: return ms / 1000 * 1000;
    case 4:
    case 5: return ms / 10 * 10;
    default: return ms;
  }
}

bool Overlapped(const CSimpleTextSubtitle& doc, int32_t i) {
  const STSEntry& e = doc.GetEntry(i);
  for (int32_t j = 0; j < doc.GetEntryCount(); j++) {
    const STSEntry& o = doc.GetEntry(j);
    if (j != i && ((o.start > e.start && o.start < e.end) || (o.end > e.start && o.end < e.end))) return true;
  }
  return false;
}

std::wstring Plain(CSimpleTextSubtitle& doc, int32_t i) {
  return subtest::Trim(ReplaceNoCase(doc.EntryTextWide(i, false), L"</i>", L""));
}

// Documents read from ffmpeg's SubRip and ASS files, written in all six
// formats: our readers read each back to the same entries (at the format's
// time resolution; plain formats keep the plain text), ASS keeps every
// style, and ffprobe reads the SubRip, MicroDVD, SAMI and SSA/ASS files
// with the same times and texts.
TEST(SubtitleWriter, RoundTripsAndFfprobe) {
  ASSERT_TRUE(qmtest::FixtureMade("player/subtitles", "packets.py"));
  std::string lister = qm::host::HostPathOf(qmtest::FixturePath("player/subtitles", "packets.py").c_str());
  qmtest::TempDir dir;
  static const wchar_t* const ext[] = {L"srt", L"sub", L"smi", L"psb", L"ssa", L"ass"};
  // ffmpeg writes UTF-8 without a mark, which reads as 8-bit entries; the
  // same bytes behind a mark read as Unicode entries and are written as UTF-8.
  // Files for ffprobe, all listed by one host command (each start of a
  // host program through Wine takes seconds).
  struct Written {
    const CSimpleTextSubtitle* doc;
    std::wstring packets;
    int type;
    std::string what;
  };
  std::vector<std::unique_ptr<CSimpleTextSubtitle>> docs;
  std::vector<Written> written;
  std::string command = "true";
  for (const char* source : {"made.srt", "made.ass"}) for (TextEncoding encoding : {Bytes, Utf8}) {
    ASSERT_TRUE(qmtest::FixtureMade("player/subtitles", source));
    std::vector<unsigned char> raw = qmtest::ReadFileBytes(qmtest::FixturePath("player/subtitles", source));
    std::wstring input = dir.File(L"in-" + qmtest::Widen(source));
    qmtest::WriteFileBytes(input, (encoding == Utf8 ? "\xEF\xBB\xBF" : "") + std::string(raw.begin(), raw.end()));
    docs.emplace_back(new CSimpleTextSubtitle);
    CSimpleTextSubtitle& doc = *docs.back();
    ASSERT_TRUE(doc.Open(input.c_str(), DEFAULT_CHARSET)) << source;
    ASSERT_GE(doc.GetEntryCount(), 5) << source;
    ASSERT_EQ(doc.GetEntry(0).isUnicode, encoding == Utf8) << source;
    for (int type = 0; type < 6; type++) {
      std::wstring stem = qmtest::Widen(source);
      stem[4] = L'-';  // "made.srt" and "made.ass" write files of their own
      std::wstring path = dir.File(stem + std::to_wstring(encoding) + L"." + ext[type]);
      std::string what = std::string(source) + " as " + qmtest::Narrow(ext[type]) + " in " + std::to_string(encoding);
      ASSERT_TRUE(doc.SaveAs(path, type, 25.0, encoding)) << what;
      CSimpleTextSubtitle back;
      ASSERT_TRUE(back.Open(path.c_str(), DEFAULT_CHARSET)) << what;
      ASSERT_EQ(back.GetEntryCount(), doc.GetEntryCount()) << what;
      EXPECT_EQ(back.sourceEncoding, encoding) << what;
      for (int32_t i = 0; i < doc.GetEntryCount(); i++) {
        const STSEntry& e = back.GetEntry(i);
        EXPECT_EQ(e.start, Resolution(type, doc.GetEntry(i).start)) << what << " entry " << i;
        EXPECT_EQ(e.end, Resolution(type, doc.GetEntry(i).end)) << what << " entry " << i;
        if (type >= 4) {
          EXPECT_EQ(e.text, doc.GetEntry(i).text) << what << " entry " << i;
        } else {
          EXPECT_EQ(Plain(back, i), Plain(doc, i)) << what << " entry " << i;
        }
      }
      if (type == 5) {
        POSITION pos = doc.styles.GetStartPosition();
        while (pos) {
          const auto* pair = doc.styles.GetNext(pos);
          const STSStyle* read = back.styles.Find(pair->m_key);
          ASSERT_NE(read, nullptr) << what;
          EXPECT_TRUE(*read == *pair->m_value) << what << " style " << qmtest::Narrow(pair->m_key);
        }
      }
      // ffmpeg has no reader of the brace-time format. Each ffprobe run takes
      // seconds, so only the UTF-8 files (with a mark and CR LF) are listed.
      if (type == 3 || encoding != Utf8) continue;
      std::wstring packets = path + L".packets";
      command += " && ffprobe -loglevel error -show_packets -show_data -of json '" +
                 qm::host::HostPathOf(path.c_str()) + "' | python3 '" + lister + "'" + (type == 1 ? " frames" : "") +
                 " >'" + qm::host::HostPathOf(packets.c_str()) + "'";
      written.push_back({&doc, packets, type, what});
    }
  }
  ASSERT_EQ(RunHost(command), 0);
  for (const Written& w : written) {
    CSimpleTextSubtitle& doc = const_cast<CSimpleTextSubtitle&>(*w.doc);
    int32_t i = 0;
    for (const subtest::Packet& p : subtest::ReadPackets(w.packets)) {
      std::wstring data = qmtest::Widen(p.data);
      if (w.type >= 4) {
        for (int k = 0; k < 8; k++) data = data.substr(data.find(L',') + 1);
      }
      std::wstring text = w.type == 2 ? SamiToSsa(data) : w.type == 1 ? MicroDvdToSsa(data, true, 1) : data;
      text = subtest::Trim(ReplaceNoCase(SsaToPlainText(text, true, DEFAULT_CHARSET), L"</i>", L""));
      if (text.empty()) continue;
      ASSERT_LT(i, doc.GetEntryCount()) << w.what;
      EXPECT_EQ(p.start, Resolution(w.type, doc.GetEntry(i).start)) << w.what << " packet " << i;
      // SAMI cannot overlap: ffmpeg ends an entry at the next sync of any
      // entry, so ends are compared where no other time falls inside.
      if (w.type != 2 || !Overlapped(doc, i)) {
        EXPECT_EQ(p.end, Resolution(w.type, doc.GetEntry(i).end)) << w.what << " packet " << i;
      }
      // 8-bit entries hold the file's bytes, which ffprobe's packets carry.
      std::wstring ours = Plain(doc, i);
      if (!doc.GetEntry(i).isUnicode) {
        ours = qmtest::Widen(NarrowUnits(subtest::Trim(ReplaceNoCase(doc.EntryTextMultibyte(i, false), L"</i>", L""))));
      }
      EXPECT_EQ(text, ours) << w.what << " packet " << i;
      i++;
    }
    EXPECT_EQ(i, doc.GetEntryCount()) << w.what;
  }
}

}  // namespace
