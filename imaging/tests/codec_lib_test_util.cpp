/*
 * Gathers decode progress reports, in order of arrival, in one list shared by callers.
 */
#include "codec_lib_test_util.h"

namespace codectest {

std::vector<Report>& Reports() {
  static std::vector<Report> reports;
  return reports;
}

void Record(CImage*, int32_t state, int32_t first, int32_t count) { Reports().push_back({state, first, count}); }

}  // namespace codectest
