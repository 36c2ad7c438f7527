// Movie, track and file; the library's time conversions.
#include "kx3_movie.h"

uint32_t DurationMsFromUnits(uint64_t units, uint32_t timeScale) {
  if (timeScale == 0) return 0;
  const long double ms = (long double)units * 1000.0L / timeScale;
  return ms >= 4294967295.0L ? 0xFFFFFFFFu : uint32_t(ms);
}

uint64_t ConvertTime(uint64_t value, uint32_t fromScale, uint32_t toScale) {
  if (fromScale == 0) return 0;
  const float ratio = float(double(toScale) / double(fromScale));
  const double v = double(value) * double(ratio);
  return v >= 18446744073709551615.0 ? UINT64_MAX : uint64_t(v);
}

KX3_Track::KX3_Track(KX3_TrakAtom& trak, KX3_ByteStream& stream, uint32_t movieTimeScale)
    : m_TrakAtom(trak), m_MovieTimeScale(movieTimeScale) {
  if (auto* hdlr = dynamic_cast<KX3_HdlrAtom*>(trak.FindChild("mdia/hdlr"))) {
    switch (hdlr->GetHandlerType()) {
      case KX3_Type("soun"): m_Type = TYPE_AUDIO; break;
      case KX3_Type("vide"): m_Type = TYPE_VIDEO; break;
      case KX3_Type("text"):
      case KX3_Type("tx3g"):
      case KX3_Type("sbtl"): m_Type = TYPE_TEXT; break;  // the handler ffmpeg gives timed text in MP4
      case KX3_Type("subp"): m_Type = TYPE_SUBPICTURE; break;
      case KX3_Type("hint"): m_Type = TYPE_HINT; break;
      default: break;
    }
  }
  if (auto* mdhd = dynamic_cast<KX3_MdhdAtom*>(trak.FindChild("mdia/mdhd"))) m_MediaTimeScale = mdhd->GetTimeScale();
  if (auto* stbl = dynamic_cast<KX3_ContainerAtom*>(trak.FindChild("mdia/minf/stbl")))
    m_SampleTable = std::make_unique<KX3_AtomSampleTable>(*stbl, stream);
}

KX3_Result KX3_Track::GetSample(uint32_t index, KX3_Sample& sample) {
  return m_SampleTable ? m_SampleTable->GetSample(index, sample) : KX3_FAILED;
}

KX3_Result KX3_Track::ReadSample(uint32_t index, KX3_Sample& sample, KX3_DataBuffer& data) {
  const KX3_Result r = GetSample(index, sample);
  if (r != KX3_OK) return r;
  return sample.ReadData(data);
}

KX3_SampleDescription* KX3_Track::GetSampleDescription(uint32_t index) {
  return m_SampleTable ? m_SampleTable->GetSampleDescription(index) : nullptr;
}

KX3_Result KX3_Track::GetSampleIndexForTimeStampMs(uint64_t ms, uint32_t& index) {
  if (!m_SampleTable) return KX3_FAILED;
  return m_SampleTable->GetSampleIndexForTimeStamp(ConvertTime(ms, 1000, m_MediaTimeScale), index);
}

std::string KX3_Track::GetTrackName() const {
  auto* hdlr = dynamic_cast<KX3_HdlrAtom*>(m_TrakAtom.FindChild("mdia/hdlr"));
  return hdlr ? hdlr->GetHandlerName() : std::string();
}

std::string KX3_Track::GetTrackLanguage() const {
  auto* mdhd = dynamic_cast<KX3_MdhdAtom*>(m_TrakAtom.FindChild("mdia/mdhd"));
  if (!mdhd) return {};
  // Letters that are 0 leave their place empty.
  std::string out;
  for (int i = 0; i < 3; ++i)
    if (mdhd->GetLanguage()[i]) out += mdhd->GetLanguage()[i];
  return out;
}

KX3_Movie::KX3_Movie(KX3_MoovAtom* moov, KX3_ByteStream& stream)
    : m_MoovAtom(moov), m_MvhdAtom(dynamic_cast<KX3_MvhdAtom*>(moov->GetChild(KX3_Type("mvhd")))) {
  const uint32_t timeScale = m_MvhdAtom ? m_MvhdAtom->GetTimeScale() : 0;
  for (KX3_TrakAtom* trak : moov->GetTrakAtoms()) m_Tracks.push_back(std::make_unique<KX3_Track>(*trak, stream, timeScale));
}

KX3_Movie::~KX3_Movie() {
  m_Tracks.clear();
  delete m_MoovAtom;
}

KX3_Track* KX3_Movie::GetTrack(uint32_t id) const {
  for (const auto& track : m_Tracks)
    if (track->GetId() == id) return track.get();
  return nullptr;
}

KX3_File::KX3_File(KX3_ByteStream& stream, KX3_AtomFactory& factory) {
  for (;;) {
    KX3_Atom* atom = nullptr;
    if (factory.CreateAtomFromStream(stream, atom) != KX3_OK) break;
    if (auto* moov = dynamic_cast<KX3_MoovAtom*>(atom)) {
      m_Movie.reset();
      m_Movie = std::make_unique<KX3_Movie>(moov, stream);
    } else {
      m_OtherAtoms.push_back(atom);
    }
  }
}

KX3_File::~KX3_File() {
  m_Movie.reset();
  for (KX3_Atom* atom : m_OtherAtoms) delete atom;
}
