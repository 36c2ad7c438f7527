// The storage library: files, memory-mapped files and byte streams, and the
// paged key/value database built on them.
#pragma once

#include "storage/ndb_file.h"
#include "storage/ndb_stream.h"
#include "storage/ndb_page_file.h"
#include "storage/ndb_table.h"
#include "storage/ndb_database.h"
#include "storage/safe_replace.h"
