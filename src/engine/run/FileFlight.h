#pragma once

#include <cstdint>

class MyFile;
class MyFinder;
class MyObjectAes;
class MyStream;

// How many files a processing pass keeps in flight at once, measured on an
// ext4 volume on a virtual disk: each file waits mostly for its flushes and
// its deletion, which other files' work can fill. 10,000 files of 4 KiB,
// interleaved rounds: 24 and 32 took 0.8-0.9 times the time of 16, 48 took
// 0.88 (encrypt) and 0.87 (decrypt) times the time of 24, 64 little less
// again; 4 and 8 took far longer. 48 threads add about 1 MiB.
constexpr unsigned kFilesInFlight = 48;

// The processing pass with up to width files in flight, of which up to chains
// run a cipher chain (a file of more than one chunk, or a compression filter)
// at once, each with its own set of chunk buffers: each file on a thread of
// its own, with a copy of engine's options, while this thread shows every
// file's messages and progress steps on stream in the order of the list, each
// file's together, and counts in finder what MyFinder::Found counts. What a
// user sees and what happens to every file are those of
// finder.ProcessList(list) with engine: a file is renamed into place only in
// its turn, after checking that what it saw ahead of its turn still holds,
// and is processed again in its turn otherwise (see FlightControl).
//
// Only this thread calls stream, among them its Idle, at least every few
// milliseconds and after each file; an error raised there (a break) stops
// every file not yet renamed, which is rolled back, and lets every file that
// renamed its result finish. Raises, once every file is done with, that break
// (the first file it stopped is shown as the one it stopped) or the error of
// a list line without line end, as ProcessList would. REQUIRES: width >= 2.
void ProcessInFlight(MyFile& list, MyFinder& finder, MyObjectAes& engine, MyStream& stream,
                     unsigned width, unsigned chains);
