#include <bzlib.h>
#include <cryptopp/cryptlib.h>
#include <zlib.h>

#include <ostream>
#include <string>

#include "CommandLine.h"

namespace {

// Crypto++ numbers its releases as one integer: 870 is 8.7.0.
std::string CryptoppVersion() {
    const int version = CryptoPP::LibraryVersion();
    // For 870: 870/100 = 8, 870/10%10 = 7 and 870%10 = 0, giving "8.7.0".
    return std::to_string(version / 100) + "." + std::to_string(version / 10 % 10) + "." +
           std::to_string(version % 10);
}

// "1.0.8, 13-Jul-2019": the part before the comma.
std::string Bzip2Version() {
    const std::string full = BZ2_bzlibVersion();
    // When there is no comma, find returns npos and substr keeps the whole string.
    return full.substr(0, full.find(','));
}

}  // namespace

void PrintLibraryInfo(std::ostream& out) {
    out << "Crypto C++ Libraries " << CryptoppVersion() << "\n"
        << "Compilation Copyright (c) 1995-2022 by Wei Dai. All rights reserved.\n"
        << "\n"
        << "Bzip 2 Compression library " << Bzip2Version() << "\n"
        << "Copyright (C) 1996-2019 Julian R Seward. All rights reserved.\n"
        << "\n"
        << "Zlib Compression library " << zlibVersion() << "\n"
        << "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler\n"
        << "\n";
    out.flush();
}
