// The progress dialog and the stream that feeds it, driven offscreen as a
// run drives them: the layout of the template, the animation, the caption,
// the message field, the thin bar of a long step, Cancel and the break it
// raises, and the log behind the stream.
#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/base/ErrorHandler.h"
#include "engine/files/MyFile.h"
#include "win/common/Label.h"
#include "win/drop/MyProgressBar.h"
#include "win/drop/MyStreamWin.h"
#include "win_test_support.h"

using wintest::Child;

namespace {

QRect InDialog(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

std::string ReadAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A dialog following a stream, as a run sets them up.
struct Followed {
    std::atomic<bool> breakFlag{false};
    MyStreamWin stream{breakFlag, 2};
    MyProgressBar dialog{nullptr};

    Followed() {
        dialog.Follow(stream);
        QObject::connect(&dialog, &MyProgressBar::Cancelled, [this] { breakFlag = true; });
        dialog.show();
    }
    QString Field() const { return Child<QLabel>(dialog, "progressMessage")->text(); }
    QProgressBar* StepBar() const { return Child<QProgressBar>(dialog, "progressStep"); }
};

}  // namespace

class ProgressDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void theDialogFollowsItsTemplate() {
        QWidget owner;
        MyProgressBar dialog(&owner);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        auto* picture = Child<QLabel>(dialog, "progressPicture");
        auto* heading = Child<CLabel>(dialog, "progressHeading");
        auto* message = Child<QLabel>(dialog, "progressMessage");
        auto* bar = Child<QProgressBar>(dialog, "progressBar");
        auto* cancel = Child<QPushButton>(dialog, "progressCancel");
        QCOMPARE(dialog.windowTitle(), QString());  // until the first progress step
        QCOMPARE(cancel->text(), QString("&Cancel"));
        QCOMPARE(QApplication::focusWidget(), cancel);
        QCOMPARE(heading->font().pixelSize(), 13);
        QVERIFY(!dialog.isSizeGripEnabled());
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        // Busy while the files are counted.
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0);
        QVERIFY(!Child<QProgressBar>(dialog, "progressStep")->isVisible());

        // The strip across the top in the frames' proportions, the heading
        // over it, the message below, the bar and Cancel side by side below that.
        const QRect strip = InDialog(picture);
        QCOMPARE(strip.topLeft(), QPoint(0, 0));
        QCOMPARE(strip.width(), dialog.width());
        QVERIFY(std::abs(strip.width() - 15 * strip.height()) <= 15);
        QVERIFY(strip.contains(InDialog(heading)));
        QCOMPARE(picture->pixmap().deviceIndependentSize().toSize(), strip.size());
        const QRect field = InDialog(message);
        const QRect barPlace = InDialog(bar);
        const QRect cancelPlace = InDialog(cancel);
        QVERIFY(field.top() >= strip.bottom());
        QVERIFY(barPlace.top() > field.bottom());
        QCOMPARE(barPlace.top(), cancelPlace.top());
        QCOMPARE(barPlace.height(), cancelPlace.height());
        QVERIFY(barPlace.right() < cancelPlace.left());
        QVERIFY(cancelPlace.right() < dialog.width());
        QVERIFY(cancelPlace.bottom() < dialog.height());
        // Designed 240 x 83 dialog units: about 2.9 times as wide as high.
        const double aspect = static_cast<double>(dialog.width()) / dialog.height();
        QVERIFY2(aspect > 2.3 && aspect < 3.5, qPrintable(QString::number(aspect)));
    }

    void theStripShowsEightFramesInTurn() {
        MyProgressBar dialog(nullptr);
        auto* picture = Child<QLabel>(dialog, "progressPicture");
        auto* timer = dialog.findChild<QTimer*>(QStringLiteral("frameTimer"));
        QVERIFY(timer != nullptr);
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(timer->isActive());

        // Each tick shows the frame due and moves on; all eight differ.
        QSet<size_t> seen;
        for (int tick = 1; tick <= 8; ++tick) {
            QTimerEvent event(timer->timerId());
            QCoreApplication::sendEvent(timer, &event);
            QCOMPARE(dialog.FrameIndex(), tick % 8);
            const QImage image = picture->pixmap().toImage();
            seen.insert(qHashBits(image.constBits(), static_cast<size_t>(image.sizeInBytes())));
        }
        QCOMPARE(seen.size(), qsizetype(8));
    }

    void theCaptionShowsThePercentageAndTheErrors() {
        // Files found with no byte at all: the files done count.
        struct Case {
            uint32_t total;
            std::vector<std::pair<quint32, qint32>> steps;  // delta, errors
            QString caption;
            int position;
        };
        const Case cases[] = {
            {4, {{0, 0}}, "Progress 0%, 0 error(s) found", 0},
            {4, {{1, 0}, {1, 0}, {1, 0}}, "Progress 75%, 0 error(s) found", 3},
            {4, {{1, 0}, {1, 0}, {1, 0}, {0, 1}}, "Progress 75%, 1 error(s) found", 3},
            {3, {{1, 0}}, "Progress 33%, 0 error(s) found", 1},  // truncated, not rounded
            {2, {{1, 0}, {1, 0}, {1, 0}}, "Progress 100%, 0 error(s) found", 2},  // the bar's end
            {0, {{0, 0}}, "Progress 0%, 0 error(s) found", 0},
        };
        for (const Case& test : cases) {
            MyProgressBar dialog(nullptr);
            dialog.SetTotal(test.total, 0);
            auto* bar = Child<QProgressBar>(dialog, "progressBar");
            QCOMPARE(bar->maximum(), static_cast<int>(test.total));
            for (const auto& [delta, errors] : test.steps) {
                dialog.Step(delta, errors);
            }
            QCOMPARE(dialog.windowTitle(), QString());  // shown at the next refresh
            // A screen reader says a name meanwhile, and the caption after.
            const auto spoken = [&dialog] {
                return QAccessible::queryAccessibleInterface(&dialog)->text(QAccessible::Name);
            };
            QCOMPARE(spoken(), QString("Progress"));
            dialog.Refresh();
            QCOMPARE(dialog.windowTitle(), test.caption);
            QCOMPARE(spoken(), test.caption);
            QCOMPARE(bar->value(), test.position);
        }
    }

    void theBarAndThePercentageFollowTheBytes() {
        constexpr quint64 kFound = 5ULL << 30;  // beyond 32 bits
        const std::pair<quint64, std::pair<QString, int>> cases[] = {
            {0, {"Progress 0%, 0 error(s) found", 0}},
            {kFound / 1000 - 1, {"Progress 0%, 0 error(s) found", 0}},
            {kFound / 3, {"Progress 33%, 0 error(s) found", 333}},
            {kFound, {"Progress 100%, 0 error(s) found", 1000}},
            {kFound + 4096, {"Progress 100%, 0 error(s) found", 1000}},  // a file grew
        };
        for (const auto& [bytes, expected] : cases) {
            MyProgressBar dialog(nullptr);
            dialog.SetTotal(1, kFound);
            auto* bar = Child<QProgressBar>(dialog, "progressBar");
            dialog.Step(0, 0);  // one file, under way
            dialog.ShowBytes(bytes);
            dialog.Refresh();
            QCOMPARE(dialog.windowTitle(), expected.first);
            QCOMPARE(bar->value(), expected.second);
        }
    }

    void theStreamCountsTheBytesOfFilesDoneAndOfTheFileUnderWay() {
        const std::atomic<bool> noBreak{false};
        MyStreamWin stream(noBreak, 0);
        QSignalSpy spy(&stream, &MyStreamWin::BytesDone);
        const auto last = [&] {
            stream.Flush();
            return spy.isEmpty() ? quint64(0) : spy.last().at(0).toULongLong();
        };
        // The first step reads the file; a later one (a cipher after a
        // filter, a wipe of the original) counts no more of it.
        stream.StepProgress(400, 1000);
        QCOMPARE(last(), quint64(400));
        stream.StepProgress(1000, 1000);
        stream.StepProgress(10, 300);
        stream.StepProgress(6000, 3000);
        QCOMPARE(last(), quint64(1000));
        stream.FileDone(1000);
        QCOMPARE(last(), quint64(1000));
        // A failed file counts with its size; the next one's step starts at 0.
        stream.FileDone(50);
        stream.StepProgress(0, 2000);
        stream.StepProgress(700, 2000);
        QCOMPARE(last(), quint64(1750));
        stream.FileDone(2000);
        QCOMPARE(last(), quint64(3050));
    }

    void theStreamShowsMessagesInTheFieldAndLogsThemByLevel() {
        QTemporaryDir folder;
        const QString logPath = folder.filePath(QStringLiteral("log.txt"));
        MyFile log(logPath.toStdString(), OpenMode::Write);
        Followed run;
        run.stream.m_logFile = &log;

        // A space after every separator, so that a long path can wrap.
        run.stream.Message("Encrypt /home/ann/a b/report.txt to report.txt.aes ", 3, false);
        run.stream.Flush();
        QTRY_COMPARE(run.Field(),
                     QString("Encrypt / home/ ann/ a b/ report.txt to report.txt.aes "));
        run.stream.Message("[OK] \r\n", 3, true);
        run.stream.Flush();
        QTRY_COMPARE(run.Field(),
                     QString("Encrypt / home/ ann/ a b/ report.txt to report.txt.aes [OK] "));
        // Housekeeping is not shown; an error line replaces the field.
        run.stream.Message("Delete /home/ann/a b/report.txt ", 4, false);
        run.stream.Message("\r\n>>> ERROR(-5): Unable to open file /x/y (read mode)\r\n", 2, false);
        run.stream.Flush();
        QTRY_COMPARE(run.Field(),
                     QString("\n>>> ERROR(-5): Unable to open file / x/ y (read mode)"));
        log.Close();
        // Up to the log level (2), each text as it was sent.
        QCOMPARE(ReadAll(logPath), "\n>>> ERROR(-5): Unable to open file /x/y (read mode)\n");
    }

    void manyQuickFilesWakeTheWindowOnlyAFewTimes() {
        std::atomic<bool> breakFlag{false};
        MyStreamWin stream(breakFlag, 1);
        QSignalSpy shown(&stream, &MyStreamWin::DisplayChanged);
        QSignalSpy stepped(&stream, &MyStreamWin::Stepped);
        for (int file = 0; file < 100; ++file) {
            stream.Message("Encrypt /a/" + std::to_string(file) + " ", 3, false);
            stream.Progress(0, 0, 1);
            stream.Message("[OK] \r\n", 3, true);
            stream.Progress(1, file < 50 ? 0 : 1, 1);
        }
        QVERIFY(shown.count() <= 3);  // within a few intervals
        stream.Flush();
        QCOMPARE(shown.last().at(0).toString(), QString("Encrypt / a/ 99 [OK] \n"));
        quint32 files = 0;
        for (const QList<QVariant>& step : stepped) {
            files += step.at(0).toUInt();
        }
        QCOMPARE(files, 100u);  // no step lost
        QCOMPARE(stepped.last().at(1).toInt(), 1);
        const qsizetype count = shown.count();
        stream.Flush();  // nothing new: nothing sent
        QCOMPARE(shown.count(), count);
    }

    void aLongMessageIsCutInItsMiddle() {
        // Every alignment of the two-byte letters against the cut.
        for (const std::string padding : {"", "x", "xy"}) {
            std::string path = "Encrypt " + padding;
            for (int i = 0; i < 400; ++i) {
                path += "/\xc3\xa9t\xc3\xa9";  // "/été", two bytes a letter
            }
            path += "/last name.txt ";
            const QString shown = MyStreamWin::DisplayCopy(path);
            const QByteArray bytes = shown.toUtf8();
            QVERIFY(bytes.size() <= static_cast<qsizetype>(MyStreamWin::kDisplayBytes));
            QVERIFY(bytes.size() >= static_cast<qsizetype>(MyStreamWin::kDisplayBytes) - 4);
            QVERIFY(shown.startsWith(QString::fromStdString("Encrypt " + padding + "/ été/ ")));
            QVERIFY(shown.contains(QStringLiteral(" ... ")));
            QVERIFY(shown.endsWith(QStringLiteral("/ last name.txt ")));
            QVERIFY(!shown.contains(QChar::ReplacementCharacter));  // cut between characters
        }
        QCOMPARE(MyStreamWin::DisplayCopy("Short /a\r\n"), QString("Short / a\n"));
    }

    void aMessageTooLongForTheFieldKeepsItsStartAndEnd() {
        Followed run;
        std::string text = "Encrypt ";
        for (int i = 0; i < 60; ++i) {
            text += "/folder number " + std::to_string(i);
        }
        text += "/the file.txt to the file.txt.aes ";
        run.stream.Message(text, 3, false);
        run.stream.Flush();
        auto* field = Child<QLabel>(run.dialog, "progressMessage");
        QTRY_VERIFY(!field->text().isEmpty());
        const QString shown = field->text();
        QVERIFY(shown.startsWith(QStringLiteral("Encrypt / folder number 0/ ")));
        QVERIFY(shown.contains(QStringLiteral(" ... ")));
        QVERIFY(shown.endsWith(QStringLiteral("/ the file.txt to the file.txt.aes ")));
        // All of it in the field: no line cut off at its bottom.
        const QRect needed = field->fontMetrics().boundingRect(
            QRect(0, 0, field->contentsRect().width(), 100000), Qt::TextWordWrap, shown);
        QVERIFY(needed.height() <= field->contentsRect().height());
    }

    void cancelRaisesTheBreakAtTheNextIdleCall() {
        Followed run;
        run.stream.Idle(60, 1);  // nothing asked yet
        QVERIFY(!run.stream.IsBreak());

        auto* cancel = Child<QPushButton>(run.dialog, "progressCancel");
        QSignalSpy cancelled(&run.dialog, &MyProgressBar::Cancelled);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(run.dialog.BreakRequested());
        QVERIFY(!cancel->isEnabled());  // the press was taken
        QVERIFY(run.stream.IsBreak());
        try {
            run.stream.Idle(60, 1);
            QFAIL("no break raised");
        } catch (const ErrorHandler& error) {
            QCOMPARE(error.m_code, -28);
            QCOMPARE(error.m_message, std::string("Break by user."));
        }
        // Esc and the close button are Cancel too; one request is enough.
        QTest::keyClick(&run.dialog, Qt::Key_Escape);
        run.dialog.close();
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(run.dialog.isVisible());  // the run closes it when it is over
    }

    void aLongStepShowsHowFarItIs() {
        Followed run;
        QProgressBar* step = run.StepBar();

        // Shown only once a step has run for a while.
        run.stream.Message("Encrypt /a/big.iso to big.iso.aes ", 3, false);
        run.stream.StepProgress(500, 1000);
        run.stream.Idle(60, 1);
        run.stream.Flush();
        QCoreApplication::processEvents();
        QVERIFY(!step->isVisible());

        run.stream.m_stepShownAfter = std::chrono::milliseconds(0);
        run.stream.Progress(0, 0, 1);
        run.stream.StepProgress(500, 1000);
        run.stream.Flush();
        QTRY_VERIFY(step->isVisible());
        QCOMPARE(step->maximum(), 1000);
        QCOMPARE(step->value(), 500);
        // The file's end ends it.
        run.stream.Progress(1, 0, 1);
        run.stream.Flush();
        QTRY_VERIFY(!step->isVisible());
        QTRY_COMPARE(run.dialog.windowTitle(), QString("Progress 0%, 0 error(s) found"));

        // A pass that tells nothing of its own (the checksum before a cipher)
        // shows as busy.
        run.stream.Message("Encrypt /a/big2.iso to big2.iso.aes ", 3, false);
        run.stream.Idle(60, 1);
        run.stream.Flush();
        QTRY_VERIFY(step->isVisible());
        QCOMPARE(step->maximum(), 0);
        run.stream.Message("Delete /a/big2.iso ", 4, false);
        run.stream.Flush();
        QTRY_VERIFY(!step->isVisible());
    }

    void aFailedLogWriteIsReportedOnceAndLoggingStops() {
        QTemporaryDir folder;
        const std::string path = folder.filePath(QStringLiteral("log.txt")).toStdString();
        { MyFile create(path, OpenMode::Write); }
        MyFile log(path, OpenMode::Read);  // every write to it fails
        std::atomic<bool> breakFlag{false};
        MyStreamWin stream(breakFlag, 4);
        std::vector<ErrorHandler> failures;
        stream.m_onLogFailure = [&](const ErrorHandler& error) { failures.push_back(error); };
        stream.m_logFile = &log;

        stream.Message("Encrypt /a ", 3, false);
        stream.Message("[OK] \r\n", 3, true);
        stream.WriteLog("\r\n");
        QCOMPARE(failures.size(), size_t(1));
        QCOMPARE(failures[0].m_code, -2);
        QCOMPARE(failures[0].m_message, "Unable to write file " + path + "(disk full?)");
        QVERIFY(stream.m_logFile == nullptr);
    }
};

QTEST_MAIN(ProgressDialogTest)
#include "progress_dialog_test.moc"
