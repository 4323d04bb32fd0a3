/*
 * Checks how the program's own file names are recognised and what the leftover sweep does with
 * them. own_names::Parse sorts a name into a temporary, a process temporary carrying a process id,
 * a file list, or none. LeftoverSweep::Meet is handed each folder entry with the folder's identity
 * and the entry's device and inode. It removes a process temporary only when its process has ended
 * and no lock is held on it. It removes an unlocked file list whose content is empty or made of
 * list lines, even with the last line cut, and warns about some own names it leaves.
 * SweepFileLists applies the list rule to one opened folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/files/Folder.h"
#include "engine/files/OwnNames.h"
#include "engine/files/Platform.h"
#include "engine/search/Leftovers.h"
#include "test_support.h"

namespace {

using own_names::Kind;

// A name must match exactly. A trailing suffix, a missing or zero process id, a missing second
// number, or text before the prefix all give Kind::None, and pid is set only for process
// temporaries.
TEST(OwnNames, OnlyTheProgramsOwnNamesAreTaken) {
    struct Case {
        std::string name;
        Kind kind;
        long pid;
    };
    const Case cases[] = {
        {"~aes.tmp", Kind::Temporary, 0},
        {"~aes.tmp.12", Kind::Temporary, 0},
        {"~unpack.tmp", Kind::Temporary, 0},
        {"~unpack.tmp.3", Kind::Temporary, 0},
        {own_names::OfProcess(own_names::kTemporary, 4242, 7), Kind::ProcessTemporary, 4242},
        {"~aes.tmp.~4242.7.1", Kind::ProcessTemporary, 4242},
        {"~files.tmp2", Kind::FileList, 0},
        // What a user may well have, and what an older run made of a leftover.
        {"~aes.tmp.aes", Kind::None, 0},
        {"~aes.tmp.~4242.7.aes", Kind::None, 0},
        {"~files.tmp", Kind::None, 0},
        {"~files.tmp2.aes", Kind::None, 0},
        {"~files.tmpx", Kind::None, 0},
        {"copy of ~aes.tmp", Kind::None, 0},
        {"~aes.tmp.", Kind::None, 0},
        {"~aes.tmp.~.7", Kind::None, 0},
        {"~aes.tmp.~0.7", Kind::None, 0},
        {"~aes.tmp.~4242", Kind::None, 0},
    };
    for (const Case& c : cases) {
        const own_names::Parsed parsed = own_names::Parse(c.name);
        EXPECT_EQ(parsed.kind, c.kind) << c.name;
        EXPECT_EQ(parsed.pid, c.pid) << c.name;
    }
    // A name made by UniqueTempName with the file list prefix must parse back as a file list,
    // which keeps the two in step.
    test::TempDir dir;
    EXPECT_EQ(own_names::Parse(platform::FileNamePart(platform::UniqueTempName(
                                   dir.Path(), own_names::kFileListPrefix)))
                  .kind,
              Kind::FileList);
}

// A process id that no process has any more.
long EndedProcess() {
    // The child exits at once and waitpid reaps it, so its id belongs to no running process.
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

std::string ListLines(const std::string& folder) {
    // Two lines in the list's form, each giving the path's byte length before the path, so the
    // sweep can recognise the content as a list.
    return "1 2 3 4 " + std::to_string(folder.size()) + " " + folder + "a.txt\n" + "5 6 3 4 " +
           std::to_string(folder.size()) + " " + folder + "b.txt\n";
}

TEST(LeftoverSweep, RemovesWhatARunThatEndedLeftAndNothingElse) {
    test::TempDir dir;
    const std::string ended = std::to_string(EndedProcess());
    const std::string running = std::to_string(getpid());
    struct Case {
        std::string name;
        std::string content;
        bool locked;    // held by a run (here: this test)
        bool readOnly;  // took a read-only source's access
        bool removed;
        bool warned;
    };
    // Process temporaries go only when their process has ended and no lock is held. Lists go when
    // empty, whole or cut mid-line, but not when locked or holding other text. The unlocked
    // non-list and the owner-less "~aes.tmp" are warned about.
    const Case cases[] = {
        {"~aes.tmp.~" + ended + ".3", "partial", false, false, true, false},
        {"~aes.tmp.~" + ended + ".4.1", "read-only", false, true, true, false},
        // A run elsewhere (another machine, another PID namespace) holds it.
        {"~aes.tmp.~" + ended + ".5", "elsewhere", true, false, false, false},
        {"~aes.tmp.~" + running + ".6", "running", false, false, false, false},
        {"~files.tmp7", ListLines(dir.Path()), false, false, true, false},
        {"~files.tmp8", ListLines(dir.Path()) + "9 9 3 4 5 /cut", false, false, true, false},
        {"~files.tmp9", "", false, false, true, false},
        {"~files.tmp10", ListLines(dir.Path()), true, false, false, false},
        {"~files.tmp11", "my notes\n", false, false, false, true},
        // No owner in the name: never removed.
        {"~aes.tmp", "user's or a run's", false, false, false, true},
        {"~unpack.tmp.2", "in use", true, false, false, false},
    };
    std::vector<int> locks;
    for (const Case& c : cases) {
        test::WriteFile(dir / c.name, c.content);
        if (c.readOnly) {
            chmod((dir / c.name).c_str(), 0400);
        }
        if (c.locked) {
            const int fd = open((dir / c.name).c_str(), O_RDONLY | O_CLOEXEC);
            // LOCK_NB makes the test fail at once instead of waiting. The descriptors stay open so
            // the locks last through the sweep.
            ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
            locks.push_back(fd);
        }
    }
    test::WriteFile(dir / "user.txt", "the user's file");

    test::RecordingStream stream;
    LeftoverSweep sweep(&stream);
    const auto folder = Folder::Open(dir.Path());
    ASSERT_TRUE(folder);
    for (const std::string& name : dir.Names()) {
        const auto stamp = folder->StampOf(name);
        // Each entry is passed with the folder's identity and its own device and inode, as a
        // search would hand it over.
        sweep.Meet(dir.Path(), folder->Identity(), name, {stamp->device, stamp->inode});
    }

    const std::string said = stream.Text();
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        EXPECT_EQ(!test::Exists(path), c.removed) << c.name;
        EXPECT_EQ(said.find("Removed " + path + ",") != std::string::npos, c.removed) << c.name;
        EXPECT_EQ(said.find(">>> WARNING: " + path + " is skipped") != std::string::npos, c.warned)
            << c.name;
    }
    // The removal message names both the path and the ended process's id.
    EXPECT_NE(said.find("Removed " + dir / "~aes.tmp.~" + ended +
                        ".3, left by a run that ended "
                        "early (process " +
                        ended + ")\r\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(test::ReadFile(dir / "user.txt"), "the user's file");
    EXPECT_FALSE(LeftoverSweep::IsOwnName("user.txt"));

    // The temporary folder's own sweep finds the lists the same way.
    test::WriteFile(dir / "~files.tmp12", ListLines(dir.Path()));
    // A fresh sweep of the same opened folder removes the new list and still leaves the locked
    // list and the one holding notes.
    LeftoverSweep(&stream).SweepFileLists(*folder);
    EXPECT_FALSE(test::Exists(dir / "~files.tmp12"));
    EXPECT_TRUE(test::Exists(dir / "~files.tmp10"));
    EXPECT_TRUE(test::Exists(dir / "~files.tmp11"));
    for (const int fd : locks) {
        close(fd);
    }
}

}  // namespace
