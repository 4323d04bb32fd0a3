#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/files/Folder.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/filters/Compression.h"
#include "engine/pipeline/FlightControl.h"
#include "engine/pipeline/MyObjectAes.h"

namespace {

using Compressor = FilterCounts (*)(MyFile&, MyFile&, int, MyStream*);
using Decompressor = FilterCounts (*)(MyFile&, MyFile&, MyStream*);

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

// Decompressed data is written under own_names::kUnpackTemporary (or a free
// variant of it) in the output's folder and renamed over the output once
// complete; compressed data under own_names::kTemporary, renamed to the
// intermediate's name.

void AnnounceCompression(MyObjectAes& engine, const CompressionFilter& filter,
                         const std::string& source, const std::string& written) {
    engine.m_stream->Message(filter.verb + source + " to " + platform::FileNamePart(written) + " ",
                             3, false);
    engine.m_stream->Progress(0, engine.m_errorCount, 1);
}

// opened: source already open, or null to open it here.
uint32_t Compress(MyObjectAes& engine, const CompressionFilter& filter, const std::string& source,
                  MyFile* opened, std::string& output, bool detected, MyFile& intermediate) {
    // The name the encrypted file records; the intermediate itself may differ.
    const std::string logicalName = source + filter.suffix;
    if (detected) {
        AnnounceCompression(engine, filter, source, logicalName);
        throw ErrorHandler(kAlreadyEncrypted, source + "is already encrypted.");
    }
    // Never through a file the run did not create: a taken name gets a suffix,
    // and the line names the file actually written.
    const std::shared_ptr<const Folder> folder = engine.FolderOf(source);
    const std::string intermediateName = folder->FreeVariant(platform::FileNamePart(logicalName));
    const std::string intermediatePath = folder->Path() + intermediateName;
    FlightControl* const flight = engine.m_flight;
    if (flight != nullptr && flight->Ahead() &&
        intermediateName != platform::FileNamePart(logicalName)) {
        flight->RequireTurn();  // which variant is free can change until the turn
    }
    AnnounceCompression(engine, filter, source, intermediatePath);
    if (!folder->NameFits(intermediateName)) {
        // As creating it would fail, before any work is done.
        throw ErrorHandler(kOpenFailed,
                           "Unable to open file " + intermediatePath + " (write mode)");
    }

    // The data goes to a temporary file first and takes the intermediate's
    // name only when complete: a run stopped at any point leaves no partial
    // file under that name, which a later decryption would have to replace.
    // Ahead of its turn, it keeps a temporary name of its own until the turn
    // (see FlightControl::Intermediate).
    std::string temporary;  // empty until this run owns a file to remove
    try {
        const std::string preferred = folder->Path() + own_names::kTemporary;
        const bool ahead = flight != nullptr && flight->Ahead();
        temporary =
            folder->Path() +
            engine.CreateTemporary(
                intermediate, *folder,
                platform::FileNamePart(ahead ? flight->AheadTemporary(preferred) : preferred),
                source);
        MyFile ownInput;
        MyFile& input = opened != nullptr ? *opened : ownInput;
        if (opened == nullptr) {
            ownInput.OpenAt(*folder, platform::FileNamePart(source), OpenMode::Read);
        }
        // The encrypted result takes its access from the intermediate.
        intermediate.CopyAccessFrom(input);
        DataRoom room(flight, FlightControl::kWholeChunks);
        WritingStep writing(flight, &temporary, &intermediate, &intermediatePath, true);
        const FilterCounts counts =
            filter.run(input, intermediate, engine.m_compressionLevel, engine.m_stream);
        writing.Done();
        room.Release();
        if (flight == nullptr || !flight->Ahead()) {
            if (!folder->RenameNoReplace(platform::FileNamePart(temporary), intermediateName)) {
                throw ErrorHandler(kMoveFailed, "Unable to move '" + temporary + "' to '" +
                                                    intermediatePath + "'");
            }
            intermediate.TakeName(intermediateName);
        }
        engine.m_stream->Message("[OK] \r\n", 3, true);
        output = intermediatePath;
        return filter.returnsCompressedSize ? counts.bytesWritten : counts.bytesRead;
    } catch (const ErrorHandler& error) {
        // A partial intermediate is of no use and holds plaintext: always removed.
        if (!temporary.empty()) {
            engine.m_stream->Message("\r\n[Rollback] ", 4, false);
            engine.RollbackRemove(intermediate);
            intermediate.Close();
            throw MyObjectAes::AboutTemporary(error, temporary, *folder, source);
        }
        intermediate.Close();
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

uint32_t Decompress(MyObjectAes& engine, const DecompressionFilter& filter, MyFile& input,
                    std::string& output, bool sourceIsOnlyCopy, const std::string& replaceable) {
    const std::string source = input.m_path;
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

    const std::shared_ptr<const Folder> folder = engine.FolderOf(target);
    MyFile temporary;
    std::string temporaryPath;
    std::optional<platform::FileIdentity> created;
    FilterCounts counts;
    try {
        temporaryPath =
            folder->Path() +
            engine.CreateTemporary(temporary, *folder, own_names::kUnpackTemporary, target);
        created = temporary.Identity();
        temporary.CopyAccessFrom(input);
        counts = filter.run(input, temporary, engine.m_stream);
        temporary.Sync();
        // A close can report a write that failed late (delayed allocation, NFS).
        if (!temporary.Close()) {
            throw ErrorHandler(kWriteFailed,
                               "Unable to write file " + temporaryPath + "(disk full?)");
        }
        engine.MoveReplace(temporaryPath, target,
                           MyObjectAes::MayReplace(target, replaceable, temporaryPath));
    } catch (const ErrorHandler& error) {
        engine.m_stream->Message("\r\n[Rollback] ", 4, false);
        if (created) {
            if (temporary.IsOpen()) {
                engine.RollbackRemove(temporary);
            } else if (folder->Exists(platform::FileNamePart(temporaryPath))) {
                engine.RollbackRemove(temporaryPath, created);
            }
        }
        if (!sourceIsOnlyCopy && folder->Exists(input.m_name)) {
            engine.RollbackRemove(input);
        }
        throw MyObjectAes::AboutTemporary(error, created ? temporaryPath : "", *folder, target);
    }
    engine.m_stream->Message("[OK] \r\n", 3, true);
    // The result is complete and in place: a failure from here on keeps it. The
    // source is the run's own intermediate, whatever access it passed on.
    if (input.m_mode != OpenMode::Read) {
        platform::SetNormalAttribute(input.Descriptor());
    }
    engine.WipeAndDelete(input);
    return counts.bytesWritten;
}

// Runs a step on the file at path, opened in its folder for it.
template <typename Step>
uint32_t OnFileAt(MyObjectAes& engine, const std::string& path, const Step& step) {
    MyFile file;
    file.OpenAt(*engine.FolderOf(path), platform::FileNamePart(path), OpenMode::Read);
    return step(file);
}

}  // namespace

uint32_t MyObjectAes::DeflateStep(MyFile& source, std::string& output, bool detected,
                                  MyFile& intermediate) {
    return Compress(*this, kGzipCompression, source.m_path, &source, output, detected,
                    intermediate);
}

uint32_t MyObjectAes::Bzip2Step(MyFile& source, std::string& output, bool detected,
                                MyFile& intermediate) {
    return Compress(*this, kBzip2Compression, source.m_path, &source, output, detected,
                    intermediate);
}

uint32_t MyObjectAes::DeflateStep(const std::string& source, std::string& output, bool detected) {
    MyFile intermediate;
    return Compress(*this, kGzipCompression, source, nullptr, output, detected, intermediate);
}

uint32_t MyObjectAes::Bzip2Step(const std::string& source, std::string& output, bool detected) {
    MyFile intermediate;
    return Compress(*this, kBzip2Compression, source, nullptr, output, detected, intermediate);
}

uint32_t MyObjectAes::InflateStep(MyFile& source, std::string& output, bool sourceIsOnlyCopy,
                                  const std::string& replaceable) {
    return Decompress(*this, kGzipDecompression, source, output, sourceIsOnlyCopy, replaceable);
}

uint32_t MyObjectAes::Bunzip2Step(MyFile& source, std::string& output, bool sourceIsOnlyCopy,
                                  const std::string& replaceable) {
    return Decompress(*this, kBzip2Decompression, source, output, sourceIsOnlyCopy, replaceable);
}

uint32_t MyObjectAes::InflateStep(const std::string& source, std::string& output,
                                  bool sourceIsOnlyCopy, const std::string& replaceable) {
    return OnFileAt(*this, source, [&](MyFile& file) {
        return InflateStep(file, output, sourceIsOnlyCopy, replaceable);
    });
}

uint32_t MyObjectAes::Bunzip2Step(const std::string& source, std::string& output,
                                  bool sourceIsOnlyCopy, const std::string& replaceable) {
    return OnFileAt(*this, source, [&](MyFile& file) {
        return Bunzip2Step(file, output, sourceIsOnlyCopy, replaceable);
    });
}
