#include "engine/base/ProgramInfo.h"

#include <bzlib.h>
#include <cryptopp/cryptlib.h>
#include <sys/utsname.h>
#include <zlib.h>

#ifdef QV_HAVE_ISAL
#include <isa-l.h>
#endif

namespace programinfo {

std::string BuildDate() {
    // __DATE__ is "Mmm dd yyyy" with a blank instead of a leading zero.
    std::string date = __DATE__;
    // Only a single-digit day leaves a double blank, so one erase turns "Mar  5" into "Mar 5".
    const size_t doubled = date.find("  ");
    if (doubled != std::string::npos) {
        date.erase(doubled, 1);
    }
    return date;
}

std::string SystemAndArchitecture() {
    struct utsname names {};
    // If uname fails, the text "Unknown/unknown" is returned and no error is raised.
    if (uname(&names) != 0) {
        return "Unknown/unknown";
    }
    return std::string(names.sysname) + "/" + names.machine;
}

std::string CryptoppVersion() {
    const int version = CryptoPP::LibraryVersion();
    // Splits the integer into hundreds, tens and units: 565 gives "5.6.5".
    return std::to_string(version / 100) + "." + std::to_string(version / 10 % 10) + "." +
           std::to_string(version % 10);
}

std::string Bzip2Version() {
    // "1.0.8, 13-Jul-2019": the part before the comma.
    const std::string full = BZ2_bzlibVersion();
    // Without a comma, find returns npos and substr keeps the whole string.
    return full.substr(0, full.find(','));
}

std::string ZlibVersion() {
    return zlibVersion();
}

std::string IsalVersion() {
#ifdef QV_HAVE_ISAL
    return std::to_string(ISAL_MAJOR_VERSION) + "." + std::to_string(ISAL_MINOR_VERSION) + "." +
           std::to_string(ISAL_PATCH_VERSION);
#else
    return {};
#endif
}

const char* const kCopyright = "Copyright (C) 2024-2026 Quillvane Lite developers\n";

const char* const kDisclaimer =
    "THIS SOFTWARE IS PROVIDED BY THE AUTHORS \"AS IS\" AND ANY EXPRESS OR IMPLIED\n"
    "WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF\n"
    "MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO\n"
    "EVENT SHALL THE AUTHORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL,\n"
    "SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO,\n"
    "PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR\n"
    "BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER\n"
    "IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE)\n"
    "ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE\n"
    "POSSIBILITY OF SUCH DAMAGE.\n";

}  // namespace programinfo
