#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Enumerations.h"
#include "engine/base/SecretString.h"
#include "engine/run/LogFile.h"

// Everything a quillcmd run takes from its command line, with the defaults of
// a run without switches. Building it raises ErrorHandler when there is no
// temporary directory (the default log file lives there).
struct MySettingsCli {
    bool m_recursive = false;               // -r
    bool m_forceNormalAttribute = false;    // -a
    bool m_caseSensitive = false;           // -s: file search
    bool m_logging = true;                  // -lx
    bool m_verbose = true;                  // -q
    bool m_wiping = false;                  // -w
    bool m_deleteOriginal = true;           // -d
    bool m_nameMangling = false;            // -n
    bool m_changeExtension = true;          // -e
    bool m_exclusionCaseSensitive = false;  // -cs

    int32_t m_verboseLevel = 3;                             // -v, 1..4
    int32_t m_logVerboseLevel = 2;                          // -lv, 1..4
    int32_t m_wipingPasses = 3;                             // -wl, 1 and above
    int32_t m_compressionEngine = CompressionEngine::Null;  // -cf
    int32_t m_compressionLevel = 5;                         // -cl, 1..9

    // Bare arguments in command-line order: the shell expands "*.txt" into
    // many. None means "*".
    std::vector<std::string> m_fileNames;
    std::string m_logFileName = DefaultLogFileName();  // -lo
    SecretString m_password;                           // -p, 1..32 bytes
    std::string m_exclusionList = "*.zip *.rar *.gz *.bz *.bz2 *.ace *.aes *.cab";  // -cx

    int32_t m_modality = Modality::Decryption;     // e, d, a
    int32_t m_keyLength = 32;                      // -k, bytes: 16, 24, 32
    int32_t m_blockSize = 16;                      // -b, bytes: only 16
    int32_t m_operationMode = OperationMode::CBC;  // -m
};
