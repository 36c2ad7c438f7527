// The ssf subtitle format library: streams (ssf_stream.h), the definition
// tree with its values (ssf_node.h), the file parser (ssf_file.h) and the
// subtitle file with its time segments (ssf_subtitle_file.h) and the
// subtitle model with its styled text runs (ssf_subtitle.h). Every failure
// is an ssf::Exception. The library reads outside data and has no window
// code.
#pragma once

#include "ssf_exception.h"
#include "ssf_file.h"
#include "ssf_node.h"
#include "ssf_stream.h"
#include "ssf_subtitle.h"
#include "ssf_subtitle_file.h"
