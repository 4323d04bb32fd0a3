#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/files/DirectoryReader.h"

class Folder;
class MyStream;

enum class OpenMode : int32_t { Read = 0, Write = 1, ReadWrite = 2 };

// The wrapper through which every file of the engine and the front ends is
// opened, read, written, sought, line-read and wiped. Every system failure
// becomes an ErrorHandler whose message names the file. Regular files only.
//
// Sharing: Read takes a shared advisory lock, Write and ReadWrite an exclusive
// one; a conflicting lock fails the open. A file whose owner-write bit is clear
// is read-only: opening it in Write or ReadWrite mode fails, also for root.
// A symbolic link is never followed in the last component of a name.
class MyFile {
  public:
    MyFile();
    // Opens at once; raises like Open.
    MyFile(const std::string& path, OpenMode mode);
    ~MyFile();
    MyFile(const MyFile&) = delete;
    MyFile& operator=(const MyFile&) = delete;

    // Read: existing file only. Write: create or truncate, never through a
    // symbolic link, and never a file of another user's or one with more than
    // one name (nothing of it is read or changed). ReadWrite: open existing or
    // create. Raises -7 when this object is not closed, -5 "Unable to open
    // file <path> (read mode)" (or " (write mode)", " (read-write mode)") when
    // the open fails; a refused Write names why (": it is a symbolic link",
    // ": it belongs to another user", ": it has more than one name").
    void Open(const std::string& path, OpenMode mode);
    // The same for name in folder; the path shown is folder.Path() + name.
    void OpenAt(const Folder& folder, const std::string& name, OpenMode mode);
    // Opens the existing file name in folder only when it is expected (the
    // file the run found or made): raises -5 like Open, and -46 "Unable to
    // <verb> <path> because it is no longer the file <whose> ..." when a
    // link or another file has taken its place.
    void OpenVerified(const Folder& folder, const std::string& name, OpenMode mode,
                      const platform::FileIdentity& expected, const std::string& verb,
                      const std::string& whose);
    // Creates a file that must not exist yet, owner-only, never through a
    // symbolic link, and opens it in Write mode (it can be read back through
    // this object too). Raises -5 like Open.
    void OpenNew(const std::string& path);
    // Creates preferredPath with OpenNew, or when that name is taken the first
    // free of preferredPath + ".1", ".2", ...; returns the path it created.
    std::string CreateUnique(const std::string& preferredPath);
    // The same in folder: returns the name it created.
    std::string CreateUniqueAt(const Folder& folder, const std::string& preferredName);
    // Returns false when nothing was open or the system close failed.
    // Harmless to call twice.
    bool Close();

    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    // Which file is open, and how many names it had at opening.
    const platform::FileIdentity& Identity() const { return m_identity; }
    uint64_t LinkCount() const { return m_links; }
    // The file now has name in the same folder (it was renamed there).
    void TakeName(const std::string& name);
    // Back to the start, with the sizes of what was written meanwhile, so
    // that a file of the run's own is read back through its descriptor.
    void Rewind();

    // origin: 0 from the start, 1 from the current position, 2 from the end.
    // Returns the new position. Raises errno with "Unable to apply seeking to
    // file <path>".
    int64_t Seek(int64_t offset, int origin);
    // Reads up to count bytes; fewer only at the end of the file. Returns 0
    // when closed. Raises -1 "Unable to read from file <path>".
    uint32_t Read(void* buffer, uint32_t count);
    // The same, but content with enough bytes: reads stop once that many are
    // in (a read may bring up to count), so that a file whose size is known
    // is read whole, with a byte more to see whether it grew, in one call.
    uint32_t Read(void* buffer, uint32_t count, uint32_t enough);
    // Writes all count bytes. Returns 0 when closed. Raises -2 "Unable to write
    // file <path>(disk full?)".
    uint32_t Write(const void* buffer, uint32_t count);
    // Writes all count bytes at offset; the file position stays. Raises -2
    // like Write.
    void WriteAt(const void* buffer, uint32_t count, uint64_t offset);
    // Flushes the file's data to the disk. Raises -2 like Write.
    void Sync();
    // Cuts the file to length bytes and moves the position there. Raises -2
    // like Write.
    void Truncate(uint64_t length);
    // Gives this file the owner, group and permission bits source had when it
    // was opened, as far as the program may set them; when the owner or group
    // cannot be copied, only the owner keeps any access. Raises -2 like Write
    // when the permissions cannot be set.
    void CopyAccessFrom(const MyFile& source);

    // Reads one line ended by a line feed into line (without the line feed,
    // cut at a NUL byte) and returns its length + 1; 0 with an empty line at the
    // end of the file. A line must fit, line feed included, in window bytes
    // (at most 32 KiB); a longer one or a last line without line feed raises
    // the end-of-line error. Reads ahead in large blocks: Seek, Read and Write
    // continue from the end of the last line; reading or writing through
    // Descriptor() must not come between two ReadLine calls.
    uint32_t ReadLine(std::string& line, uint32_t window = kLineWindow);
    static constexpr uint32_t kLineWindow = 4097;

    // The text of m_name after its last dot; "" when there is none.
    std::string GetExtension() const;

    // Overwrites the whole file passes times with 0x00, 0xFF and random bytes,
    // flushing each pass to the disk. REQUIRES: opened in ReadWrite mode.
    void Wipe(MyStream* stream, uint32_t passes);
    // In Read mode: CRC-32 of the whole file (stored in m_crc), with the
    // position back at 0. Otherwise m_crc unchanged.
    uint32_t GetCrc32(MyStream* stream);

    std::string m_name;       // text after the path's last '/'
    std::string m_directory;  // path up to and including its last '/'
    std::string m_path;       // m_directory + m_name, as given to Open
    OpenMode m_mode = OpenMode::Read;
    uint32_t m_crc = 0;
    uint32_t m_size = 0;      // low 32 bits of the size at opening, as the format needs
    uint64_t m_fullSize = 0;  // the whole size at opening

  private:
    struct LineAhead;

    enum class Creation { AsModeSays, MustBeNew, MustExist };
    // Opens name relative to folderFd (AT_FDCWD for a path); shown names it
    // in messages.
    void OpenDescriptor(int folderFd, const std::string& name, const std::string& shown,
                        OpenMode mode, Creation creation);
    // Writes all count bytes at offset, or at the position without one.
    void WriteFully(const void* buffer, uint32_t count, std::optional<uint64_t> offset);
    [[noreturn]] void RaiseWriteError() const;
    // Moves the descriptor back to the end of the last line ReadLine returned
    // and forgets what was read ahead.
    void SettleLines();

    int m_fd = -1;
    bool m_failed = false;  // after a failed Open, until Close
    // Owner, group and permission bits at opening, for CopyAccessFrom.
    uint32_t m_openedMode = 0;
    uint32_t m_openedOwner = 0;
    uint32_t m_openedGroup = 0;
    platform::FileIdentity m_identity;
    uint64_t m_links = 0;
    std::unique_ptr<LineAhead> m_lines;  // what ReadLine read ahead
};
