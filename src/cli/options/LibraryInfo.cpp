#include <ostream>

#include "cli/options/CommandLine.h"
#include "engine/base/ProgramInfo.h"

void PrintLibraryInfo(std::ostream& out) {
    out << "Crypto C++ Libraries " << programinfo::CryptoppVersion() << "\n"
        << "Compilation Copyright (c) 1995-2022 by Wei Dai. All rights reserved.\n"
        << "\n"
        << "Bzip 2 Compression library " << programinfo::Bzip2Version() << "\n"
        << "Copyright (C) 1996-2019 Julian R Seward. All rights reserved.\n"
        << "\n"
        << "Zlib Compression library " << programinfo::ZlibVersion() << "\n"
        << "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler\n"
        << "\n";
    // Listed only when the build checksums with it.
    const std::string isal = programinfo::IsalVersion();
    // An empty version string means the build lacks that library, so its block is left out.
    if (!isal.empty()) {
        out << "ISA-L Intelligent Storage Acceleration Library " << isal << "\n"
            << "Copyright (c) 2011-2019 Intel Corporation. All rights reserved.\n"
            << "\n";
    }
    out.flush();
}
