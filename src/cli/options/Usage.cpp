/*
 * Writes the usage page and the one-line version. QV_VERSION is joined to the neighbouring
 * literals at compile time, so the build must define it as a string literal, and compilation stops
 * when it is missing.
 */
#include <ostream>
#include <string>

#include "cli/options/CommandLine.h"
#include "engine/base/ProgramInfo.h"
#include "engine/base/ShownText.h"
#include "engine/files/Platform.h"
#include "engine/run/LogFile.h"

#ifndef QV_VERSION
#error "QV_VERSION must be defined by the build"
#endif

// Shows only the file-name part of programPath, through ShownName, so a full path or odd bytes in
// argv[0] do not reach the page. The default log name is computed by DefaultLogFileName at print
// time, so it matches what a run without -lo uses. Every other bracketed default is plain text and
// has to be kept in step by hand with the initialisers in MySettingsCli and the defaults Validate
// restores.
void PrintUsage(const std::string& programPath, std::ostream& out) {
    out << "\n"
        << "Quillvane Lite " QV_VERSION " (RELEASE Build " << programinfo::BuildDate() << ")\n"
        << programinfo::SystemAndArchitecture() << " - Command line version.\n"
        << programinfo::kCopyright << "\n"
        << "This is a lightning fast Aes/Rijndael block cipher.\n"
        << "Check the latest version in https://quillvane.example.org\n"
        << "\n"
        << programinfo::kDisclaimer << "\n"
        << "Usage: " << ShownName(platform::FileNamePart(programPath))
        << " [commmand] <switch(es)> [file|folder]\n"
        << "\n"
        << "  Commmands:\n"
        << "\n"
        << "    e            Encrypt file(s)\n"
        << "    d            Decrypt file(s) [default]\n"
        << "    a            Automatic enc/dec file(s)\n"
        << "\n"
        << "  Switches:\n"
        << "\n"
        << "   -p <password> Set password (max 32 bytes)\n"
        << "   QUILLCMD_PASSWORD  Environment variable read when -p is not given\n"
        << "   -k <key>      Set key length to 128,192,256 bits [256]\n"
        << "   -b <size>     Set block size to 128,192,256 bits [128]\n"
        << "   -m <mode>     Set operation mode to ecb,cbc,cfb,ofb value [cbc]\n"
        << "                 (ecb = Electronic Code Book, cbc = Cipher Block Chaining,\n"
        << "                  cfb = Cipher Feedback Block, ofb = Output Feedback Block)\n"
        << "   -w            Turn on wiping for temporary file(s) [off]\n"
        << "   -wl <number>  Set number of wiping passes [3]\n"
        << "   -n            Turn on name mangling/restoring during enc/dec [off]\n"
        << "   -e            Turn off name extension to \".aes\" during enc [on]\n"
        << "   -d            Turn off deleting source file after enc/dec [on]\n"
        << "\n"
        << "   -cf <format>  Set compression format to null,gzip,bzip2 value before\n"
        << "                 encrypting [null]\n"
        << "   -cl <level>   Set compression level (min=1, max=9) [5]\n"
        << "   -cx <list>    Set compression search exclusion list\n"
        << "                 [\"*.zip *.rar *.gz *.bz *.bz2 *.ace *.aes *.cab\"]\n"
        << "   -cs           Turn on case sensitive in search exclusion list [off]\n"
        << "\n"
        << "   -r            Turn on recursive subdirectories [off]\n"
        << "   -s            Turn on case sensitive search modality [off]\n"
        << "   -a            Turn on forcing file attribute to normal [off]\n"
        << "   -q            Turn on quiet modality [off]\n"
        << "   -v <level>    Set video verbose level (min=1, max=4) [3]\n"
        << "   -lx           Turn off file logging [on]\n"
        << "   -lo <fname>   Set log filename [\"" << ShownName(DefaultLogFileName()) << "\"]\n"
        << "   -lv <level>   Set log verbose level (min=1, max=4) [2]\n"
        << "\n"
        << "   -i            Turn on showing setting and library information [off]\n"
        << "   -?|-h         Show this help page\n"
        << "\n"
        << "  file|folder    Use file or folder [*]\n";
    // Flushed so the whole page reaches out before the caller goes on.
    out.flush();
}

// Prints the program's version only; the library versions come with -i.
void PrintVersion(std::ostream& out) {
    out << "quillcmd (Quillvane Lite) " QV_VERSION "\n";
    out.flush();
}
