#include "engine/run/FileFlight.h"

#include <unistd.h>

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/chunks/ChunkBuffer.h"
#include "engine/files/Folder.h"
#include "engine/files/MyFile.h"
#include "engine/files/OwnNames.h"
#include "engine/files/Platform.h"
#include "engine/pipeline/FlightControl.h"
#include "engine/pipeline/MyObjectAes.h"
#include "engine/run/FlightOrder.h"
#include "engine/run/HeldStream.h"
#include "engine/search/ListLine.h"
#include "engine/search/ListedFolders.h"
#include "engine/search/MyFinder.h"

namespace {

// How long this thread waits for news before it calls the front's Idle.
constexpr int kIdleMilliseconds = 10;

// One line of the list and what became of its file.
struct Slot {
    Slot(size_t position, std::string listed, FlightOrder& order)
        : index(position), line(std::move(listed)), stream(order) {}

    const size_t index;
    const std::string line;
    HeldStream stream;
    std::optional<ErrorHandler> listError;  // the list could not be read on here
    std::atomic<bool> ended = false;
    // Valid once ended:
    bool shown = true;  // false for a line that named no file
    bool succeeded = false;
    uint64_t bytes = 0;
    uint64_t length = 0;  // the file's size as found
    std::optional<ErrorHandler> brokenBy;
    // What no handler of the engine catches (memory, threads): stops the run
    // as a break would and leaves it from this thread.
    std::exception_ptr fatal;
};

// The hooks of one file: ahead of its turn until it renames its result, is
// taken into its turn early (a long file, at an Idle once its turn came), or
// is processed again in its turn.
class Ticket : public FlightControl {
  public:
    // mark: from FlightOrder::Look before the file was looked up; file: what
    // the lookup found.
    Ticket(FlightOrder& order, Slot& slot, uint64_t mark, const FoundFile& file)
        : m_order(order),
          m_slot(slot),
          m_mark(mark),
          m_stamp(file.stamp),
          m_length(file.length),
          m_folder(file.folder),
          m_source(file.path) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    bool Ahead() const override { return m_ahead; }

    void RequireTurn() override {
        if (m_ahead) {
            throw InItsTurn();
        }
        m_keepTurn = true;
    }

    std::string AheadTemporary(const std::string& preferred) override {
        static const pid_t process = getpid();
        return own_names::OfProcess(preferred, process, m_slot.index);
    }

    void Commit(const Seen& seen) override {
        if (!m_ahead) {
            return;
        }
        m_order.AwaitTurn(m_slot.index);
        // A step may read an intermediate: what was seen is of the found file.
        Seen found = seen;
        found.source = m_source;
        CheckInTurn(found);
        TakeIntermediateName();
    }

    void Renamed(const Seen& seen) override {
        m_renamed = true;
        m_ahead = false;
        m_slot.stream.Settle();  // nothing of it is taken back from here on
        if (m_keepTurn) {
            return;  // the steps after the rename change more names: the turn stays
        }
        m_order.Hold(m_slot.index, Names(seen.output));
        m_order.PassTurn(m_slot.index);
        m_passed = true;
    }

    void DataStarts(uint64_t bytes) override { m_room.Take(bytes); }
    void DataDone() override { m_room.GiveBack(); }

    void Writing(std::string* temporary, MyFile* file, const std::string* output,
                 bool outputFree) override {
        m_temporary = temporary;
        m_file = file;
        m_output = output;
        m_outputFree = outputFree;
    }

    void Intermediate(std::string* at, const std::string& serial) override {
        m_intermediateAt = at;
        m_intermediate = at != nullptr ? serial : std::string();
    }

    // At an Idle of a long file ahead of its turn: once the turn came, the file
    // takes it, so that what it shows is shown as it comes. Raises
    // kAheadOfTurn when what it saw no longer holds.
    void AtIdle() {
        if (!m_ahead || m_file == nullptr || m_length <= ChunkBuffer::kSize ||
            !m_order.TurnCame(m_slot.index)) {
            return;
        }
        // The result's path is known once output names a file.
        const bool named = !m_output->empty() && m_output->back() != '/';
        CheckInTurn(
            Seen{m_source, m_stamp, named ? *m_output : m_source, named && m_outputFree, m_folder});
        TakeIntermediateName();
        // The temporary file takes the name a serial run would have given it.
        const std::string serial = m_folder->FreeVariant(MyObjectAes::kTemporaryName);
        if (!m_folder->RenameNoReplace(platform::FileNamePart(*m_temporary), serial)) {
            throw InItsTurn();
        }
        *m_temporary = m_folder->Path() + serial;
        m_file->TakeName(serial);
        m_ahead = false;
        m_slot.stream.Settle();
    }

    // The file is processed again, in its turn: it keeps it to its end, and
    // may change any name.
    void InTurn() {
        m_ahead = false;
        m_keepTurn = true;
        m_order.HoldAll(m_slot.index);
    }
    bool Passed() const { return m_passed; }

  private:
    // The error that has a file processed again in its turn.
    ErrorHandler InItsTurn() const {
        return ErrorHandler(kAheadOfTurn, m_source + " is processed in its turn.");
    }

    // The names the file may change from its turn on.
    std::vector<std::string> Names(const std::string& output) const {
        std::vector<std::string> names{m_source, output};
        if (!m_intermediate.empty()) {
            names.push_back(m_intermediate);
        }
        return names;
    }

    // In the turn: waits until no file before this one may still change the
    // names seen; raises kAheadOfTurn when what was seen no longer holds.
    void CheckInTurn(const Seen& seen) {
        const std::vector<std::string> names = Names(seen.output);
        m_order.AwaitNames(m_slot.index, names);
        if (m_order.MayHaveChanged(m_slot.index, m_mark, names) && !StillHolds(seen)) {
            throw InItsTurn();
        }
    }

    // An intermediate written ahead takes the name a serial run gave it,
    // which must be free: no other file may be lost, and a serial run would
    // have chosen another name otherwise.
    void TakeIntermediateName() {
        if (m_intermediateAt == nullptr || *m_intermediateAt == m_intermediate) {
            return;
        }
        if (!m_folder->RenameNoReplace(platform::FileNamePart(*m_intermediateAt),
                                       platform::FileNamePart(m_intermediate))) {
            throw InItsTurn();
        }
        *m_intermediateAt = m_intermediate;
    }

    // What the file saw ahead of its turn is still so: its source is the file
    // it read, and an output that had to be free is.
    static bool StillHolds(const Seen& seen) {
        if (seen.folder->StampOf(platform::FileNamePart(seen.source)) != seen.stamp) {
            return false;
        }
        return !seen.outputFree || seen.output == seen.source ||
               !seen.folder->Exists(platform::FileNamePart(seen.output));
    }

    FlightOrder& m_order;
    Slot& m_slot;
    const uint64_t m_mark;
    const std::optional<platform::FileStamp> m_stamp;
    const uint64_t m_length;
    const std::shared_ptr<const Folder> m_folder;
    const std::string m_source;
    bool m_ahead = true;
    bool m_keepTurn = false;
    bool m_renamed = false;
    bool m_passed = false;
    HeldRoom m_room{m_order, m_slot.index};
    std::string* m_temporary = nullptr;
    MyFile* m_file = nullptr;
    const std::string* m_output = nullptr;
    bool m_outputFree = false;
    std::string* m_intermediateAt = nullptr;
    std::string m_intermediate;  // its serial path, while there is one
};

class Runner {
  public:
    Runner(MyFile& list, MyFinder& finder, MyObjectAes& engine, MyStream& stream, unsigned width,
           unsigned chains)
        : m_list(list),
          m_finder(finder),
          m_engine(engine),
          m_options(engine),
          m_stream(stream),
          m_width(width),
          m_order(engine.m_wiping, chains) {}

    void Run();

  private:
    Slot* Dispatch();
    void Work();
    void ProcessSlot(Slot& slot, MyObjectAes& engine, ListedFolders& folders);
    // Calls the front's Idle; a break raised there stops the files in flight.
    void PollFront();
    // Shows what the file at the head of the list has for the front, its
    // step after its messages.
    void Show(Slot& slot);
    Slot* Find(size_t index);
    void Forget(size_t index);
    void StopDispatch();

    MyFile& m_list;
    MyFinder& m_finder;
    MyObjectAes& m_engine;  // this thread's: it counts the failed files
    // The run's options, copied before any worker starts, for each to copy.
    const MyObjectAes m_options;
    MyStream& m_stream;
    const unsigned m_width;
    FlightOrder m_order;
    bool m_broken = false;  // the front's Idle raised: no more calls to it

    std::mutex m_lock;
    std::map<size_t, std::unique_ptr<Slot>> m_slots;
    size_t m_dispatched = 0;
    bool m_listDone = false;
};

Slot* Runner::Dispatch() {
    const std::lock_guard guard(m_lock);
    if (m_listDone) {
        return nullptr;
    }
    if (m_order.StoppedAt()) {
        m_listDone = true;  // nothing after a stop is shown
        return nullptr;
    }
    const size_t index = m_dispatched++;
    std::string line;
    std::optional<ErrorHandler> listError;
    try {
        if (m_list.ReadLine(line, kListLineWindow) == 0) {
            m_listDone = true;
            --m_dispatched;
            m_order.Notify();
            return nullptr;
        }
    } catch (const ErrorHandler& error) {
        listError = error;
        m_listDone = true;
    }
    auto slot = std::make_unique<Slot>(index, line, m_order);
    slot->listError = listError;
    Slot* const taken = slot.get();
    m_slots.emplace(index, std::move(slot));
    return taken;
}

void Runner::StopDispatch() {
    const std::lock_guard guard(m_lock);
    m_listDone = true;
}

Slot* Runner::Find(size_t index) {
    const std::lock_guard guard(m_lock);
    const auto it = m_slots.find(index);
    return it == m_slots.end() ? nullptr : it->second.get();
}

void Runner::Forget(size_t index) {
    const std::lock_guard guard(m_lock);
    m_slots.erase(index);
}

void Runner::Work() {
    // The options are the run's; the per-file state is this thread's own.
    MyObjectAes engine(m_options);
    ListedFolders folders;
    while (Slot* slot = Dispatch()) {
        if (slot->listError) {
            const size_t index = slot->index;
            m_order.PassTurn(index);
            slot->ended = true;
            m_order.Ended(index, std::nullopt);
            break;
        }
        try {
            ProcessSlot(*slot, engine, folders);
        } catch (...) {
            // Not the engine's: the file's own steps rolled back what they
            // could; no file after it may go on.
            const size_t index = slot->index;
            engine.m_flight = nullptr;
            engine.m_stream = nullptr;
            slot->stream.AtIdle(nullptr);
            slot->fatal = std::current_exception();
            slot->brokenBy = ErrorHandler(kUserBreak, "Stopped.");
            slot->ended = true;
            m_order.Ended(index, ErrorHandler(kUserBreak, "Stopped."));
        }
    }
}

void Runner::ProcessSlot(Slot& slot, MyObjectAes& engine, ListedFolders& folders) {
    const uint64_t mark = m_order.Look(slot.index);
    const std::optional<FoundFile> found = folders.Look(slot.line);
    const bool isFile = found.has_value();
    std::optional<ErrorHandler> broken;
    std::unique_ptr<Ticket> ticket;
    const auto take = [&](const FoundFile& file, bool inTurn) {
        slot.length = file.length;
        ticket = std::make_unique<Ticket>(m_order, slot, mark, file);
        if (inTurn) {
            ticket->InTurn();
            slot.stream.Settle();
        }
        engine.m_flight = ticket.get();
        slot.stream.AtIdle([&ticket] { ticket->AtIdle(); });
        engine.Process(file);
    };
    engine.m_stream = &slot.stream;
    if (isFile) {
        try {
            take(*found, false);
        } catch (const ErrorHandler& error) {
            broken = error;
        }
    }
    // A line that named no file ahead of its turn may name one in it (another
    // file's processing may create it), and a file that failed ahead is
    // processed again: both in their turn, every file before them finished.
    if (!broken && (!isFile || (!engine.IsSucceeded() && ticket->Ahead()))) {
        try {
            m_order.AwaitTurn(slot.index);
            m_order.AwaitEndedBefore(slot.index);
            slot.stream.Discard();
            if (const auto now = folders.Look(slot.line)) {
                take(*now, true);
            } else {
                slot.shown = false;
            }
        } catch (const ErrorHandler& error) {
            broken = error;
        }
    }
    slot.stream.AtIdle(nullptr);
    engine.m_flight = nullptr;
    engine.m_stream = nullptr;
    // A file stopped by a break keeps its turn: no file after it may rename.
    if (!broken && (!ticket || !ticket->Passed())) {
        m_order.PassTurn(slot.index);
    }
    ticket.reset();  // gives back its chunk buffers' room
    const size_t index = slot.index;
    slot.succeeded = slot.shown && !broken && engine.IsSucceeded();
    slot.bytes = slot.succeeded ? engine.GetProcessedBytes() : 0;
    slot.brokenBy = broken;
    slot.ended = true;  // the slot may be gone from here on
    m_order.Ended(index, broken);
}

void Runner::PollFront() {
    if (m_broken) {
        return;
    }
    try {
        m_stream.Idle(60, 1);
    } catch (const ErrorHandler& error) {
        // Files go on being taken from the list until one meets the break at
        // an Idle (as a serial run would at its next file), or the list ends.
        m_broken = true;
        m_order.Break(error);
    }
}

void Runner::Show(Slot& slot) {
    const HeldStream::Taken taken = slot.stream.Take();
    for (const HeldStream::Entry& entry : taken.entries) {
        if (entry.progress) {
            m_stream.Progress(entry.delta, m_engine.m_errorCount, entry.level);
        } else {
            m_stream.Message(entry.text, entry.level, entry.append);
        }
    }
    if (taken.step) {
        m_stream.StepProgress(taken.step->first, taken.step->second);
    }
}

void Runner::Run() {
    PollFront();  // a break noted before the pass stops it at once
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < m_width; ++i) {
        try {
            workers.emplace_back(&Runner::Work, this);
        } catch (const std::system_error&) {
            if (workers.empty()) {
                throw;  // nothing started
            }
            break;  // fewer files in flight
        }
    }
    std::optional<ErrorHandler> raised;
    std::exception_ptr fatal;
    for (size_t head = 0;;) {
        Slot* slot = Find(head);
        if (slot == nullptr) {
            {
                const std::lock_guard guard(m_lock);
                if (m_listDone && head >= m_dispatched) {
                    break;
                }
            }
            m_order.AwaitNews(kIdleMilliseconds);
            PollFront();
            continue;
        }
        const bool ended = slot->ended;
        if (slot->stream.Settled() || ended) {
            Show(*slot);
        }
        if (!ended) {
            m_order.AwaitNews(kIdleMilliseconds);
            PollFront();
            continue;
        }
        if (slot->listError) {
            raised = slot->listError;
            break;
        }
        if (slot->fatal) {
            fatal = slot->fatal;
            break;
        }
        if (slot->brokenBy) {
            raised = slot->brokenBy;  // the file the stop came at: shown, and the last
            break;
        }
        if (slot->shown) {
            // The file's own FileDone went to its held stream, which drops it.
            m_stream.FileDone(slot->length);
            if (slot->succeeded) {
                m_finder.m_byteCount += slot->bytes;
                ++m_finder.m_fileCount;
            } else {
                ++m_finder.m_failedCount;
                m_engine.m_errorCount = static_cast<int32_t>(m_finder.m_failedCount);
            }
        }
        Forget(head);
        ++head;
        PollFront();
    }
    // Files after a stop roll back on their own; nothing of them is shown.
    StopDispatch();
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (fatal) {
        std::rethrow_exception(fatal);
    }
    if (raised) {
        throw *raised;
    }
}

}  // namespace

void ProcessInFlight(MyFile& list, MyFinder& finder, MyObjectAes& engine, MyStream& stream,
                     unsigned width, unsigned chains) {
    Runner(list, finder, engine, stream, width, chains).Run();
}
