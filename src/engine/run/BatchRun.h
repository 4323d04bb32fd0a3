#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/run/ReportLayout.h"
#include "engine/search/MyCFileFind.h"

class ErrorHandler;
class MyFile;
class MyFinder;
class MyObjectAes;
class MyStream;

// What the run itself needs of a front end's settings.
struct BatchSettings {
    bool logging = true;
    std::string logFileName;
    bool recursive = false;
    bool caseSensitive = false;
    bool wiping = false;  // the file list is wiped before it is deleted
    int32_t wipingPasses = 3;
    // Files processed at once: 0 for the measured default (kFilesInFlight),
    // 1 for one after the other. Never more than the run found.
    unsigned filesInFlight = 0;
    // Cipher chains at once (files of more than one chunk, compression
    // filters): 0 for one per core. Never more than files in flight.
    unsigned cipherChains = 0;
};

// The cipher chains a run with width files in flight keeps at once.
unsigned ChainsInFlight(const BatchSettings& settings, unsigned width);

// What happened in a run: the summary's numbers and what stopped it early.
struct BatchResult {
    report::RunTotals totals;         // failedFiles counts everything that failed
    uint32_t failedInProcessing = 0;  // files the processing pass counted as failed
    bool userBreak = false;           // a break stopped the run (one more failure)
    // The patterns or dropped items that brought no file, in the order
    // searched; those naming nothing that exists count in failedFiles.
    std::vector<UnmatchedPattern> unmatched;
};

// What a front end does between the stages of a run, and how it shows them.
// Every call comes from the thread that runs the batch.
class BatchFront {
  public:
    virtual ~BatchFront() = default;

    // The stream of the run: messages, progress steps and idle calls.
    virtual MyStream& Stream() = 0;

    // The log at path is about to be created, has been created with its
    // header, or could not be (logging is then off for the run).
    virtual void LogOpening(const std::string& /*path*/) {}
    // The header lines that open the log (the console's end with an empty line).
    virtual std::string LogHeader(std::time_t now) const { return report::LogHeader(now); }
    virtual void LogOpened() {}
    virtual void LogFailed(const ErrorHandler& error) = 0;
    // The log under its default name could not be created (error); it is
    // created at to, in the user's own folder, instead.
    virtual void LogMoved(const ErrorHandler& error, const std::string& to) = 0;
    // From here on the stream writes its messages into log (which is not open
    // when logging is off or failed; writing to it then does nothing).
    virtual void AttachLog(MyFile& log) = 0;
    // Writes text straight into the log, whatever the levels say (the log's
    // own lines). A failure is the front's to report and turns logging off.
    virtual void WriteLog(const std::string& text) = 0;

    // Runs the counting pass's searches through finder: the command line's
    // patterns, or the dropped items. May raise (a full list, a break).
    virtual void Search(MyFinder& finder) = 0;
    // The search ended early on error (not a break): what was found is
    // processed, the rest counts as one failure.
    virtual void SearchStopped(const ErrorHandler& error) = 0;
    // After the search: a pattern or dropped item brought no file (one that
    // names nothing that exists has been reported as an error already).
    virtual void NothingFound(const UnmatchedPattern& /*unmatched*/) {}
    // The counting pass found files and bytes in seconds.
    virtual void Counted(uint32_t files, uint64_t bytes, float seconds) = 0;
    // Copies every option of the front's settings onto the run's engine.
    virtual void Configure(MyObjectAes& engine) = 0;
    virtual void ProcessingStarts() {}
    // A break, or a list that cannot be read on, ended the run early.
    virtual void Stopped(const ErrorHandler& /*error*/) {}
    virtual void ListRemoved() {}
    // The end of the run: the summary, as the front shows and logs it.
    virtual void Finished(const BatchResult& result) = 0;
};

// Runs one batch: log header, counting pass into a new file list, processing
// pass over the list (several files in flight, shown as one after the other:
// see ProcessInFlight), removal of the list, summary. The list stays open and
// locked from its creation to its removal, so that no other run takes it for
// a leftover; the lists that runs which ended early left in its folder are
// removed (LeftoverSweep). Errors of the log, the
// search and the passes are handed to front; a break (-28) stops the run
// after rolling back the current file. Raises ErrorHandler only when the file
// list cannot be created, or cannot be opened to be wiped.
BatchResult RunBatch(const BatchSettings& settings, BatchFront& front);
