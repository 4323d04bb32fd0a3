#pragma once

#include <string>

#include "engine/files/DirectoryReader.h"

class Folder;
class MyStream;

// What a run does with the program's own files it meets (own_names): the
// search never takes them for the user's files, and those that a run which
// has ended left behind are removed, one line each on the stream.
//
// Which are removed, and why that is sound:
// - "~aes.tmp.~PID.N" once no process PID runs on this system and no process
//   holds the file's lock: the run that makes such a file keeps it open and
//   locked for as long as it has that name, so a live run elsewhere (another
//   machine sharing the folder, another PID namespace) is seen by its lock.
// - "~files.tmpN" once no process holds its lock (a run keeps its list open
//   and locked from its creation to its removal) and it holds nothing but
//   list lines: a file of the user's of that name holds something else.
// - "~aes.tmp", "~unpack.tmp" and their ".N" are never removed: the name does
//   not say which run made it, and what it holds cannot be told from a file
//   of the user's. One that no run holds gets a warning line and is kept.
class LeftoverSweep {
  public:
    // stream may be null (nothing is said then).
    explicit LeftoverSweep(MyStream* stream) : m_stream(stream) {}

    static bool IsOwnName(const std::string& name);

    // The file name, of identity, in the folder at folderPath (with its '/')
    // that a search listed as folderIdentity. Does nothing when name is not
    // one of the program's names, or the folder or file is no longer the one
    // listed. Raises nothing.
    void Meet(const std::string& folderPath, const platform::FileIdentity& folderIdentity,
              const std::string& name, const platform::FileIdentity& identity);
    // Every file list in folder (the temporary folder) that a run which has
    // ended left behind. Raises nothing.
    void SweepFileLists(const Folder& folder);

  private:
    void Examine(const Folder& folder, const std::string& name,
                 const platform::FileIdentity& identity);
    void Say(const std::string& text) const;

    MyStream* m_stream;
};
