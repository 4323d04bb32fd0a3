#pragma once

#include <cstdint>
#include <string>

class CRegistry;

// Every setting of the desktop program with its default, under the name of
// the value that stores it. Read once when the main window is built, written
// once when the program exits. The password is not a setting: it is never
// stored.
struct MySettingsWin {
    int32_t encrypt = 0;                // modality: 0 Encryption, 1 Decryption, 2 Automatic
    int32_t comboOperMode = 0;          // "CBC", "CFB", "ECB", "OFB"
    int32_t comboBlockSize = 0;         // "128", "192", "256": shown and kept, never used
    int32_t comboKeyLen = 2;            // "128", "192", "256"
    int32_t zoomedIn = 0;               // 1 while the window is compact
    int32_t comprLevel = 2;             // "Fastest", "Fast", "Normal", "Good", "Best"
    int32_t comprFamily = 0;            // "GZIP", "BZIP2"
    int32_t wipingParameter = 3;        // wiping passes
    int32_t checkLoggingVerbose = 1;    // "Essential", "Minimal", "Standard", "Full"
    bool checkFilterCompress = false;   // compress before encrypting
    bool checkFilterExclusion = false;  // exclusion list matched case-sensitively
    bool checkWiping = false;           // wipe what is deleted (files, list, log)
    bool checkLogging = true;
    bool checkSensitive = false;  // search pattern matched case-sensitively
    bool checkRecursive = true;
    bool checkMangling = false;
    bool checkChangeExt = true;  // ".aes" appended on encryption, removed on decryption
    bool checkWinOnTop = true;
    bool checkMinimized = false;
    bool checkKeepOriginal = false;
    bool checkFactory = false;  // forget every setting at the next exit
    bool checkForceAttrNormal = false;
    bool checkLogDeleteOnExit = true;
    bool checkLogOpenOnError = true;
    std::string searchPattern = "*";
    std::string editLogFilename = DefaultLogFilename();
    std::string editFilterExclusionList = "*.zip *.rar *.gz *.bz *.bz2 *.ace *.aes *.cab";
    // The update server asked by the About dialog. A name under ".invalid"
    // never resolves, so no request leaves the machine until one is set.
    std::string updateHost = "update.quillvane.invalid";
    int32_t updatePort = 80;

    // "aeslog.txt" in the user's temporary folder.
    static std::string DefaultLogFilename();

    // Reads every stored value over the members; a missing or unparsable value
    // keeps the member as it is. REQUIRES: the registry's key is open.
    void Load(const CRegistry& registry);
    // Writes every value. REQUIRES: the registry's key is open.
    void Save(CRegistry& registry) const;

    // Calls visit(name, member) for every stored value, in the order they are
    // written. The exclusion list is written as "editFIlterExclusionList", as
    // settings of earlier versions have it; names are matched regardless of case.
    template <class Settings, class Visitor>
    static void VisitValues(Settings& s, Visitor&& visit) {
        visit("encrypt", s.encrypt);
        visit("checkLogging", s.checkLogging);
        visit("checkLoggingVerbose", s.checkLoggingVerbose);
        visit("checkLogDeleteOnExit", s.checkLogDeleteOnExit);
        visit("checkLogOpenOnError", s.checkLogOpenOnError);
        visit("checkMangling", s.checkMangling);
        visit("checkRecursive", s.checkRecursive);
        visit("checkSensitive", s.checkSensitive);
        visit("checkWinOnTop", s.checkWinOnTop);
        visit("checkMinimized", s.checkMinimized);
        visit("checkFactory", s.checkFactory);
        visit("checkForceAttrNormal", s.checkForceAttrNormal);
        visit("checkWiping", s.checkWiping);
        visit("wipingParameter", s.wipingParameter);
        visit("checkChangeExt", s.checkChangeExt);
        visit("checkKeepOriginal", s.checkKeepOriginal);
        visit("checkFilterCompress", s.checkFilterCompress);
        visit("checkFilterExclusion", s.checkFilterExclusion);
        visit("comprFamily", s.comprFamily);
        visit("comprLevel", s.comprLevel);
        visit("comboBlockSize", s.comboBlockSize);
        visit("comboKeyLen", s.comboKeyLen);
        visit("comboOperMode", s.comboOperMode);
        visit("zoomedIn", s.zoomedIn);
        visit("editLogFilename", s.editLogFilename);
        visit("searchPattern", s.searchPattern);
        visit("editFIlterExclusionList", s.editFilterExclusionList);
        visit("updateHost", s.updateHost);
        visit("updatePort", s.updatePort);
    }

    bool operator==(const MySettingsWin&) const = default;
};
