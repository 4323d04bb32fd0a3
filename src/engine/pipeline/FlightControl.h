#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/files/Platform.h"

class Folder;
class MyFile;

// What a file processed beside others asks of its run at the points where its
// work could meet theirs. The engine's pipeline calls it only when it is set
// (several files in flight); a run of one file at a time has none.
//
// A file first goes ahead of its turn: it reads its source and fills a
// temporary file of a name of its own, changing nothing that another file or
// a serial run could see. At its first rename it waits for its turn (every
// file before it in the list has renamed its result) and checks that what it
// saw still holds; from then on it is where a serial run would be. A file
// that cannot go ahead, or fails ahead, is processed again in its turn, with
// every file before it finished, exactly as a serial run would process it.
class FlightControl {
  public:
    // What a file saw ahead of its turn, checked again in its turn.
    struct Seen {
        std::string source;
        std::optional<platform::FileStamp> stamp;  // the source's, before it was read
        std::string output;                        // the result's path
        // The output's name had to be free (an encryption's result, which may
        // take no other file's place but its source's).
        bool outputFree = false;
        // The folder of source and output.
        std::shared_ptr<const Folder> folder;
    };

    virtual ~FlightControl() = default;

    // Whether the file is ahead of its turn.
    virtual bool Ahead() const = 0;
    // The file needs what only its turn gives (a compression step, a name
    // another file may take): raises kAheadOfTurn while ahead.
    virtual void RequireTurn() = 0;
    // The path of a temporary file of this file's own, in preferred's folder,
    // taken by no serial run.
    virtual std::string AheadTemporary(const std::string& preferred) = 0;
    // Before the result's rename: waits for the turn and for files before
    // this one to let go of the names seen; raises kAheadOfTurn when what was
    // seen ahead no longer holds. Does nothing in the turn.
    virtual void Commit(const Seen& seen) = 0;
    // Just after the rename: the names seen stay this file's until it ends,
    // and the next file may take its turn.
    virtual void Renamed(const Seen& seen) = 0;
    // Around the chunk buffers of a step over bytes of data: waits until the
    // run's memory allows them.
    virtual void DataStarts(uint64_t bytes) = 0;
    virtual void DataDone() = 0;
    // While a step fills its temporary file (temporary names it; output is
    // completed to the result's path during the step; outputFree as in
    // Seen): a long file whose turn comes meanwhile may take it at an Idle
    // call, its temporary file then taking the name a serial run gives it.
    // Without file: the step is done with it.
    virtual void Writing(std::string* temporary, MyFile* file, const std::string* output,
                         bool outputFree) = 0;
};
