#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format/MyFileHeader.h"

class MyFile;

// A key length and mode: what a file does not record about itself.
struct CipherSettings {
    uint32_t keyLength = 32;  // bytes: 16, 24 or 32
    int32_t mode = 1;         // an OperationMode value
    bool operator==(const CipherSettings&) const = default;
};

// "128-bit ECB", "256-bit CBC".
std::string SettingsText(const CipherSettings& settings);

// What the start of a file is under one password.
struct HeaderFound {
    // A MyAesCipher::ReadHeader result: current, obsolete or not found.
    int32_t format = -1;
    // Those it opened under; the configured ones when it opened under none.
    CipherSettings settings;
    MyFileHeader header;  // as read under settings
    // Further settings under which it opens as well: CFB and OFB decrypt the
    // first block alike (the IV is the key's first bytes), so only the rest
    // of the header, and finally the data's CRC-32, tells them apart.
    std::vector<CipherSettings> alternatives;

    // settings, then the alternatives: the order to decrypt the data in.
    std::vector<CipherSettings> InOrder() const;
};

// Reads the header at file's start (1088 bytes) under password with the
// configured settings. When it does not open so, and searchOthers, tries
// every other key length the password fits (32, 24, 16 bytes) with every mode
// (ECB, CBC, CFB, OFB), one block each, and reads the header in full only
// under those whose first block holds the magic. A current header whose
// extension record is consistent (MyFileHeader::ExtensionConsistent) wins,
// the configured one first; then the configured settings' own result as
// MyAesCipher::ReadHeader gives it (the obsolete format is recognised under
// those only); then an inconsistent current header found under others. The file's position is left
// anywhere. Raises MyAesCipher::SetKey's errors for the configured settings
// (-22, -30, -31), and read errors of file.
HeaderFound FindHeader(MyFile& file, std::string_view password, const CipherSettings& configured,
                       bool searchOthers = true);
