// How much of a JPEG file the metadata library reads: the segments from the
// start-of-image marker to the start of the scan (or the end of the image).
// Exif, IPTC, XMP, ICC and comment segments all stand there; the library
// stops at that marker, so the compressed picture data need not be read.
//
// The walk follows the library's own: bytes before a 0xFF are skipped, runs
// of 0xFF are fill, and every marker but start-of-scan and end-of-image
// carries a big-endian length that counts itself. Anything it is unsure of
// (stand-alone markers, lengths below 2, no start-of-image) is "whole": the
// caller then reads the whole file, as for any other kind of file.
#pragma once

#include <cstddef>
#include <cstdint>

enum class JpegHeadStatus {
  kEnd,    // `size` bytes hold everything the library reads
  kMore,   // the walk ran off the bytes given: give it at least `size` bytes
  kWhole,  // no JPEG head to cut: use the whole file
};

struct JpegHead {
  JpegHeadStatus status;
  size_t size;
};

// Bytes kept after the start-of-scan marker: the library reads a fixed-size
// block at each segment before it knows the segment's length (and then
// seeks back), so the last one before the scan may reach a little past it.
constexpr size_t kJpegHeadSlack = 64;

// Walks the `size` bytes at `data`, the start of a file. kEnd's size is at
// most `size`; kMore's is larger than `size`.
JpegHead FindJpegHead(const uint8_t* data, size_t size);
