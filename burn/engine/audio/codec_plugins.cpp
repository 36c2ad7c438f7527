/*
 * Looks up plug-in texts and keeps the shared list, created on first use.
 */
#include "audio/codec_plugins.h"

std::wstring CodecPlugin::Text(int id) const {
  const wchar_t* text = string ? string(id) : nullptr;
  return text ? text : L"";
}

std::vector<CodecPlugin>& CodecPlugins() {
  static std::vector<CodecPlugin> plugins;
  return plugins;
}
