// ssf::File: reads ssf text into the definition tree it owns (it is the
// tree's NodeFactory). A predefined text is read first, with its
// definitions flagged predefined, so that the file can use and override
// them. Grammar errors are raised positioned ("Error (Ln L Col C): ...");
// errors of the factory and of number checks carry no position.
//
//   defs   := { [";"] [ "*" | "!" ] types [ "#" name ] [ ":" | "=" ]* value } ( "}" | end )
//   types  := type { "." type }          (a.b.c: x  is  a { b { c: x; }; };)
//   value  := quoted-string | number unit | "{" text "}" (type "@") | refs
//   refs   := { "{" defs | name }        (up to ";", "}" or "]")
//
// Blocks nest at most kMaxNesting deep (type paths count their levels), so
// that deep input cannot take the stack.
#pragma once

#include <string>
#include <vector>

#include "ssf_node.h"
#include "ssf_stream.h"

namespace ssf {

class File : public NodeFactory {
 public:
  static constexpr int kMaxNesting = 256;

  void Parse(InputStream& s, const std::wstring& predef);
  void ParseDefs(InputStream& s, Reference* parent);
  void ParseRefs(InputStream& s, Definition* def, const wchar_t* terminators = L";}]");

 protected:
  void ParseTypes(InputStream& s, std::vector<std::wstring>& types);
  void ParseName(InputStream& s, std::wstring& name);
  void ParseQuotedString(InputStream& s, Definition* def);
  void ParseNumber(InputStream& s, Definition* def);
  void ParseBlock(InputStream& s, Definition* def);

 private:
  int m_nesting = 0;
  // Buffers reused from one definition to the next, so that reading a
  // large file does not allocate them afresh each time. Each is done with
  // before the parser descends into a nested block.
  std::vector<std::wstring> m_types;
  std::wstring m_text, m_unit;
};

}  // namespace ssf
