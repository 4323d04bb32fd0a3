#include "engine/run/BatchRun.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "engine/base/CHiResTimer.h"
#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/files/Folder.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/pipeline/MyObjectAes.h"
#include "engine/run/FileFlight.h"
#include "engine/run/LogFile.h"
#include "engine/search/FileList.h"
#include "engine/search/Leftovers.h"
#include "engine/search/MyFinder.h"
#include "engine/search/MyObjectCounter.h"

namespace {

constexpr char kWrittenByRun[] = "this run wrote";

// The file list this run made, in its folder. It is read back and wiped
// through the descriptor it was made with, and its name removed only while it
// leads to it, so that a link or another file put in its place is neither
// read, wiped nor removed.
struct ListPlace {
    std::shared_ptr<const Folder> folder;
    std::string name;
    platform::FileIdentity identity;
};

// Removes the file list, open in list since its creation, wiped first when
// wiping is on. The outcome of the deletion itself is not checked (the list
// holds only names), except that a file put in the list's place is left
// alone and reported.
void RemoveFileList(const BatchSettings& settings, MyStream& stream, const std::string& path,
                    const ListPlace& place, MyFile& list) {
    const auto remove = [&] {
        if (!place.folder->RemoveIf(place.name, place.identity) && errno == ESTALE) {
            stream.Message(
                "\r\n" + ReplacedFileError(path, "delete", kWrittenByRun).ErrorLine() + "\r\n", 2,
                false);
        }
        list.Close();
    };
    if (settings.wiping) {
        stream.Message("\r\nWipe (lev=" + std::to_string(settings.wipingPasses) + ") " + path + " ",
                       4, false);
        list.Rewind();
        if (list.m_fullSize == 0) {
            stream.Message("(0 bytes) ", 4, false);
        }
        // Without the stream: a break noted now must not cut the list's removal short.
        list.Wipe(nullptr, static_cast<uint32_t>(settings.wipingPasses));
        remove();
        stream.Message("[OK] \r\n", 4, false);
    } else {
        stream.Message("\r\nDelete " + path, 4, false);
        remove();
        stream.Message(" [OK] \r\n", 4, false);
    }
}

}  // namespace

unsigned ChainsInFlight(const BatchSettings& settings, unsigned width) {
    // Encryption's chain is serial (CBC) and keeps one core busy: a chain for
    // each core, and one where the count of cores is unknown (0).
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned chains = settings.cipherChains != 0 ? settings.cipherChains : cores;
    return std::clamp(chains, 1u, std::max(1u, width));
}

BatchResult RunBatch(const BatchSettings& settings, BatchFront& front) {
    MyStream& stream = front.Stream();
    MyFile log;
    if (settings.logging) {
        OpenLog(settings, front, log);
    }
    front.AttachLog(log);

    // Counting pass: every matching path goes into the file list.
    CHiResTimer countingTimer;
    countingTimer.Start();
    MyFile list;
    const std::string listPath = CreateFileList(list);
    const ListPlace listPlace{Folder::Open(platform::DirectoryPart(listPath)),
                              platform::FileNamePart(listPath), list.Identity()};
    if (!listPlace.folder) {
        throw ErrorHandler(kOpenFailed, "Unable to open file " + listPath + " (read mode)");
    }
    stream.Message("\r\nCreate " + listPath, 4, false);
    stream.Message(" [OK] \r\n", 4, false);
    front.WriteLog("\r\n");
    LeftoverSweep(&stream).SweepFileLists(*listPlace.folder);

    MyObjectCounter counter(&list);
    MyFinder countingFinder(&counter);
    countingFinder.m_recursive = settings.recursive;
    countingFinder.m_caseSensitive = settings.caseSensitive;
    countingFinder.m_stream = &stream;
    countingFinder.Exclude(listPath);
    if (log.IsOpen()) {
        countingFinder.Exclude(log.m_path);
    }
    BatchResult result;
    bool searchStopped = false;  // files were left out of the list
    try {
        front.Search(countingFinder);
    } catch (const ErrorHandler& error) {
        if (error.m_code == kUserBreak) {
            // Nothing is processed after a break; it is reported as the engine
            // reports one.
            result.userBreak = true;
            stream.Message("\r\n" + error.ErrorLine() + "\r\n", 2, true);
            front.Stopped(error);
        } else {
            searchStopped = true;
            front.SearchStopped(error);
        }
    }
    countingTimer.Stop();
    if (!result.userBreak && !searchStopped) {
        for (const UnmatchedPattern& unmatched : countingFinder.m_unmatched) {
            if (unmatched.why != UnmatchedPattern::Why::NoSuchPath) {
                front.NothingFound(unmatched);
            }
        }
    }
    result.unmatched = countingFinder.m_unmatched;
    front.Counted(countingFinder.m_fileCount, countingFinder.m_byteCount,
                  countingTimer.GetElapsedSeconds());

    // Processing pass over the list.
    MyObjectAes engine(&stream);
    front.Configure(engine);
    MyFinder processingFinder(&engine);
    processingFinder.m_recursive = settings.recursive;
    processingFinder.m_caseSensitive = settings.caseSensitive;
    CHiResTimer processingTimer;
    processingTimer.Start();
    front.ProcessingStarts();
    const unsigned width = static_cast<unsigned>(
        std::min<uint64_t>(settings.filesInFlight != 0 ? settings.filesInFlight : kFilesInFlight,
                           countingFinder.m_fileCount));
    if (!result.userBreak) {
        try {
            list.Rewind();
            if (width >= 2) {
                ProcessInFlight(list, processingFinder, engine, stream, width,
                                ChainsInFlight(settings, width));
            } else {
                processingFinder.ProcessList(list);
            }
        } catch (const ErrorHandler& error) {
            // The rest of the list is skipped; a break counts as one more failure.
            result.userBreak = error.m_code == kUserBreak;
            front.Stopped(error);
        }
    }
    processingTimer.Stop();

    RemoveFileList(settings, stream, listPath, listPlace, list);
    front.ListRemoved();

    // Paths the search could not list count as failed files: they were
    // selected and left as they were.
    report::RunTotals& totals = result.totals;
    totals.processedFiles = processingFinder.m_fileCount;
    totals.processedBytes = processingFinder.m_byteCount;
    result.failedInProcessing = processingFinder.m_failedCount;
    totals.failedFiles = processingFinder.m_failedCount + countingFinder.m_refusedCount +
                         (result.userBreak ? 1 : 0) + (searchStopped ? 1 : 0);
    totals.foundBytes = countingFinder.m_byteCount;
    totals.seconds = processingTimer.GetElapsedSeconds();
    front.Finished(result);
    return result;
}
