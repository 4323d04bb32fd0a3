// The log's removal at exit and by the Delete button, with another user's
// link swapped in at the moment the program opens the log to wipe it (the
// swap shim, loaded with LD_PRELOAD, runs the move as nobody right there).
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/ErrorHandler.h"
#include "win/config/LogFileActions.h"
#include "win/settings/ExitTasks.h"
#include "win/settings/MySettingsWin.h"
#include "win/settings/WindowRect.h"

namespace {

// The same number the swap command hands to setpriv. It owns the shared folder, and in one test
// the log as well, so the move is done by an owner other than root.
constexpr uid_t kNobody = 65534;
// The secret is thousands of bytes, far more than the log's one line, so a wipe, truncation or
// rewrite that followed the link would change what ReadAll returns. Comparing it whole then shows
// the file was left exactly as made.
const std::string kSecret(4000, 'S');

// Reads the whole file as bytes. A file that cannot be opened gives an empty string rather than an
// error, which then fails any comparison against kSecret or the log's line.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Truncates any existing file and writes content as bytes. The stream is a temporary that closes
// at the end of the statement, so the data is on disk before the chmod that follows.
void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A folder nobody may write in, root's private folder with its secret, and
// the log in the first.
class Scene {
  public:
    // The root is opened to 0755 so the swap command, running as kNobody, can reach the shared
    // folder. That folder is kNobody's, so it may rename and link there. The private folder (0700)
    // and its secret (0600) stay root's alone. The log is written last by root, so it belongs to
    // root unless a test chowns it.
    Scene() {
        char pattern[] = "/tmp/qvlogswap.XXXXXX";
        // mkdtemp fills the X's of pattern in place and returns it. m_root takes a copy before
        // pattern goes out of scope.
        m_root = mkdtemp(pattern);
        chmod(m_root.c_str(), 0755);
        std::filesystem::create_directory(Folder());
        chown(Folder().c_str(), kNobody, kNobody);
        std::filesystem::create_directory(m_root + "/private");
        chmod((m_root + "/private").c_str(), 0700);
        WriteAll(Secret(), kSecret);
        chmod(Secret().c_str(), 0600);
        WriteAll(Log(), "log of a run\n");
    }
    // Removes the whole tree, including the moved-aside .away copy and the link a swap leaves
    // behind.
    ~Scene() { std::filesystem::remove_all(m_root); }
    // Copies are deleted since each would remove the same tree in its destructor.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    std::string Folder() const { return m_root + "/shared"; }
    std::string Log() const { return Folder() + "/aeslog.txt"; }
    std::string Secret() const { return m_root + "/private/secret"; }
    // Tests check that this path exists after the run, as the sign that the swap was really
    // carried out at the open.
    std::string Mark() const { return m_root + "/swapped"; }

    // At the skip + 1-th opening of the log for writing, nobody moves it
    // aside and puts a link to root's secret in its place.
    void SwapAtWritingOpen(int skip) const {
        // Moves the real log to aeslog.txt.away, then leaves a symbolic link to the secret under
        // the log's name. kNobody can only do this because the shared folder is its own.
        const std::string move =
            "mv '" + Log() + "' '" + Log() + ".away' && ln -s '" + Secret() + "' '" + Log() + "'";
        // The overwrite flag is 1, so each call replaces whatever an earlier test left in the
        // environment. SKIP takes the number of writing opens of aeslog.txt to let through before
        // the swap, as the method's comment says.
        setenv("QV_SWAP_CALL", "open", 1);
        setenv("QV_SWAP_WRITE", "1", 1);
        setenv("QV_SWAP_NAME", "aeslog.txt", 1);
        setenv("QV_SWAP_SKIP", std::to_string(skip).c_str(), 1);
        setenv("QV_SWAP_MARK", Mark().c_str(), 1);
        // setpriv switches uid and gid to 65534 and clears supplementary groups, so the move runs
        // with none of root's rights.
        setenv(
            "QV_SWAP_COMMAND",
            ("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \"" + move + "\"").c_str(),
            1);
    }
    // Clears only the call variable. The other variables stay until the next SwapAtWritingOpen
    // overwrites them.
    static void Disarm() { unsetenv("QV_SWAP_CALL"); }

  private:
    std::string m_root;
};

}  // namespace

class LogRemovalTest : public QObject {
    Q_OBJECT

  private slots:
    // init runs before every test. Without root, the chown and setpriv calls cannot act as
    // intended, and without LD_PRELOAD no swap happens at all. So each test is skipped rather than
    // reporting a false pass or failure.
    void init() {
        if (geteuid() != 0 || std::getenv("LD_PRELOAD") == nullptr) {
            QSKIP("needs root and the swap shim");
        }
    }
    // cleanup runs after every test, skipped ones included, so no test inherits an armed swap.
    void cleanup() { Scene::Disarm(); }

    // The exit tasks must find that the log changed under them between their check and their open
    // for wiping. They must leave the secret untouched and return kReplacedFile with the log's
    // path in the message.
    void theLogRemovedAtExitIsNeverFollowedToAnotherFile() {
        Scene scene;
        MySettingsWin settings;
        settings.editLogFilename = scene.Log();
        settings.checkLogDeleteOnExit = true;
        settings.checkWiping = true;
        settings.checkFactory = true;  // nothing of the settings is kept
        // Skip 0: the very first writing open of the log, the wipe's own, is the one that gets
        // swapped.
        scene.SwapAtWritingOpen(0);

        const std::optional<ErrorHandler> error = RunExitTasks(settings, WindowRect{});

        QVERIFY(std::filesystem::exists(scene.Mark()));
        QCOMPARE(ReadAll(scene.Secret()), kSecret);
        QVERIFY(error.has_value());
        QCOMPARE(error->m_code, static_cast<int32_t>(kReplacedFile));
        QVERIFY(error->m_message.find(scene.Log()) != std::string::npos);
    }

    void theDeleteButtonNeverWipesAnotherFile() {
        Scene scene;
        scene.SwapAtWritingOpen(1);  // after the button's own look at the log

        // The outcome must report the log as not gone, and its text must carry the ERROR(-46)
        // code.
        const LogDeletion outcome = DeleteLogFile(scene.Log(), true, 2);

        QVERIFY(std::filesystem::exists(scene.Mark()));
        QCOMPARE(ReadAll(scene.Secret()), kSecret);
        QVERIFY(!outcome.gone);
        QVERIFY2(outcome.text.contains(QStringLiteral("ERROR(-46)")), qPrintable(outcome.text));
    }

    // No swap here: the log itself belongs to kNobody from the start. Both the exit tasks and the
    // Delete button must refuse it and say it belongs to another user.
    void anotherUsersFileUnderTheLogsNameIsLeftAlone() {
        Scene scene;
        // The log was written by root in Scene's constructor; this hands it to kNobody.
        chown(scene.Log().c_str(), kNobody, kNobody);
        MySettingsWin settings;
        settings.editLogFilename = scene.Log();
        settings.checkLogDeleteOnExit = true;
        settings.checkWiping = true;
        settings.checkFactory = true;

        const std::optional<ErrorHandler> atExit = RunExitTasks(settings, WindowRect{});
        // The button runs after the exit tasks on the same file. A wipe by either one would change
        // the line checked next.
        const LogDeletion byButton = DeleteLogFile(scene.Log(), true, 1);

        QCOMPARE(ReadAll(scene.Log()), std::string("log of a run\n"));
        QVERIFY(atExit.has_value());
        QVERIFY2(atExit->m_message.find("belongs to another user") != std::string::npos,
                 atExit->m_message.c_str());
        QVERIFY(!byButton.gone);
        QVERIFY2(byButton.text.contains(QStringLiteral("another user")), qPrintable(byButton.text));
    }

    // A second hard link shares the log's inode. The button removes the log's name and reports it
    // gone, but the content must stay readable under kept-copy. The text must say the file had
    // other names.
    void aLogWithAnotherNameIsNotWiped() {
        Scene scene;
        const std::string other = scene.Folder() + "/kept-copy";
        std::filesystem::create_hard_link(scene.Log(), other);

        const LogDeletion outcome = DeleteLogFile(scene.Log(), true, 1);

        QCOMPARE(ReadAll(other), std::string("log of a run\n"));
        QVERIFY(outcome.gone);
        QVERIFY2(outcome.text.contains(QStringLiteral("other names")), qPrintable(outcome.text));
    }
};

// QTEST_GUILESS_MAIN builds no GUI application, which is enough here since no window is shown.
QTEST_GUILESS_MAIN(LogRemovalTest)
#include "log_removal_test.moc"
