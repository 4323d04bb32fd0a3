#pragma once

#include <cstdint>
#include <string>

class MyFile;
class MyStream;

// Byte counts of one filter run; both fit the encrypted format's 32-bit sizes.
struct FilterCounts {
    uint32_t bytesRead = 0;
    uint32_t bytesWritten = 0;
};

// File-to-file gzip and bzip2 filters. Each reads source (open, from its
// start) in 4 MiB blocks and writes to destination, which the caller has
// opened for writing and closes (and removes on failure) itself, as it does
// source. stream may be null;
// otherwise its Idle(60, 1) is called once per 4 MiB block read (compression)
// or written (decompression), and a user break raised there passes through.
// Errors of MyFile pass through; a count that would exceed 32 bits raises -36.
// Every error message names the file it concerns.

// gzip format, deflate level 1..9, window of 2^15 bytes. Raises -41 when the
// level is out of range or the library fails.
FilterCounts GzipFile(MyFile& source, MyFile& destination, int level, MyStream* stream);

// Exactly one gzip member. Raises -41 for damaged data (data after the member
// included) or a library failure, -43 when the data ends before the member does.
FilterCounts GunzipFile(MyFile& source, MyFile& destination, MyStream* stream);

// bzip2 with a block size of level x 100,000 bytes (1..9), so the output starts
// with "BZh" and the level digit. Raises -6 "Unable to open <destination>" when
// the library cannot start (level out of range included), -40 when it fails.
FilterCounts Bzip2File(MyFile& source, MyFile& destination, int level, MyStream* stream);

// Exactly one bzip2 stream. Raises -6 "Unable to open <source>" when the
// library cannot start, -1 "Unable to BZ2_bzread on <source>" for damaged data
// (data after the stream included), -43 when the data ends before the stream
// does, -40 when the library fails otherwise.
FilterCounts Bunzip2File(MyFile& source, MyFile& destination, MyStream* stream);
