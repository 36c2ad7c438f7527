// Subtitles over the video: the graph's subtitle streams and the subtitle
// files of the media, one of them handed to the presenter, and the commands
// that switch and hide them.
#include <algorithm>
#include <cwctype>

#include "graph_helpers.h"
#include "player_view.h"
#include "subtitle_renderer.h"

namespace {

// Extensions of the subtitle files looked for beside a media file.
const wchar_t* const kSubtitleExtensions[] = {L".srt", L".ass", L".ssa", L".sub", L".smi", L".psb", L".usf", L".txt"};

// Lowers one character at a time with the C locale's rules. The results are used for comparing;
// the paths handed on keep the case the disk gave them.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = wchar_t(std::towlower(c));
  return text;
}

// Takes the text from the last dot, so "film.en.srt" is judged by ".srt"; a name with no dot is
// refused.
bool HasSubtitleExtension(const std::wstring& name) {
  const size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  const std::wstring extension = Lower(name.substr(dot));
  return std::any_of(std::begin(kSubtitleExtensions), std::end(kSubtitleExtensions),
                     [&](const wchar_t* e) { return extension == e; });
}

// Subtitle files named like the media ("film.srt", "film.en.srt" beside
// "film.mkv"), in name order.
std::vector<std::wstring> SubtitleFilesBeside(const std::wstring& media) {
  std::vector<std::wstring> found;
  const size_t slash = media.find_last_of(L"\\/");
  const size_t dot = media.rfind(L'.');
  // A dot before the last slash belongs to a folder: in "C:\a.b\film" the dot is at 4 and the
  // slash at 6. Without this test the length computed for the stem would wrap round.
  if (slash == std::wstring::npos || dot == std::wstring::npos || dot < slash) return found;
  const std::wstring folder = media.substr(0, slash + 1);
  const std::wstring stem = media.substr(slash + 1, dot - slash - 1);
  WIN32_FIND_DATAW data;
  // The pattern is a first sieve. Windows also matches short 8.3 names against it, so the loop
  // tests the long name again.
  HANDLE search = FindFirstFileW((folder + stem + L".*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const std::wstring name = data.cFileName;
    // The compared prefix includes the dot: for the stem "film" it is the five characters "film.",
    // which lets "film.en.srt" in and keeps "film2.srt" out.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && HasSubtitleExtension(name) &&
        Lower(name.substr(0, stem.size() + 1)) == Lower(stem + L"."))
      found.push_back(folder + name);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  // The search order depends on the file system. Sorting compares character codes, so
  // "film.en.srt" comes before "film.srt" and capitals before small letters.
  std::sort(found.begin(), found.end());
  return found;
}

// The subtitle renderers below the output pins of every filter, in pin order.
std::vector<CComPtr<ISubPicProvider>> GraphSubtitleStreams(IFilterGraph* graph) {
  std::vector<CComPtr<ISubPicProvider>> streams;
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return streams;
  // Releasing in the loop step empties the pointer before Next writes to it again, on the continue
  // paths too; otherwise a reference would leak on each round.
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins) continue;
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      CComPtr<IPin> to;
      if (FAILED(pin->ConnectedTo(&to)) || !to) continue;
      PIN_INFO info{};
      if (FAILED(to->QueryPinInfo(&info)) || !info.pFilter) continue;
      CComPtr<IBaseFilter> below;
      // QueryPinInfo hands over a counted reference to the filter. Attach takes it without adding
      // another, and does so before the direction test so that a skipped pin releases it too.
      below.Attach(info.pFilter);
      // Each connection is met from both of its ends; keeping those that lead to an input pin
      // counts it once, from the upstream side.
      if (info.dir != PINDIR_INPUT) continue;
      CComQIPtr<ISubtitleRendererFilter> renderer(below);
      CComPtr<ISubPicProvider> provider;
      if (renderer && SUCCEEDED(renderer->GetSubPicProvider(&provider)) && provider) streams.push_back(provider);
    }
  }
  return streams;
}

}  // namespace

// Appends without selecting or showing anything: the caller sets the index and calls
// ApplySubtitle. A file that does not open leaves the list as it was.
bool CVideoView::LoadSubtitleFile(const std::wstring& path) {
  CComPtr<ISubPicProvider> provider = OpenSubtitleFile(path);
  if (!provider) return false;
  subtitles.push_back(provider);
  return true;
}

void CVideoView::LoadSubtitles(OpenMediaData* request) {
  // Replaces the previous media's list. The graph's streams come first, so one of them is index 0
  // whenever there is one, and files follow.
  subtitles = GraphSubtitleStreams(m_graph);
  std::vector<std::wstring> files;
  for (const std::wstring& name : request->subtitles) files.push_back(name);
  if (auto* file = dynamic_cast<OpenFileData*>(request); file && !file->files.empty()) {
    for (const std::wstring& name : SubtitleFilesBeside(file->files.front())) {
      // Compared without case, so a file the request already names is not loaded again when it is
      // also found beside the media.
      const bool named = std::any_of(files.begin(), files.end(),
                                     [&](const std::wstring& f) { return _wcsicmp(f.c_str(), name.c_str()) == 0; });
      if (!named) files.push_back(name);
    }
  }
  // A file that fails is passed over, so subtitleIndex counts loaded providers, not file names.
  for (const std::wstring& name : files) LoadSubtitleFile(name);
  subtitleIndex = subtitles.empty() ? -1 : 0;
  ApplySubtitle();
}

// Brings the presenter in line with subtitlesShown and subtitleIndex; whoever changes either calls
// this afterwards. A null provider means no subtitles.
void CVideoView::ApplySubtitle() {
  if (!presenter) return;
  const bool shown = subtitlesShown && subtitleIndex >= 0 && size_t(subtitleIndex) < subtitles.size();
  presenter->SetSubPicProvider(shown ? subtitles[size_t(subtitleIndex)].p : nullptr);
  // A running graph brings new frames by itself; a paused or stopped picture has to be painted
  // again for the change to be seen.
  if (GetLoadState() == Loaded && !IsRunning()) presenter->Paint(true);
}

// An index outside the list becomes -1, no subtitle. Hidden subtitles stay hidden: the choice is
// seen once they are shown.
void CVideoView::SelectSubtitle(int index) {
  subtitleIndex = index >= 0 && size_t(index) < subtitles.size() ? index : -1;
  ApplySubtitle();
}

void CVideoView::NextSubtitle() {
  if (subtitles.empty()) return;
  subtitlesShown = true;
  // With three streams the index goes 0, 1, 2, 0; from -1 it starts at 0. The cycle has no "off"
  // step.
  SelectSubtitle(subtitleIndex < 0 ? 0 : int((size_t(subtitleIndex) + 1) % subtitles.size()));
}

// The index is kept, so showing again brings back the same stream.
void CVideoView::ShowSubtitles(bool show) {
  subtitlesShown = show;
  ApplySubtitle();
}
