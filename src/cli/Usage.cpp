/*
 * Prints the program's help page and its one-line version text. The help page starts with the
 * build's version and compile date and the running system and machine, then the license
 * disclaimer, then the commands and switches with their defaults. The program's name in the usage
 * line is taken from the path it was started with, and the default log name from the temporary
 * folder. The build must define QV_VERSION, which both texts paste in as a string literal.
 */
#include <sys/utsname.h>

#include <ostream>
#include <string>

#include "CommandLine.h"
#include "Platform.h"

#ifndef QV_VERSION
#error "QV_VERSION must be defined by the build"
#endif

namespace {

// __DATE__ is "Mmm dd yyyy" with a blank instead of a leading zero; shown
// with single blanks ("Oct 2 2024").
std::string BuildDate() {
    std::string date = __DATE__;
    // Only a one-digit day has the padding blank: with day 2 the month is followed by two blanks,
    // find returns 3, and erasing one character there leaves a single blank. A two-digit day has
    // no doubled blank, so the text stays as it is.
    const size_t doubled = date.find("  ");
    if (doubled != std::string::npos) {
        date.erase(doubled, 1);
    }
    return date;
}

// "Linux/x86_64", read from the running system.
std::string SystemAndArchitecture() {
    struct utsname names {};
    // When uname fails, the fields are not read and a fixed text stands for both parts.
    if (uname(&names) != 0) {
        return "Unknown/unknown";
    }
    // Both fields are character arrays inside the struct, so they are copied into the result
    // before the struct goes out of scope.
    return std::string(names.sysname) + "/" + names.machine;
}

}  // namespace

void PrintUsage(const std::string& programPath, std::ostream& out) {
    // QV_VERSION sits between two string literals with no operator between them, so it must expand
    // to a string literal itself for the three to be joined at compile time.
    out << "\n"
        << "Quillvane Lite " QV_VERSION " (RELEASE Build " << BuildDate() << ")\n"
        << SystemAndArchitecture() << " - Command line version.\n"
        << "Copyright (C) 2024-2026 Quillvane Lite developers\n"
        << "\n"
        << "This is a lightning fast Aes/Rijndael block cipher.\n"
        << "Check the latest version in https://quillvane.example.org\n"
        << "\n"
        << "THIS SOFTWARE IS PROVIDED BY THE AUTHORS \"AS IS\" AND ANY EXPRESS OR IMPLIED\n"
        << "WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF\n"
        << "MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO\n"
        << "EVENT SHALL THE AUTHORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL,\n"
        << "SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO,\n"
        << "PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR\n"
        << "BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER\n"
        << "IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE)\n"
        << "ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE\n"
        << "POSSIBILITY OF SUCH DAMAGE.\n"
        << "\n"
        << "Usage: " << platform::FileNamePart(programPath)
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
        << "   -lo <fname>   Set log filename [\"" << platform::GetTempDirectory()
        << "aeslog.txt\"]\n"
        << "   -lv <level>   Set log verbose level (min=1, max=4) [2]\n"
        << "\n"
        << "   -i            Turn on showing setting and library information [off]\n"
        << "   -?|-h         Show this help page\n"
        << "\n"
        << "  file|folder    Use file or folder [*]\n";
    // Flushing makes the whole page reach the stream before the function returns, whatever
    // buffering the stream has.
    out.flush();
}

void PrintVersion(std::ostream& out) {
    // Unlike the help page, this is a single line, with no leading blank line and no build date.
    out << "quillcmd (Quillvane Lite) " QV_VERSION "\n";
    out.flush();
}
