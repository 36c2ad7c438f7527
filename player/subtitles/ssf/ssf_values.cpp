// Reading a definition's value: text, numbers (with signs, hexadecimal,
// minutes and seconds, and time units), booleans and time spans; and the
// split lists the readers use.
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <string_view>
#include <type_traits>

#include "ssf_node.h"

namespace ssf {

namespace {

// The leading decimal digits of a text as an unsigned number (saturating).
double LeadingDigits(std::wstring_view text) {
  double value = 0;
  // Stops at the first other character, so "30.5" gives 30 and the caller adds the fraction. The
  // cap keeps a very long run of digits from growing to infinity.
  for (size_t i = 0; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
    value = std::min(value * 10 + (text[i] - L'0'), 4294967295.0);
  return value;
}

// Calls `piece` for each non-empty piece of the text between separators.
template <class F>
void ForEachPiece(std::wstring_view text, wchar_t separator, F piece) {
  size_t i = 0;
  // At the last piece j is the size, so i becomes one more and the loop ends; an empty text makes
  // one pass and calls nothing.
  while (i <= text.size()) {
    size_t j = text.find(separator, i);
    if (j == std::wstring_view::npos) j = text.size();
    if (j > i) piece(text.substr(i, j - i));
    i = j + 1;
  }
}

// "1F" gives 1 * 16 + 15 = 31, and a text without a hex digit gives 0. Capping at each digit keeps
// the 64-bit product from overflowing.
uint32_t LeadingHex(std::wstring_view text) {
  uint64_t value = 0;
  for (wchar_t c : text) {
    int digit;
    if (c >= L'0' && c <= L'9')
      digit = c - L'0';
    else if (c >= L'a' && c <= L'f')
      digit = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F')
      digit = c - L'A' + 10;
    else
      break;
    value = std::min<uint64_t>(value * 16 + uint64_t(digit), 0xFFFFFFFFu);
  }
  return uint32_t(value);
}

// Integer types drop the fraction, so 1.9 becomes 1.
template <class T>
T FromMagnitude(float magnitude) {
  if constexpr (std::is_same_v<T, float>) {
    return magnitude;
  } else if constexpr (std::is_unsigned_v<T>) {
    return T(int64_t(magnitude));
  } else {
    return T(magnitude);
  }
}

}  // namespace

// Mode 0 trims blanks and drops empty pieces, mode 2 keeps every piece as it is, and other modes
// drop empty pieces without trimming. Splitting " a ;;b" at ";" gives "a" and "b" in mode 0, but "
// a ", "" and "b" in mode 2.
SplitList::SplitList(const std::wstring& text, const std::wstring& separator, int mode, size_t limit) {
  // An empty separator would be found at the same place each time and the loop would never
  // advance.
  if (separator.empty()) {
    m_pieces.push_back(text);
    return;
  }
  size_t start = 0;
  for (;;) {
    // The limit counts kept pieces, and the text after the last one is dropped, not joined to it;
    // 0 means no limit.
    if (limit > 0 && m_pieces.size() >= limit) break;
    const size_t at = text.find(separator, start);
    std::wstring piece = text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start);
    if (mode == 0) {
      const size_t b = piece.find_first_not_of(L" \t\r\n");
      piece = b == std::wstring::npos ? std::wstring() : piece.substr(b, piece.find_last_not_of(L" \t\r\n") - b + 1);
    }
    if (mode == 2 || !piece.empty()) m_pieces.push_back(std::move(piece));
    if (at == std::wstring::npos) break;
    start = at + separator.size();
  }
}

const std::wstring& SplitList::GetString(size_t i) const {
  if (i >= m_pieces.size()) throw Exception(L"Index out of bounds");
  return m_pieces[i];
}

// A piece that does not begin with a number reads as 0 and text after the number is ignored; only
// a bad index throws.
float SplitList::GetFloat(size_t i) const { return float(wcstod(GetString(i).c_str(), nullptr)); }

std::wstring Definition::GetAsString() const {
  if (!IsValue()) throw Exception(L"expected value type");
  return m_value;
}

template <class T>
void Definition::GetAsNumber(Number<T>& n, const NameMap<T>* constants) {
  // Blanks inside do not count ("- 7" is -7); most values have none, and
  // are read where they are.
  std::wstring stripped;
  std::wstring_view text = m_value;
  if (m_value.find(L' ') != std::wstring::npos) {
    stripped.reserve(m_value.size());
    for (wchar_t c : m_value)
      if (c != L' ') stripped += c;
    // The view now points into `stripped`, which is why that string is declared outside this
    // block.
    text = stripped;
  }
  n.value = 0;
  n.unit = m_unit;
  n.sign = 0;

  // Names are looked up before the number check because a constant may be written as a string, as
  // in the predefined time#startstop. A hit leaves the sign at 0, so GetAsTime treats it as
  // absolute.
  if (constants) {
    if (!IsValue()) throw Exception(L"expected value type");
    auto it = constants->find(std::wstring(text));
    if (it != constants->end()) {
      n.value = it->second;
      return;
    }
  }
  if (m_status != NumberValue) throw Exception(L"expected number");

  if (!text.empty() && text[0] == L'+')
    n.sign = 1;
  else if (!text.empty() && text[0] == L'-')
    n.sign = -1;
  // For a lone "+" nothing is found and the clamp to the size leaves an empty text, which ends as
  // "invalid number" below.
  text.remove_prefix(std::min(text.find_first_not_of(L"+-"), text.size()));

  if (text.substr(0, 2) == L"0x") {
    if (n.sign != 0) throw Exception(L"hex values must be unsigned");
    n.value = T(LeadingHex(text.substr(2)));
    return;
  }

  // The memo holds the magnitude before sign and target type, so one parse serves all three
  // instantiations. It stays right only while m_value and m_unit do not change. A text that throws
  // is never memoized and throws again on the next read.
  if (!m_memo.valid) {
    // Minutes and seconds at ":", a fraction after one "." of the last
    // part; empty parts and pieces do not count.
    float magnitude = 0;
    size_t parts = 0, pieces = 0;
    std::wstring_view last, fraction;
    ForEachPiece(text, L':', [&](std::wstring_view part) {
      ++parts;
      // "1:30.5" gives 1, then 1 * 60 + 30 = 90; the .5 is added below from the last part.
      magnitude = magnitude * 60 + float(LeadingDigits(part));
      last = part;
    });
    ForEachPiece(last, L'.', [&](std::wstring_view piece) {
      if (++pieces == 2) fraction = piece;
    });
    if (parts == 0 || pieces == 0 || pieces > 2) throw Exception(L"invalid number");
    // Dividing by the digit count keeps leading zeros: "05" is 5 / 100.
    if (pieces == 2) magnitude += float(LeadingDigits(fraction) / std::pow(10.0, double(fraction.size())));
    bool seconds = true;
    // Time units are brought to seconds, so 500 ms becomes 0.5 and is reported with unit "s"; any
    // other unit, such as px, leaves the number alone.
    if (m_unit == L"ms")
      magnitude /= 1000;
    else if (m_unit == L"m")
      magnitude *= 60;
    else if (m_unit == L"h")
      magnitude *= 3600;
    else
      seconds = false;
    m_memo.magnitude = magnitude;
    m_memo.seconds = seconds;
    m_memo.valid = true;
  }
  n.value = FromMagnitude<T>(m_memo.magnitude);
  if (m_memo.seconds) n.unit = L"s";
  if (n.sign != 0) n.value = T(n.value * T(n.sign));
}

// The template body is visible only in this source file, so a further number type needs its own
// line here to link.
template void Definition::GetAsNumber<int32_t>(Number<int32_t>&, const NameMap<int32_t>*);
template void Definition::GetAsNumber<uint32_t>(Number<uint32_t>&, const NameMap<uint32_t>*);
template void Definition::GetAsNumber<float>(Number<float>&, const NameMap<float>*);

float Definition::GetAsFloat(const NameMap<float>* constants) {
  Number<float> n;
  GetAsNumber(n, constants);
  return n.value;
}

bool Definition::GetAsBoolean() const {
  // Words are matched exactly, case included, and the value's type is not checked, so the number 1
  // and the string "1" both read as true.
  static const NameMap<bool> table = [] {
    NameMap<bool> t;
    for (const wchar_t* word : {L"true", L"on", L"yes", L"1"}) t[word] = true;
    for (const wchar_t* word : {L"false", L"off", L"no", L"0"}) t[word] = false;
    return t;
  }();
  auto it = table.find(m_value);
  if (it == table.end()) throw Exception(L"expected boolean");
  return it->second;
}

// Works in fixed steps: read both numbers, scale them, then resolve signs. With scale 0.001, a
// start of 1000 and a stop of +500 become 1 and 0.5, and the stop then resolves to 1.5.
bool Definition::GetAsTime(TimeSpan& t, NameMap<float>& offsets, const NameMap<float>* constants, int defaultId) {
  // The "time" member is merged on the stack and its members are only read
  // for their values: a subtitle file reads every subtitle's time once,
  // and caching them would hold five merged members per subtitle.
  Definition time(m_pFactory, std::wstring());
  time.m_cached = true;
  time.SetType(L"time");
  MakeCurrent();
  Merge(time, time.m_type.str());
  const Definition* idDef = time.FindValue(L"id");
  // Definitions with the same id share one running offset in the caller's map; those without an id
  // share the default one.
  const std::wstring id = idDef ? idDef->GetAsString() : std::to_wstring(defaultId);
  Definition* scaleDef = time.FindValue(L"scale");
  const float scale = scaleDef ? scaleDef->GetAsFloat() : 1.0f;
  Definition* start = time.FindValue(L"start");
  Definition* stop = time.FindValue(L"stop");
  // Leaves before t or offsets is touched, so a definition without a full time does not disturb
  // the sequence.
  if (!start || !stop) return false;
  start->GetAsNumber(t.start, constants);
  stop->GetAsNumber(t.stop, constants);
  // Scaling comes before the offset is added, since the stored offset is already scaled. A number
  // with a unit is taken as it is.
  if (t.start.unit.empty()) t.start.value *= scale;
  if (t.stop.unit.empty()) t.stop.value *= scale;
  auto it = offsets.find(id);
  const float offset = it == offsets.end() ? 0.0f : it->second;
  // The start must be resolved before the stop, because a signed stop counts from the final start.
  if (t.start.sign != 0) t.start.value = offset + t.start.value;
  if (t.stop.sign != 0) t.stop.value = t.start.value + t.stop.value;
  // Stored for absolute times too, so a later signed start can follow any subtitle.
  offsets[id] = t.stop.value;
  return true;
}

}  // namespace ssf
