// Drops onto the real main window, offscreen, with real files in temporary
// folders: the password check, the log, the progress dialog, Cancel, the
// boxes, the summary and the log viewer, answered and recorded by the test's
// desktop. Encrypted results are decrypted again with quillcmd ($QUILLCMD).
#include <sys/resource.h>
#include <unistd.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>
#include <functional>
#include <map>

#include "config_driving.h"
#include "win/drop/DropRun.h"
#include "win/drop/MyProgressBar.h"
#include "win/main/AesDlg.h"
#include "win_test_support.h"

using wintest::Child;
using wintest::Click;
using wintest::ClickOk;
using wintest::RecordingDesktop;
using wintest::ShowPage;
using wintest::TestEnvironment;
using wintest::WhileConfigOpen;

namespace {

// The password every DropBench types into both fields at construction, and the one
// DecryptWithQuillcmd passes back. QProcess hands over its argument list without a shell, so the
// space and the ampersand reach quillcmd as one argument.
const QString kPassword = QStringLiteral("Drop & Go 42");

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one. Tests that must tell the two apart check QFile::exists or DataFolder::Names instead.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, so names such as "folder/deep/d.txt" can be written. A failed
// QVERIFY or QCOMPARE here returns only from this helper: QTest records the failure, but the
// calling test goes on.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Byte i is seed + 7*i + i/251, cut to a char; for example seed 'a' (97) and i = 2 give 97 + 14 +
// 0 = 111. Without the i/251 term the bytes would repeat every 256 positions; with it, bytes 256
// apart differ, because i/251 has grown by 1 or 2 between them.
QByteArray Pattern(int size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    }
    return bytes;
}

// Decrypts path with quillcmd; true when it ended with status (1: the batch
// completed with a failure).
bool DecryptWithQuillcmd(const QString& path, const QString& password, int status = 0) {
    // An unset variable gives a warning and false, so the caller's QVERIFY fails instead of
    // silently checking nothing.
    const QString program = qEnvironmentVariable("QUILLCMD");
    if (program.isEmpty()) {
        qWarning("QUILLCMD is not set");
        return false;
    }
    QProcess process;
    // Each argument is a separate list element, so a path holding spaces, '%' or non-UTF-8 bytes
    // reaches the program unchanged.
    process.start(program, {QStringLiteral("d"), QStringLiteral("-p"), password,
                            QStringLiteral("-q"), QStringLiteral("-lx"), path});
    // True only when the process finishes within 60 s, exits normally, and its exit code equals
    // the expected status. A timeout, a crash or a program that never started all give false.
    return process.waitForFinished(60000) && process.exitCode() == status &&
           process.exitStatus() == QProcess::NormalExit;
}

// The files a run left in the temporary folder: no file list may stay.
QStringList Leftovers(const TestEnvironment& env) {
    // Hidden files are included in the listing. The match is on the name pattern only, in the
    // folder that env.Temp with an empty name gives.
    return QDir(QString::fromStdString(env.Temp({})))
        .entryList({QStringLiteral("~files.tmp*")}, QDir::Files | QDir::Hidden);
}

// A desktop that also lets the test look around while a box is up.
class InspectingDesktop : public RecordingDesktop {
  public:
    // Called with the caption before the box is recorded and answered, so the test can act, for
    // example press Cancel, while the run is held by the box. When it is left empty, nothing extra
    // happens.
    std::function<void(const QString& caption)> onBox;

    // Delegates after the hook, so the recorded boxes and the returned answer are the same as
    // those of the plain RecordingDesktop.
    QMessageBox::StandardButton ShowMessage(QWidget* owner, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text,
                                            QMessageBox::StandardButtons buttons) override {
        if (onBox) {
            onBox(caption);
        }
        return RecordingDesktop::ShowMessage(owner, icon, caption, text, buttons);
    }
    // The captions in the order the boxes were shown, which lets a test compare the whole sequence
    // in one QCOMPARE.
    QStringList Captions() const {
        QStringList captions;
        for (const Box& box : boxes) {
            captions << box.caption;
        }
        return captions;
    }
};

// What the progress dialog showed: every caption, and its state when it went away.
class ProgressWatch : public QObject {
  public:
    // Made by DropBench::Drop right after a run starts. From then on every title change is
    // appended, and the first hide fixes the final state.
    explicit ProgressWatch(MyProgressBar* dialog) : m_dialog(dialog) {
        dialog->installEventFilter(this);
        connect(dialog, &QWidget::windowTitleChanged, this,
                [this](const QString& title) { captions << title; });
    }

    // Each window title the dialog took, in order. It stays empty when no progress step ever set
    // one.
    QStringList captions;
    QString heading;
    QString message;
    // -1 until the dialog hides, so a watch whose dialog never hid is told apart from a bar that
    // really reads 0.
    int barMinimum = -1;
    int barMaximum = -1;
    int barValue = -1;
    bool hidden = false;

  protected:
    // Only the first Hide is recorded; later hides keep the first snapshot. The child widgets are
    // looked up by object name at that moment, so their text is what the user last saw. Returning
    // false lets the dialog handle the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_dialog && event->type() == QEvent::Hide && !hidden) {
            hidden = true;
            heading = Child<QLabel>(*m_dialog, "progressHeading")->text();
            message = Child<QLabel>(*m_dialog, "progressMessage")->text();
            const auto* bar = Child<QProgressBar>(*m_dialog, "progressBar");
            barMinimum = bar->minimum();
            barMaximum = bar->maximum();
            barValue = bar->value();
        }
        return false;
    }

  private:
    MyProgressBar* m_dialog;
};

// The main window with a test's settings and passwords, and drops onto it.
class DropBench {
  public:
    // Showing the dialog and typing the same password twice means a plain Drop passes the password
    // check unless a test types something else.
    DropBench() {
        m_dialog.show();
        Type(kPassword, kPassword);
    }

    CAesDlg& Dialog() { return m_dialog; }
    MySettingsWin& Settings() { return m_dialog.Settings(); }
    DropRun& Run() { return m_dialog.Drop(); }
    // The log path is read from the settings each time, so a test that changes editLogFilename
    // also changes where Log reads.
    QString LogPath() { return QString::fromStdString(Settings().editLogFilename); }
    QByteArray Log() { return ReadBytes(LogPath()); }

    // Each field is cleared first, then typed into key by key, so the text arrives through the
    // line edit's own key handling rather than being set directly.
    void Type(const QString& password, const QString& retyped) {
        auto* first = Child<QLineEdit>(m_dialog, "passwordEdit");
        auto* second = Child<QLineEdit>(m_dialog, "retypeEdit");
        first->clear();
        QTest::keyClicks(first, password);
        second->clear();
        QTest::keyClicks(second, retyped);
    }

    // Drags paths onto the window and drops them; whether the window took them.
    bool Drop(const QStringList& paths) {
        // Each path becomes a file URL, with Qt doing the encoding; DropUriList is the path for
        // raw bytes.
        QList<QUrl> urls;
        for (const QString& path : paths) {
            urls << QUrl::fromLocalFile(path);
        }
        QMimeData data;
        data.setUrls(urls);
        return Drop(data);
    }
    // Drops a text/uri-list as a file manager sends it, byte for byte.
    bool DropUriList(const QByteArray& uriList) {
        // The bytes are stored as given, so percent-encoding, CRLF separators and non-UTF-8 bytes
        // reach the window exactly as a file manager would send them.
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), uriList);
        return Drop(data);
    }
    bool Drop(const QMimeData& data) {
        // Enter and drop are delivered synchronously in that order. The result is true only when
        // the window accepted both; a window busy with a run rejects them, and the test sees that
        // as false.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &data,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_dialog, &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(&m_dialog, &drop);
        // The watch is created only when a run started, so it catches every title from the first
        // step. After a refused drop, the previous run's watch stays in place.
        if (Run().IsRunning()) {
            m_watch = std::make_unique<ProgressWatch>(Progress());
        }
        return enter.isAccepted() && drop.isAccepted();
    }

    // The run's progress dialog (those of earlier runs may not be deleted yet).
    MyProgressBar* Progress() {
        // Returns the first visible progress dialog, or nullptr when none is shown, for example
        // after the password check refused the drop.
        for (MyProgressBar* dialog : m_dialog.findChildren<MyProgressBar*>()) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }
    // Dereferences the last watch; valid only after a Drop that started a run.
    ProgressWatch& Watch() { return *m_watch; }

    // Waits for the run in progress to end with its boxes.
    bool WaitForEnd() {
        // The spy is created only while a run is going. Its wait runs an event loop for up to 120
        // s, and the run, its boxes and the desktop's answers all happen inside that loop.
        if (!Run().IsRunning()) {
            return true;
        }
        QSignalSpy finished(&Run(), &DropRun::Finished);
        return finished.wait(120000);
    }

    // Drops paths and waits for the end of the run.
    void DropAndWait(const QStringList& paths) {
        // Each QVERIFY returns from this helper on failure. The calling test keeps going and may
        // fail again on follow-up checks.
        QVERIFY(Drop(paths));
        QVERIFY(Run().IsRunning());
        QVERIFY(WaitForEnd());
        QVERIFY(!Run().IsRunning());
    }

  private:
    CAesDlg m_dialog;
    std::unique_ptr<ProgressWatch> m_watch;
};

// A folder of the test's own files.
class DataFolder {
  public:
    // The QTemporaryDir removes the folder and everything in it when the DataFolder is destroyed.
    QString Root() const { return m_folder.path(); }
    QString Path(const QString& name) const { return m_folder.filePath(name); }
    QString Add(const QString& name, const QByteArray& bytes) {
        WriteBytes(Path(name), bytes);
        return Path(name);
    }
    // A file of size bytes with no data blocks: zeros that cost no disk.
    QString AddSparse(const QString& name, qint64 size) {
        // resize extends the empty file to size bytes without writing any data. Any failure stops
        // the whole test process through qFatal, since the large-file tests cannot run without the
        // file.
        QFile file(Path(name));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) {
            qFatal("cannot make %s", qPrintable(name));
        }
        return Path(name);
    }
    // Lists files only, hidden ones too, recursing into subfolders, as paths relative to the root
    // and sorted. Empty folders therefore never show up, and comparisons do not depend on
    // directory order.
    QStringList Names() const {
        QStringList names;
        QDirIterator it(m_folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            names << QDir(m_folder.path()).relativeFilePath(it.next());
        }
        names.sort();
        return names;
    }

  private:
    QTemporaryDir m_folder;
};

// Names a file manager can send: characters that URIs encode, UTF-8 letters,
// and bytes that are no UTF-8 at all (Latin-1 from an old archive).
const std::string kAwkwardNames[] = {
    "with space.txt",
    "100% sure.txt",
    "#hash.txt",
    "what?.txt",
    "Gr\xc3\xbc\xc3\x9f"
    "e.txt",
    "caf\xe9 latin1.txt",
    "\xff\xfe.txt",
};
// A line feed would split the run's file list: such a name is refused.
const std::string kLineFeedName = "line\nfeed.txt";

// A file URI as file managers write it: every byte but the unreserved
// ones and '/' percent-encoded.
QByteArray FileUri(const std::string& path) {
    // Only '/' is kept literal besides the unreserved characters. For example, "with space.txt"
    // becomes "with%20space.txt" and "100% sure.txt" becomes "100%25%20sure.txt".
    return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");
}

// 3584 * 1024 * 1024 = 3,758,096,384 bytes. Made sparse with AddSparse, it takes long enough to
// encrypt that a test can press Cancel in the middle of it.
constexpr qint64 kLargeFile = 3584LL * 1024 * 1024;  // just under the 4 GiB the format allows

// Waits until the large file's encryption is under way, then presses Cancel.
void CancelDuringTheLargeFile(DropBench& bench) {
    // Waits up to 60 s until the message line starts with "Encrypt ", so the click lands inside
    // the file's encryption and not in the search. QVERIFY failures here return only from this
    // helper.
    MyProgressBar* progress = bench.Progress();
    QVERIFY(progress != nullptr);
    auto* message = Child<QLabel>(*progress, "progressMessage");
    QTRY_VERIFY_WITH_TIMEOUT(message->text().startsWith(QStringLiteral("Encrypt ")), 60000);
    QTest::mouseClick(Child<QPushButton>(*progress, "progressCancel"), Qt::LeftButton);
}

// Anchored at the start of the log: two lines of 52 dashes around the generator line and an "On "
// line with any text up to its line feed. Its captured length is used to skip the header.
const QRegularExpression kHeader(
    QStringLiteral("^-{52}\\nThis log file was generated by Quillvane Lite\\nOn "
                   "[^\\n]+\\n-{52}\\n"));

}  // namespace

// Each slot builds its own TestEnvironment, desktop, data folder and DropBench on the stack, in
// that order. They are destroyed in reverse at the end of the slot or loop pass, so no state
// carries from one case to the next.
class DropRunTest : public QObject {
    Q_OBJECT

  private slots:
    void emptyOrDifferingPasswordsProcessNothing() {
        // Both fields empty, a difference only in letter case, a retyped password one character
        // short, and an empty second field: each must be refused.
        const std::pair<QString, QString> cases[] = {
            {"", ""}, {"secret", "secreT"}, {"secret", "secre"}, {"secret", ""}};
        for (const auto& [password, retyped] : cases) {
            TestEnvironment env;
            RecordingDesktop desktop;
            DataFolder data;
            const QString file = data.Add("a.txt", "plain");
            DropBench bench;
            bench.Type(password, retyped);
            bench.Drop({file});
            QVERIFY(!bench.Run().IsRunning());
            QCOMPARE(desktop.boxes.size(), size_t(1));
            QCOMPARE(desktop.boxes[0].icon, QMessageBox::Critical);
            QCOMPARE(desktop.boxes[0].caption, QString("ERROR MESSAGE"));
            QCOMPARE(desktop.boxes[0].text,
                     QString("Passwords are empty or don't match each other.\n"
                             "Please re-type them..."));
            QCOMPARE(data.Names(), QStringList{"a.txt"});
            QCOMPARE(ReadBytes(file), QByteArray("plain"));
            // No log file at all shows that the refusal came before the run opened its log. The
            // null progress dialog shows the run never started its window.
            QVERIFY(!QFile::exists(bench.LogPath()));
            QVERIFY(bench.Progress() == nullptr);
        }
    }

    void decryptionTakesTheFirstFieldAlone() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        data.Add("a.txt", "plain a");
        data.Add("b.txt", "plain b");
        DropBench bench;
        bench.DropAndWait({data.Path("a.txt"), data.Path("b.txt")});
        QCOMPARE(data.Names(), (QStringList{"a.txt.aes", "b.txt.aes"}));
        // Clears the encryption summaries, so the count below covers only the two decryption runs.
        desktop.boxes.clear();

        // Another password left in the second field, then none at all.
        bench.Type(kPassword, kPassword + "x");
        // In decrypt mode the second field is no longer compared. A differing retype and then an
        // empty one both let the run go ahead.
        bench.Dialog().findChild<QRadioButton*>("modalityDecrypt")->click();
        bench.DropAndWait({data.Path("a.txt.aes")});
        bench.Type(kPassword, QString());
        bench.DropAndWait({data.Path("b.txt.aes")});
        QCOMPARE(desktop.boxes.size(), size_t(2));
        for (const auto& box : desktop.boxes) {
            QCOMPARE(box.caption, QString("REPORT SUMMARY"));
            QCOMPARE(box.icon, QMessageBox::Information);
        }
        QCOMPARE(ReadBytes(data.Path("a.txt")), QByteArray("plain a"));
        QCOMPARE(ReadBytes(data.Path("b.txt")), QByteArray("plain b"));

        // An empty password is still refused.
        desktop.boxes.clear();
        // The emptiness check still applies in decrypt mode, whatever the second field holds.
        bench.Type(QString(), QString());
        bench.Drop({data.Path("a.txt")});
        QVERIFY(!bench.Run().IsRunning());
        QCOMPARE(desktop.boxes.size(), size_t(1));
        QCOMPARE(desktop.boxes[0].caption, QString("ERROR MESSAGE"));
    }

    void filesOfEveryKeyLengthAndModeDecryptUnderTheDefaults() {
        // The file keeps no record of its settings: a change of them, or the
        // factory settings, must not lock it away.
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        // Twelve combinations, 3 key lengths by 4 modes. Each file is encrypted alone, with the
        // combo indices set directly in the settings.
        const QStringList lengths{"128", "192", "256"};
        const QStringList modes{"CBC", "CFB", "ECB", "OFB"};
        DropBench bench;
        bench.Dialog().findChild<QRadioButton*>("modalityEncrypt")->click();
        for (int length = 0; length < lengths.size(); ++length) {
            for (int mode = 0; mode < modes.size(); ++mode) {
                const QString name = lengths[length] + "-" + modes[mode] + ".txt";
                data.Add(name, name.toUtf8());
                bench.Settings().comboKeyLen = length;
                bench.Settings().comboOperMode = mode;
                bench.DropAndWait({data.Path(name)});
            }
        }
        desktop.boxes.clear();

        // A default-constructed MySettingsWin supplies the factory values, so decryption runs
        // under the defaults and not under the last combination used.
        bench.Settings().comboKeyLen = MySettingsWin().comboKeyLen;
        bench.Settings().comboOperMode = MySettingsWin().comboOperMode;
        bench.Dialog().findChild<QRadioButton*>("modalityDecrypt")->click();
        // Dropping the root folder in decrypt mode makes one run over all twelve .aes files, hence
        // the single summary box starting with "12 file(s)".
        bench.DropAndWait({data.Root()});
        QCOMPARE(desktop.boxes.size(), size_t(1));
        QCOMPARE(desktop.boxes[0].icon, QMessageBox::Information);
        QVERIFY2(desktop.boxes[0].text.startsWith("12 file(s) processed ("),
                 qPrintable(desktop.boxes[0].text));
        const QString log = QString::fromUtf8(bench.Log());
        for (int length = 0; length < lengths.size(); ++length) {
            for (int mode = 0; mode < modes.size(); ++mode) {
                const QString name = lengths[length] + "-" + modes[mode] + ".txt";
                QCOMPARE(ReadBytes(data.Path(name)), name.toUtf8());
                // Each file that needed other settings than the configured ones says so.
                const QString line = data.Path(name) + ".aes: encrypted with " + lengths[length] +
                                     "-bit " + modes[mode] + "; decrypted with those settings\n";
                // Index 2 ("256") with index 0 ("CBC") is treated as the configured setting. Only
                // that file must lack the "decrypted with those settings" line, and every other
                // file must have it.
                const bool configured = length == 2 && mode == 0;
                QVERIFY2(log.contains(line) != configured, qPrintable(line));
            }
        }
        // Twelve entries remain; the check above has already read back each plain file under its
        // own name.
        QCOMPARE(data.Names().size(), 12);
    }

    void twoFilesAndAFolderAreEncrypted() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        // The sizes add up to 1000 + 5,000,000 + 10 + 0 = 5,001,010 bytes, which the summary and
        // the heading print as 5'001'010. The empty file still counts as one of the four.
        const QMap<QString, QByteArray> contents{
            {"a.txt", Pattern(1000, 'a')},
            {"b.bin", Pattern(5'000'000, 'b')},  // more than one chunk of the engine
            {"folder/c.txt", Pattern(10, 'c')},
            {"folder/deep/d.txt", QByteArray()},
        };
        for (auto it = contents.begin(); it != contents.end(); ++it) {
            data.Add(it.key(), it.value());
        }
        DropBench bench;
        // Level 2 is used so the log below can be checked for step lines without the deletion
        // lines that level 3 ("Full") adds.
        bench.Settings().checkLoggingVerbose = 2;  // "Standard"
        bench.DropAndWait({data.Path("a.txt"), data.Path("b.bin"), data.Path("folder")});

        // One summary, information icon, nothing in its details, no viewer.
        QCOMPARE(desktop.boxes.size(), size_t(1));
        const auto& box = desktop.boxes[0];
        QCOMPARE(box.caption, QString("REPORT SUMMARY"));
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.details, QString());
        QCOMPARE(box.action, QString("Open Log"));
        // The processed byte count may vary but must use apostrophe thousand groups. The original
        // size and the 100% ratio are fixed by the contents above.
        const QRegularExpression summary(QStringLiteral(
            "^4 file\\(s\\) processed \\((\\d+(?:'\\d{3})*) bytes\\), 0 error\\(s\\)\\n"
            "Original size = 5'001'010 bytes, Ratio = 100%\\n"
            "Time Elapsed = \\d+\\.\\d\\d sec \\(\\d+\\.\\d\\d Mbyte/sec\\)$"));
        QVERIFY2(summary.match(box.text).hasMatch(), qPrintable(box.text));
        // No viewer was opened, since the run had no error.
        QVERIFY(desktop.opened.empty());
        QVERIFY(Leftovers(env).isEmpty());

        // What the dialog showed.
        ProgressWatch& watch = bench.Watch();
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^Found 4 file\\(s\\), 5'001'010 byte\\(s\\) in \\d+\\.\\d sec$"))
                .match(watch.heading)
                .hasMatch(),
            qPrintable(watch.heading));
        // The bar is over the bytes found, in thousandths, and ends full.
        QCOMPARE(watch.barMaximum, 1000);
        QCOMPARE(watch.barValue, 1000);
        // At most a few times a second, so not every step; but in order.
        QVERIFY(!watch.captions.isEmpty());
        // Percentages must never go down from one caption to the next, and each caption must
        // report 0 errors.
        int percent = 0;
        for (const QString& caption : watch.captions) {
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("^Progress (\\d+)%, 0 error\\(s\\) found$"))
                    .match(caption);
            QVERIFY2(match.hasMatch(), qPrintable(caption));
            QVERIFY(match.captured(1).toInt() >= percent);
            percent = match.captured(1).toInt();
        }
        QCOMPARE(watch.captions.last(), QString("Progress 100%, 0 error(s) found"));
        QVERIFY2(watch.message.startsWith("Encrypt / ") && watch.message.endsWith(".aes [OK] "),
                 qPrintable(watch.message));

        // The results decrypt to what the files were.
        QStringList encrypted;
        // QMap keys come out sorted. Appending ".aes" keeps that order, so the list matches the
        // sorted output of DataFolder::Names.
        for (const QString& name : contents.keys()) {
            encrypted << name + ".aes";
        }
        QCOMPARE(data.Names(), encrypted);
        for (auto it = contents.begin(); it != contents.end(); ++it) {
            // Each result differs from its input, even for the empty file. Decrypting with
            // quillcmd must give the original bytes back under the original name.
            QVERIFY(ReadBytes(data.Path(it.key() + ".aes")) != it.value());
            QVERIFY(DecryptWithQuillcmd(data.Path(it.key() + ".aes"), kPassword));
            QCOMPARE(ReadBytes(data.Path(it.key())), it.value());
        }

        // The log: header, the empty line, each step at "Standard" but not the
        // housekeeping, and the framed summary.
        const QString log = QString::fromUtf8(bench.Log());
        const QRegularExpressionMatch header = kHeader.match(log);
        QVERIFY2(header.hasMatch(), qPrintable(log));
        // Everything after the header: a blank line, then the first step line for a.txt.
        QString rest = log.mid(header.capturedLength());
        QVERIFY(rest.startsWith("\nEncrypt " + data.Path("a.txt") + " to a.txt.aes [OK] \n"));
        // One "[OK]" step line for each of the four files.
        QCOMPARE(rest.count(QStringLiteral("[OK] \n")), 4);
        QVERIFY(!rest.contains(QStringLiteral("Delete ")));
        const QString dashes(52, QLatin1Char('-'));
        const int block = rest.indexOf("\n" + dashes + "\nREPORT SUMMARY\n\n");
        QVERIFY(block > 0);
        QVERIFY(rest.endsWith(dashes + "\n"));
        // section with start 1 and no end returns everything after the first blank line of the
        // summary block. That must equal the box text, a line feed and the closing dashes.
        const QString logged = rest.mid(block).section(QStringLiteral("\n\n"), 1);
        QCOMPARE(logged, box.text + "\n" + dashes + "\n");
        QVERIFY(!log.contains(QLatin1Char('\r')));  // LF line ends, as on Linux
    }

    // Both passes use fresh folders, so the two ways of starting a run are compared on the same
    // names.
    void namesOfEveryKindAreProcessedAsTheirBytes() {
        // Dropped from a file manager, or given on the command line and run
        // with Enter: the same names, the same outcome.
        for (const bool dropped : {true, false}) {
            TestEnvironment env;
            RecordingDesktop desktop;
            wintest::bytenames::Folder folder;
            const std::string& root = folder.Root();
            std::map<std::string, QByteArray> contents;
            for (const std::string& name : kAwkwardNames) {
                contents[name] = QByteArray::fromStdString("contents of " + name);
            }
            // The line-feed name is never processed, so its contents stay as written and are
            // checked again at the end.
            contents[kLineFeedName] = "stays";
            QByteArray uriList;
            StartRequest given;
            for (const auto& [name, bytes] : contents) {
                QVERIFY(wintest::bytenames::Write(root + name, bytes));
                // Lines are separated by CRLF, as in a text/uri-list.
                uriList += FileUri(root + name) + "\r\n";
                given.paths.push_back(root + name);
            }

            DropBench bench;
            if (dropped) {
                QVERIFY(bench.DropUriList(uriList));
            } else {
                // A start request only queues the paths. The Return key in the retype field is
                // what starts the run.
                bench.Dialog().TakeStartRequest(given);
                QTest::keyClick(Child<QLineEdit>(bench.Dialog(), "retypeEdit"), Qt::Key_Return);
            }
            QVERIFY(bench.Run().IsRunning());
            QVERIFY(bench.WaitForEnd());

            // The seven awkward names are processed. The line-feed name is the single error,
            // refused while the file list is built.
            QCOMPARE(desktop.boxes.size(), size_t(1));
            QVERIFY2(desktop.boxes[0].text.startsWith("7 file(s) processed (") &&
                         desktop.boxes[0].text.contains("), 1 error(s)\n"),
                     qPrintable(desktop.boxes[0].text));
            // The refused name is reported with its line feed escaped, as everywhere.
            const QByteArray refusal = ">>> ERROR(-45): Unable to list file " +
                                       QByteArray::fromStdString(root) +
                                       "line\\x0afeed.txt (its path contains a line feed)\n";
            QVERIFY2(bench.Log().contains(refusal), bench.Log().constData());
            // Expected listing: the line-feed name untouched plus one .aes per awkward name.
            // std::sort orders them by bytes so the whole list can be compared at once.
            std::vector<std::string> encrypted{kLineFeedName};
            for (const std::string& name : kAwkwardNames) {
                encrypted.push_back(name + ".aes");
            }
            std::sort(encrypted.begin(), encrypted.end());
            QCOMPARE(wintest::bytenames::List(root), encrypted);

            // Each decrypts to its own bytes under its own name; the name with
            // a line feed is refused again, so the batch has a failure.
            QVERIFY(DecryptWithQuillcmd(folder.Path(), kPassword, 1));
            for (const auto& [name, bytes] : contents) {
                QCOMPARE(wintest::bytenames::Read(root + name), bytes);
            }
        }
    }

    void givenItemsThatCannotBeSearchedAreReported() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        const QString kept = data.Add("kept.txt", "kept");
        // A symbolic link to a regular file. The search refuses it instead of following it, so
        // kept.txt is processed once, as itself.
        QVERIFY(QFile::link(kept, data.Path("link.txt")));
        DropBench bench;
        // Three paths: one missing, one link and one real file. Only the real file may be
        // encrypted.
        bench.Dialog().TakeStartRequest(
            {std::nullopt,
             {data.Path("gone.txt").toStdString(), data.Path("link.txt").toStdString(),
              kept.toStdString()}});
        QTest::keyClick(Child<QLineEdit>(bench.Dialog(), "retypeEdit"), Qt::Key_Return);
        QVERIFY(bench.WaitForEnd());
        QCOMPARE(desktop.boxes.size(), size_t(1));
        QVERIFY2(desktop.boxes[0].text.startsWith("1 file(s) processed (") &&
                     desktop.boxes[0].text.contains("), 2 error(s)\n"),
                 qPrintable(desktop.boxes[0].text));
        const QString log = QString::fromUtf8(bench.Log());
        QVERIFY2(log.contains(">>> ERROR(-45): Unable to list file " + data.Path("gone.txt") +
                              " (No such file or directory)\n"),
                 qPrintable(log));
        QVERIFY(log.contains(">>> ERROR(-45): Unable to list file " + data.Path("link.txt") +
                             " (not a regular file or folder)\n"));
        QCOMPARE(data.Names(), QStringList{"kept.txt.aes"});
        QVERIFY(QFileInfo(data.Path("link.txt")).isSymLink());  // left alone
    }

    void givenItemsWaitUntilThePasswordsAgree() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        const QString file = data.Add("a.txt", "plain");
        DropBench bench;
        // The retype has one extra character, so Return is refused while the request stays
        // pending.
        bench.Type(kPassword, kPassword + "x");
        bench.Dialog().TakeStartRequest({std::nullopt, {file.toStdString()}});
        auto* retype = Child<QLineEdit>(bench.Dialog(), "retypeEdit");
        QTest::keyClick(retype, Qt::Key_Return);
        QVERIFY(!bench.Run().IsRunning());
        QCOMPARE(desktop.boxes.size(), size_t(1));
        QCOMPARE(desktop.boxes[0].caption, QString("ERROR MESSAGE"));
        // One item still waits after the refusal, so no second request is needed.
        QCOMPARE(bench.Dialog().PendingItems().size(), size_t(1));
        QCOMPARE(data.Names(), QStringList{"a.txt"});

        // Backspace removes the extra "x", and the two fields agree; the same pending item then
        // starts a run at Return.
        QTest::keyClick(retype, Qt::Key_Backspace);
        QTest::keyClick(retype, Qt::Key_Return);
        QVERIFY(bench.Run().IsRunning());
        QVERIFY(bench.WaitForEnd());
        QVERIFY(bench.Dialog().PendingItems().empty());
        QCOMPARE(data.Names(), QStringList{"a.txt.aes"});
    }

    void withoutLoggingNoLogIsMadeAndNoViewerStarts() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        data.Add("good.txt", "good");
        const QString done = data.Add("done.txt", "already");
        {
            // Encrypted before: encrypting it again fails.
            DropBench first;
            // With logging off, not even the default log file may appear. The check after the
            // block uses the default path for that reason.
            first.Settings().checkLogging = false;
            first.DropAndWait({done});
        }
        QVERIFY(!QFile::exists(QString::fromStdString(MySettingsWin::DefaultLogFilename())));
        desktop.boxes.clear();

        DropBench bench;
        bench.Settings().checkLogging = false;
        // One good file and one that is already encrypted, so the run ends with one error and no
        // log.
        bench.DropAndWait({data.Path("good.txt"), done + ".aes"});
        QVERIFY(!QFile::exists(bench.LogPath()));
        QVERIFY(desktop.opened.empty());
        QCOMPARE(desktop.boxes.size(), size_t(1));
        QCOMPARE(desktop.boxes[0].icon, QMessageBox::Warning);
        // With no log, the summary offers no button. It also has no "Ratio" line, as it does in
        // the other runs with errors here.
        QCOMPARE(desktop.boxes[0].action, QString());  // no log to open
        QVERIFY(desktop.boxes[0].text.startsWith("1 file(s) processed ("));
        QVERIFY(desktop.boxes[0].text.contains("), 1 error(s)\nOriginal size = "));
        QVERIFY(!desktop.boxes[0].text.contains("Ratio"));
    }

    void failedFilesAreListedWithTheirReasonsUnderTheWarningIcon() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        const QString done = data.Add("done.txt", "already");
        {
            DropBench first;
            first.DropAndWait({done});
        }
        desktop.boxes.clear();
        data.Add("good.txt", "good");
        DropBench bench;
        // Three items: an .aes file that encrypting refuses, a missing path, and a good file.
        bench.DropAndWait({done + ".aes", data.Path("gone.txt"), data.Path("good.txt")});
        QCOMPARE(desktop.boxes.size(), size_t(1));
        const auto& box = desktop.boxes[0];
        QCOMPARE(box.icon, QMessageBox::Warning);
        // Original size 1'108 is good.txt's 4 bytes plus 1'104 for done.txt.aes; the missing file
        // adds nothing.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^1 file\\(s\\) processed \\([\\d']+ bytes\\), 2 "
                                              "error\\(s\\)\\nOriginal size = 1'108 bytes\\n"
                                              "Time Elapsed = \\d+\\.\\d\\d sec$"))
                .match(box.text)
                .hasMatch(),
            qPrintable(box.text));
        // Each failure's error line, as the log has it.
        const QStringList details = box.details.split('\n');
        QCOMPARE(details.size(), 2);
        // The search's refusals come first, the processing's failures after them.
        QCOMPARE(details[0], ">>> ERROR(-45): Unable to list file " + data.Path("gone.txt") +
                                 " (No such file or directory)");
        // Processing failures follow the search refusals, whatever order the items were dropped
        // in.
        QCOMPARE(details[1],
                 ">>> ERROR(-25): Unable to encrypt " + done + ".aes (Already encrypted.)");
        // Each detail line appears in the log as a whole line of its own.
        for (const QString& line : details) {
            QVERIFY(bench.Log().contains(("\n" + line + "\n").toUtf8()));
        }
        QCOMPARE(box.action, QString("Open Log"));
        // The viewer opens by itself once, as "open the log on error" says.
        QCOMPARE(desktop.opened, std::vector<QUrl>{QUrl::fromLocalFile(bench.LogPath())});
    }

    void theSummarysButtonOpensTheLogWhenAsked() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        data.Add("a.txt", "text");
        DropBench bench;
        bench.DropAndWait({data.Path("a.txt")});
        // A run with no error never starts the viewer without the button being pressed.
        QVERIFY(desktop.opened.empty());  // all went well: no viewer by itself

        // From now on the desktop presses the summary's action button. boxes.at(1) is the second
        // run's summary.
        desktop.pressAction = true;
        data.Add("b.txt", "text");
        bench.DropAndWait({data.Path("b.txt")});
        QCOMPARE(desktop.boxes.at(1).action, QString("Open Log"));
        QCOMPARE(desktop.opened, std::vector<QUrl>{QUrl::fromLocalFile(bench.LogPath())});
    }

    void theFullLevelLogsTheRemovalOfTheList() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        data.Add("a.txt", "text");
        DropBench bench;
        bench.Settings().checkLoggingVerbose = 3;  // "Full"
        bench.DropAndWait({data.Path("a.txt")});
        const QString log = QString::fromUtf8(bench.Log());
        // At level 3 the run's temporary file list is deleted and logged: "~files.tmp" followed by
        // digits, inside the temporary folder, whose path is escaped for the pattern.
        const QRegularExpression removal(
            QStringLiteral("\\nDelete %1~files\\.tmp\\d+ \\[OK\\] \\n")
                .arg(QRegularExpression::escape(QString::fromStdString(env.Temp({})))));
        QVERIFY2(removal.match(log).hasMatch(), qPrintable(log));
        // The original's deletion is logged as well at this level.
        QVERIFY(log.contains("Delete " + data.Path("a.txt") + " [OK] \n"));
        QVERIFY(Leftovers(env).isEmpty());
    }

    void theNextDropUsesWhatTheDialogConfirmed() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        const QByteArray text = Pattern(200'000, 't');
        data.Add("a.txt", text);
        data.Add("b.txt", text);
        DropBench bench;

        // bzip2 compression and the full log, chosen in the dialog.
        WhileConfigOpen(bench.Dialog(), [](CMyConfDialog& dialog) {
            ShowPage(dialog, "compressionPage");
            Click(Child<QCheckBox>(dialog, "compressCheck"));
            // Format index 1 is what the checks below expect to give "Bzip2" in the log and the
            // ".bz" name.
            Child<QComboBox>(dialog, "formatList")->setCurrentIndex(1);
            ShowPage(dialog, "loggingPage");
            Child<QComboBox>(dialog, "verboseList")->setCurrentIndex(3);
            ClickOk(dialog);
        });
        bench.DropAndWait({data.Path("a.txt")});
        const QString log = QString::fromUtf8(bench.Log());
        QVERIFY2(log.contains("Bzip2 " + data.Path("a.txt") + " to a.txt.bz "), qPrintable(log));
        // b.txt was not dropped and stays as it is. a.txt was compressed, then encrypted.
        QCOMPARE(data.Names(), (QStringList{"a.txt.bz.aes", "b.txt"}));
        QVERIFY(DecryptWithQuillcmd(data.Path("a.txt.bz.aes"), kPassword));
        QCOMPARE(ReadBytes(data.Path("a.txt")), text);

        // Logging switched off in a second opening: the next drop makes no log.
        QVERIFY(QFile::remove(bench.LogPath()));
        WhileConfigOpen(bench.Dialog(), [](CMyConfDialog& dialog) {
            ShowPage(dialog, "loggingPage");
            // Clicking the checkbox toggles it, turning logging off after the first opening left
            // it on.
            Click(Child<QCheckBox>(dialog, "loggingCheck"));
            ClickOk(dialog);
        });
        bench.DropAndWait({data.Path("b.txt")});
        // b.txt.bz.aes shows the compression chosen in the first opening still applies; only
        // logging changed.
        QVERIFY(QFile::exists(data.Path("b.txt.bz.aes")));
        QVERIFY(!QFile::exists(bench.LogPath()));
    }

    void aFolderWithoutMatchesFindsNothing() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        data.Add("folder/a.txt", "text");
        DropBench bench;
        // Set directly in the settings; no name in the folder matches it.
        bench.Settings().searchPattern = "*.none";
        bench.DropAndWait({data.Path("folder")});
        ProgressWatch& watch = bench.Watch();
        QCOMPARE(watch.heading, QString("Found 0 file(s), 0 byte(s) in 0.0 sec"));
        // Minimum and maximum both 0: with zero bytes found, no progress step ran.
        QCOMPARE(watch.barMinimum, 0);
        QCOMPARE(watch.barMaximum, 0);
        QVERIFY(watch.captions.isEmpty());  // no progress step at all
        QCOMPARE(desktop.boxes.size(), size_t(1));
        // Finding nothing is reported with the warning icon even with 0 errors.
        QCOMPARE(desktop.boxes[0].icon, QMessageBox::Warning);  // nothing found
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^0 file\\(s\\) processed \\(0 bytes\\), 0 error\\(s\\)\\n"
                                    "Original size = 0 bytes\\n"
                                    "Time Elapsed = \\d+\\.\\d\\d sec \\(0\\.00 Mbyte/sec\\)$"))
                     .match(desktop.boxes[0].text)
                     .hasMatch(),
                 qPrintable(desktop.boxes[0].text));
        // The details say why nothing was done.
        QCOMPARE(desktop.boxes[0].details, ">>> WARNING: no file matches '*.none' in " +
                                               data.Path("folder") + "/ (nor below it)");
        QCOMPARE(data.Names(), QStringList{"folder/a.txt"});
    }

    void cancelInsideALargeFileRollsItBack() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        // The sparse large file comes first in the drop, and zz-after.txt after it, so the run is
        // cancelled before it reaches the small file.
        const QString large = data.AddSparse("large.bin", kLargeFile);
        const QString after = data.Add("zz-after.txt", "never reached");
        DropBench bench;
        QVERIFY(bench.Drop({large, after}));
        // The bar and the caption follow the bytes: one large file moves them.
        MyProgressBar* progress = bench.Progress();
        auto* bar = Child<QProgressBar>(*progress, "progressBar");
        // Waits up to 60 s for the bar to move and the percentage to leave 0%, both from within
        // the one large file.
        QTRY_VERIFY_WITH_TIMEOUT(
            bar->value() > 0 && !progress->windowTitle().startsWith("Progress 0%"), 60000);
        QVERIFY(progress->windowTitle().startsWith("Progress "));
        CancelDuringTheLargeFile(bench);
        QVERIFY(bench.WaitForEnd());

        // Two boxes: the break itself, then the summary.
        QCOMPARE(desktop.boxes.size(), size_t(2));
        QCOMPARE(desktop.boxes[0].caption, QString("USER BREAK"));
        QCOMPARE(desktop.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(desktop.boxes[0].text,
                 QString(">>> ERROR(-28): Break by user. Unable to continue."));
        // The break counts as one error; the user's own break opens no viewer.
        QCOMPARE(desktop.boxes[1].caption, QString("REPORT SUMMARY"));
        QCOMPARE(desktop.boxes[1].icon, QMessageBox::Warning);
        // Original size 3'758'096'397 is kLargeFile's 3,758,096,384 bytes plus the 13 bytes of
        // "never reached".
        QVERIFY2(desktop.boxes[1].text.startsWith(
                     "0 file(s) processed (0 bytes), 1 error(s)\n"
                     "Original size = 3'758'096'397 bytes\nTime Elapsed = "),
                 qPrintable(desktop.boxes[1].text));
        // The summary details carry the error line without the "Unable to continue." that the
        // break box adds.
        QCOMPARE(desktop.boxes[1].details, QString(">>> ERROR(-28): Break by user."));
        QVERIFY(desktop.opened.empty());
        QVERIFY(bench.Log().contains("\n>>> ERROR(-28): Break by user.\n"));

        // Rolled back: the files as they were, nothing of the run left.
        QCOMPARE(data.Names(), (QStringList{"large.bin", "zz-after.txt"}));
        QCOMPARE(QFileInfo(large).size(), kLargeFile);
        QFile file(large);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(65536), QByteArray(65536, '\0'));
        QCOMPARE(ReadBytes(after), QByteArray("never reached"));
        QVERIFY(Leftovers(env).isEmpty());
    }

    void cancelDuringTheSearchProcessesNothing() {
        TestEnvironment env;
        InspectingDesktop desktop;
        DataFolder data;
        // Twenty subfolders, each with one file, under "tree".
        for (int folder = 0; folder < 20; ++folder) {
            data.Add(QStringLiteral("tree/f%1/file.txt").arg(folder), "data");
        }
        const QStringList before = data.Names();
        DropBench bench;
        // The log cannot be made: its box holds the run before the search,
        // and Cancel is pressed then.
        bench.Settings().editLogFilename = data.Path("missing/log.txt").toStdString();
        // Cancel is clicked while that box is up. This relies on the progress dialog being visible
        // by then; Progress() would otherwise return nullptr.
        desktop.onBox = [&](const QString& caption) {
            if (caption == "ERROR MESSAGE") {
                QTest::mouseClick(Child<QPushButton>(*bench.Progress(), "progressCancel"),
                                  Qt::LeftButton);
            }
        };
        bench.DropAndWait({data.Path("tree")});
        QCOMPARE(data.Names(), before);
        // The break box and then the summary follow the log error, and nothing was processed.
        QCOMPARE(desktop.Captions(),
                 (QStringList{"ERROR MESSAGE", "USER BREAK", "REPORT SUMMARY"}));
        QCOMPARE(desktop.boxes[1].text,
                 QString(">>> ERROR(-28): Break by user. Unable to continue."));
        QVERIFY(desktop.boxes[2].text.startsWith(
            "0 file(s) processed (0 bytes), 1 error(s)\nOriginal size = 0 bytes\n"));
        // The run made no log: no older one is shown as if it were its own.
        QVERIFY(desktop.opened.empty());
        QVERIFY(Leftovers(env).isEmpty());
    }

    void twoRunsInARowLeaveOneLogAndNoList() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        data.Add("first.txt", "1");
        data.Add("second.txt", "2");
        DropBench bench;
        // Level 2, so the list's deletion lines ("Full" only) cannot add text to the log.
        bench.Settings().checkLoggingVerbose = 2;
        bench.DropAndWait({data.Path("first.txt")});
        QVERIFY(bench.Log().contains("first.txt"));
        QVERIFY(Leftovers(env).isEmpty());
        // The second run starts its log anew: the first run's file name is gone and the header
        // appears once.
        bench.DropAndWait({data.Path("second.txt")});
        const QByteArray log = bench.Log();
        QVERIFY(log.contains("second.txt"));
        QVERIFY(!log.contains("first.txt"));
        QCOMPARE(log.count("This log file was generated"), 1);
        QVERIFY(Leftovers(env).isEmpty());
        QCOMPARE(desktop.boxes.size(), size_t(2));
    }

    void aSecondDropDuringARunIsRefusedAndSettingsWaitForTheNext() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        const QString large = data.AddSparse("large.bin", kLargeFile);
        const QString other = data.Add("other.txt", "stays");
        DropBench bench;
        // One large file keeps the run busy long enough for the second drop to land during it.
        QVERIFY(bench.Drop({large}));
        MyProgressBar* progress = bench.Progress();
        QVERIFY(!bench.Drop({other}));  // the drag shows it cannot land
        // Settings changed now apply from the next run on.
        bench.Settings().checkLogOpenOnError = false;
        // Set during the run. The checks below show this run still logs at its starting level,
        // with no "~files.tmp" line.
        bench.Settings().checkLoggingVerbose = 3;
        // The refused drop made no second progress dialog, and the visible one is the run's own.
        QCOMPARE(bench.Dialog().findChildren<MyProgressBar*>().size(), qsizetype(1));
        QCOMPARE(bench.Progress(), progress);
        CancelDuringTheLargeFile(bench);
        QVERIFY(bench.WaitForEnd());
        QCOMPARE(ReadBytes(other), QByteArray("stays"));
        QCOMPARE(data.Names(), (QStringList{"large.bin", "other.txt"}));
        // Only the break and its summary: the refused drop showed no box.
        QCOMPARE(desktop.boxes.size(), size_t(2));  // one break, one summary
        QVERIFY(!bench.Log().contains("other.txt"));
        QVERIFY(!bench.Log().contains("~files.tmp"));  // no "Full" housekeeping
    }

    void exitDuringARunWaitsForTheRollback() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        const QString large = data.AddSparse("large.bin", kLargeFile);
        DropBench bench;
        // The spy records the dialog's finished signal, which comes only when the window really
        // closes.
        QSignalSpy closed(&bench.Dialog(), &QDialog::finished);
        QVERIFY(bench.Drop({large}));
        auto* message = Child<QLabel>(*bench.Progress(), "progressMessage");
        QTRY_VERIFY_WITH_TIMEOUT(message->text().startsWith(QStringLiteral("Encrypt ")), 60000);

        // Exit is asked for while the large file is being encrypted. The window stays until the
        // rollback ends, and finished arrives within 60 s.
        bench.Dialog().RunMenuCommand(CAesDlg::MenuCommand::Exit);
        QVERIFY(bench.Dialog().isVisible());  // not before the file is rolled back
        QCOMPARE(closed.count(), 0);
        QVERIFY(closed.wait(60000));
        QVERIFY(!bench.Run().IsRunning());
        QVERIFY(desktop.boxes.empty());  // the user is leaving: nothing holds the exit up
        QVERIFY(desktop.opened.empty());
        // Only the large file remains, at its full size, and no list is left in the temporary
        // folder.
        QCOMPARE(data.Names(), QStringList{"large.bin"});
        QCOMPARE(QFileInfo(large).size(), kLargeFile);
        QVERIFY(Leftovers(env).isEmpty());
        // The log tells what happened.
        QVERIFY(bench.Log().contains("1 error(s)"));
    }

    void aLogThatCannotBeWrittenIsReportedWhileTheRunWaits() {
        TestEnvironment env;
        InspectingDesktop desktop;
        DataFolder data;
        QStringList files;
        for (int i = 0; i < 60; ++i) {
            // Two-digit, zero-padded numbers: file00 to file59.
            files << data.Add(QStringLiteral("file%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
        }
        DropBench bench;
        // Level 3 writes the most lines, so the log reaches the size limit partway through the
        // run.
        bench.Settings().checkLoggingVerbose = 3;
        bool runWaited = false;
        // Records whether the run was still going, with its progress dialog visible, when the
        // log's warning came up.
        desktop.onBox = [&](const QString& caption) {
            if (caption == "WARNING MESSAGE") {
                runWaited = bench.Run().IsRunning() && bench.Progress() != nullptr &&
                            bench.Progress()->isVisible();
            }
        };
        // Files of this process may not grow beyond 6000 bytes: the log
        // fills up in the middle of the run, the small results fit.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limited = old;
        limited.rlim_cur = 6000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The root folder holds the 60 files and, by the settings, the log.
        bench.Drop({data.Root()});
        const bool ended = bench.WaitForEnd();
        // Limit and signal handler are restored before QVERIFY(ended), so a timeout does not leave
        // them in place.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(ended);

        QCOMPARE(desktop.Captions(),
                 (QStringList{"WARNING MESSAGE", "ERROR MESSAGE", "REPORT SUMMARY"}));
        QVERIFY(runWaited);
        // The same failure text appears twice: the warning during the run, and an error when the
        // summary tries the log again. Only the ending differs, by a period.
        const QString failure =
            ">>> ERROR(-2): Unable to write file " + bench.LogPath() + "(disk full?)";
        QCOMPARE(desktop.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(desktop.boxes[0].text, failure + ". Logging on file is turned off");
        // The summary tries the log once more.
        QCOMPARE(desktop.boxes[1].icon, QMessageBox::Critical);
        QCOMPARE(desktop.boxes[1].text, failure + ". Logging on file is turned off.");
        QCOMPARE(desktop.boxes[2].icon, QMessageBox::Information);
        QVERIFY(desktop.boxes[2].text.startsWith("60 file(s) processed ("));
        // The log stops at exactly the 6000-byte limit.
        QCOMPARE(QFileInfo(bench.LogPath()).size(), 6000);
    }

    void aLogThatCannotBeCreatedLeavesTheRunWithoutOne() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        const QString file = data.Add("a.txt", "text");
        DropBench bench;
        // The folder named in the path does not exist, so the log cannot be opened.
        bench.Settings().editLogFilename = data.Path("missing/log.txt").toStdString();
        bench.DropAndWait({file});
        QCOMPARE(desktop.boxes.size(), size_t(2));
        QCOMPARE(desktop.boxes[0].caption, QString("ERROR MESSAGE"));
        // Caption "ERROR MESSAGE" but the warning icon; the run goes on without a log and encrypts
        // the file.
        QCOMPARE(desktop.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(desktop.boxes[0].text, ">>> ERROR(-5): Unable to open file " +
                                            data.Path("missing/log.txt") +
                                            " (write mode) Logging on file is turned off.");
        QCOMPARE(desktop.boxes[1].caption, QString("REPORT SUMMARY"));
        QCOMPARE(data.Names(), QStringList{"a.txt.aes"});
    }

    void namesAreShownEscapedInTheWindowTheBoxesAndTheLog() {
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        // A name starting with an escape character and other control characters.
        const QString erasing = data.Add(QStringLiteral("\x1b[2Kerased"), "erasing");
        // Read-only, so that its original cannot be deleted: an error line names it.
        const QString retitling = data.Add(QStringLiteral("\x1b]0;owned\x07"), "retitling");
        QVERIFY(QFile::setPermissions(retitling, QFile::ReadOwner));
        DropBench bench;
        bench.Settings().checkLoggingVerbose = 3;  // "Full"
        bench.DropAndWait({erasing, retitling});

        // True when the text has no C0 control other than a line feed and no character from 0x7f
        // to 0x9f.
        const auto noControl = [](const QString& text) {
            for (const QChar c : text) {
                if (c != QLatin1Char('\n') &&
                    (c < QChar(0x20) || (c >= QChar(0x7f) && c < QChar(0xa0)))) {
                    return false;
                }
            }
            return true;
        };
        const QString message = bench.Watch().message;
        // The progress message names both files with their control characters written as \x
        // escapes, for the success and for the failed deletion alike.
        QVERIFY2(message.contains(QStringLiteral(" to \\x1b]0;owned\\x07.aes [OK] ")) &&
                     message.contains(QStringLiteral("/ \\x1b]0;owned\\x07 (Read only file?)")),
                 qPrintable(message));
        QVERIFY(noControl(message));
        const QByteArray log = bench.Log();
        // The log uses the same escapes. encodeName gives the root's bytes as the log writes them.
        QVERIFY(log.contains("Encrypt " + QFile::encodeName(data.Root()) +
                             "/\\x1b[2Kerased to \\x1b[2Kerased.aes [OK] \n"));
        QVERIFY(log.contains(">>> ERROR(-4): Unable to delete " + QFile::encodeName(data.Root()) +
                             "/\\x1b]0;owned\\x07"));
        // With line feeds removed, no control character is left anywhere in the log.
        QVERIFY(noControl(QString::fromUtf8(log).remove(QStringLiteral("\n"))));
        // Processed under their real names.
        QCOMPARE(data.Names(), (QStringList{QStringLiteral("\x1b[2Kerased.aes"),
                                            QStringLiteral("\x1b]0;owned\x07")}));

        // A box names the log that could not be made.
        desktop.boxes.clear();
        // The missing folder's name holds control characters, and the box shows them escaped.
        bench.Settings().editLogFilename = data.Path("missing\x1b[2K/log.txt").toStdString();
        bench.DropAndWait({retitling});
        QCOMPARE(desktop.boxes.at(0).text, ">>> ERROR(-5): Unable to open file " + data.Root() +
                                               "/missing\\x1b[2K/log.txt (write mode) Logging on "
                                               "file is turned off.");
    }

    void aLogOfAnotherUserIsLeftAloneAndTheRunLogsToItsOwnFolder() {
        // Handing the log to another user needs root, so without it the test is skipped.
        if (geteuid() != 0) {
            QSKIP("the other user's log needs root to make");
        }
        TestEnvironment env;
        RecordingDesktop desktop;
        DataFolder data;
        // Read-only, so that the run fails and opens its log.
        const QString file = data.Add("a.txt", "text");
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        const QString theirs = QString::fromStdString(env.Temp(QStringLiteral("aeslog.txt")));
        WriteBytes(theirs, "the log of another user\n");
        // The default log in the temporary folder is given to a different owner and group.
        QCOMPARE(chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        DropBench bench;
        // The bench's log path is that other user's file before the run.
        QCOMPARE(bench.LogPath(), theirs);  // the default name
        bench.DropAndWait({file});

        // The run logs instead to this path under env.Cache, left untouched before the run.
        const QString own = env.Cache(QStringLiteral("quillvane-lite/aeslog.txt"));
        QCOMPARE(desktop.boxes.at(0).caption, QString("ERROR MESSAGE"));
        QCOMPARE(desktop.boxes.at(0).icon, QMessageBox::Warning);
        // The box names both files: the refused one and the one used instead.
        QCOMPARE(desktop.boxes.at(0).text, ">>> ERROR(-5): Unable to open file " + theirs +
                                               " (write mode): it belongs to another user. The "
                                               "log goes to " +
                                               own + " instead.");
        // The other user's log keeps its bytes exactly.
        QCOMPARE(ReadBytes(theirs), QByteArray("the log of another user\n"));
        QVERIFY(ReadBytes(own).contains("REPORT SUMMARY"));
        // The read-only file makes the run fail, so the viewer opens the run's own log and not the
        // other user's.
        QCOMPARE(desktop.opened, std::vector<QUrl>{QUrl::fromLocalFile(own)});
    }
};

// QTEST_MAIN supplies main. The moc include is needed because DropRunTest is a Q_OBJECT declared
// in this .cpp file.
QTEST_MAIN(DropRunTest)
#include "drop_run_test.moc"
