/*
 * Exercises the file search on real folders: what patterns and masks find, which kinds of entries
 * are taken or refused and with what message, and the two passes a driver runs. In the first pass
 * a MyFinder drives a MyObjectCounter, which writes one line per found file to a list made by
 * CreateFileList. In the second pass ProcessList reads those lines back and hands each file that
 * still exists as a regular file to Found. MyFinder::Found calls its object's Process, IsSucceeded
 * and GetProcessedBytes and keeps file, byte and failure counts. Each fixture test runs in its own
 * temporary folder, which is also the current folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/search/FileList.h"
#include "engine/search/ListLine.h"
#include "engine/search/MyCFileFind.h"
#include "engine/search/MyFinder.h"
#include "engine/search/MyObjectCounter.h"
#include "test_support.h"

namespace {

// Lets byte counts pass 32 bits, as with the 5 GiB sparse file and the two 3 GiB files below.
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

void WriteFile(const std::string& path, const std::string& content) {
    // Missing parent folders are created first, so a nested path such as "docs/deep/e.txt" needs
    // one call.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Keeps every file it is handed, in order.
struct CollectingFinder : MyCFileFind {
    // Found is called by the search for each accepted file, so keeping every call shows both which
    // files came and how often each came.
    void Found(const FoundFile& file) override { found.push_back(file); }
    std::vector<std::string> SortedPaths() const {
        std::vector<std::string> paths;
        for (const FoundFile& file : found) {
            paths.push_back(file.path);
        }
        // The paths are sorted so they compare with AtAll's sorted expectation whatever order the
        // folders list their entries in.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::vector<FoundFile> found;
};

using test::RecordingStream;

// Succeeds unless the file's name contains "fail"; records how it was driven.
class FakeObject : public MyObject {
  public:
    void Process(const FoundFile& file) override {
        calls += 'P';
        processed.push_back(file);
        // m_errorCount is read before the result is set, so each entry shows only what the finder
        // had counted for earlier files.
        errorCountAtProcess.push_back(m_errorCount);
        m_succeeded = file.name.find("fail") == std::string::npos;
    }
    uint64_t GetProcessedBytes() const override {
        calls += 'B';
        // Returns the length of the file processed last, so a finder that adds these up gets the
        // lengths of the files that succeeded.
        return processed.back().length;
    }
    bool IsSucceeded() const override {
        calls += 'S';
        return m_succeeded;
    }

    // Mutable because the const getters also append their letter: P for Process, S for IsSucceeded
    // and B for GetProcessedBytes.
    mutable std::string calls;
    std::vector<FoundFile> processed;
    std::vector<int32_t> errorCountAtProcess;

  private:
    bool m_succeeded = false;
};

// Every test runs in a fresh folder that is also the current folder.
class FileSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvsearch.XXXXXX").string();
        // mkdtemp creates the folder and rewrites the XXXXXX in place, so pattern then names the
        // new folder.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // getcwd reports the physical path, so the expected paths must be too.
        m_root = std::filesystem::canonical(pattern).string() + "/";
        m_previous = std::filesystem::current_path();
        // From here on, relative patterns resolve against m_root.
        ASSERT_EQ(chdir(m_root.c_str()), 0);
    }
    void TearDown() override {
        // The previous folder is made current again before the removal, so the process is not
        // standing in the folder being deleted.
        std::filesystem::current_path(m_previous);
        // rm copes with paths longer than the system allows in one call.
        const std::string command = "rm -rf '" + m_root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Found paths are absolute, so expectations are built by prefixing m_root.
    std::string At(const std::string& relative) const { return m_root + relative; }
    std::vector<std::string> AtAll(std::vector<std::string> relatives) const {
        for (std::string& relative : relatives) {
            relative = m_root + relative;
        }
        std::sort(relatives.begin(), relatives.end());
        return relatives;
    }

    std::string m_root;
    std::filesystem::path m_previous;
};

struct SearchCase {
    const char* pattern;
    bool recursive;
    bool caseSensitive;
    std::vector<std::string> expected;  // relative to the current folder
};

TEST_F(FileSearchTest, PatternsFindWhatTheyName) {
    for (const char* file : {"a.txt", "B.TXT", "report.doc", ".hidden.txt", "docs/c.txt",
                             "docs/report.doc", "docs/d.bin", "docs/deep/e.txt"}) {
        WriteFile(At(file), std::string("content of ") + file);
    }
    std::filesystem::create_directory(At("empty"));
    const std::vector<std::string> top = {"a.txt", "B.TXT", "report.doc", ".hidden.txt"};
    const std::vector<std::string> docs = {"docs/c.txt", "docs/report.doc", "docs/d.bin",
                                           "docs/deep/e.txt"};
    std::vector<std::string> all = top;
    all.insert(all.end(), docs.begin(), docs.end());

    // Each case gives a pattern, the recursion and case rules, and the files it must find,
    // relative to m_root. "." and "docs/.." both name the top folder, and a trailing slash changes
    // nothing. A leading dot gets no special treatment, and "?" stands for exactly one character.
    // An empty folder, an unmatched mask and a missing folder all find nothing.
    const SearchCase cases[] = {
        {"*", true, false, all},
        {"*", false, false, top},
        {".", false, false, top},
        {"docs/..", false, false, top},
        {"docs", true, false, docs},
        {"docs/", true, false, docs},
        {"docs", false, false, {"docs/c.txt", "docs/report.doc", "docs/d.bin"}},
        {"docs/", false, false, {"docs/c.txt", "docs/report.doc", "docs/d.bin"}},
        {"./docs/deep/../", true, false, docs},
        // The mask applies to file names only: "deep" is entered.
        {"docs/*.txt", true, false, {"docs/c.txt", "docs/deep/e.txt"}},
        {"docs/*.txt", false, false, {"docs/c.txt"}},
        {"report.doc", true, false, {"report.doc", "docs/report.doc"}},
        {"report.doc", false, false, {"report.doc"}},
        {"docs/deep/e.txt", false, false, {"docs/deep/e.txt"}},
        {"*.TXT", false, false, {"a.txt", "B.TXT", ".hidden.txt"}},
        {"*.TXT", false, true, {"B.TXT"}},
        {"*.txt", true, true, {"a.txt", ".hidden.txt", "docs/c.txt", "docs/deep/e.txt"}},
        {"?.txt", true, false, {"a.txt", "B.TXT", "docs/c.txt", "docs/deep/e.txt"}},
        {"empty", true, false, {}},
        {"empty/", true, false, {}},
        {"nothing*", true, false, {}},
        {"missing/*.txt", true, false, {}},
    };
    for (const SearchCase& test : cases) {
        // Names the case in any failure message, since many cases share one body.
        SCOPED_TRACE(std::string(test.pattern) + (test.recursive ? " recursive" : "") +
                     (test.caseSensitive ? " case-sensitive" : ""));
        CollectingFinder finder;
        finder.m_recursive = test.recursive;
        finder.m_caseSensitive = test.caseSensitive;
        finder.Search(test.pattern);
        EXPECT_EQ(finder.SortedPaths(), AtAll(test.expected));
        for (const FoundFile& file : finder.found) {
            // The name must be the last part of the path, and the length must equal the bytes
            // written, e.g. 16 for "content of a.txt".
            EXPECT_EQ(file.path, file.path.substr(0, file.path.rfind('/') + 1) + file.name);
            EXPECT_EQ(file.length, ReadFile(file.path).size()) << file.path;
        }
    }

    // An absolute pattern outside the current folder gives the same paths.
    ASSERT_EQ(chdir("/"), 0);
    // With "/" current, only an absolute pattern reaches the fixture's files.
    CollectingFinder finder;
    finder.Search(At("docs/*.bin"));
    EXPECT_EQ(finder.SortedPaths(), AtAll({"docs/d.bin"}));
}

struct WalkCase {
    const char* searchPath;
    const char* mask;
    bool recursive;
    std::vector<std::string> expected;
};

TEST_F(FileSearchTest, WalkTakesOneNamedEntryOrAFolder) {
    for (const char* file : {"a.txt", "docs/c.txt", "docs/d.bin", "docs/deep/e.txt"}) {
        WriteFile(At(file), "x");
    }
    const WalkCase cases[] = {
        {"a.txt", "*.txt", true, {"a.txt"}},
        {"a.txt", "*.doc", true, {}},
        {"docs", "*.txt", true, {"docs/c.txt", "docs/deep/e.txt"}},
        {"docs", "*.txt", false, {}},  // a folder is entered only with recursion
        {"*", "*.bin", true, {"docs/d.bin"}},
    };
    for (const WalkCase& test : cases) {
        SCOPED_TRACE(std::string(test.searchPath) + " " + test.mask);
        CollectingFinder finder;
        finder.m_recursive = test.recursive;
        // Walk first stores its two arguments in m_searchPath and m_mask. A folder named as the
        // search path is entered only under recursion.
        finder.Walk(test.searchPath, test.mask);
        EXPECT_EQ(finder.m_searchPath, test.searchPath);
        EXPECT_EQ(finder.m_mask, test.mask);
        EXPECT_EQ(finder.SortedPaths(), AtAll(test.expected));
    }
}

TEST_F(FileSearchTest, WalkEntryTakesTheNamedEntryLiterally) {
    // On this system a name may hold the mask characters: a dropped file
    // "w?ld*.txt" is that one file, never a mask over its neighbours.
    for (const char* file : {"w?ld*.txt", "wild1.txt", "odd*/inner.txt"}) {
        WriteFile(At(file), "x");
    }
    const WalkCase cases[] = {
        {"w?ld*.txt", "*", true, {"w?ld*.txt"}},
        {"w?ld*.txt", "*.doc", true, {}},
        {"odd*", "*", true, {"odd*/inner.txt"}},
        {"odd*", "*", false, {}},
    };
    for (const WalkCase& test : cases) {
        SCOPED_TRACE(test.searchPath);
        CollectingFinder finder;
        finder.m_recursive = test.recursive;
        // WalkEntry takes the path as one entry even when it holds "?" or "*", whereas Walk below
        // reads the same text as a mask and so also takes wild1.txt.
        finder.WalkEntry(At(test.searchPath), test.mask);
        EXPECT_EQ(finder.SortedPaths(), AtAll(test.expected));
    }
    // Walk reads the same text as a mask.
    CollectingFinder masked;
    masked.Walk(At("w?ld*.txt"), "*");
    EXPECT_EQ(masked.SortedPaths(), AtAll({"w?ld*.txt", "wild1.txt"}));
}

TEST_F(FileSearchTest, OnlyRegularFilesAreTakenAndLinksAreNotFollowed) {
    WriteFile(At("real.txt"), "real");
    WriteFile(At("folder/inner.txt"), "inner");
    ASSERT_EQ(symlink("real.txt", At("link-to-file.txt").c_str()), 0);
    ASSERT_EQ(symlink("folder", At("link-to-folder").c_str()), 0);
    // folder/loop points at its own folder, so following links during the search would never end.
    ASSERT_EQ(symlink(".", At("folder/loop").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", At("dangling.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(At("fifo.txt").c_str(), 0600), 0);
    // A Unix socket bound to a path leaves a socket entry in the folder, one more kind of file
    // that is not regular.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = At("socket.txt");
    // sun_path has a fixed size, so a longer temporary path could not be bound.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    CollectingFinder finder;
    finder.Search("*");
    // Only the real file and the file inside the real folder are taken. The file link, the folder
    // link, the loop, the dangling link, the FIFO and the socket are all passed over.
    EXPECT_EQ(finder.SortedPaths(), AtAll({"folder/inner.txt", "real.txt"}));

    // Named on their own, links are neither taken nor entered.
    for (const char* pattern : {"link-to-file.txt", "link-to-folder", "fifo.txt", "socket.txt"}) {
        SCOPED_TRACE(pattern);
        CollectingFinder named;
        named.Search(pattern);
        EXPECT_TRUE(named.found.empty());
    }
    close(sock);
}

TEST_F(FileSearchTest, PathWithLineFeedIsRefusedWithItsMessage) {
    WriteFile(At("good.txt"), "good");
    // A list line ends at a line feed, so a path holding one could not come back as a single line.
    WriteFile(At("bad\nname.txt"), "bad");
    WriteFile(At("odd\nfolder/inner.txt"), "inner");

    RecordingStream stream;
    CollectingFinder finder;
    finder.m_stream = &stream;
    finder.Search("*");

    EXPECT_EQ(finder.SortedPaths(), AtAll({"good.txt"}));
    // There is one refusal for the file and one for the folder, and the folder's inner.txt is
    // never reached.
    EXPECT_EQ(finder.m_refusedCount, 2u);
    std::set<std::string> texts;
    for (const RecordingStream::Entry& entry : stream.messages) {
        // Each refusal is written at level 2 as a new message, not appended to an earlier one.
        EXPECT_EQ(entry.level, 2);
        EXPECT_FALSE(entry.append);
        texts.insert(entry.text);
    }
    EXPECT_EQ(texts, (std::set<std::string>{
                         ">>> ERROR(-45): Unable to list file " + At("bad\nname.txt") +
                             " (its path contains a line feed)\r\n",
                         ">>> ERROR(-45): Unable to search folder " + At("odd\nfolder/") +
                             " (its path contains a line feed)\r\n",
                     }));
}

// Root may read every folder, so the search then runs as nobody.
class UnprivilegedScope {
  public:
    // Only an effective root user switches. m_dropped records whether the switch worked, so the
    // destructor switches back only then.
    UnprivilegedScope() {
        if (geteuid() == 0) {
            m_dropped = seteuid(65534) == 0;
        }
    }
    ~UnprivilegedScope() {
        if (m_dropped) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }
    // Also true for a user who was never root, so that user runs the test unchanged.
    bool Active() const { return geteuid() != 0; }

  private:
    bool m_dropped = false;
};

TEST_F(FileSearchTest, UnreadableFoldersAreReportedAndCounted) {
    WriteFile(At("open/a.txt"), "a");
    WriteFile(At("locked/b.txt"), "b");
    WriteFile(At("unsearchable/c.txt"), "c");
    // mkdtemp makes the folder 0700, so without this the other user could not enter m_root at all.
    chmod(m_root.c_str(), 0755);
    // Mode 0 leaves "locked" neither listable nor enterable.
    chmod(At("locked").c_str(), 0);
    chmod(At("unsearchable").c_str(), 0444);  // entries listed, not examined

    RecordingStream stream;
    CollectingFinder finder;
    finder.m_stream = &stream;
    finder.m_recursive = true;
    {
        const UnprivilegedScope unprivileged;
        if (!unprivileged.Active()) {
            GTEST_SKIP() << "cannot drop root's right to read every folder";
        }
        finder.Search("*");
        finder.Search(At("locked/*.txt"));  // named directly: reported again
        finder.Search(At("gone/*.txt"));    // nothing there: no error
    }
    // Rights are restored after the scope ends, so TearDown's rm can remove both folders.
    chmod(At("locked").c_str(), 0755);
    chmod(At("unsearchable").c_str(), 0755);

    EXPECT_EQ(finder.SortedPaths(), AtAll({"open/a.txt"}));
    // There are three refusals: "locked" during the recursive search, "locked" again when named
    // directly, and "unsearchable". The missing "gone" adds none.
    EXPECT_EQ(finder.m_refusedCount, 3u);
    std::multiset<std::string> texts;
    for (const RecordingStream::Entry& entry : stream.messages) {
        EXPECT_EQ(entry.level, 2);
        texts.insert(entry.text);
    }
    const std::string locked =
        ">>> ERROR(-45): Unable to search folder " + At("locked/") + " (Permission denied)\r\n";
    EXPECT_EQ(texts,
              (std::multiset<std::string>{locked, locked,
                                          ">>> ERROR(-45): Unable to search folder " +
                                              At("unsearchable/") + " (Permission denied)\r\n"}));
}

// Builds nested folders of 200-byte names through descriptors, since the
// deepest paths are too long for the system to take in one piece.
TEST_F(FileSearchTest, PathsTooLongForTheListAreRefused) {
    const std::string level(200, 'L');
    std::string prefix = m_root;
    // Each level is created and opened relative to the descriptor of the level above, so no call
    // ever needs the whole path.
    int fd = open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // A level is added only while it, a slash and a one-byte name still fit in kMaxListedPath,
    // which guarantees that "f" fits in the deepest folder.
    while (prefix.size() + level.size() + 2 <= MyCFileFind::kMaxListedPath) {
        ASSERT_EQ(mkdirat(fd, level.c_str(), 0700), 0);
        const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        // The previous descriptor is closed once the next one is open, so only one is held at a
        // time.
        close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
        prefix += level + "/";
    }
    // In the deepest folder "f" fits, a long name does not, and a folder with
    // a long name leaves no room for any file name.
    const std::string longName(250, 'g');
    const std::string longFolder(250, 'F');
    for (const std::string& name : {std::string("f"), longName}) {
        const int file = openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(file, 0);
        close(file);
    }
    ASSERT_EQ(mkdirat(fd, longFolder.c_str(), 0700), 0);
    const int inner = openat(fd, (longFolder + "/h").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(inner, 0);
    close(inner);
    close(fd);

    RecordingStream stream;
    CollectingFinder finder;
    finder.m_stream = &stream;
    finder.Search("*");

    // Only "f" is found. The long file is refused on its own, and the long folder is refused
    // before it is entered, so its "h" is never seen.
    ASSERT_EQ(finder.found.size(), 1u);
    EXPECT_EQ(finder.found[0].path, prefix + "f");
    ASSERT_EQ(stream.messages.size(), 2u);
    std::set<std::string> texts = {stream.messages[0].text, stream.messages[1].text};
    EXPECT_EQ(texts, (std::set<std::string>{
                         ">>> ERROR(-45): Unable to list file " + prefix + longName +
                             " (its path is longer than 4095 bytes)\r\n",
                         ">>> ERROR(-45): Unable to search folder " + prefix + longFolder +
                             "/ (the paths of its files would be longer than 4095 bytes)\r\n",
                     }));
}

// The paths a list's lines name, in their order.
std::vector<std::string> ListedPaths(const std::string& content) {
    std::vector<std::string> paths;
    std::istringstream listed(content);
    for (std::string line; std::getline(listed, line);) {
        const auto file = ParseListLine(line);
        // A line that ParseListLine rejects is kept with an "unparsed: " mark, so a failure shows
        // the raw line instead of dropping it.
        paths.push_back(file ? file->path : "unparsed: " + line);
    }
    return paths;
}

TEST_F(FileSearchTest, DeepPathPassesThroughTheList) {
    std::string deep = "tree/";
    // 100-byte levels are added until the folder part passes 1100 bytes, which pushes the file's
    // full path past 1024 bytes.
    while (deep.size() < 1100) {
        deep += std::string(100, 'd') + "/";
    }
    WriteFile(At(deep + "deep.txt"), "deep data");

    MyFile list;
    list.OpenNew(At("list"));
    MyObjectCounter counter(&list);
    MyFinder counting(&counter);
    // The counting pass: the counter writes one list line for each file found under "tree".
    counting.Search("tree");
    list.Close();
    ASSERT_GT(At(deep + "deep.txt").size(), 1024u);
    EXPECT_EQ(ListedPaths(ReadFile(At("list"))), std::vector<std::string>{At(deep + "deep.txt")});

    list.Open(At("list"), OpenMode::Read);
    CollectingFinder processing;
    // ProcessList rebuilds the path, name and length from the line; the length is 9 for "deep
    // data".
    processing.ProcessList(list);
    ASSERT_EQ(processing.found.size(), 1u);
    EXPECT_EQ(processing.found[0].path, At(deep + "deep.txt"));
    EXPECT_EQ(processing.found[0].name, "deep.txt");
    EXPECT_EQ(processing.found[0].length, 9u);
}

// The two passes as a driver runs them, with a file deleted in between and
// lines that name no regular file added to the list.
TEST_F(FileSearchTest, ProcessingPassTakesWhatStillExists) {
    WriteFile(At("tree/keep.txt"), "12345");
    WriteFile(At("tree/gone.txt"), "123");
    WriteFile(At("tree/sub/keep2.txt"), "1234567");
    { std::ofstream big(At("tree/big.bin")); }
    // Extends the empty file without writing data, so the byte counts pass 32 bits at little disk
    // cost.
    std::filesystem::resize_file(At("tree/big.bin"), 5 * kGiB);  // sparse

    MyFile list;
    list.OpenNew(At("list"));
    MyObjectCounter counter(&list);
    MyFinder counting(&counter);
    counting.Search("tree");
    list.Close();
    EXPECT_EQ(counting.m_fileCount, 4u);
    // 5 GiB plus 5, 3 and 7 bytes from the three small files.
    EXPECT_EQ(counting.m_byteCount, 5 * kGiB + 15);
    EXPECT_EQ(counting.m_failedCount, 0u);
    EXPECT_EQ(counter.m_lastSize, counter.GetProcessedBytes());

    std::vector<std::string> lines = ListedPaths(ReadFile(At("list")));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              AtAll({"tree/big.bin", "tree/gone.txt", "tree/keep.txt", "tree/sub/keep2.txt"}));

    std::filesystem::remove(At("tree/gone.txt"));
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("tree/keep.txt", At("link").c_str()), 0);
    // Appends an empty line, a folder, a FIFO and a symbolic link after the counter's lines. None
    // of them names a regular file.
    std::ofstream(At("list"), std::ios::app) << "\n"
                                             << At("tree/sub") << "\n"
                                             << At("fifo") << "\n"
                                             << At("link") << "\n";

    FakeObject object;
    MyFinder processing(&object);
    list.Open(At("list"), OpenMode::Read);
    processing.ProcessList(list);
    // gone.txt no longer exists, and the four added lines are passed over without counting as
    // failures. The bytes therefore drop by gone.txt's 3, to 5 GiB plus 12.
    EXPECT_EQ(processing.m_fileCount, 3u);
    EXPECT_EQ(processing.m_failedCount, 0u);
    EXPECT_EQ(processing.m_byteCount, 5 * kGiB + 12);
    std::vector<std::string> names;
    for (const FoundFile& file : object.processed) {
        names.push_back(file.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "keep.txt", "keep2.txt"}));
}

TEST_F(FileSearchTest, ListLineWithoutLineFeedLeavesProcessListToTheCaller) {
    WriteFile(At("a.txt"), "a");
    MyFile list;
    list.OpenNew(At("list"));
    MyObjectCounter counter(&list);
    MyFinder counting(&counter);
    counting.Search(At("a.txt"));
    list.Close();
    const std::string line = ReadFile(At("list"));
    // The list now holds the counter's line once whole and once without its closing line feed.
    WriteFile(At("list"), line + line.substr(0, line.size() - 1));
    list.Open(At("list"), OpenMode::Read);
    CollectingFinder finder;
    try {
        finder.ProcessList(list);
        FAIL() << "no error for the last line";
    } catch (const ErrorHandler& error) {
        EXPECT_EQ(error.m_message, "Unable to find EOL in file '" + At("list") + "'");
    }
    // The first, whole line reached Found before the cut second line raised the error.
    EXPECT_EQ(finder.found.size(), 1u);
}

// A list that cannot grow (a full disk, here a file size limit) may take part
// of a line; the list must end at its last whole line, so that no cut path,
// perhaps naming another file, is ever read back.
TEST_F(FileSearchTest, AFailedListWriteLeavesOnlyWholeLines) {
    const std::vector<std::string> paths = {At("first.txt"), At("second.txt"), At("third.txt")};
    const auto line = [](const std::string& path) {
        return ListLine(FoundFile{path, platform::FileNamePart(path), 1}) + "\n";
    };
    // whole is the byte size of the first two lines, so a limit of whole + 5 lets the third line
    // start but not finish.
    const size_t whole = line(paths[0]).size() + line(paths[1]).size();
    MyFile list;
    list.OpenNew(At("list"));
    MyObjectCounter counter(&list);

    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    limit.rlim_cur = whole + 5;  // the third line fits only in part
    // While SIGXFSZ is ignored, a write past RLIMIT_FSIZE fails instead of ending the test
    // process.
    void (*const previous)(int) = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    int32_t code = 0;
    for (const std::string& path : paths) {
        try {
            counter.Process(FoundFile{path, platform::FileNamePart(path), 1});
        } catch (const ErrorHandler& error) {
            code = error.m_code;
        }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(code, kWriteFailed);
    // With the limit lifted the counter writes again. Its line must follow the second line
    // directly, with the third line's partial bytes gone.
    counter.Process(FoundFile{At("fourth.txt"), "fourth.txt", 1});  // room again
    list.Close();
    EXPECT_EQ(ReadFile(At("list")), line(paths[0]) + line(paths[1]) + line(At("fourth.txt")));
}

TEST_F(FileSearchTest, OwnListAndLogAreNeverTaken) {
    const char* previous = std::getenv("TMP");
    const std::string saved = previous != nullptr ? previous : "";
    // CreateFileList puts its list in the folder named by TMP, here the test folder, so the search
    // of "*" below meets it.
    setenv("TMP", m_root.c_str(), 1);
    MyFile list;
    const std::string listPath = CreateFileList(list);
    // TMP is put back, or removed if it was unset, before anything can fail.
    previous != nullptr ? setenv("TMP", saved.c_str(), 1) : unsetenv("TMP");
    ASSERT_EQ(listPath.rfind(m_root + "~files.tmp", 0), 0u) << listPath;

    WriteFile(At("data.txt"), "data");
    WriteFile(At("run.log"), "log");
    // run-copy.log is a hard link to run.log. Excluding run.log must also keep it out, so the
    // exclusion holds for the file, not only for the name given.
    ASSERT_EQ(link(At("run.log").c_str(), At("run-copy.log").c_str()), 0);

    CollectingFinder finder;
    finder.Exclude(listPath);
    finder.Exclude(At("run.log"));
    // Excluding a path that does not exist raises nothing.
    finder.Exclude(At("missing.log"));
    finder.Search("*");
    EXPECT_EQ(finder.SortedPaths(), AtAll({"data.txt"}));
}

TEST_F(FileSearchTest, FileNamedByTwoPatternsIsListedOnce) {
    WriteFile(At("a.txt"), "a");
    WriteFile(At("b.txt"), "b");
    WriteFile(At("docs/c.txt"), "c");
    ASSERT_EQ(symlink("docs", At("link-docs").c_str()), 0);
    // A hard link is a name of its own: taking it once more is not a repeat.
    ASSERT_EQ(link(At("a.txt").c_str(), At("hard.txt").c_str()), 0);

    CollectingFinder finder;
    for (const std::string& pattern :
         {std::string("a.txt"), std::string("*.txt"), std::string("docs"),
          std::string("link-docs/"), At("docs/c.txt")}) {
        finder.Search(pattern);
    }
    EXPECT_EQ(finder.SortedPaths(), AtAll({"a.txt", "b.txt", "docs/c.txt", "hard.txt"}));
}

TEST_F(FileSearchTest, FinderCountsWhatItsObjectDid) {
    FakeObject object;
    MyFinder finder(&object);
    const FoundFile files[] = {
        {"/x/ok1", "ok1", 3 * kGiB},
        {"/x/fail1", "fail1", 10},
        {"/x/ok2", "ok2", 3 * kGiB},
        {"/x/fail2", "fail2", 20},
    };
    for (const FoundFile& file : files) {
        // Found is called on the finder, not the object, so the finder's counting runs around each
        // Process.
        finder.Found(file);
    }
    // Only the two successes count as files and bytes (2 × 3 GiB), and the two failures are
    // counted apart.
    EXPECT_EQ(finder.m_fileCount, 2u);
    EXPECT_EQ(finder.m_byteCount, 6 * kGiB);
    EXPECT_EQ(finder.m_failedCount, 2u);
    EXPECT_EQ(object.m_errorCount, 2);
    // fail1's error first shows when ok2 is processed, so the finder raises the object's
    // m_errorCount after Process and IsSucceeded have run for a file.
    EXPECT_EQ(object.errorCountAtProcess, (std::vector<int32_t>{0, 0, 1, 1}));
    // GetProcessedBytes is asked only after a success, giving P S B, P S, P S B, P S.
    EXPECT_EQ(object.calls, "PSBPSPSBPS");
}

TEST_F(FileSearchTest, FileListIsNewAndOwnerOnly) {
    // With umask 0, the 0600 checked below must come from how the list is created, not from a
    // mask.
    const mode_t previousMask = umask(0);
    const char* previous = std::getenv("TMP");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TMP", m_root.c_str(), 1);
    MyFile list;
    const std::string path = CreateFileList(list);
    previous != nullptr ? setenv("TMP", saved.c_str(), 1) : unsetenv("TMP");
    umask(previousMask);

    const std::string prefix = m_root + "~files.tmp";
    ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
    const std::string number = path.substr(prefix.size());
    EXPECT_FALSE(number.empty());
    // The name is "~files.tmp" followed by digits only.
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    struct stat info {};
    // lstat is used, so a symbolic link in the list's place would not pass as a regular file.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_TRUE(list.IsOpen());
}

TEST_F(FileSearchTest, FileListPassesOverNamesTakenMeanwhile) {
    WriteFile(At("victim"), "keep");
    // ~files.tmp2 is a symbolic link to victim and ~files.tmp3 an existing file, so both names are
    // already taken.
    ASSERT_EQ(symlink(At("victim").c_str(), At("~files.tmp2").c_str()), 0);
    WriteFile(At("~files.tmp3"), "someone's");
    std::vector<std::string> candidates = {At("~files.tmp2"), At("~files.tmp3"), At("~files.tmp4")};
    size_t asked = 0;
    MyFile list;
    // The callback supplies candidates in order, and CreateFileList asks for the next one each
    // time a name is taken.
    const std::string path = CreateFileList(list, [&] { return candidates.at(asked++); });
    EXPECT_EQ(path, At("~files.tmp4"));
    list.Write("x\n", 2);
    list.Close();
    // Writing the list changed neither victim, through the link, nor the existing ~files.tmp3.
    EXPECT_EQ(ReadFile(At("victim")), "keep");
    EXPECT_EQ(ReadFile(At("~files.tmp3")), "someone's");
    EXPECT_EQ(ReadFile(At("~files.tmp4")), "x\n");

    // A failure that is not a taken name ends at once.
    MyFile other;
    asked = 0;
    candidates = {At("missing/~files.tmp2"), At("~files.tmp5")};
    try {
        CreateFileList(other, [&] { return candidates.at(asked++); });
        FAIL() << "created in a missing folder";
    } catch (const ErrorHandler& error) {
        EXPECT_EQ(error.m_code, kOpenFailed);
        EXPECT_EQ(error.m_message,
                  "Unable to open file " + At("missing/~files.tmp2") + " (write mode)");
    }
    // Only the first candidate was asked for: the open failure in a missing folder ends the
    // attempt instead of moving on to ~files.tmp5.
    EXPECT_EQ(asked, 1u);
}

}  // namespace
