// The builder with the player's own table: the table itself, the version
// test of one blocked class, the order in which own, registered and
// blocked filters are tried, and the adjustments made as filters join.
#include "fg_manager_custom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "audio_switcher_settings.h"
#include "graph_helpers.h"
#include "internal_filters.h"
#include "media_helpers.h"
#include "support/qmtest.h"
#include "test_filters.h"

namespace {

using graphtest::CandidateNames;
using graphtest::FilterRecipe;
using graphtest::Held;
using graphtest::PinRecipe;
using graphtest::RegisteredFilter;
using graphtest::TypePair;

// Makes inherited members of the builder public, so the tests can compare its tables directly and
// add an entry of their own to m_transform.
class Custom : public CFGManagerCustom {
 public:
  Custom() : CFGManagerCustom(L"custom", nullptr, 0xFFFFFFFF, 0xFFFFFFFE) {}
  using CFGManager::m_ownSplitters;
  using CFGManager::m_source;
  using CFGManager::m_transform;
};

// ---- the table ----

// Short names of the media GUIDs the table uses, written out here.
GUID G(const std::wstring& code) {
  // Written as text so that the expected values do not come from the same constants as the table
  // under test. "*" is the GUID of zeros.
  static const std::pair<const wchar_t*, const wchar_t*> kNames[] = {
      {L"*", L"{00000000-0000-0000-0000-000000000000}"},      {L"S", L"{E436EB83-524F-11CE-9F53-0020AF0BA770}"},
      {L"A", L"{73647561-0000-0010-8000-00AA00389B71}"},      {L"V", L"{73646976-0000-0010-8000-00AA00389B71}"},
      {L"Txt", L"{73747874-0000-0010-8000-00AA00389B71}"},    {L"Cmd", L"{73636D64-0000-0010-8000-00AA00389B71}"},
      {L"Enc", L"{ED0B916A-044D-11D1-AA78-00C04FC31D60}"},    {L"Pack", L"{36523B13-8EE5-11D1-8CA3-0060B057664A}"},
      {L"Pes", L"{E06D8020-DB46-11CF-B4D1-00805F6CBBEA}"},    {L"Avi", L"{E436EB88-524F-11CE-9F53-0020AF0BA770}"},
      {L"M1Sys", L"{E436EB84-524F-11CE-9F53-0020AF0BA770}"},  {L"M1Aud", L"{E436EB87-524F-11CE-9F53-0020AF0BA770}"},
      {L"M1Pkt", L"{E436EB80-524F-11CE-9F53-0020AF0BA770}"},  {L"M1Pay", L"{E436EB81-524F-11CE-9F53-0020AF0BA770}"},
      {L"M2Prog", L"{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}"}, {L"M2TS", L"{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}"},
      {L"M2V", L"{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}"},    {L"M2A", L"{E06D802B-DB46-11CF-B4D1-00805F6CBBEA}"},
      {L"AC3", L"{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}"},    {L"DvdSub", L"{E06D802D-DB46-11CF-B4D1-00805F6CBBEA}"},
      {L"LPCM", L"{E06D8032-DB46-11CF-B4D1-00805F6CBBEA}"},   {L"DTS", L"{E06D8033-DB46-11CF-B4D1-00805F6CBBEA}"},
  };
  // Whole names are compared before the prefixes below, so a listed name wins over the "f" and "t"
  // forms.
  for (const auto& n : kNames)
    if (code == n.first) return GuidFromString(n.second);
  if (code.size() == 5 && code[0] == L'f') {  // a FourCC: f + four characters
    // The first character goes into the lowest byte, as in a FourCC: "fmpg2" gives 0x3267706D.
    // Case is kept, so "fMPG2" is a different GUID and has its own place in the table.
    DWORD v = DWORD(code[1]) | DWORD(code[2]) << 8 | DWORD(code[3]) << 16 | DWORD(code[4]) << 24;
    return {v, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
  }
  // The digits after "t" are a hexadecimal format tag: "t2000" gives
  // {00002000-0000-0010-8000-00AA00389B71}, the usual GUID form of a wave format.
  if (code[0] == L't')
    return {DWORD(wcstoul(code.c_str() + 1, nullptr, 16)), 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
  return GuidFromString(code.c_str());  // any other GUID, in braces
}

using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;
// One subtype under four major types. Dvd(L"M2V", L"V") gives M2V under Enc, Pack, Pes and V, in
// that order, which is the order the comparison expects.
Pairs Dvd(const std::wstring& sub, const wchar_t* last) {
  return {{L"Enc", sub}, {L"Pack", sub}, {L"Pes", sub}, {last, sub}};
}
// The left list is taken by value and returned, so chains such as the one for AAC leave their
// operands unchanged.
Pairs operator+(Pairs a, const Pairs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Flattens the pairs to major, subtype, major, subtype, the layout in which a description returns
// its types. Two pairs become four GUIDs, and their order counts in the comparison.
std::vector<GUID> Expand(const Pairs& pairs) {
  std::vector<GUID> out;
  for (const auto& p : pairs) {
    out.push_back(G(p.first));
    out.push_back(G(p.second));
  }
  return out;
}

std::vector<GUID> TypesOf(const CFGFilter& f) {
  const CAtlArray<GUID>& t = f.GetMediaTypes();
  return std::vector<GUID>(t.GetData(), t.GetData() + t.GetCount());
}

std::vector<std::wstring> Texts(const CAtlList<CStringW>& list) {
  std::vector<std::wstring> out;
  // GetNext returns the current text and moves `p` on; after the last one `p` is null and the loop
  // ends. An empty list gives an empty vector.
  for (POSITION p = list.GetHeadPosition(); p;) out.push_back(list.GetNext(p).GetString());
  return out;
}

constexpr UINT64 kAbove = 0x0001000000000000ull, kUsable = 0x0000002000010000ull, kBlocked = 0x0000002000000000ull;

// Compares the builder's two lists with copies written out here, entry by entry and in order.
// Adding, removing or moving an entry in the builder therefore needs the same change in this test,
// and the counts in the version test further down change with it.
TEST(CustomBuilderTest, HoldsTheTableOfOwnFilters) {
  // What a source entry is matched by. An empty list means that way is not used; no entry below
  // has all three empty.
  struct Source {
    const wchar_t* clsid;
    std::vector<std::wstring> protocols, checks, extensions;
  };
  const Source sources[] = {
      {L"{0E4221A9-9718-48D5-A5CF-4493DAD4A015}", {L"udp"}, {}, {}},
      {L"{CEA8DEFF-0AF7-4DB9-9A38-FB3C3AEFC0DE}",
       {},
       {L"0,4,,52494646,8,4,,41564920", L"0,4,,52494646,8,4,,41564958"},
       {}},
      {L"{3CCC052E-BDEE-408A-BEA7-90914EF2964B}",
       {},
       {L"4,4,,66747970", L"4,4,,6d6f6f76", L"4,4,,6d646174", L"4,4,,736b6970",
        L"4,12,ffffffff00000000ffffffff,77696465027fe3706d646174", L"3,3,,000001"},
       {L".mov"}},
      {L"{C9ECE7B3-1D8E-41F5-9F24-B255DF16C087}", {}, {L"0,4,,464C5601"}, {}},
      {L"{0A68C3B5-9164-4A54-AFAF-995B2FF0E0D4}", {}, {L"0,4,,1A45DFA3"}, {}},
      {L"{765035B3-5944-4A94-806B-20EE3415F26F}", {}, {L"0,4,,2E524D46"}, {}},
      {L"{803E8280-F3CE-4201-982C-8CD8FB512004}", {}, {L"0,4,,44534D53"}, {}},
      {L"{17DB5CF6-39BB-4D5B-B0AA-BEBA44673AD4}", {}, {L"4,2,,11AF", L"4,2,,12AF"}, {L".fli", L".flc"}},
      {L"{54A35221-2C8D-4A31-A5DF-6D809847E393}", {}, {}, {L".cda"}},
      {L"{D367878E-F3B8-4235-A968-F378EF1B9A44}", {}, {L"0,4,,52494646,8,4,,43445841"}, {}},
      {L"{773EAEDE-D5EE-4FCE-9C8F-C4F53D0A2F73}", {}, {L"0,12,,445644564944454F2D565453"}, {}},
      {L"{47CE0591-C4D5-4B41-BED7-28F59AD76228}", {}, {L"0,18,,4456443241564950726F6A65637446696C65"}, {L".d2v"}},
      {L"{02B8E5C2-4E1F-45D3-9A8E-B8F1EDE6DE09}", {}, {L"0,8,,8410FFFFFFFF1E00"}, {}},
      {L"{6D3688CE-3E9D-42F4-92CA-8A11119D25CD}", {}, {L"0,4,,4F676753"}, {}},
      {L"{1365BE7A-C86A-473C-9A41-C0A6E82C9FA3}",
       {},
       {L"0,16,FFFFFFFFF100010001800001FFFFFFFF,000001BA2100010001800001000001BB", L"0,5,FFFFFFFFC0,000001BA40",
        L"0,1,,47,188,1,,47,376,1,,47", L"4,1,,47,196,1,,47,388,1,,47", L"0,4,,54467263,1660,1,,47",
        L"0,8,fffffc00ffe00000,4156000055000000"},
       {}},
      {L"{B4A7BE85-551D-4594-BDC7-832B09185041}",
       {},
       {L"0,4,,7FFE8001", L"0,2,,0B77", L"0,2,,770B"},
       {L".ac3", L".dts"}},
      {L"{59A0DB73-0287-4C9A-9D3C-8CFF39F8E5DB}",
       {},
       {L"0,2,FFE0,FFE0", L"0,10,FFFFFF00000080808080,49443300000000000000"},
       {}},
  };
  // Several entries share one of these two classes and differ in name, types and sometimes merit,
  // so a class id alone does not identify a row of the table.
  const wchar_t* mpeg2 = L"{39F498AF-1A09-4275-B193-673B0BA3D478}";
  const wchar_t* mpa = L"{3D446B6F-71DE-4437-BE15-8CE47174340F}";
  struct Transform {
    const wchar_t* name;
    const wchar_t* clsid;
    UINT64 merit;
    Pairs types;
  };
  // The order is part of what is checked: position i here must be position i in m_transform, and
  // the blocked classes follow after the last row.
  const Transform transforms[] = {
      {L"AVI<->AC3/DTS",
       L"{93230DD0-7B3C-4EFB-AFBB-DC380FEC9E6B}",
       0x0000006800000001ull,
       {{L"A", L"t2000"}, {L"A", L"t2001"}}},
      {L"Matroska Splitter",
       L"{149D2E01-C32E-4939-80F6-C07B81015A7A}",
       kAbove,
       {{L"S", L"{1AC0BEBD-4D2B-45AD-BCEB-F2C41C5E3788}"}, {L"S", L"*"}}},
      {L"RealMedia Splitter",
       L"{E21BE468-5C18-43EB-B0CC-DB93A847D769}",
       kAbove,
       {{L"S", L"{57428EC6-C2B2-44A2-AA98-28F0B6A5C48E}"}, {L"S", L"*"}}},
      {L"Avi Splitter", L"{9736D831-9D6C-4E72-B6E7-560EF9181001}", kAbove, {{L"S", L"Avi"}, {L"S", L"*"}}},
      {L"RoQ Splitter",
       L"{C73DF7C1-21F2-44C7-A430-D35FB9BB298F}",
       kAbove,
       {{L"S", L"{48B93619-A959-45D9-B5FD-E12A67A96CF1}"}, {L"S", L"*"}}},
      {L"Ogg Splitter",
       L"{9FF48807-E133-40AA-826F-9B2959E5232D}",
       kAbove,
       {{L"S", L"{D2855FA9-61A7-4DB0-B979-71F297C17A04}"}, {L"S", L"*"}}},
      {L"Mpeg Splitter",
       L"{DC257063-045F-4BE2-BD5B-E12279C464F0}",
       kAbove,
       {{L"S", L"M1Sys"},
        {L"S", L"M2Prog"},
        {L"S", L"M2TS"},
        {L"S", L"{0E3A2342-F6E2-4C91-BDAE-87C71EAD0D63}"},
        {L"S", L"*"}}},
      {L"Mpa Splitter", L"{0E9D4BF7-CBCB-46C7-BD80-4EF223A3DC2B}", kAbove, {{L"S", L"M1Aud"}, {L"S", L"*"}}},
      {L"DSM Splitter",
       L"{0912B4DD-A30A-4568-B590-7179EBB420EC}",
       kAbove,
       {{L"S", L"{5E9C9EE0-2E4A-4F22-9906-7BBBB75AA2B6}"}, {L"S", L"*"}}},
      {L"MP4 Splitter",
       L"{61F47056-E400-43D3-AF1E-AB7DFFD4C4AD}",
       kAbove,
       {{L"S", L"{08E22ADA-B715-45ED-9D20-7B87750301D4}"}, {L"S", L"*"}}},
      {L"FLV Splitter",
       L"{47E792CF-0BBE-4F7A-859C-194B0768650A}",
       kAbove,
       {{L"S", L"{F2FAC0F1-3852-4670-AAC0-9051D400AC54}"}, {L"S", L"*"}}},
      {L"MPEG-1 Video Decoder (low merit)", mpeg2, kUsable, {{L"V", L"M1Pkt"}, {L"V", L"M1Pay"}}},
      // MPEG video in AVI files goes to our decoder too: no decoder of
      // Wine's takes it from our splitter.
      {L"MPEG-2 Video Decoder", mpeg2, kAbove,
       Dvd(L"M2V", L"V") + Pairs{{L"V", L"fmpg2"}, {L"V", L"fMPG2"}, {L"V", L"fmpg1"}, {L"V", L"fMPG1"}}},
      {L"MPEG-1 Audio Decoder", mpa, kAbove, {{L"A", L"t0055"}, {L"A", L"t0050"}, {L"A", L"M1Pay"}, {L"A", L"M1Pkt"}}},
      {L"MPEG-2 Audio Decoder", mpa, kAbove, Dvd(L"M2A", L"A")},
      {L"LPCM Audio Decoder", mpa, kAbove, Dvd(L"LPCM", L"A")},
      {L"AC3 Audio Decoder", mpa, kAbove, Dvd(L"AC3", L"A") + Pairs{{L"A", L"t2000"}}},
      {L"DTS Decoder", mpa, kAbove, Dvd(L"DTS", L"A") + Pairs{{L"A", L"t2001"}}},
      {L"AAC Decoder", mpa, 0x0001000000000001ull, Dvd(L"t00FF", L"A") + Dvd(L"fMP4A", L"A") + Dvd(L"fmp4a", L"A")},
      {L"PS2 Audio Decoder", mpa, kAbove, Dvd(L"tF521", L"A")},
      {L"RealVideo Decoder",
       L"{238D0F23-5DC9-45A6-9BE2-666160C324DD}",
       kAbove,
       {{L"V", L"fRV10"}, {L"V", L"fRV20"}, {L"V", L"fRV30"}, {L"V", L"fRV40"}}},
      {L"RealAudio Decoder",
       L"{941A4793-A705-4312-8DFC-C11CA05F397E}",
       kAbove,
       {{L"A", L"f14_4"},
        {L"A", L"f28_8"},
        {L"A", L"fATRC"},
        {L"A", L"fCOOK"},
        {L"A", L"fDNET"},
        {L"A", L"fSIPR"},
        {L"A", L"fRAAC"}}},
      {L"Vorbis Audio Decoder", mpa, kAbove, {{L"A", L"{8D2FD10B-5841-4A6B-8905-588FEC1ADED9}"}}},
      {L"RoQ Video Decoder", L"{FBEFC5EC-ABA0-4E6C-ACA3-D05FDFEFB853}", kAbove, {{L"V", L"fRoQV"}}},
      {L"RoQ Audio Decoder", L"{226FAF85-E358-4502-8C98-F4224BE76953}", kAbove, {{L"A", L"fRoQA"}}},
      {L"Subtitle Renderer",
       L"{9D2A4E61-3B7C-4F08-8A55-1CE2690B74D3}",
       kAbove,
       {{L"{E487EB08-6B26-4BE9-9DD3-993434D313FD}", L"{87C0B230-03A8-4FDF-8010-B27A5848200D}"},
        {L"{E487EB08-6B26-4BE9-9DD3-993434D313FD}", L"{3020560F-255A-4DDC-806E-6C5CC6DCD70A}"},
        {L"{E487EB08-6B26-4BE9-9DD3-993434D313FD}", L"{326444F7-686F-47FF-A4B2-C8C96307B4C2}"},
        {L"{E487EB08-6B26-4BE9-9DD3-993434D313FD}", L"{8FE9C3C1-4D9B-4B0A-9E3A-611E2C5A7710}"}}},
      {L"NullTextRenderer",
       L"{655D7613-C26C-4A25-BBBD-3C9C516122CC}",
       kUsable,
       {{L"Txt", L"*"},
        {L"Cmd", L"*"},
        {L"{E487EB08-6B26-4BE9-9DD3-993434D313FD}", L"*"},
        {L"*", L"DvdSub"},
        {L"*", L"{7B57308F-5154-4C36-B903-52FE76E184FC}"},
        {L"*", L"{DA5B82EE-6BD2-426F-BF1E-30112DA78AE1}"}}},
      {L"FLV4 Video Decoder (low merit)", L"{7CEEEECF-3FEE-4548-B529-C254CAF4D182}", kUsable, {{L"V", L"fFLV4"}}},
  };
  const wchar_t* blocked[] = {
      L"{00A95963-3BE5-48C0-AD9F-3356D67EA09D}", L"{48025243-2D39-11CE-875D-00608CB78066}",
      L"{99EC0C72-4D1B-411B-AB1F-D561EE049D94}", L"{9F711C60-0668-11D0-94D4-0000C02BA972}",
      L"{BE2CF8A7-08CE-4A2C-9A25-FD726A999196}", L"{272D77A0-A852-4851-ADA4-9091FEAD4C86}",
  };

  // The version-tested class is not registered in the test's prefix.
  ASSERT_FALSE(RegisteredVersionIsBlocked());
  Held<Custom> builder;
  // Stops the test on a different count, since the loop indexes the builder's list with the
  // positions of this one.
  ASSERT_EQ(builder->m_source.size(), std::size(sources));
  for (size_t i = 0; i < std::size(sources); i++) {
    SCOPED_TRACE(i + 1);
    const CFGFilter& f = *builder->m_source[i];
    // Tells an entry made inside the player from one that describes a registered class; the cast
    // gives null for the latter.
    EXPECT_NE(dynamic_cast<const CFGFilterInternal*>(&f), nullptr);
    EXPECT_EQ(f.GetClassId(), GuidFromString(sources[i].clsid));
    EXPECT_EQ(f.GetName(), L"");
    EXPECT_EQ(f.GetMerit(), kUsable);
    EXPECT_EQ(f.GetMediaTypes().GetCount(), 0u);
    EXPECT_EQ(Texts(f.m_protocols), sources[i].protocols);
    EXPECT_EQ(Texts(f.m_checkBytes), sources[i].checks);
    EXPECT_EQ(Texts(f.m_extensions), sources[i].extensions);
  }
  // The 28 transforms and 6 blocked classes make 34 entries. The version-tested class would be a
  // 35th, which is why its absence is asserted first.
  ASSERT_EQ(builder->m_transform.size(), std::size(transforms) + std::size(blocked));
  for (size_t i = 0; i < std::size(transforms); i++) {
    SCOPED_TRACE(transforms[i].name);
    const CFGFilter& f = *builder->m_transform[i];
    EXPECT_NE(dynamic_cast<const CFGFilterInternal*>(&f), nullptr);
    EXPECT_EQ(f.GetName(), transforms[i].name);
    EXPECT_EQ(f.GetClassId(), GuidFromString(transforms[i].clsid));
    EXPECT_EQ(f.GetMerit(), transforms[i].merit);
    EXPECT_TRUE(TypesOf(f) == Expand(transforms[i].types));
  }
  for (size_t i = 0; i < std::size(blocked); i++) {
    // Blocked entries start right after the transforms, so index 0 here is position 28 in the
    // builder.
    const CFGFilter& f = *builder->m_transform[std::size(transforms) + i];
    EXPECT_NE(dynamic_cast<const CFGFilterRegistry*>(&f), nullptr);
    EXPECT_EQ(f.GetClassId(), GuidFromString(blocked[i]));
    EXPECT_EQ(f.GetMerit(), kBlocked);
  }
  // Each splitter of the table is one of the sources reading a byte stream,
  // and is known as ours.
  std::set<std::wstring> splitters, known;
  // Picked by name, so a new splitter must have "Splitter" in its name to be expected here.
  // "AVI<->AC3/DTS" does not have it and stays out.
  for (const Transform& t : transforms)
    if (std::wstring(t.name).find(L"Splitter") != std::wstring::npos) splitters.insert(t.clsid);
  for (const GUID& clsid : builder->m_ownSplitters) known.insert(GuidToString(clsid).GetString());
  // The sets drop duplicates, so the sizes are compared as well: a class listed twice in
  // m_ownSplitters would pass the set comparison but not this one.
  EXPECT_EQ(builder->m_ownSplitters.size(), splitters.size());
  EXPECT_EQ(known, splitters);
}

// ---- the version test ----

const wchar_t kTestedKey[] = L"CLSID\\{B38C58A0-1809-11D6-A458-EDAE78F1DF12}";

// The registration of the version-tested class, made by the test in its
// own prefix and removed afterwards.
class TestedRegistration {
 public:
  TestedRegistration() {
    HKEY key = nullptr;
    present_ = RegOpenKeyExW(HKEY_CLASSES_ROOT, kTestedKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
  }
  ~TestedRegistration() { Remove(); }
  bool WasPresent() const { return present_; }
  void Remove() { RegDeleteTreeW(HKEY_CLASSES_ROOT, kTestedKey); }
  // The server key with a default value of `type` and these bytes, or
  // without a default value for a null `bytes`.
  bool Set(DWORD type, const void* bytes, DWORD size) {
    // Starts from nothing, so a value written by an earlier case cannot remain, above all in the
    // case that wants a key without a default value.
    Remove();
    HKEY key = nullptr;
    std::wstring name = std::wstring(kTestedKey) + L"\\InprocServer32";
    // Creates the class key on the way to "InprocServer32", so both levels are there after one
    // call.
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return false;
    // A null value name addresses the key's default value. With null `bytes` nothing is written
    // and the empty key itself counts as success.
    LONG rc = bytes ? RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(bytes), size) : ERROR_SUCCESS;
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  }
  bool SetText(const std::wstring& text, DWORD type = REG_SZ) {
    // The size is in bytes and includes the terminator, so even an empty text stores 2 bytes.
    return Set(type, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
  }

 private:
  bool present_ = false;
};

std::wstring TestDll(const wchar_t* name) { return std::wstring(QM_GRAPH_TEST_DLLS) + L"/" + name; }

// Goes through what the registration's default value can hold, and then checks that the builder's
// table follows the same answer.
TEST(CustomBuilderTest, VersionTestBlocksOldRegistrationsOnly) {
  TestedRegistration reg;
  ASSERT_FALSE(reg.WasPresent());
  const std::wstring old = TestDll(L"graph_version_1029.dll"), current = TestDll(L"graph_version_1030.dll"),
                     none = TestDll(L"graph_version_none.dll");
  // Without this check a DLL that is not there would go unnoticed: a path naming no file also
  // counts as blocked, so the cases for old and missing versions would pass for the wrong reason.
  ASSERT_TRUE(qmtest::FileExists(old) && qmtest::FileExists(current) && qmtest::FileExists(none));
  std::wstring missing = L"C:\\no such folder\\";
  // The prefix has 18 characters, so 237 letters bring the path to exactly 255, the longest still
  // expected to be read. One letter more tests the other side of that limit.
  missing += std::wstring(255 - missing.size(), L'x');
  ASSERT_EQ(missing.size(), 255u);
  const DWORD number = 1;

  struct Case {
    const char* what;
    std::function<bool()> set;
    bool blocked;
  };
  const Case cases[] = {
      {"version 1.0.2.9", [&] { return reg.SetText(old); }, true},
      {"version 1.0.3.0", [&] { return reg.SetText(current); }, false},
      {"no version information", [&] { return reg.SetText(none); }, true},
      {"an empty path", [&] { return reg.SetText(L""); }, true},
      {"an expandable string", [&] { return reg.SetText(old, REG_EXPAND_SZ); }, true},
      {"255 characters naming no file", [&] { return reg.SetText(missing); }, true},
      {"256 characters", [&] { return reg.SetText(missing + L"x"); }, false},
      {"a number", [&] { return reg.Set(REG_DWORD, &number, sizeof(number)); }, false},
      {"binary bytes of a path", [&] { return reg.Set(REG_BINARY, old.c_str(), DWORD(old.size() * 2 + 2)); }, false},
      {"an odd byte length", [&] { return reg.Set(REG_SZ, old.c_str(), DWORD(old.size() * 2 + 3)); }, false},
      // Followed in memory by a letter: the registry adds a terminator
      // when the character after the given bytes is zero, as Windows does.
      {"no terminating zero", [&] { return reg.Set(REG_SZ, (old + L"x").c_str(), DWORD(old.size() * 2)); }, false},
      {"no default value", [&] { return reg.Set(REG_SZ, nullptr, 0); }, false},
      {"no key",
       [&] {
         reg.Remove();
         return true;
       },
       false},
  };
  // The rows share one registry key and run in order; each `set` replaces what the row before it
  // left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.set());
    EXPECT_EQ(RegisteredVersionIsBlocked(), c.blocked);
  }

  // The builder adds the entry between the fifth and the last blocked class.
  const CLSID tested = GuidFromString(L"{B38C58A0-1809-11D6-A458-EDAE78F1DF12}");
  for (bool blocked : {true, false}) {
    ASSERT_TRUE(reg.SetText(blocked ? old : current));
    // Made anew in both rounds, after the registration has been written, so that its table is
    // built from the value just set.
    Held<Custom> builder;
    const auto& t = builder->m_transform;
    // 28 transforms and 6 blocked classes give 34, or 35 with the tested class.
    ASSERT_EQ(t.size(), blocked ? 35u : 34u);
    // Five blocked classes follow the 28 transforms at positions 28 to 32, so the tested class
    // lands at 33. When it is left out, the last blocked class moves up to that place.
    EXPECT_EQ(t[33]->GetClassId() == tested, blocked);
    EXPECT_EQ(t.back()->GetClassId(), GuidFromString(L"{272D77A0-A852-4851-ADA4-9091FEAD4C86}"));
  }
}

// ---- order of candidates ----

CLSID Id(const wchar_t* text) { return GuidFromString(text); }

// Covers the three ways an own source is found: "clip.mkv" by its first bytes, "movie.mov" by its
// extension alone, and the udp address by its protocol. "stream.bin" fits two sources, which must
// come in table order.
TEST(CustomBuilderTest, OwnSourcesComeFirstByTheirWays) {
  Held<Custom> builder;
  qmtest::TempDir dir;
  // The filler 0x55 fits none of the own patterns, so just the bytes set below decide. 512 bytes
  // are enough to reach the sync byte at 376.
  std::vector<unsigned char> matroska(512, 0x55), junk(512, 0x55), twoOfOurs(512, 0x55);
  matroska[0] = 0x1A, matroska[1] = 0x45, matroska[2] = 0xDF, matroska[3] = 0xA3;
  // 00 00 01 at offset 3 (MP4's last pattern) and a transport stream's
  // sync bytes at 0, 188 and 376 (the MPEG source's).
  twoOfOurs[0] = twoOfOurs[188] = twoOfOurs[376] = 0x47;
  twoOfOurs[3] = 0, twoOfOurs[4] = 0, twoOfOurs[5] = 1;
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"clip.mkv"), matroska));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"movie.mov"), junk));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"stream.bin"), twoOfOurs));
  const CLSID mkv = Id(L"{0A68C3B5-9164-4A54-AFAF-995B2FF0E0D4}"), mp4 = Id(L"{3CCC052E-BDEE-408A-BEA7-90914EF2964B}"),
              mpeg = Id(L"{1365BE7A-C86A-473C-9A41-C0A6E82C9FA3}"), udp = Id(L"{0E4221A9-9718-48D5-A5CF-4493DAD4A015}");
  struct Case {
    std::wstring name;
    std::vector<CLSID> first;
  };
  const Case cases[] = {
      {dir.File(L"clip.mkv"), {mkv}},
      {dir.File(L"movie.mov"), {mp4}},
      {dir.File(L"stream.bin"), {mp4, mpeg}},
      {L"udp://239.1.1.1:1234", {udp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qmtest::Narrow(c.name));
    CFGFilterList list;
    ASSERT_EQ(builder->CollectSourceCandidates(c.name.c_str(), list), S_OK);
    const std::vector<CFGFilter*>& got = list.Sorted();
    // More than the expected ones, because the entry after them is read below. One is there in any
    // case, since the system file reader is added to every successful result.
    ASSERT_GT(got.size(), c.first.size());
    for (size_t i = 0; i < c.first.size(); i++) EXPECT_EQ(got[i]->GetClassId(), c.first[i]) << i;
    // Nothing else of ours: every later candidate is the registry's.
    EXPECT_EQ(dynamic_cast<CFGFilterInternal*>(got[c.first.size()]), nullptr);
  }
}

// Asks the builder about a single pair of types, given as major followed by subtype, and returns
// the names in the order in which the filters would be tried.
std::vector<std::wstring> Candidates(Custom* builder, const GUID& major, const GUID& sub) {
  CAtlArray<GUID> wanted;
  wanted.Add(major);
  wanted.Add(sub);
  CFGFilterList list;
  builder->CollectTransformCandidates(wanted, false, list);
  return CandidateNames(list);
}

ptrdiff_t IndexOf(const std::vector<std::wstring>& names, const wchar_t* name) {
  auto it = std::find(names.begin(), names.end(), name);
  // A missing name gives -1, which is smaller than any position, so callers have to check for
  // presence before they compare two results.
  return it == names.end() ? -1 : it - names.begin();
}

// Sets own entries against registered test filters of the same types. Own entries with the high
// merit come first whatever the registered merit, those with low merit come after, and a blocked
// class does not appear at all.
TEST(CustomBuilderTest, OwnTransformsAgainstRegisteredOnes) {
  const GUID ac3Tag = G(L"t2000");
  // Registered test filters for the same types, some with the highest merits.
  RegisteredFilter aviTaker(Id(L"{7B2C0401-5555-4D4D-8101-010203040506}"), L"registered avi taker", 0xFFFFFFF0,
                            {{MEDIATYPE_Stream, MEDIASUBTYPE_Avi}});
  // The expected order agrees with the merits once the low 16 bits of the table's value are
  // dropped: 0x0000002000010000 becomes 0x200001, one less than the MERIT_DO_NOT_USE + 2 given
  // here, so this filter goes before the own decoder.
  RegisteredFilter mpeg1(Id(L"{7B2C0402-5555-4D4D-8101-010203040506}"), L"registered mpeg-1 decoder",
                         MERIT_DO_NOT_USE + 2, {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet}});
  RegisteredFilter mpeg2(Id(L"{7B2C0403-5555-4D4D-8101-010203040506}"), L"registered mpeg-2 decoder", 0xFFFFFFF0,
                         {{MEDIATYPE_Video, G(L"M2V")}});
  RegisteredFilter preferred(Id(L"{7B2C0404-5555-4D4D-8101-010203040506}"), L"registered preferred ac3",
                             MERIT_PREFERRED, {{MEDIATYPE_Audio, ac3Tag}});
  RegisteredFilter normal(Id(L"{7B2C0405-5555-4D4D-8101-010203040506}"), L"registered normal ac3", MERIT_NORMAL,
                          {{MEDIATYPE_Audio, ac3Tag}});
  // One of the blocked classes, registered at the top merit.
  RegisteredFilter blocked(Id(L"{00A95963-3BE5-48C0-AD9F-3356D67EA09D}"), L"registered blocked ac3", 0xFFFFFFF0,
                           {{MEDIATYPE_Audio, ac3Tag}});
  // A failed registration would make the later absence of the blocked filter look like a pass.
  ASSERT_TRUE(aviTaker.ok() && mpeg1.ok() && mpeg2.ok() && preferred.ok() && normal.ok() && blocked.ok());
  Held<Custom> builder;

  std::vector<std::wstring> avi = Candidates(builder.object(), MEDIATYPE_Stream, MEDIASUBTYPE_Avi);
  // "Avi Splitter" is third among the splitters of the table but first here, because it names the
  // AVI subtype itself. The other nine take the stream through their entry without a subtype and
  // keep their table order.
  const std::vector<std::wstring> splitters = {
      L"Avi Splitter",  L"Matroska Splitter", L"RealMedia Splitter", L"RoQ Splitter", L"Ogg Splitter",
      L"Mpeg Splitter", L"Mpa Splitter",      L"DSM Splitter",       L"MP4 Splitter", L"FLV Splitter"};
  ASSERT_GT(avi.size(), splitters.size());
  EXPECT_EQ(std::vector<std::wstring>(avi.begin(), avi.begin() + 10), splitters);
  // Even merit 0xFFFFFFF0 puts a registered filter behind all ten own splitters, including those
  // that match without naming the subtype.
  EXPECT_EQ(avi[10], L"registered avi taker");

  std::vector<std::wstring> m1 = Candidates(builder.object(), MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet);
  // Both names must be present before they are compared: a missing registered decoder would give
  // -1 and satisfy the EXPECT_LT.
  ASSERT_GE(IndexOf(m1, L"MPEG-1 Video Decoder (low merit)"), 0);
  ASSERT_GE(IndexOf(m1, L"registered mpeg-1 decoder"), 0);
  EXPECT_LT(IndexOf(m1, L"registered mpeg-1 decoder"), IndexOf(m1, L"MPEG-1 Video Decoder (low merit)"));
  std::vector<std::wstring> m2 = Candidates(builder.object(), MEDIATYPE_Video, G(L"M2V"));
  ASSERT_FALSE(m2.empty());
  EXPECT_EQ(m2[0], L"MPEG-2 Video Decoder");
  // At least 1 means present but not first, so the top registered merit does not displace the own
  // decoder.
  EXPECT_GE(IndexOf(m2, L"registered mpeg-2 decoder"), 1);

  std::vector<std::wstring> ac3 = Candidates(builder.object(), MEDIATYPE_Audio, ac3Tag);
  // The own AC3/DTS entry belongs between two registered filters. Without its low 16 bits its
  // merit 0x0000006800000001 is 0x680000, below MERIT_PREFERRED (0x800000) and above MERIT_NORMAL
  // (0x600000).
  const std::vector<std::wstring> expected = {L"AC3 Audio Decoder", L"registered preferred ac3", L"AVI<->AC3/DTS",
                                              L"registered normal ac3"};
  std::vector<std::wstring> ours;
  // Keeps the order of the candidates but drops names the test did not expect, so other filters
  // registered on the system for this type do not disturb the comparison.
  for (const std::wstring& n : ac3)
    if (std::find(expected.begin(), expected.end(), n) != expected.end()) ours.push_back(n);
  EXPECT_EQ(ours, expected);
  // Registered for the same type at the highest merit used here, and still absent: the blocked
  // entry removes the class and does not merely move it back.
  EXPECT_EQ(IndexOf(ac3, L"registered blocked ac3"), -1);
}

// The internal AVI splitter's class made by a test filter: rendering a
// byte stream of the AVI subtype reaches it before Wine's registered AVI
// splitter, which takes the same type.
const GUID kDecoded = {0x7b2c0011, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
// Carries the class id of the table's "Avi Splitter" and turns the AVI stream into kDecoded, a
// type made up for this test, so that the sink below is the filter meant to take its output.
class StandInAviSplitter : public graphtest::TestFilter {
 public:
  // The two unused parameters are the signature that ConstructInternalFilter needs to create the
  // filter.
  StandInAviSplitter(LPUNKNOWN, HRESULT*)
      : TestFilter({Id(L"{9736D831-9D6C-4E72-B6E7-560EF9181001}"),
                    {{L"in", PINDIR_INPUT, {{MEDIATYPE_Stream, MEDIASUBTYPE_Avi}}},
                     {L"out", PINDIR_OUTPUT, {{kDecoded, kDecoded}}}}}) {}
};

// Renders a real connection instead of looking at the candidate list, and so checks that the order
// found above is the one used when pins are joined.
TEST(CustomBuilderTest, RenderingReachesTheOwnSplitterFirst) {
  // Declared before the builder, so the replacement is in place when the builder creates the
  // filter and stays until the builder is gone.
  ScopedInternalFilterOverride seam(Id(L"{9736D831-9D6C-4E72-B6E7-560EF9181001}"),
                                    ConstructInternalFilter<StandInAviSplitter>);
  Held<Custom> builder;
  FilterRecipe sink{Id(L"{7B2C0104-5555-4D4D-8101-010203040506}"), {{L"in", PINDIR_INPUT, {{kDecoded, GUID_NULL}}}}};
  // Appended after the builder's own table. Without this entry nothing in the test would take
  // kDecoded and the render could not be completed.
  builder->m_transform.push_back(std::make_unique<graphtest::TestDescription>(L"sink", sink));
  FilterRecipe source{Id(L"{7B2C0101-5555-4D4D-8101-010203040506}"),
                      {{L"out", PINDIR_OUTPUT, {{MEDIATYPE_Stream, MEDIASUBTYPE_Avi}}}}};
  CComPtr<IBaseFilter> src;
  // Assigning to `p` directly adds no reference, unlike an assignment to the CComPtr itself.
  src.p = graphtest::MakeFilter(source);
  ASSERT_EQ(builder.graph()->AddFilter(src, L"src"), S_OK);
  ASSERT_EQ(builder.graph()->Render(graphtest::PinByName(src, L"out")), S_OK);
  // A connection is listed from both of its ends, and lines beginning with "F" name the filters.
  // The exact list also shows that no other splitter was left in the graph after being tried.
  EXPECT_EQ(
      graphtest::Snapshot(builder.graph()),
      (std::vector<std::wstring>{L"Avi Splitter.in -> src.out", L"Avi Splitter.out -> sink.in", L"F Avi Splitter",
                                 L"F sink", L"F src", L"sink.in -> Avi Splitter.out", L"src.out -> Avi Splitter.in"}));
}

// ---- filters joining the graph ----

const CLSID kDmoWrapper = {0x94297043, 0xBD82, 0x4DFD, {0xB0, 0xDE, 0x81, 0x77, 0x73, 0x9C, 0x6D, 0x20}};

// A pinless filter that records what is asked of its property bag and its
// audio switcher settings.
class SettingsFilter : public CBaseFilter, public IPropertyBag, public IAudioSwitcherFilter {
 public:
  // The two flags decide which interfaces the filter admits to having, so one class can play the
  // DMO wrapper, a plain filter and an audio switcher. The base class is handed the address of
  // `lock_` before that member is constructed, which works while the base constructor just stores
  // it.
  SettingsFilter(const CLSID& clsid, bool bag, bool switcher)
      : CBaseFilter(L"settings filter", nullptr, &lock_, clsid), bag_(bag), switcher_(switcher) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IPropertyBag) {
      // Counted before the flag is looked at, so a refused request is seen too. That lets the test
      // tell "asked and refused" from "not asked".
      bagAsked++;
      if (bag_) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
    }
    if (riid == IID_IAudioSwitcherFilter && switcher_)
      return GetInterface(static_cast<IAudioSwitcherFilter*>(this), ppv);
    // An interface switched off by its flag ends up here and is answered by the base class like
    // any unknown one.
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

  STDMETHODIMP Read(LPCOLESTR, VARIANT*, IErrorLog*) override { return E_NOTIMPL; }
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
    // VARIANT_TRUE is -1, so a variant set to 1 would be recorded as "false" and fail the test,
    // and one of another type would be recorded as "?".
    std::wstring v = value->vt == VT_BOOL ? (value->boolVal == VARIANT_TRUE ? L"true" : L"false") : L"?";
    // SysStringLen reads the length stored in front of a BSTR, which an ordinary wide string does
    // not have. The parameter type allows either, so the added text records a name whose BSTR
    // length is zero.
    calls.push_back(std::wstring(L"Write ") + name + L" " + v +
                    (SysStringLen(const_cast<BSTR>(name)) ? L"" : L" (not a BSTR)"));
    return E_FAIL;  // ignored by the builder
  }
  STDMETHODIMP GetInputSpeakerConfig(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSpeakerConfig(bool*, SpeakerMap) override { return E_NOTIMPL; }
  STDMETHODIMP SetSpeakerConfig(bool custom, SpeakerMap map) override {
    // Looks at the whole 18 by 18 map, so a single non-zero entry turns the record from "zeros"
    // into "mask".
    bool zero = true;
    for (int i = 0; i < 18; i++)
      for (int j = 0; j < 18; j++) zero = zero && map[i][j] == 0;
    calls.push_back(std::wstring(L"SetSpeakerConfig ") + (custom ? L"1" : L"0") + (zero ? L" zeros" : L" mask"));
    // The setters fail on purpose. The test still expects all four calls, so one failure must not
    // keep the builder from making the next call.
    return E_FAIL;
  }
  int STDMETHODCALLTYPE GetNumberOfInputChannels() override { return 0; }
  // This answer and the shift of 1 below differ from the values the builder is expected to set, so
  // a builder that merely wrote back the current settings would be noticed.
  bool STDMETHODCALLTYPE IsResampleTo44100() override { return true; }
  STDMETHODIMP SetResampleTo44100(bool on) override {
    calls.push_back(std::wstring(L"SetResampleTo44100 ") + (on ? L"1" : L"0"));
    return E_FAIL;
  }
  REFERENCE_TIME STDMETHODCALLTYPE GetAudioTimeShift() override { return 1; }
  STDMETHODIMP SetAudioTimeShift(REFERENCE_TIME shift) override {
    calls.push_back(L"SetAudioTimeShift " + std::to_wstring(shift));
    return E_FAIL;
  }
  STDMETHODIMP GetNormalizeBoost(bool*, bool*, float*) override { return E_NOTIMPL; }
  STDMETHODIMP SetNormalizeBoost(bool normalize, bool recover, float boost) override {
    // to_wstring writes a float with six decimals, hence the "0.000000" in the expected call; the
    // two flags become 0 or 1.
    calls.push_back(L"SetNormalizeBoost " + std::to_wstring(normalize) + L" " + std::to_wstring(recover) + L" " +
                    std::to_wstring(boost));
    return E_FAIL;
  }

  std::vector<std::wstring> calls;
  int bagAsked = 0;

 private:
  CCritSec lock_;
  bool bag_, switcher_;
};

// Checks what the builder does to a filter as it joins the graph: the DMO wrapper is recognised by
// its class id, an audio switcher by its interface.
TEST(CustomBuilderTest, AddFilterAdjustsTheDmoWrapperAndAudioSwitchers) {
  using Calls = std::vector<std::wstring>;
  struct Case {
    const char* what;
    CLSID clsid;
    bool bag, switcher;
    Calls calls;
    int bagAsked;
  };
  const CLSID other = Id(L"{7B2C0501-5555-4D4D-8101-010203040506}");
  // The class id alone decides whether the property bag is asked for: the wrapper is asked once
  // even if it has none, and another filter that has one is not asked. The four switcher calls
  // must come in exactly this order.
  const Case cases[] = {
      {"DMO wrapper", kDmoWrapper, true, false, {L"Write _HIRESOUTPUT true"}, 1},
      {"DMO wrapper without a bag", kDmoWrapper, false, false, {}, 1},
      {"another filter with a bag", other, true, false, {}, 0},
      {"audio switcher",
       other,
       false,
       true,
       {L"SetResampleTo44100 0", L"SetSpeakerConfig 0 zeros", L"SetAudioTimeShift 0",
        L"SetNormalizeBoost 0 0 0.000000"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Held<Custom> builder;
    // The raw pointer is kept to read the records afterwards. `held` owns the filter, so the
    // pointer stays good until the end of the round, even after RemoveFilter.
    auto* filter = new SettingsFilter(c.clsid, c.bag, c.switcher);
    CComPtr<IBaseFilter> held(filter);
    // S_OK although the filter's setters all return E_FAIL: a failed adjustment does not keep a
    // filter out of the graph.
    ASSERT_EQ(builder.graph()->AddFilter(held, L"f"), S_OK);
    EXPECT_EQ(filter->calls, c.calls);
    EXPECT_EQ(filter->bagAsked, c.bagAsked);
    builder.graph()->RemoveFilter(held);
  }

  // A failure of the base AddFilter comes back unchanged.
  Held<Custom> builder;
  // A null filter must be refused by the base before any adjustment tries to query it.
  EXPECT_EQ(builder.graph()->AddFilter(nullptr, L"f"), E_POINTER);

  // Wine's own DMO wrapper joins through the builder.
  CComPtr<IBaseFilter> dmo;
  // Uses the wrapper registered on the system, so the property is also written to a real filter
  // and not just to one that records it.
  ASSERT_EQ(
      CoCreateInstance(kDmoWrapper, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&dmo)),
      S_OK);
  EXPECT_EQ(builder.graph()->AddFilter(dmo, L"DMO"), S_OK);
  // Confirms that the real wrapper reports the class id used in the cases above.
  EXPECT_EQ(GetFilterClsid(dmo), kDmoWrapper);
}

}  // namespace
