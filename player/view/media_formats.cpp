/*
 * Decides which graph engine plays a path, from a table of media format categories. Each built-in
 * row becomes a category whose extension text is split into a list, and a path's extension is
 * looked up in the categories in order, the first match deciding. Lookups are made in lower case
 * and without leading dots. DirectShow is the answer when nothing matches, so an empty table sends
 * every path there.
 */
#include "media_formats.h"

#include <windows.h>
#include <shlwapi.h>

#include <cwctype>

namespace {

const wchar_t kSpaces[] = L" \t\r\n\v\f";

std::wstring Trimmed(const std::wstring& text) {
  size_t first = text.find_first_not_of(kSpaces);
  if (first == std::wstring::npos) return std::wstring();
  size_t last = text.find_last_not_of(kSpaces);
  return text.substr(first, last - first + 1);
}

std::wstring Lowered(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Lets "mp3" and ".mp3" count as the same extension; text of nothing but dots becomes empty.
std::wstring WithoutLeadingDots(const std::wstring& text) {
  size_t first = text.find_first_not_of(L'.');
  return first == std::wstring::npos ? std::wstring() : text.substr(first);
}

struct DefaultCategory {
  const wchar_t* name;
  const wchar_t* extensions;
  bool audioOnly;
  GraphEngine engine;
  const wchar_t* requirement;
};

const wchar_t kReal[] = L"RealPlayer or Real Alternative";

// Extensions must be in lower case, because HasExtension lowers only the one it is asked about. An
// extension listed twice would take the engine of the earlier row. Similar names can differ: rm
// goes to RealMedia but rmvb to DirectShow, 3gp to DirectShow but 3g2 to QuickTime.
const DefaultCategory kDefaults[] = {
    {L"Windows Media file", L"wmv wmp wm asf", false, EngineDirectShow, L""},
    {L"Windows Media Audio file", L"wma", true, EngineDirectShow, L""},
    {L"Video file", L"avi", false, EngineDirectShow, L""},
    {L"Audio file", L"wav", true, EngineDirectShow, L""},
    {L"MPEG Media file", L"mpg mpeg mpe m1v m2v mpv2 mp2v ts tp tpr pva pss m2ts m2t mts evo", false,
     EngineDirectShow, L""},
    {L"MPEG Audio file", L"mpa mp2 m1a m2a", true, EngineDirectShow, L""},
    {L"DVD file", L"vob ifo", false, EngineDirectShow, L""},
    {L"DVD Audio file", L"ac3 dts", true, EngineDirectShow, L""},
    {L"MP3 Format Sound", L"mp3", true, EngineDirectShow, L""},
    {L"MIDI file", L"mid midi rmi", true, EngineDirectShow, L""},
    {L"Indeo Video file", L"ivf", false, EngineDirectShow, L""},
    {L"AIFF Format Sound", L"aif aifc aiff", true, EngineDirectShow, L""},
    {L"AU Format Sound", L"au snd", true, EngineDirectShow, L""},
    {L"Ogg Media file", L"ogm ogv", false, EngineDirectShow, L""},
    {L"Ogg Vorbis Audio file", L"ogg oga", true, EngineDirectShow, L""},
    {L"CD Audio Track", L"cda", true, EngineDirectShow, L"Windows 2000/XP or better"},
    {L"FLIC file", L"fli flc flic", false, EngineDirectShow, L""},
    {L"DVD2AVI Project file", L"d2v", false, EngineDirectShow, L""},
    {L"MPEG4 file", L"mp4 m4v hdmov 3gp 3gpp", false, EngineDirectShow, L""},
    {L"MPEG4 Audio file", L"m4a m4b aac", true, EngineDirectShow, L""},
    {L"Matroska Media file", L"mkv", false, EngineDirectShow, L""},
    {L"Matroska Audio file", L"mka", true, EngineDirectShow, L""},
    {L"Smacker/Bink Media file", L"smk bik", false, EngineDirectShow, L"smackw32/binkw32.dll in dll path"},
    {L"ratdvd file", L"ratdvd", false, EngineDirectShow, L"ratdvd media file"},
    {L"RoQ Media file", L"roq", false, EngineDirectShow, L""},
    {L"Real Media file", L"rm ram rpm rmm", false, EngineRealMedia, kReal},
    {L"Real Audio file", L"ra", true, EngineRealMedia, kReal},
    {L"Real Script file", L"rt rp smi smil", false, EngineRealMedia, kReal},
    {L"Dirac Video file", L"drc", false, EngineDirectShow, L""},
    {L"DirectShow Media file", L"dsm dsv dsa dss", false, EngineDirectShow, L""},
    {L"Musepack file", L"mpc", true, EngineDirectShow, L""},
    {L"FLAC Audio file", L"flac", true, EngineDirectShow, L""},
    {L"ALAC Audio file", L"alac", true, EngineDirectShow, L""},
    {L"Flash Video file", L"flv", false, EngineDirectShow, L""},
    {L"Shockwave Flash file", L"swf", false, EngineShockWave, L"ShockWave ActiveX control"},
    {L"Quicktime file", L"mov qt amr 3g2 3gp2", false, EngineQuickTime, L"QuickTime or codec pack"},
    {L"Image file", L"jpeg jpg bmp gif pic png dib tiff tif", false, EngineDirectShow, L""},
    {L"Playlist file", L"asx m3u pls wvx wax wmx wqkpl", false, EngineDirectShow, L""},
    {L"Other", L"divx vp6 rmvb amv", false, EngineDirectShow, L""},
};

}  // namespace

CMediaFormatCategory::CMediaFormatCategory(const std::wstring& name_, const std::wstring& extensionsText,
                                           bool audioOnly_, const std::wstring& requirement_, GraphEngine engine_)
    : name(name_), requirement(requirement_), audioOnly(audioOnly_), engine(engine_) {
  size_t start = 0;
  // With "rm ram" the pieces start at 0 and 3; the end of the text then counts as a space, start
  // becomes 7 and the loop ends. Empty text passes through once.
  while (start <= extensionsText.size()) {
    size_t space = extensionsText.find(L' ', start);
    if (space == std::wstring::npos) space = extensionsText.size();
    std::wstring piece = Trimmed(extensionsText.substr(start, space - start));
    // Repeated spaces give empty pieces, which are dropped here.
    if (!piece.empty()) extensions.push_back(WithoutLeadingDots(piece));
    start = space + 1;
  }
  // Keeps at least one entry in the list, an empty one if the text named none.
  if (extensions.empty()) extensions.emplace_back();
}

bool CMediaFormatCategory::HasExtension(std::wstring extension) const {
  extension = Lowered(WithoutLeadingDots(extension));
  for (const std::wstring& listed : extensions) {
    if (listed == extension) return true;
  }
  return false;
}

void CMediaFormats::ResetToDefaults() {
  // Emptied first, so a repeated reset does not double the rows, and categories added by others
  // are lost.
  m_categories.clear();
  for (const DefaultCategory& d : kDefaults) {
    Append(CMediaFormatCategory(d.name, d.extensions, d.audioOnly, d.requirement, d.engine));
  }
}

GraphEngine CMediaFormats::EngineForPath(std::wstring path) const {
  path = Lowered(Trimmed(path));
  // Searching backwards from position 0 tests only the beginning. It comes before the extension
  // lookup, so an rtsp address ending in .rm goes to DirectShow and not to RealMedia.
  if (path.rfind(L"rtsp://", 0) == 0) return EngineDirectShow;
  // The result includes the dot, which HasExtension strips: "clip.MOV" gives ".mov" and then finds
  // QuickTime. A path without an extension gives empty text.
  std::wstring extension = PathFindExtensionW(path.c_str());
  // Without this, a category holding only the empty entry would match every path that has no
  // extension.
  if (extension.empty()) return EngineDirectShow;
  for (const CMediaFormatCategory& category : m_categories) {
    if (category.HasExtension(extension)) return category.engine;
  }
  return EngineDirectShow;
}
