"""Reading the block recorder's log, and choosing the disk states a power cut could
leave behind.

A disk acknowledges writes before they are durable: only a flush makes what was
acknowledged before it durable, and writes not yet flushed may reach the disk in any
order, or not at all. So a power cut may leave: every write up to a flush; the writes
since the last flush cut short in log order; or any subset of them."""
import dataclasses
import mmap
import os
import struct

_HEADER = struct.Struct("<cQQ")
WRITE, ZEROED, FLUSH = b"W", b"Z", b"F"


@dataclasses.dataclass(frozen=True)
class Record:
    kind: bytes
    offset: int
    length: int
    data_at: int  # where a write's bytes are in the log
    position: int  # where the record starts in the log


class WriteLog:
    def __init__(self, path):
        with open(path, "rb") as file:
            self._bytes = mmap.mmap(file.fileno(), 0, prot=mmap.PROT_READ)
        self.records = []
        position = 0
        while position < len(self._bytes):
            kind, offset, length = _HEADER.unpack_from(self._bytes, position)
            data_at = position + _HEADER.size
            self.records.append(Record(kind, offset, length, data_at, position))
            position = data_at + (length if kind == WRITE else 0)

    def between(self, start, end):
        """The records that the log gained while its size went from start to end."""
        return [record for record in self.records if start <= record.position < end]

    def apply(self, records, image_fd):
        for record in records:
            if record.kind == WRITE:
                data = memoryview(self._bytes)[record.data_at:record.data_at + record.length]
                _write_all(image_fd, data, record.offset)
                data.release()
            elif record.kind == ZEROED:
                _write_all(image_fd, bytes(record.length), record.offset)

    def close(self):
        self._bytes.close()


def _write_all(fd, data, offset):
    done = 0
    while done < len(data):
        done += os.pwrite(fd, data[done:], offset + done)


@dataclasses.dataclass
class CrashState:
    label: str
    flushed: int  # how many epochs are wholly on the disk
    extra: list  # writes of the next epoch on top of them, in log order


def epochs(records):
    """The writes between flushes: the list after the n-th flush is epoch n."""
    result = [[]]
    for record in records:
        if record.kind == FLUSH:
            result.append([])
        else:
            result[-1].append(record)
    return result


def crash_states(epoch_list, rng, prefixes, subsets):
    """The states to check, in the order of the epochs they build on: each flush with
    writes before it, the end, and `prefixes` cut-short and `subsets` scrambled epochs
    drawn from the epochs of two writes or more (a state drawn twice counts once)."""
    wide = [number for number, writes in enumerate(epoch_list) if len(writes) >= 2]
    extras = {}  # epoch -> {chosen writes: state}
    for draw in range(prefixes + subsets if wide else 0):
        number = rng.choice(wide)
        count = len(epoch_list[number])
        if draw < prefixes:
            chosen = tuple(range(rng.randrange(1, count)))
            label = f"epoch {number}, first {len(chosen)} writes"
        else:
            chosen = tuple(sorted(rng.sample(range(count), rng.randrange(1, count))))
            label = f"epoch {number}, writes {list(chosen)}"
        extras.setdefault(number, {}).setdefault(
            chosen, CrashState(label, number, [epoch_list[number][i] for i in chosen]))
    states = []
    for number, writes in enumerate(epoch_list):
        states += extras.get(number, {}).values()
        if writes:
            states.append(CrashState(f"after epoch {number}", number + 1, []))
    return states
