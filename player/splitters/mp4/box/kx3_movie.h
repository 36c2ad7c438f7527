// The movie layer of the MP4 box library: a file's top-level boxes, the
// movie built from "moov" and one track per "trak" with its sample table.
// The public header of the library: it brings in the box classes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kx3_atom.h"
#include "kx3_header_atoms.h"
#include "kx3_movie_extras.h"
#include "kx3_sample_entries.h"
#include "kx3_table_atoms.h"
#include "kx3_trak.h"

// Units of a time scale to milliseconds (0 for a time scale of 0).
uint32_t DurationMsFromUnits(uint64_t units, uint32_t timeScale);
// A time from one scale to another through the single-precision ratio.
uint64_t ConvertTime(uint64_t value, uint32_t fromScale, uint32_t toScale);

class KX3_Track {
 public:
  enum Type : uint32_t {
    TYPE_UNKNOWN = 0,
    TYPE_AUDIO = 1,
    TYPE_VIDEO = 2,
    TYPE_TEXT = 3,
    TYPE_SUBPICTURE = 4,
    TYPE_HINT = 5
  };

  KX3_Track(KX3_TrakAtom& trak, KX3_ByteStream& stream, uint32_t movieTimeScale);

  uint32_t GetId() const { return m_TrakAtom.GetId(); }
  Type GetType() const { return m_Type; }
  KX3_TrakAtom* GetTrakAtom() const { return &m_TrakAtom; }
  uint32_t GetMediaTimeScale() const { return m_MediaTimeScale; }
  uint32_t GetMovieTimeScale() const { return m_MovieTimeScale; }
  uint32_t GetDurationMs() const { return DurationMsFromUnits(m_TrakAtom.GetDuration(), m_MovieTimeScale); }
  uint32_t GetSampleCount() const { return m_SampleTable ? m_SampleTable->GetSampleCount() : 0; }
  KX3_Result GetSample(uint32_t index, KX3_Sample& sample);
  KX3_Result ReadSample(uint32_t index, KX3_Sample& sample, KX3_DataBuffer& data);
  KX3_SampleDescription* GetSampleDescription(uint32_t index);
  KX3_Result GetSampleIndexForTimeStampMs(uint64_t ms, uint32_t& index);
  std::string GetTrackName() const;
  std::string GetTrackLanguage() const;

 private:
  KX3_TrakAtom& m_TrakAtom;  // a child of the movie's "moov"
  Type m_Type = TYPE_UNKNOWN;
  std::unique_ptr<KX3_AtomSampleTable> m_SampleTable;
  uint32_t m_MovieTimeScale;
  uint32_t m_MediaTimeScale = 0;
};

class KX3_Movie {
 public:
  KX3_Movie(KX3_MoovAtom* moov, KX3_ByteStream& stream);  // takes the box
  ~KX3_Movie();
  KX3_Movie(const KX3_Movie&) = delete;
  KX3_Movie& operator=(const KX3_Movie&) = delete;

  KX3_MoovAtom* GetMoovAtom() const { return m_MoovAtom; }
  KX3_MvhdAtom* GetMvhdAtom() const { return m_MvhdAtom; }
  const std::vector<std::unique_ptr<KX3_Track>>& GetTracks() const { return m_Tracks; }
  // The first track of that id in file order, or none.
  KX3_Track* GetTrack(uint32_t id) const;

 private:
  KX3_MoovAtom* m_MoovAtom;   // owned
  KX3_MvhdAtom* m_MvhdAtom;   // a child of m_MoovAtom
  std::vector<std::unique_ptr<KX3_Track>> m_Tracks;
};

class KX3_File {
 public:
  // Reads the whole stream; a later "moov" replaces the movie of an
  // earlier one.
  KX3_File(KX3_ByteStream& stream, KX3_AtomFactory& factory);
  virtual ~KX3_File();
  KX3_File(const KX3_File&) = delete;
  KX3_File& operator=(const KX3_File&) = delete;

  KX3_Movie* GetMovie() const { return m_Movie.get(); }
  const std::vector<KX3_Atom*>& GetOtherAtoms() const { return m_OtherAtoms; }

 private:
  std::unique_ptr<KX3_Movie> m_Movie;
  std::vector<KX3_Atom*> m_OtherAtoms;  // owned
};
