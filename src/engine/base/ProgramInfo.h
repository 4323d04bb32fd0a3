#pragma once

#include <string>

// What both programs tell about themselves: when they were built, where they
// run, their licence, and the versions of the libraries they have loaded.
// The versions are read from each library at run time, so they name what is
// actually in use, not what the headers of the build said.
namespace programinfo {

// The date of the build, "Oct 2 2024" (single blanks).
std::string BuildDate();
// The running system and its architecture, "Linux/x86_64".
std::string SystemAndArchitecture();

// "8.7.0" from Crypto++'s one-integer version (870).
std::string CryptoppVersion();
// "1.0.8": the bzip2 library's version without its date.
std::string Bzip2Version();
std::string ZlibVersion();
// "2.30.0" when the checksum uses ISA-L, empty when it uses zlib's. ISA-L
// has no call that tells its version, so this is the one its headers gave
// the build (the library keeps its interface within a major version).
std::string IsalVersion();

// The copyright line and the warranty disclaimer, lines ending in '\n'.
extern const char* const kCopyright;
extern const char* const kDisclaimer;

}  // namespace programinfo
