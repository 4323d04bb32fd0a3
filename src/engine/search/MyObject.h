#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/files/DirectoryReader.h"
#include "engine/files/Folder.h"
#include "engine/files/Platform.h"

// A file found by the search, as the object that processes it sees it.
struct FoundFile {
    std::string path;     // full path: directory, '/', name
    std::string name;     // without directory
    uint64_t length = 0;  // whole size in bytes
    // The file's stamp when it was looked up just before processing; the
    // object takes it itself when there is none.
    std::optional<platform::FileStamp> stamp = std::nullopt;
    // The file the search found; processing refuses any other under its name.
    // Nothing for a file not found by a search.
    std::optional<platform::FileIdentity> identity = std::nullopt;
    // The folder the search started at: the first rootLength bytes of path
    // (with its '/'), and which folder that was.
    size_t rootLength = 0;
    platform::FileIdentity root = {};
    // The file's folder, opened for processing: the root as it is named,
    // every folder below it without following a link. Null for a file not
    // found by a search (the object opens its folder itself), and for a
    // listed file whose folder is no longer the one the search went through.
    std::shared_ptr<const Folder> folder = nullptr;
};

// What the file finder drives: per found file it calls Process, then
// IsSucceeded, then (on success) GetProcessedBytes.
class MyObject {
  public:
    virtual ~MyObject() = default;
    virtual void Process(const FoundFile& file) = 0;
    virtual uint64_t GetProcessedBytes() const = 0;
    virtual bool IsSucceeded() const = 0;

    // Failed files so far in this pass; written by the finder, passed on by
    // the engine to the stream's Progress.
    int32_t m_errorCount = 0;
};
