/*
 * Writes the settings report for -i as one "name = value" line per setting, turning numeric codes
 * into words through the helpers here and the engine's word functions, then appends the library
 * information. File patterns, the exclusion list and the log name go through ShownName before
 * printing. The password itself is never written, only the level its rating gives.
 */
#include <ostream>
#include <string>

#include "cli/options/CommandLine.h"
#include "engine/base/Enumerations.h"
#include "engine/base/MyPasswordRating.h"
#include "engine/base/ShownText.h"

namespace {

const char* OnOff(bool value) {
    return value ? "on" : "off";
}

// Maps the stored byte count back to bits; any count other than 16, 24 or 32 prints "Unknown".
std::string KeyLengthWord(int32_t bytes) {
    switch (bytes) {
        case 16:
            return "128";
        case 24:
            return "192";
        case 32:
            return "256";
        default:
            return "Unknown";
    }
}

// No patterns prints "*", the same as a run without file names; otherwise each pattern is shown
// with ShownName and they are joined by single spaces.
std::string PatternsText(const std::vector<std::string>& patterns) {
    if (patterns.empty()) {
        return "*";
    }
    std::string text;
    for (const std::string& pattern : patterns) {
        text += (text.empty() ? "" : " ") + ShownName(pattern);
    }
    return text;
}

// Rated afresh on each call from the password's bytes, with nothing kept afterwards.
std::string PasswordLevelText(const SecretString& password) {
    MyPasswordRating rating;
    rating.Rate(password.View());
    return PasswordLevelWord(rating.GetLevel());
}

}  // namespace

// The block size line is fixed text, since 16 bytes is the only value the parser accepts.
void PrintSettings(const MySettingsCli& s, std::ostream& out) {
    out << "\n[Settings]\n"
        << "Quillvane modality = " << ModalityWord(s.m_modality) << "\n"
        << "Aes keylen = " << KeyLengthWord(s.m_keyLength) << "\n"
        << "Aes block size = 128\n"
        << "Aes operation mode = " << OperationModeWord(s.m_operationMode) << "\n"
        << "Aes password complexity = " << PasswordLevelText(s.m_password) << "\n"
        << "Wiping = " << OnOff(s.m_wiping) << "\n"
        << "Wiping number of passes = " << s.m_wipingPasses << "\n"
        << "Name mangling = " << OnOff(s.m_nameMangling) << "\n"
        << "Change filename extention = " << OnOff(s.m_changeExtension) << "\n"
        << "Delete original file = " << OnOff(s.m_deleteOriginal) << "\n"
        << "Compression engine = " << CompressionEngineWord(s.m_compressionEngine) << "\n"
        << "Compression level = " << s.m_compressionLevel << "\n"
        << "Compression exclusion list = " << ShownName(s.m_exclusionList) << "\n"
        << "Compression case sensitive search modality = " << OnOff(s.m_exclusionCaseSensitive)
        << "\n"
        << "Filename = " << PatternsText(s.m_fileNames) << "\n"
        << "Recursive subdirectories = " << OnOff(s.m_recursive) << "\n"
        << "Case sensitive search modality = " << OnOff(s.m_caseSensitive) << "\n"
        << "Force file attribute to normal = " << OnOff(s.m_forceNormalAttribute) << "\n"
        << "Logging = " << OnOff(s.m_logging) << "\n"
        << "Log filename = " << ShownName(s.m_logFileName) << "\n"
        << "Log verbose level = " << s.m_logVerboseLevel << "\n"
        << "Verbose = " << OnOff(s.m_verbose) << "\n"
        << "Verbose level = " << s.m_verboseLevel << "\n"
        << "\n";
    PrintLibraryInfo(out);
}
