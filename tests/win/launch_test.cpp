// How quilldesk starts: its command line read byte for byte, the window
// system it asks for, the message a later start hands over, the private
// folder of the lock and the socket, and one window per user and display,
// with the socket closed to other users.
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <thread>

#include "engine/base/ErrorHandler.h"
#include "win/launch/CommandLine.h"
#include "win/launch/HandOver.h"
#include "win/launch/InstancePlace.h"
#include "win/launch/PlatformChoice.h"
#include "win/launch/SingleInstance.h"

using namespace std::chrono_literals;

// Registers StartRequest with Qt's meta-type system, so the QSignalSpy below can hold it in a
// QVariant and requested[0][0].value<StartRequest>() can read it back.
Q_DECLARE_METATYPE(StartRequest)

namespace {

// Returns the working folder, or an empty string when getcwd fails (for one longer than the
// 4096-byte buffer); the tests build the absolute paths they expect for relative arguments from
// it.
std::string CurrentFolder() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// A runtime folder of the test's own, with the place prepared in it.
struct Runtime {
    QTemporaryDir dir;
    // Declared after dir, so dir already exists when its path is read; the folder and all in it go
    // away with the Runtime.
    std::string root = QFile::encodeName(dir.path()).toStdString();
    // Any failure to prepare the place ends the whole test run through qFatal, with the reason
    // that was given.
    InstancePlace Place(const std::string& display = "test") {
        std::string why;
        const auto place = PrepareInstancePlace(root, display, why);
        if (!place) {
            qFatal("no place: %s", why.c_str());
        }
        return *place;
    }
};

// The first start, listening in a runtime folder of the test's own.
struct FirstStart {
    Runtime runtime;
    // Members start in declaration order: the runtime folder, then the place in it, then the
    // instance, then the claim, so this order must stay.
    InstancePlace place = runtime.Place();
    SingleInstance instance{place};
    std::string why;
    // True only when this start became the primary one; on any other outcome why holds the reason.
    bool listening = instance.Claim({}, 1s, why) == SingleInstance::Outcome::Primary;
    // Made after the claim, so it records only the requests that arrive later.
    QSignalSpy requested{&instance, &SingleInstance::Requested};
};

// Claims place for request on a thread of its own, as a later start in
// another process would (the first one answers on the test's loop).
struct LaterStart {
    // Written on the thread and read by the test only after join, which orders the write before
    // the read.
    SingleInstance::Outcome outcome{};
    std::string why;
    std::thread thread;

    LaterStart(const InstancePlace& place, StartRequest request, std::chrono::milliseconds patience)
        : thread([this, place, request, patience] {
              SingleInstance instance(place);
              outcome = instance.Claim(request, patience, why);
          }) {}
    // Joins if the test has not, since destroying a joinable std::thread calls std::terminate.
    ~LaterStart() {
        if (thread.joinable()) {
            thread.join();
        }
    }
};

}  // namespace

class LaunchTest : public QObject {
    Q_OBJECT

  private slots:
    void aWaylandSessionWithAnXServerAsksForX11() {
        const std::vector<std::string> none;
        // What PreferredPlatform returns when X11 is to be asked for.
        const std::optional<std::string> x11 = "xcb;wayland";
        struct Case {
            SessionEnvironment
                session;  // QT_QPA_PLATFORM, WAYLAND_DISPLAY, XDG_SESSION_TYPE, DISPLAY
            std::vector<std::string> args;
            std::optional<std::string> expected;
        };
        // First case traced: no QT_QPA_PLATFORM, a Wayland display and session, and DISPLAY ":0"
        // give "xcb;wayland". The second shows that WAYLAND_DISPLAY alone counts as Wayland and
        // that other switches are no choice.
        const Case cases[] = {
            {{"", "wayland-0", "wayland", ":0"}, none, x11},
            {{"", "wayland-0", "", ":1"}, {"--encrypt", "/a"}, x11},
            {{"", "", "wayland", ":0"}, none, x11},
            // The user's choice, in the environment or on the command line.
            {{"wayland", "wayland-0", "wayland", ":0"}, none, std::nullopt},
            {{"xcb", "wayland-0", "wayland", ":0"}, none, std::nullopt},
            {{"", "wayland-0", "wayland", ":0"}, {"-platform", "wayland"}, std::nullopt},
            {{"", "wayland-0", "wayland", ":0"}, {"/a", "--platform", "wayland"}, std::nullopt},
            // Wayland alone, X11 alone, neither: Qt's own choice.
            {{"", "wayland-0", "wayland", ""}, none, std::nullopt},
            {{"", "", "x11", ":0"}, none, std::nullopt},
            {{"", "", "tty", ""}, none, std::nullopt},
        };
        for (const Case& c : cases) {
            // The failure message joins the four environment values with '|', to name the case
            // that failed.
            QVERIFY2(PreferredPlatform(c.session, c.args) == c.expected,
                     (c.session.qtPlatform + "|" + c.session.waylandDisplay + "|" +
                      c.session.sessionType + "|" + c.session.display)
                         .c_str());
        }

        // The choice goes to the application as Qt's own option, after the name.
        const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                                    qgetenv("DISPLAY")};
        qunsetenv("QT_QPA_PLATFORM");
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        qputenv("DISPLAY", ":0");
        // Writable arrays, since argv holds char*; the list ends in a null, as main's does.
        char name[] = "quilldesk";
        char file[] = "/a";
        char* argv[] = {name, file, nullptr};
        const auto values = [](PlatformArguments& arguments) {
            return std::vector<std::string>(arguments.Values(),
                                            arguments.Values() + arguments.Count());
        };
        // With no QT_QPA_PLATFORM and both displays set, "-platform" and "xcb;wayland" go in after
        // the program name: two arguments become four.
        PlatformArguments preferred(2, argv);
        QVERIFY(values(preferred) ==
                (std::vector<std::string>{"quilldesk", "-platform", "xcb;wayland", "/a"}));
        // The array keeps a null after its last value, as Qt expects of argv.
        QCOMPARE(preferred.Values()[preferred.Count()], nullptr);
        qputenv("QT_QPA_PLATFORM", "wayland");
        // A platform named in the environment is the user's choice, so the arguments pass through
        // unchanged.
        PlatformArguments chosen(2, argv);
        QVERIFY(values(chosen) == (std::vector<std::string>{"quilldesk", "/a"}));
        const char* names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
        for (int i = 0; i < 3; ++i) {
            // isNull tells a variable that was unset from one set to an empty value, so each goes
            // back as it was.
            if (saved[i].isNull()) {
                qunsetenv(names[i]);
            } else {
                qputenv(names[i], saved[i]);
            }
        }
    }

    void theCommandLineIsReadByteForByte() {
        const std::string here = CurrentFolder() + "/";
        struct Case {
            std::vector<std::string> args;
            CommandLine::Action action;
            std::optional<int> modality;
            std::vector<std::string> paths;
        };
        // Traced: relative paths get the working folder in front, and "dir/../x#?%.aes" loses its
        // "dir/.." to become here + "x#?%.aes". Bytes that are not valid text stay as they are.
        // --decrypt gives modality 1, --automatic 2 (twice is allowed), --encrypt 0, none none.
        // After "--", "--encrypt" and "-" are paths.
        const Case cases[] = {
            {{"--decrypt", "a b.aes", "caf\xe9.aes", "/abs/\xff\xfe", "dir/../x#?%.aes"},
             CommandLine::Action::Open,
             1,
             {here + "a b.aes", here + "caf\xe9.aes", "/abs/\xff\xfe", here + "x#?%.aes"}},
            {{"--", "--encrypt", "-"},
             CommandLine::Action::Open,
             {},
             {here + "--encrypt", here + "-"}},
            {{"--automatic", "x", "--automatic"}, CommandLine::Action::Open, 2, {here + "x"}},
            {{"--encrypt"}, CommandLine::Action::Open, 0, {}},
            {{"--help", "x"}, CommandLine::Action::Help, {}, {here + "x"}},
            {{"--version"}, CommandLine::Action::Version, {}, {}},
        };
        for (const Case& c : cases) {
            const CommandLine line = ParseCommandLine(c.args);
            QVERIFY(line.action == c.action);
            QCOMPARE(line.request.modality, c.modality);
            QVERIFY(line.request.paths == c.paths);
        }

        // Every refusal, the contradiction too, throws an ErrorHandler with the code
        // kUnknownSwitch and exactly this text.
        const std::pair<std::vector<std::string>, std::string> refused[] = {
            {{"x", "--bogus"}, "Switch --bogus doesn't match any available one."},
            {{"-e"}, "Switch -e doesn't match any available one."},
            {{"--encrypt", "--decrypt"}, "Switch --decrypt contradicts --encrypt."},
        };
        for (const auto& [args, message] : refused) {
            try {
                ParseCommandLine(args);
                // Reached only if no exception was thrown.
                QFAIL(message.c_str());
            } catch (const ErrorHandler& error) {
                QCOMPARE(error.m_code, int32_t(kUnknownSwitch));
                QCOMPARE(error.m_message, message);
            }
        }
    }

    void theHandedOverMessageKeepsEveryByte() {
        // "/" followed by every byte from 1 to 255; zero is left out, as a NUL inside a path is
        // refused below.
        std::string everyByte = "/";
        for (int byte = 1; byte < 256; ++byte) {
            everyByte += static_cast<char>(byte);
        }
        // These cover a modality with several paths, no modality with no paths, and one path.
        const StartRequest requests[] = {
            {1, {everyByte, "/a b", "/line\nfeed"}},
            {std::nullopt, {}},
            {2, {"/x"}},
        };
        for (const StartRequest& request : requests) {
            const QByteArray message = handover::Encode(request);
            StartRequest read;
            QVERIFY(handover::Decode(message, read) == handover::Parse::Complete);
            QVERIFY(read == request);
            // Sent in pieces, it waits for the rest.
            for (qsizetype size = 0; size < message.size(); ++size) {
                // Every proper prefix, the empty one too, must read as Incomplete, never Invalid,
                // so a reader can wait for more bytes; one byte too many is Invalid.
                QVERIFY(handover::Decode(message.left(size), read) == handover::Parse::Incomplete);
            }
            QVERIFY(handover::Decode(message + 'x', read) == handover::Parse::Invalid);
        }

        // What no start sends ends the connection.
        const auto path = [](const QByteArray& bytes) {
            // A four-byte length with the size in its first byte and zeros after it, then the
            // bytes; this holds only for sizes under 256.
            QByteArray part(4, '\0');
            part[0] = static_cast<char>(bytes.size());
            return part + bytes;
        };
        // A four-byte count laid out like path's length, with the value 1.
        const QByteArray one("\x01\x00\x00\x00", 4);
        // The first message differs from the last five only in its fourth byte. Each of those five
        // breaks one rule: modality 3 lies outside the 0 to 2 seen in the command line, or a path
        // is relative, holds a NUL or is empty, or the count is too large.
        const QByteArray invalid[] = {
            QByteArray("QVL2\xff", 5) + QByteArray(4, '\0'),
            QByteArray("QVL1\x03", 5) + QByteArray(4, '\0'),  // no such modality
            QByteArray("QVL1\xff", 5) + one + path("relative"),
            QByteArray("QVL1\xff", 5) + one + path(QByteArray("/a\0b", 4)),
            QByteArray("QVL1\xff", 5) + one + QByteArray(4, '\0'),          // an empty path
            QByteArray("QVL1\xff", 5) + QByteArray("\xff\xff\xff\x7f", 4),  // too many
        };
        for (const QByteArray& message : invalid) {
            StartRequest read;
            // A failure prints the message in hex, to show which case it was.
            QVERIFY2(handover::Decode(message, read) == handover::Parse::Invalid,
                     message.toHex().constData());
        }
    }

    void thePlaceIsAFolderOfTheUsersOwn() {
        Runtime runtime;
        const InstancePlace place = runtime.Place("x11-:0");
        QCOMPARE(place.folder, runtime.root + "/quillvane-lite");
        // Traced: display "x11-:0" gives "quilldesk-x11-_0", as ':' becomes '_' in the file names.
        QCOMPARE(place.socketPath, place.folder + "/quilldesk-x11-_0.socket");
        QCOMPARE(place.lockPath, place.folder + "/quilldesk-x11-_0.lock");
        struct stat info {};
        QCOMPARE(lstat(place.folder.c_str(), &info), 0);
        // 07777 keeps the permission bits, setuid, setgid and sticky among them, and drops the
        // file type.
        QCOMPARE(info.st_mode & 07777, mode_t(0700));

        // Opened up by someone: taken back to 0700.
        QCOMPARE(chmod(place.folder.c_str(), 0755), 0);
        // Preparing the same place again puts the mode back to 0700.
        runtime.Place("x11-:0");
        QCOMPARE(lstat(place.folder.c_str(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));

        // A link in its place, or a socket path too long for an address, is refused.
        Runtime linked;
        // The link points at a real folder of the same user, yet it is still refused, with the
        // folder's name in the reason.
        QCOMPARE(symlink(runtime.root.c_str(), (linked.root + "/quillvane-lite").c_str()), 0);
        std::string why;
        QVERIFY(!PrepareInstancePlace(linked.root, "test", why));
        QVERIFY2(why.find("quillvane-lite") != std::string::npos, why.c_str());
        // The display name alone is 120 bytes, more than a Unix socket address holds on Linux (108
        // bytes in sun_path).
        QVERIFY(!PrepareInstancePlace(runtime.root, std::string(120, 'd'), why));
        QVERIFY2(why.find("too long") != std::string::npos, why.c_str());

        if (getuid() == 0) {  // only root can give a folder away
            Runtime foreign;
            const std::string folder = foreign.root + "/quillvane-lite";
            QCOMPARE(mkdir(folder.c_str(), 0700), 0);
            // The folder exists with the right mode but belongs to uid 65534, the user the last
            // test calls "nobody".
            QCOMPARE(chown(folder.c_str(), 65534, 65534), 0);
            QVERIFY(!PrepareInstancePlace(foreign.root, "test", why));
            QVERIFY2(why.find("another user") != std::string::npos, why.c_str());
        }

        // One display is one name, whatever screen DISPLAY names.
        for (const char* display : {":7", ":7.0", ":7.1"}) {
            qputenv("DISPLAY", display);
            // The screen number after the dot is dropped, so all three name display 7.
            QCOMPARE(DisplayName("xcb"), std::string("x11-:7"));
        }
        qputenv("WAYLAND_DISPLAY", "wayland-1");
        QCOMPARE(DisplayName("wayland"), std::string("wayland-wayland-1"));
        // A platform other than xcb or wayland gives its own name as the display name.
        QCOMPARE(DisplayName("offscreen"), std::string("offscreen"));
    }

    void aLaterStartHandsItsRequestToTheFirst() {
        FirstStart first;
        QVERIFY2(first.listening, first.why.c_str());
        const InstancePlace& place = first.place;
        QSignalSpy& requested = first.requested;

        const StartRequest request{1, {"/a/caf\xe9.aes", "/b c.aes"}};
        // The later start waits on its own thread for up to 10 s; QTRY runs the test's event loop
        // for up to 20 s, so the first instance can answer it.
        auto later = std::make_unique<LaterStart>(place, request, 10s);
        QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, 20000);
        // Joined before outcome is read; see the member's comment.
        later->thread.join();
        QVERIFY(later->outcome == SingleInstance::Outcome::HandedOver);
        QVERIFY(requested[0][0].value<StartRequest>() == request);

        // Once the window closes, a later start gets no answer and opens its own.
        first.instance.StopListening();
        // Replacing the pointer destroys the earlier LaterStart, whose thread was already joined.
        later = std::make_unique<LaterStart>(place, request, 300ms);
        later->thread.join();
        // After 300 ms without an answer, the later start reports Alone, and the first instance
        // receives nothing more.
        QVERIFY(later->outcome == SingleInstance::Outcome::Alone);
        QVERIFY2(later->why.find("does not answer") != std::string::npos, later->why.c_str());
        QCOMPARE(requested.count(), 1);
    }

    void aDeadWindowsSocketIsReplaced() {
        Runtime runtime;
        const InstancePlace place = runtime.Place();
        // The socket's file of a window that was killed: bound, never removed.
        const int dead = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path fits in sun_path, as PrepareInstancePlace refuses any socket path too long for
        // an address.
        std::strcpy(address.sun_path, place.socketPath.c_str());
        QCOMPARE(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The socket's file stays after close, but nothing listens on it, so a connect to it
        // fails.
        close(dead);

        SingleInstance first(place);
        std::string why;
        // The claim must still succeed, and the later start below must reach the new listener.
        QVERIFY2(first.Claim({}, 1s, why) == SingleInstance::Outcome::Primary, why.c_str());
        QSignalSpy requested(&first, &SingleInstance::Requested);
        LaterStart later(place, {0, {"/x"}}, 10s);
        QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, 20000);
        later.thread.join();
        QVERIFY(later.outcome == SingleInstance::Outcome::HandedOver);
    }

    void onlyTheSameUserIsServed() {
        if (getuid() != 0) {
            QSKIP("needs root to act as another user");
        }
        FirstStart first;
        QVERIFY2(first.listening, first.why.c_str());
        const InstancePlace& place = first.place;
        QSignalSpy& requested = first.requested;
        // Behind the folder's 0700 the socket is the second wall: open the
        // first one to see that it holds.
        QCOMPARE(chmod(first.runtime.root.c_str(), 0755), 0);
        QCOMPARE(chmod(place.folder.c_str(), 0755), 0);
        // Folder, parent and socket are open to everyone now, so "nobody" can connect, and the
        // answer rests on the instance alone.
        QCOMPARE(chmod(place.socketPath.c_str(), 0777), 0);

        // A process of the same user, and one of "nobody", send a whole request.
        const QByteArray message = handover::Encode({0, {"/from-child"}});
        for (const uid_t user : {uid_t(0), uid_t(65534)}) {
            int answer[2];
            QCOMPARE(pipe(answer), 0);
            const pid_t child = fork();
            // In the child: the group is changed before the user, since once uid 0 is given up the
            // group could not be changed.
            if (child == 0) {
                close(answer[0]);
                // 'x' is left when the child could not become the other user.
                char said = 'x';
                if (user == 0 || (setgid(65534) == 0 && setuid(user) == 0)) {
                    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                    sockaddr_un address{};
                    address.sun_family = AF_UNIX;
                    std::strcpy(address.sun_path, place.socketPath.c_str());
                    said = 'c';  // could not connect
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                        said = 'n';  // no answer
                        char reply = 0;
                        if (write(fd, message.constData(), message.size()) == message.size() &&
                            read(fd, &reply, 1) == 1 && reply == handover::kTaken) {
                            said = 'A';
                        }
                    }
                }
                (void)!write(answer[1], &said, 1);
                // _exit leaves the forked copy without running the test's destructors or exit
                // handlers.
                _exit(0);
            }
            close(answer[1]);
            // The loop answers the child meanwhile; QTRY asks once more at the end.
            bool ended = false;
            // waitpid returns the child's pid only once, and QTRY checks the condition again at
            // the end, so ended keeps the first success.
            QTRY_VERIFY_WITH_TIMEOUT(ended = ended || waitpid(child, nullptr, WNOHANG) == child,
                                     20000);
            char said = 0;
            QCOMPARE(read(answer[0], &said, 1), ssize_t(1));
            close(answer[0]);
            // The root child is served; the child running as "nobody" connects but gets no kTaken
            // byte.
            QCOMPARE(said, user == 0 ? 'A' : 'n');
        }
        // Only the request of the root child arrived.
        QCOMPARE(requested.count(), 1);
        QVERIFY((requested[0][0].value<StartRequest>() == StartRequest{0, {"/from-child"}}));
    }
};

// The .moc include is needed because Q_OBJECT classes are defined in this .cpp.
QTEST_MAIN(LaunchTest)
#include "launch_test.moc"
