#pragma once

#include <cstddef>
#include <string>

// The names the program gives the files it makes for itself: temporary files
// beside the user's files, and the file list in the temporary folder. A run
// that ended early (a crash, a kill, a power cut) can leave them behind; the
// search tells them from the user's files by these names alone.
namespace own_names {

// A step's result before it takes its name, compressed data before it becomes
// the intermediate, and a file being wiped; the first free of this and
// ".1", ".2", ... is taken.
inline constexpr const char* kTemporary = "~aes.tmp";
// Decompressed data before it takes its name (and ".1", ...).
inline constexpr const char* kUnpackTemporary = "~unpack.tmp";
// The file list: this prefix and a number, in the temporary folder.
inline constexpr const char* kFileListPrefix = "~files.tmp";

// A temporary file of process pid's own beside preferred (a temporary name):
// preferred + ".~<pid>.<number>" (and ".1", ... when taken).
std::string OfProcess(const std::string& preferred, long pid, std::size_t number);

enum class Kind {
    None,              // a name of the user's
    Temporary,         // ~aes.tmp, ~unpack.tmp and their ".N": no owner in the name
    ProcessTemporary,  // ~aes.tmp.~PID.N and its ".N": pid made it
    FileList,          // ~files.tmpN
};

struct Parsed {
    Kind kind = Kind::None;
    long pid = 0;  // for ProcessTemporary
};

// Which of the program's names name is, if any.
Parsed Parse(const std::string& name);

}  // namespace own_names
