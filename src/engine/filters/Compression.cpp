/*
 * Streams a whole file through zlib with the gzip wrapper or through bzip2, in either direction,
 * into a destination file, one block of kBlockSize bytes in and one out at a time. Each of the
 * four entry points rewinds the input and owns its library state through a small class whose
 * destructor ends it. Each counts the bytes read and written, raising once either passes 32 bits,
 * and the libraries allocate through WipedAllocate. Decompression accepts exactly one stream: data
 * after its end, or input that stops before it, is raised. Progress and idling go to the optional
 * stream after each block.
 */
#include "engine/filters/Compression.h"

#define ZLIB_CONST
#include <bzlib.h>
#include <zlib.h>

#include <cerrno>
#include <memory>
#include <new>

#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/chunks/ChunkBuffer.h"
#include "engine/files/MyFile.h"
#include "engine/filters/WipedHeap.h"

namespace {

constexpr uint32_t kBlockSize = ChunkBuffer::kSize;
// The format's counts are 32-bit, so 0xFFFFFFFF is the largest size that input or output may
// reach.
constexpr uint64_t kMaxCount = 0xFFFFFFFFu;
// zlib's window bits for 2^15 bytes, plus 16 for the gzip wrapper.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kZlibMemLevel = 8;

// One 4 MiB buffer, its allocation failure reported against the file at work.
class Block {
  public:
    // Allocates on construction, so the block exists for the whole call and is freed by the
    // unique_ptr on any exit.
    explicit Block(const std::string& path) : m_buffer(Allocate(path)) {}
    char* Data() const { return m_buffer->Chars(); }
    unsigned char* Bytes() const { return m_buffer->Data(); }

  private:
    static std::unique_ptr<ChunkBuffer> Allocate(const std::string& path) {
        try {
            return std::make_unique<ChunkBuffer>();
        } catch (const ErrorHandler& error) {
            // A failure raised by ChunkBuffer keeps its code, but its message is replaced with one
            // that names the file.
            throw ErrorHandler(error.m_code, "Out of memory! (" + path + ")");
        } catch (const std::bad_alloc&) {
            throw ErrorHandler(ENOMEM, "Out of memory! (" + path + ")");
        }
    }

    std::unique_ptr<ChunkBuffer> m_buffer;
};

// Counts what moves in or out and keeps it within the format's 32 bits.
// what: "size", "compressed size" or "decompressed size".
void AddCount(uint64_t& total, uint32_t count, const std::string& path, const char* what) {
    // The sum is kept in 64 bits and checked after adding: 0xFFFFFFF0 already counted plus 0x20
    // more gives 0x100000010, which is above kMaxCount, so it raises instead of wrapping.
    total += count;
    if (total > kMaxCount) {
        throw ErrorHandler(kTooLarge, "Unable to process " + path + " because its " +
                                          std::string(what) + " exceeds 4GB.");
    }
}

void WriteOut(MyFile& destination, const char* data, uint32_t count, uint64_t& written,
              const std::string& source, const char* what) {
    if (count > 0) {
        // Counted before writing, so a block that would pass the limit is never written.
        AddCount(written, count, source, what);
        destination.Write(data, count);
    }
}

// done of the input's total bytes have been read.
void IdleAfterBlock(MyStream* stream, uint64_t done, uint64_t total) {
    if (stream != nullptr) {
        stream->StepProgress(done, total);
        stream->Idle(60, 1);
    }
}

// AddCount keeps both totals at or below kMaxCount, so the casts lose nothing.
FilterCounts Counts(uint64_t read, uint64_t written) {
    return {static_cast<uint32_t>(read), static_cast<uint32_t>(written)};
}

std::string ZlibReason(const z_stream& z, int result) {
    if (z.msg != nullptr) {
        return z.msg;
    }
    // Used when zlib leaves no message: a memory failure is named, and any other result is given
    // by its number.
    return result == Z_MEM_ERROR ? "out of memory" : "error " + std::to_string(result);
}

// The libraries' windows and blocks hold plaintext: their memory is wiped
// before it is freed.
voidpf ZlibAllocate(voidpf /*opaque*/, uInt items, uInt size) {
    return WipedAllocate(std::size_t{items} * size);
}
void ZlibFree(voidpf /*opaque*/, voidpf data) {
    WipedFree(data);
}
void* Bzip2Allocate(void* /*opaque*/, int items, int size) {
    // A negative count from bzip2 yields nullptr, which the library takes as a failed allocation.
    return items < 0 || size < 0
               ? nullptr
               : WipedAllocate(static_cast<std::size_t>(items) * static_cast<std::size_t>(size));
}
void Bzip2Free(void* /*opaque*/, void* data) {
    WipedFree(data);
}

[[noreturn]] void RaiseGzipLibrary(const std::string& path, const std::string& reason) {
    throw ErrorHandler(
        kGzipLibrary, "Something goes wrong inside gzip library on " + path + " (" + reason + ").");
}

[[noreturn]] void RaiseBzip2Library(const std::string& path) {
    throw ErrorHandler(kBzip2Library, "Something goes wrong inside bzip2 library. (" + path + ")");
}

[[noreturn]] void RaiseTruncated(const std::string& source, const char* format) {
    throw ErrorHandler(kTruncatedCompressedData, "Truncated " + std::string(format) + " data in " +
                                                     source +
                                                     ": the compressed stream ends early.");
}

class Deflater {
  public:
    Deflater(int level, const std::string& path) {
        // Levels outside 1 to 9, zlib's 0 and -1 included, are refused before deflateInit2, so no
        // zlib state exists when it raises.
        if (level < 1 || level > 9) {
            RaiseGzipLibrary(path, "level " + std::to_string(level) + " is not 1 to 9");
        }
        m_z.zalloc = ZlibAllocate;
        m_z.zfree = ZlibFree;
        const int result = deflateInit2(&m_z, level, Z_DEFLATED, kGzipWindowBits, kZlibMemLevel,
                                        Z_DEFAULT_STRATEGY);
        if (result != Z_OK) {
            RaiseGzipLibrary(path, ZlibReason(m_z, result));
        }
    }
    // Ends the stream on every exit of the calling function, an exception included, so zlib's
    // memory goes back through ZlibFree.
    ~Deflater() { deflateEnd(&m_z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    z_stream m_z{};
};

class Inflater {
  public:
    explicit Inflater(const std::string& path) {
        m_z.zalloc = ZlibAllocate;
        m_z.zfree = ZlibFree;
        // 15 + 16 makes inflate expect a gzip header and trailer only; raw zlib or deflate data
        // comes back as Z_DATA_ERROR and is raised as damaged.
        const int result = inflateInit2(&m_z, kGzipWindowBits);
        if (result != Z_OK) {
            RaiseGzipLibrary(path, ZlibReason(m_z, result));
        }
    }
    ~Inflater() { inflateEnd(&m_z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream m_z{};
};

class Bzip2Compressor {
  public:
    Bzip2Compressor(int level, const std::string& path) {
        m_bz.bzalloc = Bzip2Allocate;
        m_bz.bzfree = Bzip2Free;
        // The level becomes bzip2's block size in units of 100,000 bytes; verbosity 0, and a work
        // factor of 0 selects the library's default.
        if (level < 1 || level > 9 || BZ2_bzCompressInit(&m_bz, level, 0, 0) != BZ_OK) {
            throw ErrorHandler(kBzip2OpenFailed, "Unable to open " + path);
        }
    }
    ~Bzip2Compressor() { BZ2_bzCompressEnd(&m_bz); }
    Bzip2Compressor(const Bzip2Compressor&) = delete;
    Bzip2Compressor& operator=(const Bzip2Compressor&) = delete;

    bz_stream m_bz{};
};

class Bzip2Decompressor {
  public:
    explicit Bzip2Decompressor(const std::string& path) {
        m_bz.bzalloc = Bzip2Allocate;
        m_bz.bzfree = Bzip2Free;
        // A small of 0 selects the normal decompression algorithm, and verbosity is 0.
        if (BZ2_bzDecompressInit(&m_bz, 0, 0) != BZ_OK) {
            throw ErrorHandler(kBzip2OpenFailed, "Unable to open " + path);
        }
    }
    ~Bzip2Decompressor() { BZ2_bzDecompressEnd(&m_bz); }
    Bzip2Decompressor(const Bzip2Decompressor&) = delete;
    Bzip2Decompressor& operator=(const Bzip2Decompressor&) = delete;

    bz_stream m_bz{};
};

}  // namespace

// Feeds the input one block at a time; a block shorter than kBlockSize marks the end and switches
// deflate to Z_FINISH. A file of exactly two blocks takes a third read of 0 bytes, which only
// finishes the stream, and an empty file still gets a gzip header and trailer.
FilterCounts GzipFile(MyFile& input, MyFile& destination, int level, MyStream* stream) {
    const std::string source = input.m_path;
    Deflater deflater(level, destination.m_path);
    z_stream& z = deflater.m_z;
    input.Seek(0, 0);
    const Block in(source);
    const Block out(destination.m_path);
    uint64_t read = 0;
    uint64_t written = 0;
    bool last = false;
    while (!last) {
        const uint32_t got = input.Read(in.Data(), kBlockSize);
        AddCount(read, got, source, "size");
        // Read fills the block except at the end of the file.
        last = got < kBlockSize;
        z.next_in = in.Bytes();
        z.avail_in = got;
        int result = Z_OK;
        do {
            z.next_out = out.Bytes();
            z.avail_out = kBlockSize;
            result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR) {
                RaiseGzipLibrary(destination.m_path, ZlibReason(z, result));
            }
            WriteOut(destination, out.Data(), kBlockSize - z.avail_out, written, source,
                     "compressed size");
        } while (z.avail_out == 0 || (last && result != Z_STREAM_END));
        // The closing read of 0 bytes reports no progress.
        if (got > 0) {
            IdleAfterBlock(stream, read, input.m_fullSize);
        }
    }
    return Counts(read, written);
}

// Inflates each input block until the output block is no longer filled or the stream ends, then
// reads the next; returns the bytes read and written.
FilterCounts GunzipFile(MyFile& input, MyFile& destination, MyStream* stream) {
    const std::string source = input.m_path;
    Inflater inflater(source);
    z_stream& z = inflater.m_z;
    input.Seek(0, 0);
    const Block in(source);
    const Block out(destination.m_path);
    const auto raiseTrailing = [&source] {
        throw ErrorHandler(kGzipLibrary,
                           "Damaged gzip data in " + source + " (unexpected data after its end).");
    };
    uint64_t read = 0;
    uint64_t written = 0;
    bool ended = false;
    for (;;) {
        const uint32_t got = input.Read(in.Data(), kBlockSize);
        // A read of 0 bytes is the end of the input whether or not the stream has ended; the check
        // after the loop tells which.
        if (got == 0) {
            break;
        }
        AddCount(read, got, source, "size");
        // Any input read after Z_STREAM_END is trailing data, even when it arrives in a later
        // block.
        if (ended) {
            raiseTrailing();
        }
        z.next_in = in.Bytes();
        z.avail_in = got;
        do {
            z.next_out = out.Bytes();
            z.avail_out = kBlockSize;
            const int result = inflate(&z, Z_NO_FLUSH);
            if (result == Z_DATA_ERROR || result == Z_NEED_DICT) {
                throw ErrorHandler(kGzipLibrary, "Damaged gzip data in " + source + " (" +
                                                     ZlibReason(z, result) + ").");
            }
            // Z_BUF_ERROR only means that no progress was possible, as when the input ran out just
            // as the output block filled; the loop then ends because avail_out is not 0.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                RaiseGzipLibrary(source, ZlibReason(z, result));
            }
            const uint32_t produced = kBlockSize - z.avail_out;
            WriteOut(destination, out.Data(), produced, written, source, "decompressed size");
            if (produced > 0) {
                IdleAfterBlock(stream, read, input.m_fullSize);
            }
            if (result == Z_STREAM_END) {
                ended = true;
                // Unconsumed input after the end, such as a second gzip member, is raised as
                // trailing data.
                if (z.avail_in > 0) {
                    raiseTrailing();
                }
                break;
            }
        } while (z.avail_out == 0);
    }
    // The input ran out before Z_STREAM_END, so the stream was cut short.
    if (!ended) {
        RaiseTruncated(source, "gzip");
    }
    return Counts(read, written);
}

// Follows the same steps as GzipFile, with BZ_RUN for full blocks and BZ_FINISH once a short block
// marks the end.
FilterCounts Bzip2File(MyFile& input, MyFile& destination, int level, MyStream* stream) {
    const std::string source = input.m_path;
    Bzip2Compressor compressor(level, destination.m_path);
    bz_stream& bz = compressor.m_bz;
    input.Seek(0, 0);
    const Block in(source);
    const Block out(destination.m_path);
    uint64_t read = 0;
    uint64_t written = 0;
    bool last = false;
    while (!last) {
        const uint32_t got = input.Read(in.Data(), kBlockSize);
        AddCount(read, got, source, "size");
        last = got < kBlockSize;
        bz.next_in = in.Data();
        bz.avail_in = got;
        int result = BZ_OK;
        do {
            bz.next_out = out.Data();
            bz.avail_out = kBlockSize;
            result = BZ2_bzCompress(&bz, last ? BZ_FINISH : BZ_RUN);
            // Every bzip2 error result is negative; BZ_RUN_OK, BZ_FINISH_OK and BZ_STREAM_END are
            // positive.
            if (result < 0) {
                RaiseBzip2Library(destination.m_path);
            }
            WriteOut(destination, out.Data(), kBlockSize - bz.avail_out, written, source,
                     "compressed size");
        } while (last ? result != BZ_STREAM_END : bz.avail_in > 0);
        if (got > 0) {
            IdleAfterBlock(stream, read, input.m_fullSize);
        }
    }
    return Counts(read, written);
}

// Works like GunzipFile, but damaged data and data past the end are both raised with kReadFailed
// as "Unable to BZ2_bzread".
FilterCounts Bunzip2File(MyFile& input, MyFile& destination, MyStream* stream) {
    const std::string source = input.m_path;
    Bzip2Decompressor decompressor(source);
    bz_stream& bz = decompressor.m_bz;
    input.Seek(0, 0);
    const Block in(source);
    const Block out(destination.m_path);
    const auto raiseDamaged = [&source] {
        throw ErrorHandler(kReadFailed, "Unable to BZ2_bzread on " + source);
    };
    uint64_t read = 0;
    uint64_t written = 0;
    bool ended = false;
    for (;;) {
        const uint32_t got = input.Read(in.Data(), kBlockSize);
        if (got == 0) {
            break;
        }
        AddCount(read, got, source, "size");
        if (ended) {
            raiseDamaged();
        }
        bz.next_in = in.Data();
        bz.avail_in = got;
        do {
            bz.next_out = out.Data();
            bz.avail_out = kBlockSize;
            const int result = BZ2_bzDecompress(&bz);
            if (result == BZ_DATA_ERROR || result == BZ_DATA_ERROR_MAGIC) {
                raiseDamaged();
            }
            if (result != BZ_OK && result != BZ_STREAM_END) {
                RaiseBzip2Library(source);
            }
            const uint32_t produced = kBlockSize - bz.avail_out;
            WriteOut(destination, out.Data(), produced, written, source, "decompressed size");
            if (produced > 0) {
                IdleAfterBlock(stream, read, input.m_fullSize);
            }
            if (result == BZ_STREAM_END) {
                ended = true;
                if (bz.avail_in > 0) {
                    raiseDamaged();
                }
                break;
            }
        } while (bz.avail_in > 0 || bz.avail_out == 0);
    }
    // The input ran out before BZ_STREAM_END, so the stream was cut short.
    if (!ended) {
        RaiseTruncated(source, "bzip2");
    }
    return Counts(read, written);
}
