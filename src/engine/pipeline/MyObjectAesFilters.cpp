#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/filters/Compression.h"
#include "engine/pipeline/MyObjectAes.h"

namespace {

using Compressor = FilterCounts (*)(const std::string&, MyFile&, int, MyStream*);
using Decompressor = FilterCounts (*)(const std::string&, MyFile&, MyStream*);

struct CompressionFilter {
    const char* verb;  // "Deflate " or "Bzip2 "
    const char* suffix;
    bool returnsCompressedSize;  // gzip records the compressed size, bzip2 the bytes read
    Compressor run;
};

struct DecompressionFilter {
    const char* verb;  // "Inflate " or "Bunzip2 "
    const char* suffix;
    Decompressor run;
};

constexpr CompressionFilter kGzipCompression{"Deflate ", ".gz", true, GzipFile};
constexpr CompressionFilter kBzip2Compression{"Bzip2 ", ".bz", false, Bzip2File};
constexpr DecompressionFilter kGzipDecompression{"Inflate ", ".gz", GunzipFile};
constexpr DecompressionFilter kBzip2Decompression{"Bunzip2 ", ".bz", Bunzip2File};

// Decompressed data is written under this name (or a free variant of it) in
// the output's folder and renamed over the output once complete.
constexpr char kUnpackTemporaryName[] = "~unpack.tmp";
// The same for compressed data, renamed to the intermediate's name.
constexpr char kPackTemporaryName[] = "~aes.tmp";

// A close can report a write that failed late (delayed allocation, NFS).
void CloseWritten(MyFile& file) {
    const std::string path = file.m_path;
    if (!file.Close()) {
        throw ErrorHandler(kWriteFailed, "Unable to write file " + path + "(disk full?)");
    }
}

void AnnounceCompression(MyObjectAes& engine, const CompressionFilter& filter,
                         const std::string& source, const std::string& written) {
    engine.m_stream->Message(filter.verb + source + " to " + platform::FileNamePart(written) + " ",
                             3, false);
    engine.m_stream->Progress(0, engine.m_errorCount, 1);
}

uint32_t Compress(MyObjectAes& engine, const CompressionFilter& filter, const std::string& source,
                  std::string& output, bool detected) {
    // The name the encrypted file records; the intermediate itself may differ.
    const std::string logicalName = source + filter.suffix;
    if (detected) {
        AnnounceCompression(engine, filter, source, logicalName);
        throw ErrorHandler(kAlreadyEncrypted, source + "is already encrypted.");
    }
    // Never through a file the run did not create: a taken name gets a suffix,
    // and the line names the file actually written.
    const std::string intermediatePath = platform::FreeVariant(logicalName);
    AnnounceCompression(engine, filter, source, intermediatePath);
    if (!platform::NameFits(intermediatePath)) {
        // As creating it would fail, before any work is done.
        throw ErrorHandler(kOpenFailed,
                           "Unable to open file " + intermediatePath + " (write mode)");
    }

    // The data goes to a temporary file first and takes the intermediate's
    // name only when complete: a run stopped at any point leaves no partial
    // file under that name, which a later decryption would have to replace.
    MyFile intermediate;
    std::string temporaryPath;  // empty until this run owns a file to remove
    try {
        temporaryPath =
            intermediate.CreateUnique(platform::DirectoryPart(source) + kPackTemporaryName);
        // The encrypted result takes its access from the intermediate.
        intermediate.CopyAccessFrom(MyFile(source, OpenMode::Read));
        const FilterCounts counts =
            filter.run(source, intermediate, engine.m_compressionLevel, engine.m_stream);
        CloseWritten(intermediate);
        if (!platform::RenameNoReplace(temporaryPath, intermediatePath)) {
            throw ErrorHandler(kMoveFailed, "Unable to move '" + temporaryPath + "' to '" +
                                                intermediatePath + "'");
        }
        engine.m_stream->Message("[OK] \r\n", 3, true);
        output = intermediatePath;
        return filter.returnsCompressedSize ? counts.bytesWritten : counts.bytesRead;
    } catch (const ErrorHandler&) {
        intermediate.Close();
        // A partial intermediate is of no use and holds plaintext: always removed.
        if (!temporaryPath.empty()) {
            engine.m_stream->Message("\r\n[Rollback] ", 4, false);
            engine.RollbackRemove(temporaryPath);
        }
        throw;
    }
}

// source without its trailing suffix, or "" when it has none or nothing of the
// name would remain.
std::string DecompressedPath(const std::string& source, const std::string& suffix) {
    const std::string name = platform::FileNamePart(source);
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return {};
    }
    return source.substr(0, source.size() - suffix.size());
}

uint32_t Decompress(MyObjectAes& engine, const DecompressionFilter& filter,
                    const std::string& source, std::string& output, bool sourceIsOnlyCopy,
                    const std::string& replaceable) {
    const std::string target = DecompressedPath(source, filter.suffix);
    engine.m_stream->Message(filter.verb + source + " to " +
                                 platform::FileNamePart(target.empty() ? source : target) + " ",
                             3, false);
    engine.m_stream->Progress(0, engine.m_errorCount, 1);
    if (target.empty()) {
        // The result would have to be written onto its own source.
        throw ErrorHandler(kMissingFilterSuffix, "Unable to decompress " + source +
                                                     " because its name does not end with " +
                                                     filter.suffix +
                                                     " after a file name; the file is kept.");
    }
    output = target;

    MyFile temporary;
    std::string temporaryPath;
    FilterCounts counts;
    try {
        temporaryPath =
            temporary.CreateUnique(platform::DirectoryPart(target) + kUnpackTemporaryName);
        temporary.CopyAccessFrom(MyFile(source, OpenMode::Read));
        counts = filter.run(source, temporary, engine.m_stream);
        temporary.Sync();
        CloseWritten(temporary);
        engine.MoveReplace(temporaryPath, target,
                           MyObjectAes::MayReplace(target, replaceable, temporaryPath));
    } catch (const ErrorHandler&) {
        temporary.Close();
        engine.m_stream->Message("\r\n[Rollback] ", 4, false);
        if (!temporaryPath.empty() && platform::PathExists(temporaryPath)) {
            engine.RollbackRemove(temporaryPath);
        }
        if (!sourceIsOnlyCopy && platform::PathExists(source)) {
            engine.RollbackRemove(source);
        }
        throw;
    }
    engine.m_stream->Message("[OK] \r\n", 3, true);
    // The result is complete and in place: a failure from here on keeps it. The
    // source is the run's own intermediate, whatever access it passed on.
    platform::SetNormalAttribute(source);
    engine.WipeAndDelete(source);
    return counts.bytesWritten;
}

}  // namespace

uint32_t MyObjectAes::DeflateStep(const std::string& source, std::string& output, bool detected) {
    return Compress(*this, kGzipCompression, source, output, detected);
}

uint32_t MyObjectAes::Bzip2Step(const std::string& source, std::string& output, bool detected) {
    return Compress(*this, kBzip2Compression, source, output, detected);
}

uint32_t MyObjectAes::InflateStep(const std::string& source, std::string& output,
                                  bool sourceIsOnlyCopy, const std::string& replaceable) {
    return Decompress(*this, kGzipDecompression, source, output, sourceIsOnlyCopy, replaceable);
}

uint32_t MyObjectAes::Bunzip2Step(const std::string& source, std::string& output,
                                  bool sourceIsOnlyCopy, const std::string& replaceable) {
    return Decompress(*this, kBzip2Decompression, source, output, sourceIsOnlyCopy, replaceable);
}
