// A burn project of test files: its data is a folder on disk, its audio
// tracks a list of paths; "decoding" writes a small WAVE file. Every call
// that matters is written down.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "actions/burn_services.h"
#include "tools/folder_scan.h"

namespace burntest {

// A WAVE file of `frames` silent 16-bit stereo frames at 44.1 kHz.
inline std::string WaveBytes(uint32_t frames) {
  uint32_t data = frames * 4;
  std::string w = "RIFF";
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w += char(v >> (8 * i)); };
  auto put16 = [&](uint16_t v) { w += char(v); w += char(v >> 8); };
  put32(36 + data);
  w += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(2);
  put32(44100);
  put32(44100 * 4);
  put16(4);
  put16(16);
  w += "data";
  put32(data);
  w += std::string(data, '\0');
  return w;
}

class TestProject : public BurnProject {
 public:
  int type = kData;
  std::wstring dataFolder;  // the data node's content
  std::wstring dataNode = L"Data";
  std::vector<std::wstring> audio;
  bool cdText = false, cdTextSaves = true, decodeFails = false;

  std::vector<std::wstring> decodedTo, cdTextFiles, verified;

  int GetProjectType() override { return type; }
  std::wstring DataNodeName() override { return dataNode; }
  void BuildFileSet(wlfilesystem::FileSet* set, bool fromDataNode, size_t prefixLength) override {
    // A mixed project's paths start with the data node's name, which the
    // prefix strips again.
    wlfilesystem::FileSet all;
    wlfilesystem::AddFolderToFileSet(dataFolder, fromDataNode ? L"/" + dataNode : L"", &all, nullptr);
    for (wlfilesystem::FileSetEntry e : all) {
      e.internalPath = e.internalPath.substr(prefixLength);
      if (e.internalPath.empty() || e.internalPath[0] != L'/') e.internalPath = L"/" + e.internalPath;
      set->insert(e);
    }
  }
  void CollectAudioTracks(std::vector<std::wstring>* tracks) override {
    tracks->insert(tracks->end(), audio.begin(), audio.end());
  }
  bool DecodeTrack(const std::wstring&, const std::wstring& wave, wlcore::Progress*) override {
    std::lock_guard<std::mutex> hold(lock_);
    decodedTo.push_back(wave);
    if (decodeFails) return false;
    HANDLE f = CreateFileW(wave.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;  // a name another track or burn holds
    std::string bytes = WaveBytes(44100);
    DWORD written = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
    return true;
  }
  bool HasCompleteCdText() override { return cdText; }
  bool SaveCdText(const std::wstring& path) override {
    cdTextFiles.push_back(path);
    return cdTextSaves;
  }
  void VerifyDisc(wlcore::Progress*, const std::wstring& root, const std::map<std::wstring, std::wstring>&) override {
    verified.push_back(root);
  }

 private:
  std::mutex lock_;
};

}  // namespace burntest
