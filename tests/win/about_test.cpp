// The About dialog and its update check, against small servers of our own on
// 127.0.0.1: the outcomes, the time limits, the animation, closing while the
// check hangs, the links, and the texts with the versions of the libraries
// the program has loaded. (about_pending_check_test: the check's priority,
// and the program's end while a check is pending.)
#include <Poco/Environment.h>
#include <bzlib.h>
#include <cryptopp/cryptlib.h>
#include <dlfcn.h>
#ifdef QV_EXPECT_ISAL
#include <isa-l/crc.h>
#endif
#include <sys/utsname.h>
#include <zlib.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <chrono>

#include "update_test_server.h"
#include "win/about/AboutDlg.h"
#include "win/about/AboutText.h"
#include "win/about/CheckLatestVersion.h"
#include "win/about/CheckPictures.h"
#include "win/about/UpdateVersion.h"
#include "win/common/Label.h"
#include "win/common/Pictures.h"
#include "win/main/AesDlg.h"
#include "win/settings/MySettingsWin.h"
#include "win_test_support.h"

using namespace std::chrono_literals;
using Outcome = UpdateCheckResult::Outcome;
using wintest::Child;
using wintest::RecordingDesktop;
using wintest::TestEnvironment;
using wintest::UpdateTestServer;
using Part = UpdateTestServer::Part;

namespace {

// The status text while the check is still pending; the animation and closing tests expect it to
// stay until a result arrives.
const QString kChecking = "Check updates in progress...";
const QString kFailed = "Unable to check for an update. Internet is down. Try later.";
// The status the tests expect whenever the published version is not newer; its number is the same
// 1.3.112 the version cases judge against.
const QString kUpToDate = "Quillvane Lite is updated (1.3.112)";
// Builds the status for a newer version, e.g. NewVersion("1.4.0") gives the text ending "(1.4.0)
// is available. Get here:".
QString NewVersion(const QString& version) {
    return "A new version of Quillvane Lite (" + version + ") is available. Get here:";
}
// The exact bytes the server must have received, path with its double slash included; since it is
// compared byte for byte, any change in how the check forms its request (path, Host header, an
// extra header) fails every test that compares it.
std::string RequestTo(const std::string& host) {
    return "GET //bin/free_latest.txt HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

// Short limits keep the failing cases quick; the program waits seconds. At
// the normal priority: on a busy machine a check at the lowest one may wait
// longer than any test should.
UpdateCheckOptions Local(int port, std::chrono::milliseconds limit) {
    // Puts the same limit in both time fields; the last field, false, is what keeps the check at
    // normal priority, unlike the four-field form the pending-check test uses, which gets a thread
    // at the idle policy.
    return UpdateCheckOptions{"127.0.0.1", port, limit, limit, false};
}

// Converts to QImage because QPixmap has no equality operator, while QImage equality compares the
// pixels.
QImage PictureOf(const CAboutDlg& dialog) {
    return Child<QLabel>(dialog, "checkPicture")->pixmap().toImage();
}
// The same conversion for the pixmaps drawn by the picture functions, so both sides of a
// comparison are QImages.
QImage Expected(const QPixmap& pixmap) {
    return pixmap.toImage();
}
// The expected pixmaps are drawn at the label's own size, so a comparison fails only on content,
// not on scaling.
QSize PictureSize(const CAboutDlg& dialog) {
    return Child<QLabel>(dialog, "checkPicture")->size();
}

// The upstream versions of the Debian packages that hold the shared libraries
// defining symbols: what the system says is loaded, from outside the program.
// An empty text for a library it does not know.
QStringList PackagedVersions(const std::vector<const void*>& symbols) {
    // First each symbol becomes the real file name of its shared object: canonicalFilePath follows
    // the symlinks, so "libbz2.so.1.0" turns into the versioned file that dpkg lists. A symbol
    // dladdr cannot place gets "?", which matches no package and ends as an empty version.
    QStringList files;
    for (const void* symbol : symbols) {
        Dl_info info{};
        const bool found = dladdr(symbol, &info) != 0 && info.dli_fname != nullptr;
        files << (found
                      ? QFileInfo(QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath())
                            .fileName()
                      : QString("?"));
    }
    // Runs dpkg-query and waits up to 30 s; if it fails or times out the output is empty, every
    // package is then unknown, and the caller fails on the empty version rather than here.
    const auto query = [](const QStringList& arguments) {
        QProcess process;
        process.start("dpkg-query", arguments);
        process.waitForFinished(30000);
        return QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n');
    };
    // "libbz2-1.0:amd64: /lib/x86_64-linux-gnu/libbz2.so.1.0.4"
    QStringList packages;
    // One -S query for all files; each output line names the owning package before ": ".
    const QStringList owners = query(QStringList{"-S"} + files);
    // Matching on "/" plus the name keeps a file from matching a longer name that merely ends the
    // same way; a file no line ends with keeps an empty package.
    for (const QString& file : files) {
        QString package;
        for (const QString& line : owners) {
            if (line.endsWith("/" + file)) {
                package = line.section(": ", 0, 0);
            }
        }
        // Packages stay in symbol order, so index i still belongs to library i.
        packages << package;
    }
    // "zlib1g:amd64 1:1.2.13.dfsg-1" is 1.2.13: no epoch, no packaging suffix.
    QMap<QString, QString> upstream;
    // Worked example: "zlib1g:amd64 1:1.2.13.dfsg-1" has version "1:1.2.13.dfsg-1", the part after
    // the last colon is "1.2.13.dfsg-1", and the leading dotted digits give "1.2.13", since "d"
    // stops the match.
    for (const QString& line :
         query(QStringList{"-W", "-f", "${binary:Package} ${Version}\n"} + packages)) {
        const auto number =
            QRegularExpression("^[0-9]+(\\.[0-9]+)*").match(line.section(' ', 1).section(':', -1));
        // Lines without a leading number, such as the empty line after the last newline, are
        // skipped.
        if (number.hasMatch()) {
            upstream[line.section(' ', 0, 0)] = number.captured(0);
        }
    }
    // Back in symbol order; an empty or unknown package gives an empty text from QMap::value.
    QStringList versions;
    for (const QString& package : packages) {
        versions << upstream.value(package);
    }
    return versions;
}

// A template so the cast takes any function type; dladdr only needs an address inside the library.
template <class Function>
const void* Address(Function* function) {
    return reinterpret_cast<const void*>(function);
}

}  // namespace

// Each private slot is one QtTest case, run in order by QTEST_MAIN.
class AboutTest : public QObject {
    Q_OBJECT

  private slots:
    // Table test of parsing and judging against 1.3.112: the tag is matched in any case, a leading
    // "v" and a suffix are dropped, parts compare as numbers (1.3.99 is older than 1.3.112
    // although its text sorts higher), leading zeros make 01.003.0112 equal, a part too big for
    // any integer still counts as newer, a fourth part is ignored, and a tag broken across lines
    // or with two parts gives no version.
    void versionsAreReadFromTheTagAndComparedAsNumbers() {
        struct Case {
            const char* answer;
            const char* published;  // nullptr: none
            bool newer;
        };
        const Case cases[] = {
            {"<VERSION>1.3.112</VERSION>", "1.3.112", false},
            {"HTTP/1.1 200 OK\r\n\r\n<version>1.4.0</version>\r\n", "1.4.0", true},
            {"<version>1.3.2</version>", "1.3.2", false},
            {"<version>1.3.99</version>", "1.3.99", false},
            {"<version>1.3.113</version>", "1.3.113", true},
            {"<version>1.3.200</version>", "1.3.200", true},
            {"<version>2.0.0</version>", "2.0.0", true},
            {"<version>1.2.999</version>", "1.2.999", false},
            {"<version>01.003.0112</version>", "01.003.0112", false},
            {"<version>1.3.99999999999999999999999</version>", "1.3.99999999999999999999999", true},
            {"<Version>v1.3.112-rc1</Version>", "1.3.112", false},
            {"<version>1-4_0</version>", "1-4_0", true},  // any character between the numbers
            {"<version>1.3.112.7</version>", "1.3.112", false},
            // The tag runs to the last closing tag of its line.
            {"<version>beta</version> <version>1.5.0</version>", "1.5.0", true},
            {"<version>\n1.5.0</version>", nullptr, false},
            {"<version>1.5</version>", nullptr, false},
            {"1.5.0 without a tag", nullptr, false},
            {"", nullptr, false},
        };
        // Each case checks the parsed text and the verdict separately, so a parsing error and a
        // comparison error fail apart.
        for (const Case& c : cases) {
            const auto published = PublishedVersion(c.answer);
            QVERIFY2(published.has_value() == (c.published != nullptr), c.answer);
            if (published) {
                QCOMPARE(published->text, std::string(c.published));
            }
            // Older, equal and missing versions all expect UpToDate with an empty version, so a
            // page without a tag is not reported as a failure.
            const UpdateCheckResult expected =
                c.newer ? UpdateCheckResult{Outcome::NewVersion, c.published}
                        : UpdateCheckResult{Outcome::UpToDate, {}};
            QVERIFY2(JudgeAnswer("1.3.112", c.answer) == expected, c.answer);
        }
    }

    // Each kind of server answer is checked through everything the dialog shows: status text,
    // download link, outcome picture, stopped timer, and the request sent.
    void eachAnswerShowsItsOutcome() {
        struct Case {
            const char* name;
            Part part;
            std::string body;
            QString status;
            Outcome outcome;
        };
        // The prefix shows the tag may follow other page text.
        const std::string page = "<html><body>Latest: ";
        const std::vector<Case> cases = {
            {"up to date", Part::Answer, page + "<VERSION>1.3.112</VERSION>", kUpToDate,
             Outcome::UpToDate},
            {"newer", Part::Answer, page + "<version>1.4.0</version>", NewVersion("1.4.0"),
             Outcome::NewVersion},
            {"older", Part::Answer, "<version>1.3.2</version>", kUpToDate, Outcome::UpToDate},
            {"older by number", Part::Answer, "<version>1.3.99</version>", kUpToDate,
             Outcome::UpToDate},
            {"newer by number", Part::Answer, "<version>1.3.200</version>", NewVersion("1.3.200"),
             Outcome::NewVersion},
            {"no tag", Part::Answer, "Quillvane Lite 1.4.0 is out", kUpToDate, Outcome::UpToDate},
            {"headers alone first", Part::HeadersFirst, "<version>1.4.0</version>", kUpToDate,
             Outcome::UpToDate},
            {"silent", Part::Silent, "", kFailed, Outcome::Failed},
            {"never accepts", Part::NeverAccepts, "", kFailed, Outcome::Failed},
        };
        for (const Case& c : cases) {
            UpdateTestServer server(c.part, c.body);
            // Only the failures wait for a limit; the answers never should.
            CAboutDlg dialog(Local(server.Port(), c.outcome == Outcome::Failed ? 300ms : 10s));
            // The spy exists before show(), so a result that arrives during showing is still
            // counted.
            QSignalSpy finished(&dialog, &CAboutDlg::CheckFinished);
            dialog.show();
            QVERIFY2(finished.wait(10000), c.name);
            ExpectOutcome(dialog, c.status, c.outcome);
            // That server never takes the connection, so it has no request to compare.
            if (c.part != Part::NeverAccepts) {
                QCOMPARE(server.Request(), RequestTo("127.0.0.1"));
            }
        }
        // A port where nothing listens, and ports that cannot be.
        for (const int port : {wintest::ClosedPort(), 0, 65536}) {
            // No show() here: the check starts when the dialog is built and ends on its own, and
            // the wait runs the event loop that delivers CheckFinished.
            CAboutDlg dialog(Local(port, 10s));
            QSignalSpy finished(&dialog, &CAboutDlg::CheckFinished);
            QVERIFY(finished.wait(10000));
            ExpectOutcome(dialog, kFailed, Outcome::Failed);
        }
    }

    // The cases show an empty host and any host whose last label is "invalid" (any case, with or
    // without a trailing dot) count as unset, while "invalid" elsewhere in a name does not.
    void withoutAnUpdateServerTheCheckIsOff() {
        const std::pair<const char*, bool> hosts[] = {
            {"", false},
            {"update.quillvane.invalid", false},  // the default
            {"Update.Quillvane.INVALID.", false},
            {"invalid", false},
            {"127.0.0.1", true},
            {"updates.example.net", true},
            {"invalid.example.net", true},
        };
        for (const auto& [host, set] : hosts) {
            QVERIFY2(UpdateServerIsSet(host) == set, host);
        }
        // The default settings: nothing is asked, and the box says why.
        CAboutDlg dialog(UpdateCheckOptions{MySettingsWin().updateHost, 80});
        QSignalSpy finished(&dialog, &CAboutDlg::CheckFinished);
        dialog.show();
        QVERIFY(finished.wait(10000));
        // No check object exists, so nothing was ever sent.
        QCOMPARE(CheckLatestVersion::Existing(), 0);
        ExpectOutcome(dialog, "Update check is off: no update server is set (see the README)",
                      Outcome::Off);
        // A picture of its own, not the failure's.
        const QSize size = PictureSize(dialog);
        // Off draws its own picture; pixel-wise it must differ from Failed at the same size.
        QVERIFY(Expected(CheckOutcomePixmap(Outcome::Off, size, 1.0)) !=
                Expected(CheckOutcomePixmap(Outcome::Failed, size, 1.0)));
    }

    void theAnimationTurnsUntilTheResult() {
        // The silent server keeps the check pending for the whole 20 s limit, so the animation
        // keeps running while the test drives it.
        UpdateTestServer server(Part::Silent);
        CAboutDlg dialog(Local(server.Port(), 20s));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(server.Request(), RequestTo("127.0.0.1"));

        auto* timer = dialog.findChild<QTimer*>("animationTimer");
        QVERIFY(timer != nullptr);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 500);
        const QSize size = PictureSize(dialog);
        QCOMPARE(PictureOf(dialog), Expected(CheckingPixmap(0, size, dialog.devicePixelRatioF())));
        // Timer events are sent by hand instead of waiting 500 ms each; 13 ticks cover one wrap of
        // 12 frames: tick 12 shows frame 0 again and tick 13 frame 1.
        for (int tick = 1; tick <= 13; ++tick) {
            QTimerEvent event(timer->timerId());
            QCoreApplication::sendEvent(timer, &event);
            QCOMPARE(PictureOf(dialog),
                     Expected(CheckingPixmap(tick % 12, size, dialog.devicePixelRatioF())));
        }
        // While pending, the download link stays hidden and the status unchanged.
        QVERIFY(Child<CLabel>(dialog, "downloadLink")->isHidden());
        QCOMPARE(Child<QLabel>(dialog, "statusLabel")->text(), kChecking);
    }

    void closingWhileTheCheckHangsNeitherWaitsNorShowsAnythingLater() {
        // OK accepts and keeps the dialog; Esc rejects and the dialog is then destroyed while the
        // check still waits.
        for (const bool destroyed : {false, true}) {
            UpdateTestServer server(Part::Silent);
            auto dialog = std::make_unique<CAboutDlg>(Local(server.Port(), 20s));
            QSignalSpy finished(dialog.get(), &CAboutDlg::CheckFinished);
            dialog->show();
            QCOMPARE(server.Request(), RequestTo("127.0.0.1"));

            if (destroyed) {
                QTest::keyClick(dialog.get(), Qt::Key_Escape);
                QCOMPARE(dialog->result(), int(QDialog::Rejected));
            } else {
                QTest::mouseClick(Child<QPushButton>(*dialog, "okButton"), Qt::LeftButton);
                QCOMPARE(dialog->result(), int(QDialog::Accepted));
            }
            QVERIFY(dialog->isHidden());
            // Closed while the check still waits for its answer.
            QVERIFY(!server.ClientLeft());
            if (destroyed) {
                // Destroying the dialog here means the pending check must outlive its dialog.
                dialog.reset();
            }

            // Now the answer comes (an empty one: "up to date"), too late: the
            // check ends on its own, frees itself, and shows nothing.
            server.HangUp();
            QVERIFY(server.WaitUntilClientLeft());
            // Existing() returning to 0 shows the check freed itself; QTRY polls, running events,
            // for up to 10 s.
            QTRY_COMPARE_WITH_TIMEOUT(CheckLatestVersion::Existing(), 0, 10000);
            // Delivers any queued result before asserting nothing changed, so a late queued signal
            // cannot slip past the checks.
            QCoreApplication::sendPostedEvents();
            if (!destroyed) {
                // The kept dialog got no CheckFinished and still shows the pending state.
                QCOMPARE(finished.count(), 0);
                QCOMPARE(Child<QLabel>(*dialog, "statusLabel")->text(), kChecking);
                QVERIFY(Child<CLabel>(*dialog, "downloadLink")->isHidden());
            }
        }
    }

    void theLinksOpenTheirAddresses() {
        // Records the URLs the links ask to open instead of opening them.
        RecordingDesktop desktop;
        UpdateTestServer server(Part::Answer, "<version>1.4.0</version>");
        CAboutDlg dialog(Local(server.Port(), 10s));
        QSignalSpy finished(&dialog, &CAboutDlg::CheckFinished);
        dialog.show();
        QVERIFY(finished.wait(10000));

        auto* site = Child<CLabel>(dialog, "siteLink");
        auto* download = Child<CLabel>(dialog, "downloadLink");
        QVERIFY(site->isVisible());
        QVERIFY(download->isVisible());
        // A point 4 px inside the right edge of the site label and one near the top left of the
        // download label; the opened list follows the click order.
        QTest::mouseClick(site, Qt::LeftButton, {}, QPoint(site->width() - 4, 4));
        QTest::mouseClick(download, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(desktop.opened.size(), size_t{2});
        QCOMPARE(desktop.opened[0], QUrl("https://quillvane.example.org"));
        QCOMPARE(desktop.opened[1], QUrl("https://quillvane.example.org/download"));
    }

    void theTextsNameThisBuildAndTheLoadedLibraries() {
        CAboutDlg dialog(Local(wintest::ClosedPort(), 10s));
        QCOMPARE(dialog.windowTitle(), QString("About Quillvane Lite"));
        QVERIFY(QRegularExpression(
                    R"(^Quillvane Lite 1\.3\.112 \(RELEASE Build [A-Z][a-z]{2} \d{1,2} \d{4}\)$)")
                    .match(Child<QLabel>(dialog, "versionLabel")->text())
                    .hasMatch());
        utsname names{};
        QCOMPARE(uname(&names), 0);
        // Built from uname, e.g. sysname "Linux" and machine "x86_64" give "Linux/x86_64 - GUI
        // Version.".
        QCOMPARE(Child<QLabel>(dialog, "platformLabel")->text(),
                 QString("%1/%2 - GUI Version.").arg(names.sysname, names.machine));
        QCOMPARE(Child<QLabel>(dialog, "generalInfoLabel")->text(),
                 QString("General Information:"));

        const QString text = Child<QPlainTextEdit>(dialog, "informationEdit")->toPlainText();
        const QString headings[] = {"1. WHAT IS QUILLVANE LITE?", "2. LIBRARY VERSIONS",
                                    "3. LICENSE"};
        // Each heading must be followed by a blank line and found at or after the previous one, so
        // their order is checked too.
        qsizetype at = 0;
        for (const QString& heading : headings) {
            const qsizetype found = text.indexOf(heading + "\n\n", at);
            QVERIFY2(found >= at, qPrintable(heading));
            at = found;
        }
        // Each library by the version its loaded file's package has.
        const std::pair<const char*, const void*> libraries[] = {
            {"Crypto C++ Libraries ", Address(&CryptoPP::LibraryVersion)},
            {"Bzip 2 Compression library ", Address(&BZ2_bzlibVersion)},
            {"POCO C++ Libraries ", Address(&Poco::Environment::libraryVersion)},
            {"Zlib Compression library ", Address(&zlibVersion)},
#ifdef QV_EXPECT_ISAL
            {"ISA-L Intelligent Storage Acceleration Library ", Address(&crc32_gzip_refl)},
#endif
            {"Qt Libraries ", Address(&qVersion)},
        };
#ifndef QV_EXPECT_ISAL
        QVERIFY(!text.contains("ISA-L"));  // the build checksums with zlib
#endif
        // Without dpkg-query no installed version can be asked; the checks above have already run.
        if (QStandardPaths::findExecutable("dpkg-query").isEmpty()) {
            QSKIP("no dpkg-query to ask which versions are installed");
        }
        std::vector<const void*> symbols;
        for (const auto& library : libraries) {
            symbols.push_back(library.second);
        }
        const QStringList versions = PackagedVersions(symbols);
        // Each library line must be a whole line and come after the previous one; starting at 0
        // also fails a missing line, whose indexOf gives -1.
        qsizetype previous = 0;
        for (size_t i = 0; i < std::size(libraries); ++i) {
            const char* name = libraries[i].first;
            const QString& version = versions[static_cast<qsizetype>(i)];
            QVERIFY2(!version.isEmpty(), name);
            const qsizetype line = text.indexOf("\n" + QString(name) + version + "\n");
            QVERIFY2(line > previous, qPrintable(name + version));
            previous = line;
        }
    }

    // The same path as the menu, with a settings file pointing the check at the local server.
    void theMenuOpensItOnTheServerOfTheSettings() {
        TestEnvironment env;
        UpdateTestServer server(Part::Answer, "<version>1.3.112</version>");
        // Host and port written under the [1.3] group of the settings file.
        TestEnvironment::WriteSettings(
            QString("[1.3]\nupdateHost=127.0.0.1\nupdatePort=%1\n").arg(server.Port()).toUtf8());
        CAesDlg main;
        QString title;
        QString status;
        // The zero timer fires inside the modal loop RunMenuCommand starts, so the About dialog is
        // the active modal widget; results are stored and compared after the menu returns because
        // a QVERIFY inside the lambda would only leave the lambda.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            if (about == nullptr) {
                return;  // the test fails on the empty title
            }
            title = about->windowTitle();
            // At the lowest priority, as the program checks: on a busy
            // machine that may take a while.
            QSignalSpy finished(about, &CAboutDlg::CheckFinished);
            finished.wait(30000);
            status = Child<QLabel>(*about, "statusLabel")->text();
            // Accepting ends the modal loop, so RunMenuCommand returns.
            about->accept();
        });
        main.RunMenuCommand(CAesDlg::MenuCommand::About);
        QCOMPARE(title, QString("About Quillvane Lite"));
        QCOMPARE(status, kUpToDate);
        QCOMPARE(server.Request(), RequestTo("127.0.0.1"));
    }

  private:
    // Shared checks for a finished check: the link shows only for NewVersion, the picture matches
    // the outcome at the dialog's pixel ratio, and the animation has stopped.
    static void ExpectOutcome(const CAboutDlg& dialog, const QString& status, Outcome outcome) {
        QCOMPARE(Child<QLabel>(dialog, "statusLabel")->text(), status);
        QCOMPARE(Child<CLabel>(dialog, "downloadLink")->isHidden(), outcome != Outcome::NewVersion);
        QCOMPARE(PictureOf(dialog), Expected(CheckOutcomePixmap(outcome, PictureSize(dialog),
                                                                dialog.devicePixelRatioF())));
        QVERIFY(!dialog.findChild<QTimer*>("animationTimer")->isActive());
    }
};

QTEST_MAIN(AboutTest)
#include "about_test.moc"
