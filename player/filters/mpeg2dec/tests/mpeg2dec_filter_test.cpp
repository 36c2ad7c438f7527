// The decoder filter in Wine's filter graph: a test source feeds ffmpeg's
// streams as elementary data or PES packets, a sink takes one output
// format; pictures against ffmpeg's decoding, times, lateness, bob; the
// settings interface with its registry values and tables, the input
// types, the rate-change property set and closed captions.
#include "cpu_features.h"
#include "decoder_graph.h"
#include "support/mpeg2_written_streams.h"

using namespace mpeg2dectest;


// Each stream is cut into 3000-byte pieces, wrapped as PES where the case asks for it, decoded,
// cropped to the visible size and compared with a reference .yuv file by PSNR and by exact time
// stamps. The three cases vary codec, wrapping, major type and planar subtype together.
TEST_F(Mpeg2DecFilterTest, PicturesEqualFfmpegsDecodingInEveryWrapping) {
  struct Case {
    const char* name;
    bool mpeg1, pes;
    GUID major, output;
  } cases[] = {
      {"m1_ipb.m1v", true, false, MEDIATYPE_Video, kI420},
      {"m2_closed.m2v", false, true, MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_YV12},
      {"m2_tff.m2v", false, false, MEDIATYPE_Video, MEDIASUBTYPE_IYUV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FIXTURE(kLibrary, c.name);
    // The extension is three characters in each case, so cutting three keeps the dot: "m1_ipb.m1v"
    // becomes "m1_ipb." and then "m1_ipb.yuv".
    const std::string yuv = std::string(c.name).substr(0, std::string(c.name).size() - 3) + "yuv";
    ASSERT_FIXTURE(kLibrary, yuv);
    const std::vector<BYTE> stream = ReadFixture(c.name), ref = ReadFixture(yuv);
    std::vector<Piece> pieces = Cut(stream, 3000);
    if (c.pes) pieces = AsPes(pieces);
    // Weave: the interlaced stream is compared as coded.
    const Result r = Play(pieces, StreamType(stream, c.mpeg1, c.major), c.output,
                          [](CMpeg2DecFilter* d) { d->SetDeinterlaceMethod(1); });
    EXPECT_EQ(r.event, EC_COMPLETE);
    const int w = Width(stream), h = Height(stream);
    // One 4:2:0 picture takes a full luma plane and two quarter-size chroma planes, 1.5 bytes per
    // pixel. The reference file holds such pictures back to back without padding, so its length
    // divided by this is the picture count.
    const size_t size = size_t(w) * h * 3 / 2;
    ASSERT_EQ(r.samples.size(), ref.size() / size) << "every picture, the last one at the end of the stream";
    for (size_t i = 0; i < r.samples.size(); ++i) {
      const Sink::Sample& s = r.samples[i];
      // The sink's buffer may have padded rows, so the pitch is worked back from its size, which
      // is pitch * h * 3 / 2. With 165888 bytes and 288 lines: 110592 bytes of luma, so a pitch of
      // 384.
      const int pitch = int(s.data.size() * 2 / 3 / size_t(h));
      // The last argument is true only for YV12, which stores V before U; the reference is
      // compared in one plane order whatever the output.
      const std::vector<BYTE> picture = Crop(s.data, w, h, pitch, h, c.output == MEDIASUBTYPE_YV12);
      // 60 dB means a mean squared error of about 0.065, roughly one sample in fifteen off by one.
      // That leaves room for rounding differences between two decoders, but not for a wrong
      // prediction or a shifted picture.
      EXPECT_GE(Psnr(picture.data(), ref.data() + i * size, size), 60.0) << "picture " << i;
      EXPECT_EQ(s.start, REFERENCE_TIME(i) * kFrame) << i;
      // A sample's stop is the next one's start, so the times must run on without gap or overlap.
      EXPECT_EQ(s.stop, REFERENCE_TIME(i + 1) * kFrame) << i;
    }
  }
}

TEST_F(Mpeg2DecFilterTest, OutputFormatsCarryTheSamePicture) {
  ASSERT_FIXTURE(kLibrary, "m2_closed.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_closed.m2v");
  const CMediaType type = StreamType(stream, false, MEDIATYPE_Video);
  const int w = Width(stream), h = Height(stream);
  // The planar run sets the picture count and times that the other formats must match.
  const Result planar = Play(Cut(stream, 5000), type, kI420);
  ASSERT_FALSE(planar.samples.empty());
  struct Format {
    GUID subtype;
    // Doubled so that a format with half bytes per pixel would also fit an integer; the comparison
    // halves it again, so YUY2's 4 stands for 2 bytes.
    size_t bytesPerPixelTimes2;
  } formats[] = {{MEDIASUBTYPE_YUY2, 4}, {MEDIASUBTYPE_RGB32, 8}, {MEDIASUBTYPE_RGB24, 6}};
  for (const Format& f : formats) {
    const Result r = Play(Cut(stream, 5000), type, f.subtype);
    ASSERT_EQ(r.samples.size(), planar.samples.size());
    // A lower bound rather than an exact size, because rows may be padded beyond the visible
    // width.
    EXPECT_GE(r.samples[0].data.size(), size_t(w) * h * f.bytesPerPixelTimes2 / 2);
    EXPECT_EQ(r.samples.back().start, planar.samples.back().start);
  }
  // With planar output switched off the sink of I420 cannot connect; YUY2 still does.
  AggregatedGraph graph;
  // This graph is built by hand since two sinks must be tried on the same output pin, one after
  // the other.
  auto* source = Add(graph, new PieceSource(Cut(stream, 5000), type), L"Source");
  HRESULT hr = S_OK;
  auto* decoder = Add(graph, new CMpeg2DecFilter(nullptr, &hr), L"Decoder");
  auto* i420 = Add(graph, new Sink(MEDIATYPE_Video, kI420), L"I420");
  auto* yuy2 = Add(graph, new Sink(MEDIATYPE_Video, MEDIASUBTYPE_YUY2), L"YUY2");
  // Has to precede the connection attempts, as the types the output pin agrees to depend on it.
  decoder->SetPlanarYUV(false);
  ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr), S_OK);
  // A refused connection leaves the decoder's output pin free, which is what lets the YUY2 attempt
  // on the same pin succeed.
  EXPECT_NE(graph.builder()->ConnectDirect(decoder->GetPin(1), i420->GetPin(0), nullptr), S_OK);
  EXPECT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), yuy2->GetPin(0), nullptr), S_OK);
  // Settings can outlive a decoder in the registry, so planar output is switched on again before
  // this one is released; otherwise later decoders could start without it.
  decoder->SetPlanarYUV(true);
  for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{source, decoder, i420, yuy2}) {
    // Leaving the graph comes first, while the test's own reference still keeps the filter alive;
    // the Release after it gives that reference up.
    graph.builder()->RemoveFilter(f);
    f->Release();
  }
}

TEST_F(Mpeg2DecFilterTest, LatenessSkipsBPicturesAndBobDoublesThePictures) {
  ASSERT_FIXTURE(kLibrary, "m2_open.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_open.m2v");
  const CMediaType type = StreamType(stream, false, MEDIATYPE_Video);
  const Result all = Play(Cut(stream, 4000), type, kI420);
  ASSERT_EQ(all.samples.size(), 25u);
  // Lateness is in units of 100 ns: 1500000 is 150 ms.
  Quality late = {Famine, 1000, 1500000, 0};  // 150 ms late
  const Result skipped = Play(Cut(stream, 4000), type, kI420, [&](CMpeg2DecFilter* d) { d->AlterQuality(late); });
  // Half of 25 in integers is 12, so at most 11 pictures may come out. The next check wants at
  // least 5, so that skipping does not swallow the reference pictures too.
  EXPECT_LT(skipped.samples.size(), all.samples.size() / 2) << "two B pictures of three are not decoded";
  EXPECT_GT(skipped.samples.size(), 4u);
  Quality onTime = late;
  onTime.Late = 500000;  // 50 ms: still skipping; 0 ends it
  // The two messages go in order: the first starts the skipping, the second is the smaller
  // lateness. An equal count to the run before shows that the decoder keeps its state between the
  // messages and does not judge each one alone.
  const Result still = Play(Cut(stream, 4000), type, kI420, [&](CMpeg2DecFilter* d) {
    d->AlterQuality(late);
    d->AlterQuality(onTime);
  });
  EXPECT_EQ(still.samples.size(), skipped.samples.size());
  // The lambda below captures by reference, so it sends this new value.
  onTime.Late = 0;
  const Result resumed = Play(Cut(stream, 4000), type, kI420, [&](CMpeg2DecFilter* d) {
    d->AlterQuality(late);
    d->AlterQuality(onTime);
  });
  EXPECT_EQ(resumed.samples.size(), all.samples.size());

  const Result bob = Play(Cut(stream, 4000), type, kI420, [](CMpeg2DecFilter* d) { d->SetDeinterlaceMethod(3); });
  ASSERT_EQ(bob.samples.size(), 2 * all.samples.size());
  for (size_t i = 0; i < bob.samples.size(); ++i) {
    // Multiplying before halving keeps rounding from adding up over the pictures. With frames of
    // 400000 units (40 ms), sample 3 runs from 600000 to 800000.
    EXPECT_EQ(bob.samples[i].start, REFERENCE_TIME(i) * kFrame / 2) << i;
    EXPECT_EQ(bob.samples[i].stop, REFERENCE_TIME(i + 1) * kFrame / 2) << i;
  }
}

TEST_F(Mpeg2DecFilterTest, ADiscontinuityDropsPicturesUntilTheNextIPicture) {
  ASSERT_FIXTURE(kLibrary, "m2_open.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_open.m2v");
  // The type is made from the whole stream, since the tail cut below begins after the first
  // sequence header.
  const CMediaType type = StreamType(stream, false, MEDIATYPE_Video);
  // Start in the middle of a GOP (after the second picture header): the
  // P and B pictures there have no I picture before them.
  size_t at = 0;
  // Stops with the index on the first byte of the second picture start code (00 00 01 00). The
  // counter stands last in the condition, so it goes up only on a full match.
  for (int pictures = 0; at + 3 < stream.size(); ++at)
    if (stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1 && stream[at + 3] == 0 && ++pictures == 2) break;
  std::vector<BYTE> tail(stream.begin() + long(at), stream.end());
  std::vector<Piece> pieces = Cut(tail, 4000);
  // Only the first piece carries the flag; the later ones continue it without a break.
  pieces[0].discontinuity = true;
  const Result r = Play(pieces, type, kI420);
  ASSERT_FALSE(r.samples.empty());
  // The whole stream gives 25 pictures. Fewer than 21 means that more is missing than the one
  // picture cut away, while the check before it makes sure that output does start again.
  EXPECT_LT(r.samples.size(), 25u - 4u) << "the pictures before the next I picture are dropped";
}

TEST_F(Mpeg2DecFilterTest, InterlacedOutputWeavesAndFlagsTheFields) {
  ASSERT_FIXTURE(kLibrary, "m2_tff.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_tff.m2v");
  const Result r = Play(Cut(stream, 20000), StreamType(stream, false, MEDIATYPE_Video), kI420,
                        [](CMpeg2DecFilter* d) {
                          d->SetInterlaced(true);
                          d->SetDeinterlaceMethod(2);  // ignored: the renderer deinterlaces
                        },
                        true);
  ASSERT_EQ(r.samples.size(), 10u);
  int b = 0, p = 0;
  for (const Sink::Sample& s : r.samples) {
    EXPECT_TRUE(s.typeFlags & AM_VIDEO_FLAG_FIELD1FIRST);
    // Without the weave flag the renderer is told to treat the sample as two fields in time and to
    // deinterlace it, even though both fields lie interleaved in one buffer.
    EXPECT_FALSE(s.typeFlags & AM_VIDEO_FLAG_WEAVE);
    // The comparison turns the flag bit into 0 or 1, so the sum counts pictures. At least three B
    // and one P picture are expected among the ten.
    b += (s.typeFlags & AM_VIDEO_FLAG_B_SAMPLE) != 0;
    p += (s.typeFlags & AM_VIDEO_FLAG_P_SAMPLE) != 0;
  }
  EXPECT_GT(b, 2);
  EXPECT_GT(p, 0);
}

TEST_F(Mpeg2DecFilterTest, ClosedCaptionUserDataLeavesOnTheCaptionPin) {
  ASSERT_FIXTURE(kLibrary, "m2_closed.m2v");
  std::vector<BYTE> stream = ReadFixture("m2_closed.m2v");
  // Caption user data after the first GOP header; user data of 3,000 bytes
  // (more than the pin's buffer holds) after the second.
  std::vector<size_t> gops;
  // 00 00 01 B8 is the start code of a group of pictures header.
  for (size_t i = 0; i + 3 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB8) gops.push_back(i);
  ASSERT_GE(gops.size(), 2u);
  // The same eight-byte caption opening as the small block has, so the two differ in length and
  // payload, not in kind. The filler 0x55 cannot form a start code.
  std::vector<BYTE> big = {0, 0, 1, 0xB2, 'C', 'C', 1, 0xF8};
  big.resize(3000, 0x55);
  // The later position goes first: inserting at the first GOP would move everything behind it and
  // make gops[1] wrong. The 8 skips the GOP header, a four-byte start code and four bytes of time
  // code and flags.
  stream.insert(stream.begin() + long(gops[1]) + 8, big.begin(), big.end());
  const std::vector<BYTE> cc = {0, 0, 1, 0xB2, 'C', 'C', 1, 0xF8, 0x8E, 0x12, 0x34};
  stream.insert(stream.begin() + long(gops[0]) + 8, cc.begin(), cc.end());
  const Result r = Play(Cut(stream, 6000), StreamType(stream, false, MEDIATYPE_Video), kI420, {}, false, true);
  // One caption sample means that the oversized block is dropped whole, not cut to fit or split;
  // the 25 pictures checked below show that decoding goes on past it.
  ASSERT_EQ(r.captions.size(), 1u);
  // The caption sample is the user data as it stood in the stream, its start code included.
  EXPECT_EQ(r.captions[0].data, cc);
  EXPECT_EQ(r.samples.size(), 25u);
}

TEST_F(Mpeg2DecFilterTest, SettingsBuildTheirTablesAndPersistInTheRegistry) {
  const wchar_t* key = kSettingsKey;
  HRESULT hr = S_OK;
  {
    auto* d = new CMpeg2DecFilter(nullptr, &hr);
    // The base class starts a new object with a count of zero, so this reference is what the final
    // Release takes away, destroying the decoder.
    d->AddRef();
    ASSERT_EQ(hr, S_OK);
    // These are the defaults, and hold only while no stored settings lie under the key.
    EXPECT_EQ(d->GetDeinterlaceMethod(), 0);
    EXPECT_EQ(d->GetContrast(), 1.0f);
    EXPECT_TRUE(d->IsForcedSubtitles());
    EXPECT_TRUE(d->IsPlanarYUV());
    EXPECT_FALSE(d->IsInterlaced());
    IMpeg2DecFilter* settings = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_IMpeg2DecFilter, reinterpret_cast<void**>(&settings)), S_OK);
    settings->SetBrightness(10.0f);
    settings->SetSaturation(0.0f);
    BYTE luma[256];
    const BYTE *u, *v;
    d->ColourTables(luma, &u, &v);
    // Brightness is added at neutral contrast: 16 + 10 = 26. In the next check 250 + 10 = 260 is
    // limited to 255.
    EXPECT_EQ(luma[16], 26);
    EXPECT_EQ(luma[250], 255);
    // With saturation 0 each colour pair collapses to neutral grey. An index is V * 256 + U, so
    // 0x1234 is V 0x12 with U 0x34, and the four values include both ends of the table.
    for (int k : {0, 0x1234, 0x8080, 0xFFFF}) {
      EXPECT_EQ(u[k], 128);
      EXPECT_EQ(v[k], 128);
    }
    settings->SetSaturation(1.0f);
    settings->SetHue(180.0f);
    d->ColourTables(luma, &u, &v);
    // The entry is for V 128 and U 160, which is 32 above neutral. Turning the hue by 180 degrees
    // makes that 32 below, so U becomes 96 while V stays at 128; the tolerance of 1 covers
    // rounding.
    EXPECT_NEAR(u[128 * 256 + 160], 96, 1);
    EXPECT_NEAR(v[128 * 256 + 160], 128, 1);
    settings->SetDeinterlaceMethod(3);
    settings->SetInterlaced(true);
    settings->SetForcedSubtitles(false);
    settings->Release();
    // The last reference goes here, so the registry is read below only after the decoder is gone.
    d->Release();
  }
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ | KEY_SET_VALUE, &k), ERROR_SUCCESS);
  auto read = [&](const wchar_t* name) {
    // The starting values are ones that no stored setting has, so a missing value fails on its
    // type and does not pass as a number.
    DWORD value = 0xDEAD, size = sizeof value, type = 0;
    RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    EXPECT_EQ(type, DWORD(REG_DWORD)) << name;
    return value;
  };
  EXPECT_EQ(read(L"DeinterlaceMethod"), 3u);
  // Floats are stored as their bit patterns in a REG_DWORD, not as rounded integers: 10.0f is
  // 0x41200000, 180.0f is 0x43340000 and 1.0f is 0x3F800000.
  EXPECT_EQ(read(L"Brightness"), 0x41200000u);
  EXPECT_EQ(read(L"Hue"), 0x43340000u);
  EXPECT_EQ(read(L"Saturation"), 0x3F800000u);
  EXPECT_EQ(read(L"Interlaced"), 1u);
  EXPECT_EQ(read(L"ForcedSubtitles"), 0u);
  EXPECT_EQ(read(L"PlanarYUV"), 1u);
  const DWORD contrast = 0x40000000;  // 2.0
  // Written past the filter with a value never set through it, so the 2.0 read below can only have
  // come from the registry.
  RegSetValueExW(k, L"Contrast", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&contrast), sizeof contrast);
  RegCloseKey(k);
  auto* d = new CMpeg2DecFilter(nullptr, &hr);
  d->AddRef();
  EXPECT_EQ(d->GetBrightness(), 10.0f);
  EXPECT_EQ(d->GetContrast(), 2.0f);
  EXPECT_EQ(d->GetDeinterlaceMethod(), 3);
  EXPECT_TRUE(d->IsInterlaced());
  d->Release();
  // Removes the stored settings so that decoders made afterwards start from the defaults again.
  RegDeleteKeyW(HKEY_CURRENT_USER, key);
}

TEST_F(Mpeg2DecFilterTest, InputTypesPinsAndTheRateChangeProperties) {
  HRESULT hr = S_OK;
  auto* d = new CMpeg2DecFilter(nullptr, &hr);
  d->AddRef();
  struct TypeCase {
    GUID major, subtype;
    bool accepted;
  } types[] = {
      {MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO, true}, {MEDIATYPE_MPEG2_PACK, MEDIASUBTYPE_MPEG2_VIDEO, true},
      {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO, true},          {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, true},
      {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet, true},              {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, true},
      {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG1Payload, false},        {MEDIATYPE_Video, MEDIASUBTYPE_YV12, false},
  };
  // Major type and subtype are judged as a pair: MPEG1Payload is accepted as plain video but
  // refused as MPEG-2 PES.
  for (const TypeCase& t : types) {
    CMediaType mt;
    mt.SetType(&t.major);
    mt.SetSubtype(&t.subtype);
    EXPECT_EQ(d->CheckInputType(&mt), t.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED);
  }
  // A stored sequence header that does not start with a start code.
  std::vector<BYTE> block(sizeof(MPEG2VIDEOINFO) + 8, 0);
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
  info->cbSequenceHeader = 4;
  // A sequence header starts 00 00 01 B3; here only the third byte differs. The same major type
  // and subtype were accepted above, so the refusal must come from these bytes. memcpy with a
  // length is needed because the literal begins with zeros.
  std::memcpy(info->dwSequenceHeader, "\x00\x00\x02\xB3", 4);
  CMediaType bad;
  bad.SetType(&MEDIATYPE_Video);
  bad.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
  bad.SetFormatType(&FORMAT_MPEG2_VIDEO);
  bad.SetFormat(block.data(), ULONG(block.size()));
  EXPECT_EQ(d->CheckInputType(&bad), VFW_E_TYPE_NOT_ACCEPTED);

  EXPECT_EQ(d->GetPinCount(), 4);
  const wchar_t* names[] = {L"Video", L"Output", L"SubPicture", L"~CC"};
  for (int i = 0; i < 4; ++i) {
    PIN_INFO pi;
    ASSERT_EQ(d->GetPin(i)->QueryPinInfo(&pi), S_OK);
    const std::wstring name = pi.achName;
    EXPECT_EQ(name, names[i]);
    // QueryPinInfo hands out a reference to the filter, which must be given back, or the decoder
    // would outlive the last Release.
    pi.pFilter->Release();
  }
  EXPECT_EQ(d->GetPin(4), nullptr);

  IKsPropertySet* props = nullptr;
  ASSERT_EQ(d->GetPin(0)->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props)), S_OK);
  // The rate is in ten-thousandths, 10000 being normal speed, so 20000 stretches time to double.
  RateChange change = {0, 20000};
  // Refused at this point because kRateCorrectTS has not been set yet; the same call succeeds once
  // it has. Callers must keep that order.
  EXPECT_EQ(props->Set(AM_KSPROPSETID_TSRateChange, kRateSimpleRateChange, nullptr, 0, &change, sizeof change),
            E_PROP_ID_UNSUPPORTED);
  LONG one = 1;
  EXPECT_EQ(props->Set(AM_KSPROPSETID_TSRateChange, kRateCorrectTS, nullptr, 0, &one, sizeof one), S_OK);
  EXPECT_EQ(props->Set(AM_KSPROPSETID_TSRateChange, kRateSimpleRateChange, nullptr, 0, &change, sizeof change), S_OK);
  LONG rates[2] = {};
  DWORD returned = 0;
  EXPECT_EQ(props->Get(AM_KSPROPSETID_TSRateChange, kRateMaxFullDataRate, nullptr, 0, rates, sizeof rates, &returned), S_OK);
  EXPECT_EQ(rates[0], 80000);
  // The buffer offers eight bytes, but this property reports the four it fills; the full frame
  // rate query below fills both values and reports eight.
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(props->Get(AM_KSPROPSETID_TSRateChange, kRateQueryFullFrameRate, nullptr, 0, rates, sizeof rates, &returned), S_OK);
  EXPECT_EQ(returned, 8u);
  WORD version = 0x0101;
  EXPECT_EQ(props->Set(AM_KSPROPSETID_TSRateChange, kRateUseRateVersion, nullptr, 0, &version, sizeof version), S_OK);
  // Version 1.1 was accepted just above; this one differs only in the minor number and is turned
  // down.
  version = 0x0102;
  EXPECT_EQ(props->Set(AM_KSPROPSETID_TSRateChange, kRateUseRateVersion, nullptr, 0, &version, sizeof version),
            E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(props->Get(AM_KSPROPSETID_TSRateChange, kRateQueryLastRateSegPTS, nullptr, 0, rates, sizeof rates, &returned),
            E_PROP_ID_UNSUPPORTED);
  struct Support {
    DWORD id, support;
  } supported[] = {{kRateSimpleRateChange, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET},
                   {kRateMaxFullDataRate, KSPROPERTY_SUPPORT_GET},
                   {kRateUseRateVersion, KSPROPERTY_SUPPORT_SET},
                   {kRateQueryFullFrameRate, KSPROPERTY_SUPPORT_GET},
                   {kRateQueryLastRateSegPTS, KSPROPERTY_SUPPORT_GET},
                   {kRateCorrectTS, KSPROPERTY_SUPPORT_SET}};
  for (const Support& s : supported) {
    DWORD got = 0;
    EXPECT_EQ(props->QuerySupported(AM_KSPROPSETID_TSRateChange, s.id, &got), S_OK);
    // The masks are compared whole, so a surplus GET or SET bit fails as well as a missing one.
    EXPECT_EQ(got, s.support) << s.id;
  }
  DWORD got = 0;
  EXPECT_EQ(props->QuerySupported(AM_KSPROPSETID_TSRateChange, 2, &got), E_PROP_ID_UNSUPPORTED);
  // A foreign property set gives E_NOTIMPL, while an unsupported id within the known set gives
  // E_PROP_ID_UNSUPPORTED.
  EXPECT_EQ(props->Set(AM_KSPROPSETID_DvdSubPic, 0, nullptr, 0, &one, sizeof one), E_NOTIMPL);
  props->Release();
  d->Release();
}

TEST_F(Mpeg2DecFilterTest, ARateChangeScalesTheOutputTimes) {
  ASSERT_FIXTURE(kLibrary, "m2_closed.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_closed.m2v");
  const Result r = Play(Cut(stream, 4000), StreamType(stream, false, MEDIATYPE_Video), kI420, [](CMpeg2DecFilter* d) {
    IKsPropertySet* props = nullptr;
    d->GetPin(0)->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props));
    LONG one = 1;
    RateChange change = {0, 20000};
    // Goes before the rate change, which the decoder refuses without it. The results are not
    // checked here; a refusal would show as unscaled times below.
    props->Set(AM_KSPROPSETID_TSRateChange, kRateCorrectTS, nullptr, 0, &one, sizeof one);
    props->Set(AM_KSPROPSETID_TSRateChange, kRateSimpleRateChange, nullptr, 0, &change, sizeof change);
    props->Release();
  });
  ASSERT_EQ(r.samples.size(), 25u);
  for (size_t i = 0; i < r.samples.size(); ++i) {
    // With 400000 units per frame, picture 3 starts at 2400000 instead of 1200000 and lasts
    // 800000.
    EXPECT_EQ(r.samples[i].start, REFERENCE_TIME(i) * kFrame * 2) << i;
    EXPECT_EQ(r.samples[i].stop, REFERENCE_TIME(i + 1) * kFrame * 2) << i;
  }
}

TEST_F(Mpeg2DecFilterTest, FieldShiftJoinsEachPicturesFirstFieldToThePreviousSecondField) {
  // Top field first: the even lines of a field-shifted picture are its own,
  // the odd lines the previous picture's, in luma and in both chroma planes.
  ASSERT_FIXTURE(kLibrary, "m2_tff.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_tff.m2v");
  const CMediaType type = StreamType(stream, false, MEDIATYPE_Video);
  // Woven output keeps both fields of each picture as coded, which makes it the source of the
  // expected lines for the field-shifted run.
  const Result weave = Play(Cut(stream, 20000), type, kI420, [](CMpeg2DecFilter* d) { d->SetDeinterlaceMethod(1); });
  const Result shift = Play(Cut(stream, 20000), type, kI420, [](CMpeg2DecFilter* d) { d->SetDeinterlaceMethod(4); });
  ASSERT_EQ(weave.samples.size(), 10u);
  ASSERT_EQ(shift.samples.size(), weave.samples.size());
  const int w = Width(stream), h = Height(stream);
  // Starts at 1 because the first picture has no earlier one to take a field from.
  for (size_t i = 1; i < shift.samples.size(); ++i) {
    const int pitch = int(shift.samples[i].data.size() * 2 / 3 / size_t(h));
    const std::vector<BYTE> got = Crop(shift.samples[i].data, w, h, pitch, h, false);
    const std::vector<BYTE> now = Crop(weave.samples[i].data, w, h, pitch, h, false);
    const std::vector<BYTE> before = Crop(weave.samples[i - 1].data, w, h, pitch, h, false);
    size_t wrong = 0, at = 0;
    // Goes through the cropped Y, U and V planes in one pass: the offset runs on from plane to
    // plane, while y starts again at 0, so odd and even lines are counted within each plane.
    for (const auto& [planeW, planeH] : {std::pair{w, h}, {w / 2, h / 2}, {w / 2, h / 2}})
      for (int y = 0; y < planeH; ++y, at += size_t(planeW))
        wrong += !std::equal(got.begin() + long(at), got.begin() + long(at) + planeW,
                             (y % 2 ? before : now).begin() + long(at));
    EXPECT_EQ(wrong, 0u) << "lines from the wrong picture in picture " << i;
  }
}

// Brightness, contrast, hue and saturation with the vector routines and
// with the portable ones (the processor mask narrowed for the run): every
// output luma sample is the luma table's entry for the same sample decoded
// without adjustments, every chroma pair the chroma tables' entry (when
// hue or saturation is set), in planar and in YUY2 output. Settings include those where a vector path
// rounding or limiting on its own would part from the table: negative
// fractional brightness, negative and very large contrasts.
TEST_F(Mpeg2DecFilterTest, ColourAdjustmentsFollowTheTablesWithEveryRoutineSet) {
  ASSERT_FIXTURE(kLibrary, "m2_closed.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_closed.m2v");
  const CMediaType type = StreamType(stream, false, MEDIATYPE_Video);
  const int w = Width(stream), h = Height(stream);
  struct Setting {
    float brightness, contrast, hue, saturation;
  } settings[] = {
      {10, 1, 0, 1},       {-0.5f, 1, 0, 1},   {-20.7f, 0.6f, 0, 1}, {5.9f, 1.75f, 0, 1},
      {0, 200, 0, 1},      {-3, -1, 0, 1},     {0, 1, 30, 1.3f},     {-7.25f, 1.1f, -140, 0.4f},
      {0, 1, 0, 0},
  };
  const uint32_t all = CpuFeatureFlags;
  ASSERT_TRUE(all & CpuSse2) << "the vector routines need a processor with SSE2";
  // Restoring in a destructor matters because a failed ASSERT returns from the middle of the test;
  // the narrowed mask would otherwise stay in force for the tests that follow.
  struct Restore {
    uint32_t flags;
    ~Restore() { CpuFeatureFlags = flags; }
  } restore{all};
  for (const uint32_t flags : {all, 0u}) {
    // Set ahead of the plays below, so that the unadjusted run and the adjusted ones use the same
    // routines. A difference between them then comes from the adjustment and not from decoding.
    CpuFeatureFlags = flags;
    const auto weave = [](CMpeg2DecFilter* d) { d->SetDeinterlaceMethod(1); };
    const Result plain = Play(Cut(stream, 5000), type, kI420, weave);
    ASSERT_FALSE(plain.samples.empty());
    for (const Setting& s : settings) {
      SCOPED_TRACE(std::string(flags ? "vector" : "portable") + " brightness " + std::to_string(s.brightness) +
                   " contrast " + std::to_string(s.contrast) + " hue " + std::to_string(s.hue) + " saturation " +
                   std::to_string(s.saturation));
      BYTE luma[256];
      std::vector<BYTE> uTable, vTable;
      const auto adjust = [&](CMpeg2DecFilter* d) {
        d->SetDeinterlaceMethod(1);
        d->SetBrightness(s.brightness);
        d->SetContrast(s.contrast);
        d->SetHue(s.hue);
        d->SetSaturation(s.saturation);
        const BYTE *u, *v;
        d->ColourTables(luma, &u, &v);
        // The tables belong to the decoder but are needed after the run, so all 256 * 256 entries
        // are copied out. Luma needs no such step, as it is written into the test's own array.
        uTable.assign(u, u + 65536);
        vTable.assign(v, v + 65536);
      };
      const Result planar = Play(Cut(stream, 5000), type, kI420, adjust);
      const Result packed = Play(Cut(stream, 5000), type, MEDIASUBTYPE_YUY2, adjust);
      ASSERT_EQ(planar.samples.size(), plain.samples.size());
      ASSERT_EQ(packed.samples.size(), plain.samples.size());
      // Neutral hue and saturation leave the chroma as decoded (the tables
      // would limit it to 16..235).
      const bool neutralChroma = s.hue == 0 && s.saturation == 1;
      // After five reported samples the picture and line loops stop, so one broken routine does
      // not flood the log.
      int wrong = 0;
      for (size_t i = 0; i < plain.samples.size() && wrong < 5; ++i) {
        const auto picture = [&](const Sink::Sample& sample) {
          return Crop(sample.data, w, h, int(sample.data.size() * 2 / 3 / size_t(h)), h, false);
        };
        const std::vector<BYTE> before = picture(plain.samples[i]), after = picture(planar.samples[i]);
        const std::vector<BYTE>& yuy2 = packed.samples[i].data;
        // YUY2 has a single plane, so the size divided by the lines gives the pitch, row padding
        // included.
        const size_t yuy2Pitch = yuy2.size() / size_t(h);
        // The cropped picture has no padding, so U begins right after w * h luma bytes and V a
        // quarter of that further on.
        const BYTE* u = before.data() + size_t(w) * h;
        const BYTE* v = u + size_t(w) * h / 4;
        const BYTE* au = after.data() + size_t(w) * h;
        const BYTE* av = au + size_t(w) * h / 4;
        for (int y = 0; y < h && wrong < 5; ++y)
          for (int x = 0; x < w; ++x) {
            // Each 2 by 2 block of luma shares one chroma pair. For x = 5, y = 3 and a width of
            // 352, luma is at 1061 and chroma at 1 * 176 + 2 = 178.
            const size_t at = size_t(y) * w + x, c = size_t(y / 2) * (w / 2) + x / 2;
            const BYTE want = luma[before[at]];
            // YUY2 stores Y in the even bytes, hence 2 * x. The packed picture is checked here for
            // luma; the chroma comparison below reads the planar one.
            const bool lumaOk = after[at] == want && yuy2[y * yuy2Pitch + 2 * x] == want;
            // Both tables are looked up with the decoded pair, since turning the hue mixes U and
            // V. U 160 with V 128 gives index 32928.
            const bool chromaOk = neutralChroma ? au[c] == u[c] && av[c] == v[c]
                                                : au[c] == uTable[v[c] * 256 + u[c]] && av[c] == vTable[v[c] * 256 + u[c]];
            if (!lumaOk || !chromaOk) {
              ADD_FAILURE() << "picture " << i << " at " << x << "," << y << ": luma " << int(before[at]) << " became "
                            << int(after[at]) << " (YUY2 " << int(yuy2[y * yuy2Pitch + 2 * x]) << "), table "
                            << int(want) << "; chroma " << int(u[c]) << "," << int(v[c]) << " became " << int(au[c])
                            << "," << int(av[c]);
              ++wrong;
              // Leaves only the current line, so a line reports at most one sample.
              break;
            }
          }
      }
    }
  }
}

// Frames coded as two field pictures leave as one sample of one frame's
// duration, like frame pictures: the written field stream (two-field I,
// dual-prime, a second field predicted from the first) gives six samples
// 40 ms apart, each with the values the stream encodes.
TEST_F(Mpeg2DecFilterTest, FieldPicturePairsLeaveAsOneFrameEach) {
  const std::string written = mpeg2writer::FieldStream();
  const std::vector<BYTE> stream(written.begin(), written.end());
  // Pieces of 16 bytes make headers and pictures run across many samples, so the decoder has to
  // join the two fields of a frame over sample boundaries.
  const Result r = Play(Cut(stream, 16), StreamType(stream, false, MEDIATYPE_Video), kI420,
                        [](CMpeg2DecFilter* d) { d->SetDeinterlaceMethod(1); });
  EXPECT_EQ(r.event, EC_COMPLETE);
  ASSERT_EQ(r.samples.size(), 6u);
  for (size_t i = 0; i < r.samples.size(); ++i) {
    const Sink::Sample& s = r.samples[i];
    EXPECT_EQ(s.start, REFERENCE_TIME(i) * kFrame) << i;
    EXPECT_EQ(s.stop, REFERENCE_TIME(i + 1) * kFrame) << i;
    const std::vector<BYTE> picture = Crop(s.data, 32, 32, int(s.data.size() * 2 / 3 / 32), 32, false);
    // The table's entry 3 serves frames 3, 4 and 5, which therefore share the same field values.
    const mpeg2writer::Fields f = mpeg2writer::kFieldFrames[std::min<size_t>(i, 3)];
    // Odd lines belong to the bottom field and even ones to the top; every sample must match
    // exactly, without a tolerance.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        ASSERT_EQ(picture[size_t(y * 32 + x)], (y & 1) ? f.bottom : f.top) << "frame " << i << " at " << x << "," << y;
  }
}

// A sample's time belongs to the first picture whose start code begins in
// it. Each sample here ends eight bytes after a picture start code (the
// picture's extension lies in the next sample) and carries the time of
// that picture: the picture cut over the boundary keeps its own time
// rather than taking the next sample's. (A PES cut like this came from
// ffmpeg's program stream muxer; two pictures were then 160 ms late.)
TEST_F(Mpeg2DecFilterTest, ATimeGoesToThePictureWhoseStartCodeBeginsInItsSample) {
  ASSERT_FIXTURE(kLibrary, "m2_lowdelay.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_lowdelay.m2v");
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0) starts.push_back(i);
  ASSERT_GT(starts.size(), 10u);
  std::vector<Piece> pieces;
  size_t from = 0;
  for (size_t k = 0; k < starts.size(); ++k) {
    Piece p;
    // Piece k holds the rest of picture k - 1 and the first eight bytes of picture k: its start
    // code and four bytes of its header. The first piece also takes in whatever precedes the first
    // picture.
    p.data.assign(stream.begin() + long(from), stream.begin() + long(starts[k] + 8));
    p.start = REFERENCE_TIME(k) * kFrame;
    pieces.push_back(p);
    from = starts[k] + 8;
  }
  // The remainder of the last picture contains no further picture start, so it goes without a time
  // (-1).
  pieces.push_back({std::vector<BYTE>(stream.begin() + long(from), stream.end()), -1});
  const Result r = Play(pieces, StreamType(stream, false, MEDIATYPE_Video), kI420,
                        [](CMpeg2DecFilter* d) { d->SetDeinterlaceMethod(1); });
  ASSERT_EQ(r.samples.size(), starts.size());
  // Output i is matched with picture start i, which needs pictures to leave in coded order; the
  // count checked before it shows that none was lost at a cut.
  for (size_t i = 0; i < r.samples.size(); ++i) EXPECT_EQ(r.samples[i].start, REFERENCE_TIME(i) * kFrame) << i;
}
