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
    // The bytes of a step that keeps whole chunks, whatever its data's size
    // (a compression filter): it takes a cipher chain's room.
    static constexpr uint64_t kWholeChunks = UINT64_MAX;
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
    // A compressed intermediate that a step wrote ahead of the turn keeps a
    // name of its own, *at, in the source's folder: when the file takes its
    // turn, it takes the path a serial run gave it, serial (which must be
    // free then), and *at follows. From the result's rename on, serial's name
    // is the file's until it ends. Without at: the step is done with it.
    virtual void Intermediate(std::string* at, const std::string& serial) = 0;
};

// Takes the chunk buffers' room from a flight for a step, and gives it back.
class DataRoom {
  public:
    DataRoom(FlightControl* flight, uint64_t bytes) : m_flight(flight) {
        if (m_flight != nullptr) {
            m_flight->DataStarts(bytes);
        }
    }
    ~DataRoom() { Release(); }
    DataRoom(const DataRoom&) = delete;
    DataRoom& operator=(const DataRoom&) = delete;

    void Release() {
        if (m_flight != nullptr) {
            m_flight->DataDone();
            m_flight = nullptr;
        }
    }

  private:
    FlightControl* m_flight;
};

// Tells a flight, for the life of a step, which temporary file it fills
// (FlightControl::Writing).
class WritingStep {
  public:
    WritingStep(FlightControl* flight, std::string* temporary, MyFile* file,
                const std::string* output, bool outputFree)
        : m_flight(flight) {
        if (m_flight != nullptr) {
            m_flight->Writing(temporary, file, output, outputFree);
        }
    }
    ~WritingStep() { Done(); }
    WritingStep(const WritingStep&) = delete;
    WritingStep& operator=(const WritingStep&) = delete;

    void Done() {
        if (m_flight != nullptr) {
            m_flight->Writing(nullptr, nullptr, nullptr, false);
            m_flight = nullptr;
        }
    }

  private:
    FlightControl* m_flight;
};
