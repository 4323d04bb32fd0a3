// What a drop takes from the window's settings and what its summary says:
// the engine's options for every setting value, the run's own settings, the
// texts of the heading, the logged summary and the summary box, the real box
// those texts go to, and the items a file manager's URI list names.
#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <QtTest>

#include "engine/base/MyStream.h"
#include "engine/base/ShownText.h"
#include "engine/pipeline/MyObjectAes.h"
#include "engine/run/BatchRun.h"
#include "win/common/Desktop.h"
#include "win/common/Pictures.h"
#include "win/drop/DropItems.h"
#include "win/drop/DropOptions.h"
#include "win/drop/DropReport.h"
#include "win/drop/MyStreamWin.h"
#include "win/settings/MySettingsWin.h"

namespace {

// Stands in for the engine's output. Messages, progress and idle calls are dropped and a break is
// never reported, so an engine can be built only to read back the options Configure gives it.
class SilentStream : public MyStream {
  public:
    void Message(const std::string&, int, bool) override {}
    bool IsBreak() override { return false; }
    void Progress(uint32_t, int32_t, int) override {}
    void Idle(int, int) override {}
};

// Builds run totals in one call so that each summary case fits in a table row. The arguments are,
// in order: processed files, processed bytes, failed files, found bytes (shown as "Original size")
// and seconds.
report::RunTotals Totals(uint32_t files, uint64_t bytes, uint32_t failed, uint64_t found,
                         float seconds) {
    report::RunTotals totals;
    totals.processedFiles = files;
    totals.processedBytes = bytes;
    totals.failedFiles = failed;
    totals.foundBytes = found;
    totals.seconds = seconds;
    return totals;
}

}  // namespace

// Each private slot is one test function. QTEST_MAIN runs them in the order they are declared.
class DropPartsTest : public QObject {
    Q_OBJECT

  private slots:
    // Table-driven. Each case starts from default-constructed settings, applies its change,
    // configures a fresh engine with the password "pass word", and then checks the fields it cares
    // about. Because nothing is shared between cases, a change never leaks into the next one.
    void everySettingReachesTheEngine() {
        // Both members are plain function pointers, so every case must use a lambda with no
        // captures, which converts to them.
        struct Case {
            const char* name;
            void (*change)(MySettingsWin&);
            void (*check)(const MyObjectAes&);
        };
        // Combo indexes map to engine values: key index 0 gives 16 bytes and 1 gives 24, while the
        // default gives 32. Out-of-range indexes (7, -1, 4) are expected to fall back to the
        // default value rather than fail.
        const Case cases[] = {
            {"defaults", [](MySettingsWin&) {},
             [](const MyObjectAes& e) {
                 QCOMPARE(e.m_keyLength, 32);
                 QCOMPARE(e.m_modality, int32_t(Encryption));
                 QCOMPARE(e.m_operationMode, int32_t(CBC));
                 QVERIFY(!e.m_wiping);
                 QVERIFY(!e.m_nameMangling);
                 QVERIFY(e.m_changeExtension);
                 QVERIFY(e.m_deleteOriginal);
                 QCOMPARE(e.m_wipingPasses, 3u);
                 // The level is set also when compression is off: "Normal" is 5.
                 QCOMPARE(e.CompressionDescriptor(), 0x00000005u);
                 // The default exclusion list ignores case, so an upper-case extension such as
                 // "archive.ZIP" still matches.
                 QVERIFY(!e.m_exclusionList.m_caseSensitive);
                 QVERIFY(e.m_exclusionList.Match("archive.ZIP"));
                 QVERIFY(!e.m_forceNormalAttribute);
                 QCOMPARE(std::string(e.m_password.View()), std::string("pass word"));
             }},
            {"128-bit key", [](MySettingsWin& s) { s.comboKeyLen = 0; },
             [](const MyObjectAes& e) { QCOMPARE(e.m_keyLength, 16); }},
            {"192-bit key", [](MySettingsWin& s) { s.comboKeyLen = 1; },
             [](const MyObjectAes& e) { QCOMPARE(e.m_keyLength, 24); }},
            {"unknown key length", [](MySettingsWin& s) { s.comboKeyLen = 7; },
             [](const MyObjectAes& e) { QCOMPARE(e.m_keyLength, 32); }},
            {"decryption", [](MySettingsWin& s) { s.encrypt = 1; },
             [](const MyObjectAes& e) { QCOMPARE(e.m_modality, int32_t(Decryption)); }},
            {"automatic", [](MySettingsWin& s) { s.encrypt = 2; },
             [](const MyObjectAes& e) { QCOMPARE(e.m_modality, int32_t(Automatic)); }},
            {"unknown modality", [](MySettingsWin& s) { s.encrypt = -1; },
             [](const MyObjectAes& e) { QCOMPARE(e.m_modality, int32_t(Encryption)); }},
            {"CFB", [](MySettingsWin& s) { s.comboOperMode = 1; },
             [](const MyObjectAes& e) { QCOMPARE(e.m_operationMode, int32_t(CFB)); }},
            {"ECB", [](MySettingsWin& s) { s.comboOperMode = 2; },
             [](const MyObjectAes& e) { QCOMPARE(e.m_operationMode, int32_t(ECB)); }},
            {"OFB", [](MySettingsWin& s) { s.comboOperMode = 3; },
             [](const MyObjectAes& e) { QCOMPARE(e.m_operationMode, int32_t(OFB)); }},
            {"unknown mode", [](MySettingsWin& s) { s.comboOperMode = 4; },
             [](const MyObjectAes& e) { QCOMPARE(e.m_operationMode, int32_t(CBC)); }},
            {"gzip fastest",
             [](MySettingsWin& s) {
                 // The family keeps its default here, so this case also checks which format is
                 // used when only the level is chosen.
                 s.checkFilterCompress = true;
                 s.comprLevel = 0;
             },
             [](const MyObjectAes& e) { QCOMPARE(e.CompressionDescriptor(), 0x00010001u); }},
            {"bzip2 best",
             [](MySettingsWin& s) {
                 s.checkFilterCompress = true;
                 s.comprFamily = 1;
                 s.comprLevel = 4;
             },
             [](const MyObjectAes& e) { QCOMPARE(e.CompressionDescriptor(), 0x00020009u); }},
            {"unknown format",
             [](MySettingsWin& s) {
                 s.checkFilterCompress = true;
                 // An unknown family is expected to give the same descriptor as compression
                 // switched off.
                 s.comprFamily = 2;
             },
             [](const MyObjectAes& e) { QCOMPARE(e.CompressionDescriptor(), 0x00000005u); }},
            {"options",
             [](MySettingsWin& s) {
                 s.checkWiping = true;
                 s.wipingParameter = 7;
                 s.checkMangling = true;
                 s.checkChangeExt = false;
                 // Keeping the original is the inverse of m_deleteOriginal, so setting it true is
                 // checked as false below.
                 s.checkKeepOriginal = true;
                 s.checkForceAttrNormal = true;
                 s.checkFilterExclusion = true;
                 // Two blanks separate the patterns, so the list must split on runs of blanks and
                 // not on single spaces.
                 s.editFilterExclusionList = "*.iso  *.img";
             },
             [](const MyObjectAes& e) {
                 QVERIFY(e.m_wiping);
                 QCOMPARE(e.m_wipingPasses, 7u);
                 QVERIFY(e.m_nameMangling);
                 QVERIFY(!e.m_changeExtension);
                 QVERIFY(!e.m_deleteOriginal);
                 QVERIFY(e.m_forceNormalAttribute);
                 // After these changes the list is expected to compare case-sensitively.
                 // "disk.img" matches, "disk.IMG" does not, and an unlisted extension never
                 // matches.
                 QVERIFY(e.m_exclusionList.m_caseSensitive);
                 QVERIFY(e.m_exclusionList.Match("disk.img"));
                 QVERIFY(!e.m_exclusionList.Match("disk.IMG"));
                 QVERIFY(!e.m_exclusionList.Match("a.zip"));
             }},
            // A stored 0 would overwrite nothing, a negative count forever.
            {"no wiping passes", [](MySettingsWin& s) { s.wipingParameter = 0; },
             [](const MyObjectAes& e) { QCOMPARE(e.m_wipingPasses, 1u); }},
            {"negative wiping passes", [](MySettingsWin& s) { s.wipingParameter = -3; },
             [](const MyObjectAes& e) { QCOMPARE(e.m_wipingPasses, 1u); }},
        };
        for (const Case& test : cases) {
            MySettingsWin settings;
            test.change(settings);
            SilentStream stream;
            MyObjectAes engine(&stream);
            drop_options::Configure(settings, "pass word", engine);
            // The name is logged before the check, so a failed comparison in the output is shown
            // after the case it belongs to.
            qInfo("%s", test.name);
            test.check(engine);
        }
    }

    // The run settings copy the log switch, the log file name (spaces included), recursion, case
    // sensitivity and wiping. A pass count of 0 is raised to 1, as the engine does.
    void theRunTakesTheLogTheSearchAndTheWiping() {
        MySettingsWin settings;
        settings.checkLogging = false;
        settings.editLogFilename = "/var/tmp/my log.txt";
        settings.checkRecursive = false;
        settings.checkSensitive = true;
        settings.checkWiping = true;
        settings.wipingParameter = 0;
        const BatchSettings run = drop_options::RunSettings(settings);
        QVERIFY(!run.logging);
        QCOMPARE(run.logFileName, settings.editLogFilename);
        QVERIFY(!run.recursive);
        QVERIFY(run.caseSensitive);
        QVERIFY(run.wiping);
        QCOMPARE(run.wipingPasses, 1);
    }

    // Each case gives the lines expected after the heading. The log form is the heading line
    // followed by these lines. The box form is the same lines joined, without the heading.
    void theSummaryReadsAsItShould() {
        struct Case {
            report::RunTotals totals;
            std::vector<std::string> log;  // after "REPORT SUMMARY\r\n\r\n"
        };
        // Worked numbers for the first case: 1'573'000 / 1'048'576 = 1.5, shown as 150%. The rate
        // 1'048'576 bytes / 0.5 s = 2.00 Mbyte/sec, so one Mbyte counts 1'048'576 bytes. Digits
        // are grouped with apostrophes.
        const Case cases[] = {
            // Files processed, no error: ratio and rate (on the bytes found).
            {Totals(3, 1'573'000, 0, 1'048'576, 0.5F),
             {"3 file(s) processed (1'573'000 bytes), 0 error(s)\r\n",
              "Original size = 1'048'576 bytes, Ratio = 150%\r\n",
              "Time Elapsed = 0.50 sec (2.00 Mbyte/sec)\r\n"}},
            // An error: neither ratio nor rate.
            {Totals(1, 2'000, 1, 5'000'000'000, 2.0F),
             {"1 file(s) processed (2'000 bytes), 1 error(s)\r\n",
              "Original size = 5'000'000'000 bytes\r\n", "Time Elapsed = 2.00 sec\r\n"}},
            // Nothing processed: no ratio; no time measured: no rate to divide.
            {Totals(0, 0, 0, 0, 0.0F),
             {"0 file(s) processed (0 bytes), 0 error(s)\r\n", "Original size = 0 bytes\r\n",
              "Time Elapsed = 0.00 sec (0.00 Mbyte/sec)\r\n"}},
            // Empty files only: processed, but found with no byte.
            {Totals(2, 2'176, 0, 0, 0.25F),
             {"2 file(s) processed (2'176 bytes), 0 error(s)\r\n",
              "Original size = 0 bytes, Ratio = 0%\r\n",
              "Time Elapsed = 0.25 sec (0.00 Mbyte/sec)\r\n"}},
        };
        // The same totals must give both texts, so the log and the box can never disagree on a
        // figure.
        for (const Case& test : cases) {
            std::vector<std::string> expected{"REPORT SUMMARY\r\n\r\n"};
            expected.insert(expected.end(), test.log.begin(), test.log.end());
            QCOMPARE(drop_report::SummaryLogLines(test.totals), expected);
            std::string box;
            for (const std::string& line : test.log) {
                box += line;
            }
            QCOMPARE(drop_report::SummaryBoxText(test.totals), box);
        }
    }

    // The warning icon is expected whenever a file failed or nothing was processed. The viewer is
    // not expected for one failure when it comes with the user's break, but two failures with a
    // break do call for it.
    void theWarningIconIsForFailuresAndEmptyRunsTheViewerNotForTheBreakAlone() {
        struct Case {
            uint32_t processed;
            uint32_t failed;
            bool userBreak;
            bool warning;
            bool viewer;
        };
        const Case cases[] = {
            {3, 0, false, false, false},  // all went well
            {0, 0, false, true, false},   // nothing found
            {2, 1, false, true, true},    // a file failed
            {0, 1, true, true, false},    // the user's break alone
            {1, 2, true, true, true},     // a failure before the break
        };
        // Only the processed count, the failed count and the break flag are set. The cases show
        // that the results depend on these three alone.
        for (const Case& test : cases) {
            BatchResult result;
            result.totals.processedFiles = test.processed;
            result.totals.failedFiles = test.failed;
            result.userBreak = test.userBreak;
            QCOMPARE(drop_report::SummaryShowsWarning(result), test.warning);
            QCOMPARE(drop_report::FailedBeyondBreak(result), test.viewer);
        }
    }

    // A line counts as an error line only when it is sent at level 2 and the ">>> ERROR" mark
    // starts the line. The listed text is stored without its surrounding CR LF pairs.
    void theDetailsListTheErrorLinesOfTheRun() {
        const std::atomic<bool> noBreak{false};
        MyStreamWin stream(noBreak, 0);
        stream.Message("Encrypt /d/a.txt to a.txt.aes ", 3, false);
        stream.Message("\r\n>>> ERROR(-5): Unable to open file /d/a.txt (read mode)\r\n", 2, true);
        // The mark inside a name, and a line of a level not shown, are no error lines.
        stream.Message("Encrypt /d/x>>> ERROR(1).txt to x.aes [OK] \r\n", 3, false);
        stream.Message(">>> ERROR(-1): not an error of a file\r\n", 4, false);
        // A name's control characters are shown escaped, as everywhere.
        stream.Message("\r\n>>> ERROR(-20): Unable to decrypt /d/b\x1b.aes (wrong?)\r\n", 2, true);
        // The control character in the second name is expected in the form ShownText gives it, not
        // as the raw byte.
        QCOMPARE(stream.ErrorLines(), (std::vector<std::string>{
                                          ">>> ERROR(-5): Unable to open file /d/a.txt (read mode)",
                                          ">>> ERROR(-20): Unable to decrypt " +
                                              ShownText("/d/b\x1b.aes") + " (wrong?)"}));
        // While the list is under its limit, nothing is counted as unlisted. FailureDetails then
        // ends every line with CR LF and adds no count line when the count is 0.
        QCOMPARE(stream.UnlistedErrors(), size_t(0));
        QCOMPARE(drop_report::FailureDetails(stream.ErrorLines(), 0),
                 stream.ErrorLines()[0] + "\r\n" + stream.ErrorLines()[1] + "\r\n");

        // A run of many failures lists the first and counts the rest.
        for (size_t i = 0; i < MyStreamWin::kListedErrors + 1'233; ++i) {
            stream.Message("\r\n>>> ERROR(-5): Unable to open file /d/f\r\n", 2, false);
        }
        QCOMPARE(stream.ErrorLines().size(), MyStreamWin::kListedErrors);
        QCOMPARE(stream.UnlistedErrors(), size_t(1'235));
        const std::string details =
            drop_report::FailureDetails(stream.ErrorLines(), stream.UnlistedErrors());
        // The count line comes right after the last listed line, using the same digit grouping.
        QVERIFY(details.ends_with("/d/f\r\n1'235 more error(s) not listed\r\n"));
    }

    // Each item pairs a path with an error text, and an empty text means the item was accepted.
    // "here" is passed as this machine's host name. Percent escapes are decoded byte by byte, so
    // %E9 becomes the single byte 0xE9, not a UTF-8 sequence. Refused items keep their URI
    // unchanged, so the summary can still name them.
    void aUriListGivesItsPathsByteForByte() {
        const QByteArray refused = "not a local file";
        const std::pair<QByteArray, std::vector<DropItem>> cases[] = {
            {"file:///a%20b.txt\r\nfile:///caf%E9/%FF%FE\r\n",
             {{"/a b.txt", ""}, {"/caf\xe9/\xff\xfe", ""}}},
            // Comments, empty lines, LF alone, blanks around a line.
            {"# a comment\r\n\r\n  file:///x \nfile:///y", {{"/x", ""}, {"/y", ""}}},
            // The hosts of this machine; the scheme in any case.
            {"file://localhost/x\nfile://here/y\nfile:/z\nFILE:///w",
             {{"/x", ""}, {"/y", ""}, {"/z", ""}, {"/w", ""}}},
            // Whatever a name holds: a line feed, '%', '#' and '?', raw bytes.
            {"file:///line%0Afeed\nfile:///100%25\nfile:///a#b?c\nfile:///r\xc3\xa9",
             {{"/line\nfeed", ""}, {"/100%", ""}, {"/a#b?c", ""}, {"/r\xc3\xa9", ""}}},
            // A '%' that encodes nothing stays.
            {"file:///bad%zz\nfile:///end%2", {{"/bad%zz", ""}, {"/end%2", ""}}},
            // Another machine's file, another scheme, no path: reported, not lost.
            {"file://elsewhere/x\nhttps://example.org/x\nfile://",
             {{"file://elsewhere/x", refused.toStdString()},
              {"https://example.org/x", refused.toStdString()},
              {"file://", refused.toStdString()}}},
        };
        for (const auto& [uriList, expected] : cases) {
            // On failure, the URI list of the case is printed.
            QVERIFY2(ItemsOfUriList(uriList, "here") == expected, uriList.constData());
        }
        // AnySearchable holds when at least one item was accepted. A list with no accepted item
        // gives false.
        QVERIFY(AnySearchable(ItemsOfUriList("https://x/\nfile:///y", "here")));
        QVERIFY(!AnySearchable(ItemsOfUriList("https://x/\nfile://other/y", "here")));
    }

    // Counts are grouped like the summary. Seconds get one decimal, so 0.25 is expected as "0.2".
    void theHeadingTellsWhatTheCountFound() {
        QCOMPARE(drop_report::FoundHeading(1234, 5'368'709'120, 0.25F),
                 std::string("Found 1'234 file(s), 5'368'709'120 byte(s) in 0.2 sec"));
        QCOMPARE(drop_report::FoundHeading(0, 0, 0.0F),
                 std::string("Found 0 file(s), 0 byte(s) in 0.0 sec"));
    }

    // ShowMessage blocks in the box's own modal loop. The zero-delay timer fires inside that loop
    // and can therefore find the open box, record what it shows, and accept it so that ShowMessage
    // returns. The checks run only afterwards, on the captured copies.
    void theRealBoxShowsItsTextAsItStandsAndOurIcon() {
        // A name whose first line looks like markup must not be rendered as such.
        const QString text = QStringLiteral(">>> ERROR(-5): Unable to open file /d/<b>bold</b>");
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        QMessageBox::Icon kind = QMessageBox::NoIcon;
        QImage picture;
        QImage drawn;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            // "qt_msgbox_label" and "qt_msgboxex_icon_label" are the object names QMessageBox
            // gives to its text label and its icon label.
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label != nullptr);
            format = label->textFormat();
            shown = label->text();
            // Our drawing at the box's density, the kind kept for a screen reader.
            kind = box->icon();
            const auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
            QVERIFY(icon != nullptr);
            picture = icon->pixmap().toImage();
            // The expected image is drawn at the icon size the style gives this box and at its
            // device pixel ratio. Matching it shows that the box carries the program's own
            // picture, not the style's standard icon.
            const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
            drawn =
                MessageBoxPixmap(QMessageBox::Critical, QSize(side, side), box->devicePixelRatioF())
                    .toImage();
            box->accept();
        });
        SystemDesktop().ShowMessage(nullptr, QMessageBox::Critical, QStringLiteral("ERROR MESSAGE"),
                                    text, QMessageBox::Ok);
        // Plain text keeps the "<b>" in the name visible as written instead of rendering it as
        // bold.
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, text);
        QCOMPARE(kind, QMessageBox::Critical);
        QVERIFY(!drawn.isNull());
        QCOMPARE(picture, drawn);
    }

    void theRealDetailedBoxShowsTheDetailsAndTellsItsButton() {
        // Runs once pressing the extra "Open Log" button and once pressing OK. ShowDetailed must
        // return true only in the first run.
        for (const bool pressAction : {true, false}) {
            QString details;
            Qt::WindowFlags flags;
            bool escapeIsOk = false;
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box != nullptr);
                details = box->detailedText();
                flags = box->windowFlags();
                escapeIsOk = box->escapeButton() == box->button(QMessageBox::Ok);
                // OK is the button pressed unless this run asks for the action and a button with
                // that exact text exists.
                QAbstractButton* press = box->button(QMessageBox::Ok);
                for (QAbstractButton* button : box->buttons()) {
                    if (pressAction && button->text() == "Open Log") {
                        press = button;
                    }
                }
                QVERIFY(press != nullptr);
                press->click();
            });
            // The box is filled in after the timer is scheduled but before ShowDetailed runs. The
            // timer only fires inside the modal loop, so the lambda sees the finished box.
            Desktop::DetailedBox box;
            box.icon = QMessageBox::Warning;
            box.caption = QStringLiteral("REPORT SUMMARY");
            box.text = QStringLiteral("1 file(s) processed");
            box.details = QStringLiteral(">>> ERROR(-5): Unable to open file /d/<b>a</b>");
            box.action = QStringLiteral("Open Log");
            QCOMPARE(SystemDesktop().ShowDetailed(nullptr, box), pressAction);
            QCOMPARE(details, box.details);
            // The fixed-size box is expected to ask for a customized title bar without a maximize
            // button.
            QVERIFY(escapeIsOk);  // Esc closes it as OK does, beside a second button
            // A box of fixed size asks for no maximize button.
            QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
            QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        }
    }
};

// Generates main, which creates the application object and runs every slot. The moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(DropPartsTest)
#include "drop_parts_test.moc"
