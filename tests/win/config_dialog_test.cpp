// The configuration dialog driven as a user drives it, on the offscreen
// platform: what OK and Cancel hand back to the main window, the enabling
// rules, the pass count, switching pages, and the buttons that act on the log.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "config_driving.h"
#include "engine/base/LineEnds.h"
#include "engine/files/MyFile.h"
#include "engine/run/ReportLayout.h"
#include "win/config/MyConfDialog.h"
#include "win/config/MyTabCtrl.h"
#include "win/config/TabConfFile.h"
#include "win/main/AesDlg.h"
#include "win_test_support.h"

using wintest::Child;
using wintest::Click;
using wintest::ClickOk;
using wintest::RecordingDesktop;
using wintest::Retype;
using wintest::ShowPage;
using wintest::TestEnvironment;
using wintest::WhileConfigOpen;

namespace {

// A desktop that also answers the file chooser and the questions as told.
class AnsweringDesktop : public RecordingDesktop {
  public:
    QString chosenFile;  // the chooser's answer; empty: cancelled
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    std::vector<QString> presets;  // what the chooser was opened with

    // Records the box through the base class, then gives the preset answer whatever buttons were
    // offered.
    QMessageBox::StandardButton ShowMessage(QWidget* owner, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text,
                                            QMessageBox::StandardButtons buttons) override {
        RecordingDesktop::ShowMessage(owner, icon, caption, text, buttons);
        return answer;
    }
    // Records what the chooser would start with and returns the preset choice.
    QString ChooseSaveFile(QWidget*, const QString&, const QString& preset) override {
        presets.push_back(preset);
        return chosenFile;
    }
};

// Reads the whole file in binary, so line ends come back exactly as stored; a missing file gives
// an empty text.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode keeps line ends as given; an existing file is truncated.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// What a user does to one control, and what that must change.
struct Edit {
    // The objectName of the tab page to show before acting.
    const char* page;
    const char* control;
    // The user's action on the control found by name.
    std::function<void(QWidget*)> act;
    // Applies the same change to an expected copy of the settings.
    std::function<void(MySettingsWin&)> expect;
};

// Every setting of the six pages changed away from its default by hand.
// Within a page, the controls that a check box greys are edited first.
std::vector<Edit> EditEverything() {
    // Toggles a check box as a user click does.
    const auto click = [](QWidget* w) { Click(qobject_cast<QCheckBox*>(w)); };
    // Returns an action that selects the item at that index.
    const auto pick = [](int index) {
        return [index](QWidget* w) { qobject_cast<QComboBox*>(w)->setCurrentIndex(index); };
    };
    // Replaces the line edit's text with the UTF-8 text given.
    const auto type = [](const char* text) {
        return [text](QWidget* w) { Retype(qobject_cast<QLineEdit*>(w), QString::fromUtf8(text)); };
    };
    // E.g. wipingCheck comes before wipingPassesField because the field is greyed until the box is
    // on, and loggingCheck comes last on its page because switching logging off greys the other
    // log controls.
    return {
        {"filePage", "wipingCheck", click, [](auto& s) { s.checkWiping = true; }},
        {"filePage", "wipingPassesField",
         [](QWidget* w) {
             // Selecting all first makes "7" replace the value instead of adding a digit.
             auto* field = qobject_cast<QSpinBox*>(w);
             field->selectAll();
             QTest::keyClicks(field, "7");
         },
         [](auto& s) { s.wipingParameter = 7; }},
        {"filePage", "manglingCheck", click, [](auto& s) { s.checkMangling = true; }},
        {"filePage", "changeExtCheck", click, [](auto& s) { s.checkChangeExt = false; }},
        {"filePage", "keepOriginalCheck", click, [](auto& s) { s.checkKeepOriginal = true; }},
        {"filePage", "forceAttrNormalCheck", click, [](auto& s) { s.checkForceAttrNormal = true; }},
        {"searchPage", "recursiveCheck", click, [](auto& s) { s.checkRecursive = false; }},
        {"searchPage", "sensitiveCheck", click, [](auto& s) { s.checkSensitive = true; }},
        {"searchPage", "patternEdit", type("*.t?t"), [](auto& s) { s.searchPattern = "*.t?t"; }},
        {"loggingPage", "verboseList", pick(3), [](auto& s) { s.checkLoggingVerbose = 3; }},
        {"loggingPage", "openOnErrorCheck", click, [](auto& s) { s.checkLogOpenOnError = false; }},
        {"loggingPage", "deleteOnExitCheck", click,
         [](auto& s) { s.checkLogDeleteOnExit = false; }},
        {"loggingPage", "logNameEdit", type("/srv/l\xc3\xb6g one.txt"),
         [](auto& s) { s.editLogFilename = "/srv/l\xc3\xb6g one.txt"; }},
        {"loggingPage", "loggingCheck", click, [](auto& s) { s.checkLogging = false; }},
        {"encryptionPage", "keyLengthList", pick(0), [](auto& s) { s.comboKeyLen = 0; }},
        {"encryptionPage", "operModeList", pick(3), [](auto& s) { s.comboOperMode = 3; }},
        {"compressionPage", "compressCheck", click, [](auto& s) { s.checkFilterCompress = true; }},
        {"compressionPage", "formatList", pick(1), [](auto& s) { s.comprFamily = 1; }},
        {"compressionPage", "methodList", pick(4), [](auto& s) { s.comprLevel = 4; }},
        {"compressionPage", "exclusionCaseCheck", click,
         [](auto& s) { s.checkFilterExclusion = true; }},
        {"compressionPage", "exclusionEdit", type("*.7z *.XZ"),
         [](auto& s) { s.editFilterExclusionList = "*.7z *.XZ"; }},
        {"miscellaneousPage", "onTopCheck", click, [](auto& s) { s.checkWinOnTop = false; }},
        {"miscellaneousPage", "minimizedCheck", click, [](auto& s) { s.checkMinimized = true; }},
        {"miscellaneousPage", "factoryCheck", click, [](auto& s) { s.checkFactory = true; }},
    };
}

// Shows each control's page before acting, so the action reaches a visible control.
void EditAll(CMyConfDialog& dialog, const std::vector<Edit>& edits) {
    for (const Edit& edit : edits) {
        ShowPage(dialog, edit.page);
        edit.act(Child<QWidget>(dialog, edit.control));
    }
}

}  // namespace

// Each private slot is one QtTest case, run in order by QTEST_MAIN.
class ConfigDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void okTakesEveryControlBack() {
        TestEnvironment env;
        RecordingDesktop desktop;
        CAesDlg window;
        window.show();
        // Values no page shows must come through untouched.
        window.Settings().encrypt = 2;
        window.Settings().comboBlockSize = 2;
        // The expected settings start as a copy and take each edit's change.
        MySettingsWin expected = window.Settings();
        const std::vector<Edit> edits = EditEverything();
        for (const Edit& edit : edits) {
            edit.expect(expected);
        }

        // The lambda acts on the dialog while the window holds it open.
        WhileConfigOpen(window, [&](CMyConfDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QString("Quillvane Lite Configuration"));
            EditAll(dialog, edits);
            ClickOk(dialog);
        });
        // The whole settings compare, so any field OK changed beyond the edits fails here.
        QCOMPARE(window.Settings(), expected);
        // Confirming all edits raised no message box.
        QVERIFY(desktop.boxes.empty());

        // The next opening shows what was confirmed.
        WhileConfigOpen(window, [&](CMyConfDialog& dialog) {
            QCOMPARE(Child<QLineEdit>(dialog, "logNameEdit")->text(),
                     QString::fromUtf8("/srv/l\xc3\xb6g one.txt"));
            // Index 4 of the method list is "Best".
            QCOMPARE(Child<QComboBox>(dialog, "methodList")->currentText(), QString("Best"));
            QCOMPARE(Child<QSpinBox>(dialog, "wipingPassesField")->value(), 7);
            QVERIFY(!Child<QCheckBox>(dialog, "onTopCheck")->isChecked());
            ClickOk(dialog);
        });
        QCOMPARE(window.Settings(), expected);
    }

    void cancelEscAndCloseChangeNothing() {
        // Three ways of leaving without confirming, each expected to reject.
        const std::vector<std::pair<const char*, std::function<void(CMyConfDialog&)>>> ways = {
            {"cancel",
             [](CMyConfDialog& d) {
                 QTest::mouseClick(Child<QPushButton>(d, "configCancel"), Qt::LeftButton);
             }},
            {"esc", [](CMyConfDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
            {"close button", [](CMyConfDialog& d) { d.close(); }},
        };
        for (const auto& [way, leave] : ways) {
            TestEnvironment env;
            RecordingDesktop desktop;
            CAesDlg window;
            window.show();
            const MySettingsWin before = window.Settings();
            const QRect placed = window.frameGeometry();
            bool closed = false;
            // leave is copied into the capture because a structured binding cannot be captured by
            // a lambda before C++20.
            WhileConfigOpen(window, [&, leave = leave](CMyConfDialog& dialog) {
                EditAll(dialog, EditEverything());
                leave(dialog);
                // Read inside the lambda, while the dialog still exists.
                closed = !dialog.isVisible() && dialog.result() == QDialog::Rejected;
            });
            QVERIFY2(closed, way);
            QVERIFY2(window.Settings() == before, way);
            // The discarded onTopCheck edit must leave the default on-top flag in place.
            QVERIFY2(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), way);
            QCOMPARE(window.frameGeometry(), placed);
        }
    }

    // The first pass clears on-top, the second sets it again; since changing window flags in Qt
    // hides the window, it also checks the window is visible and in place.
    void onTopChangesAtOnceInPlace() {
        TestEnvironment env;
        CAesDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.move(140, 90);
        // QTRY waits because the window system moves the window later.
        QTRY_COMPARE(window.frameGeometry().topLeft(), QPoint(140, 90));
        const QRect placed = window.frameGeometry();
        for (const bool onTop : {false, true}) {
            WhileConfigOpen(window, [](CMyConfDialog& dialog) {
                ShowPage(dialog, "miscellaneousPage");
                Click(Child<QCheckBox>(dialog, "onTopCheck"));
                ClickOk(dialog);
            });
            QCOMPARE(window.Settings().checkWinOnTop, onTop);
            QCOMPARE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
            QVERIFY(window.isVisible());
            QCOMPARE(window.frameGeometry(), placed);
        }
    }

    void checkBoxesEnableTheirControls() {
        struct Rule {
            const char* page;
            const char* box;
            // Pointer to member, so one loop sets any of the three settings.
            bool MySettingsWin::*setting;
            std::vector<const char*> followers;
        };
        const Rule rules[] = {
            {"filePage",
             "wipingCheck",
             &MySettingsWin::checkWiping,
             {"wipingPassesField", "wipingPassesLabel", "wipingGroup"}},
            {"compressionPage",
             "compressCheck",
             &MySettingsWin::checkFilterCompress,
             {"formatList", "methodList", "compressGroup", "formatLabel", "methodLabel",
              "exclusionLabel", "exclusionEdit", "exclusionCaseCheck"}},
            {"loggingPage",
             "loggingCheck",
             &MySettingsWin::checkLogging,
             {"logNameEdit", "logOpenButton", "logSaveAsButton", "verboseLabel", "verboseList",
              "deleteOnExitCheck", "openOnErrorCheck", "logDeleteButton", "logNameLabel",
              "loggingGroup"}},
        };
        for (const Rule& rule : rules) {
            for (const bool initially : {false, true}) {
                MySettingsWin settings;
                settings.*rule.setting = initially;
                CMyConfDialog dialog(settings);
                dialog.show();
                ShowPage(dialog, rule.page);
                auto* box = Child<QCheckBox>(dialog, rule.box);
                // First show, then one click and a second one.
                for (const bool on : {initially, !initially, initially}) {
                    QCOMPARE(box->isChecked(), on);
                    // The box itself is never greyed.
                    QVERIFY(box->isEnabled());
                    for (const char* follower : rule.followers) {
                        QVERIFY2(Child<QWidget>(dialog, follower)->isEnabled() == on, follower);
                    }
                    Click(box);
                }
            }
        }
    }

    // Block size index 1 shows "192" and stays disabled; Down on it changes nothing, so the key
    // length keeps index 0, "128", and OK hands back the same settings.
    void theBlockSizeShowsItsIndexAndStaysDisabled() {
        MySettingsWin settings;
        settings.comboBlockSize = 1;
        settings.comboKeyLen = 0;
        CMyConfDialog dialog(settings);
        dialog.show();
        ShowPage(dialog, "encryptionPage");
        auto* blockSize = Child<QComboBox>(dialog, "blockSizeList");
        QCOMPARE(blockSize->currentText(), QString("192"));
        QVERIFY(!blockSize->isEnabled());
        QTest::keyClick(blockSize, Qt::Key_Down);
        QCOMPARE(Child<QComboBox>(dialog, "keyLengthList")->currentText(), QString("128"));
        ClickOk(dialog);
        MySettingsWin taken = settings;
        dialog.TakeValues(taken);
        QCOMPARE(taken.comboBlockSize, 1);
        QVERIFY(taken == settings);
    }

    // Index 9 is outside the mode list, so no item is selected yet 9 is handed back; -1 is handed
    // back too; a pass count of 0 is raised to the field's minimum 1.
    void storedValuesOutsideTheListsAndRangesStayOrAreCorrected() {
        MySettingsWin settings;
        settings.comboOperMode = 9;
        settings.comprLevel = -1;
        settings.wipingParameter = 0;
        CMyConfDialog dialog(settings);
        QCOMPARE(Child<QComboBox>(dialog, "operModeList")->currentIndex(), -1);
        QCOMPARE(Child<QSpinBox>(dialog, "wipingPassesField")->value(), 1);
        MySettingsWin taken = settings;
        dialog.TakeValues(taken);
        QCOMPARE(taken.comboOperMode, 9);
        QCOMPARE(taken.comprLevel, -1);
        QCOMPARE(taken.wipingParameter, 1);
    }

    void thePassCountTakesOnlyWholeNumbersFromOne() {
        struct Case {
            const char* typed;
            int32_t confirmed;
        };
        // The field starts at 4; what cannot be a pass count leaves it there.
        const Case cases[] = {
            {"0", 4}, {"", 4}, {"abc", 4}, {"-2", 2}, {"0012", 12}, {"12", 12}, {"99", 99},
        };
        for (const Case& c : cases) {
            MySettingsWin settings;
            settings.checkWiping = true;
            settings.wipingParameter = 4;
            CMyConfDialog dialog(settings);
            dialog.show();
            auto* field = Child<QSpinBox>(dialog, "wipingPassesField");
            QCOMPARE(field->maximum(), CTabConfFile::kMaxWipingPasses);
            // Clearing the text first makes each case start from an empty field.
            field->setFocus();
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Delete);
            QTest::keyClicks(field, c.typed);
            ClickOk(dialog);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            dialog.TakeValues(settings);
            QVERIFY2(settings.wipingParameter == c.confirmed, c.typed);
        }
    }

    void theKeyboardSwitchesThePage() {
        CMyConfDialog dialog{MySettingsWin()};
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The tab bar and the pages come from the dialog's own tab control.
        CMyTabCtrl& tabs = dialog.Tabs();
        QStringList texts;
        for (int index = 0; index < tabs.count(); ++index) {
            texts << tabs.tabText(index);
        }
        QCOMPARE(texts, QStringList({"File Handling", "Searching", "File Logging", "Encryption",
                                     "Compression", "Miscellaneous"}));
        auto* filePage = Child<QWidget>(dialog, "filePage");
        auto* searchPage = Child<QWidget>(dialog, "searchPage");
        auto* loggingPage = Child<QWidget>(dialog, "loggingPage");
        QVERIFY(filePage->isVisible());

        tabs.tabBar()->setFocus();
        // Right on the focused tab bar moves to the next page.
        QTest::keyClick(tabs.tabBar(), Qt::Key_Right);
        QCOMPARE(tabs.currentIndex(), 1);
        QVERIFY(searchPage->isVisible());
        QVERIFY(!filePage->isVisible());

        // Ctrl+Tab from a control inside a page also moves to the next page.
        QTest::keyClick(Child<QWidget>(dialog, "patternEdit"), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs.currentIndex(), 2);
        QVERIFY(loggingPage->isVisible());
        QVERIFY(!searchPage->isVisible());
    }

    void everyControlExplainsItself() {
        const char* const tipped[] = {
            "manglingCheck",        "changeExtCheck",    "wipingCheck",     "keepOriginalCheck",
            "forceAttrNormalCheck", "wipingPassesField", "exclusionEdit",   "exclusionCaseCheck",
            "compressCheck",        "formatList",        "methodList",      "verboseList",
            "loggingCheck",         "logNameEdit",       "logOpenButton",   "logSaveAsButton",
            "deleteOnExitCheck",    "openOnErrorCheck",  "logDeleteButton", "recursiveCheck",
            "sensitiveCheck",       "patternEdit",       "keyLengthList",   "blockSizeList",
            "operModeList",         "minimizedCheck",    "onTopCheck",      "factoryCheck",
        };
        CMyConfDialog dialog{MySettingsWin()};
        for (const char* name : tipped) {
            const QWidget* control = Child<QWidget>(dialog, name);
            QVERIFY2(!control->toolTip().isEmpty(), name);
            // Each tooltip must stay 20000 ms.
            QVERIFY2(control->toolTipDuration() == 20000, name);
        }
        QCOMPARE(Child<QWidget>(dialog, "wipingPassesField")->toolTip(),
                 QString("Set number of passes for wiping files (value >0)."));
        // One text of all items, joined by spaces.
        const auto items = [&](const char* name) {
            QStringList texts;
            const auto* list = Child<QComboBox>(dialog, name);
            for (int index = 0; index < list->count(); ++index) {
                texts << list->itemText(index);
            }
            return texts.join(' ');
        };
        QCOMPARE(items("verboseList"), QString("Essential Minimal Standard Full"));
        QCOMPARE(items("keyLengthList"), QString("128 192 256"));
        QCOMPARE(items("blockSizeList"), QString("128 192 256"));
        QCOMPARE(items("operModeList"), QString("CBC CFB ECB OFB"));
        QCOMPARE(items("formatList"), QString("GZIP BZIP2"));
        QCOMPARE(items("methodList"), QString("Fastest Fast Normal Good Best"));
    }

    // Delete acts on the settings the dialog was opened with: wiping confirmed wipes at 3 passes,
    // while wiping switched on in the dialog only deletes.
    void deleteWipesOrDeletesAsConfirmedWhenTheDialogOpened() {
        struct Case {
            bool confirmedWiping;
            bool clickWipingFirst;  // switched on in the dialog, not confirmed
            const char* expected;
        };
        const Case cases[] = {
            {true, false, "The file %1 of 9 byte(s) has been successfully wiped (lev=3)."},
            {false, true, "The file %1 of 9 byte(s) has been successfully deleted."},
        };
        for (const Case& c : cases) {
            TestEnvironment env;
            AnsweringDesktop desktop;
            const std::string log = env.Temp("aeslog.txt");
            Write(log, "hello log");
            const wintest::OpenWitness keeper(log);  // shows what became of the data
            // The open handle still reads the data after the name is gone: 9 bytes either way,
            // unchanged only when the file was deleted without wiping.
            QVERIFY(keeper.IsOpen());
            MySettingsWin settings;
            settings.editLogFilename = log;
            settings.checkWiping = c.confirmedWiping;
            settings.wipingParameter = 3;
            CMyConfDialog dialog(settings);
            dialog.show();
            if (c.clickWipingFirst) {
                Click(Child<QCheckBox>(dialog, "wipingCheck"));
            }
            ShowPage(dialog, "loggingPage");
            // The button works on the confirmed name, not on what is typed.
            Retype(Child<QLineEdit>(dialog, "logNameEdit"), "/nowhere/else.txt");
            QTest::mouseClick(Child<QPushButton>(dialog, "logDeleteButton"), Qt::LeftButton);

            // Exactly one report box, with the log's full path.
            QCOMPARE(desktop.boxes.size(), size_t(1));
            QCOMPARE(desktop.boxes[0].caption, QString("REPORT SUMMARY"));
            QCOMPARE(desktop.boxes[0].icon, QMessageBox::Warning);
            QCOMPARE(desktop.boxes[0].text, QString(c.expected).arg(QString::fromStdString(log)));
            QVERIFY(!std::filesystem::exists(log));
            const std::string left = keeper.Content();
            QCOMPARE(left.size(), size_t(9));
            QCOMPARE(left == "hello log", !c.confirmedWiping);
            // The dialog stays open after the report.
            QVERIFY(dialog.isVisible());
        }
    }

    // Each case must say why nothing happened and leave the file as it was.
    void deleteSaysWhyNothingWasDeleted() {
        struct Case {
            const char* what;
            std::function<void(const std::string&)> prepare;
            const char* says;
        };
        const Case cases[] = {
            {"missing", [](const std::string&) {}, "does not exist"},
            {"read-only",
             [](const std::string& path) {
                 // Mode 0400 makes opening the file to wipe it fail with "Permission denied".
                 Write(path, "kept");
                 ::chmod(path.c_str(), 0400);
             },
             "cannot be opened (Permission denied)"},
            {"folder", [](const std::string& path) { std::filesystem::create_directory(path); },
             "is not a regular file"},
            {"in use", [](const std::string& path) { Write(path, "kept"); },
             "cannot be opened (it is in use by a run)"},
        };
        for (const Case& c : cases) {
            TestEnvironment env;
            AnsweringDesktop desktop;
            const std::string log = env.Temp("aeslog.txt");
            c.prepare(log);
            const bool existed = std::filesystem::exists(log);
            // A run writing the log holds it as a writer does.
            std::unique_ptr<MyFile> writer;
            // The writer stays open until the end of this pass, after the dialog is gone, since it
            // was declared first.
            if (QByteArray(c.what) == "in use") {
                writer = std::make_unique<MyFile>(log, OpenMode::Write);
            }
            MySettingsWin settings;
            settings.editLogFilename = log;
            settings.checkWiping = true;
            CMyConfDialog dialog(settings);
            dialog.show();
            ShowPage(dialog, "loggingPage");
            QTest::mouseClick(Child<QPushButton>(dialog, "logDeleteButton"), Qt::LeftButton);

            QVERIFY2(desktop.boxes.size() == 1, c.what);
            QCOMPARE(desktop.boxes[0].icon, QMessageBox::Warning);
            QVERIFY2(desktop.boxes[0].text.contains(QString::fromStdString(log)), c.what);
            QVERIFY2(desktop.boxes[0].text.contains(c.says), qPrintable(desktop.boxes[0].text));
            QVERIFY2(!desktop.boxes[0].text.contains("successfully"), c.what);
            // The file exists afterwards exactly when it existed before.
            QVERIFY2(std::filesystem::exists(log) == existed, c.what);
            // Still usable: OK closes it and takes the values.
            ClickOk(dialog);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
    }

    // Open shows the confirmed log, not the typed name.
    void openShowsTheConfirmedLog() {
        TestEnvironment env;
        RecordingDesktop desktop;
        MySettingsWin settings;
        settings.editLogFilename = env.Temp("my log.txt");
        CMyConfDialog dialog(settings);
        dialog.show();
        ShowPage(dialog, "loggingPage");
        Retype(Child<QLineEdit>(dialog, "logNameEdit"), "/typed/but/not/confirmed.txt");
        QTest::mouseClick(Child<QPushButton>(dialog, "logOpenButton"), Qt::LeftButton);
        QCOMPARE(desktop.opened, std::vector<QUrl>{QUrl::fromLocalFile(
                                     QString::fromStdString(settings.editLogFilename))});
    }

    void saveAsTakesNewNamesAndAsksBeforeTakingAForeignFile() {
        struct Case {
            const char* what;
            const char* chosen;   // in the test's folder; "" cancels
            const char* content;  // of an existing file; nullptr: none
            QMessageBox::StandardButton answer;
            bool asked;
            bool taken;
        };
        // Logs are written with LF line ends; earlier versions wrote CR LF.
        const std::string ourOldLog = report::LogHeader(0) + "\r\nREPORT SUMMARY\r\n";
        const std::string ourLog = WithLineFeeds(ourOldLog);
        const Case cases[] = {
            {"cancelled", "", nullptr, QMessageBox::Ok, false, false},
            {"new name", "new.log", nullptr, QMessageBox::Ok, false, true},
            {"an older log of ours", "old.log", ourLog.c_str(), QMessageBox::Ok, false, true},
            {"a log of an earlier version", "old.log", ourOldLog.c_str(), QMessageBox::Ok, false,
             true},
            {"a foreign file, refused", "notes.txt", "my notes", QMessageBox::No, true, false},
            {"a foreign file, accepted", "notes.txt", "my notes", QMessageBox::Yes, true, true},
            {"the log itself", "aeslog.txt", "anything", QMessageBox::No, false, true},
        };
        for (const Case& c : cases) {
            TestEnvironment env;
            AnsweringDesktop desktop;
            MySettingsWin settings;
            settings.editLogFilename = env.Temp("aeslog.txt");
            // An empty name makes the chooser answer as cancelled.
            const std::string chosen = *c.chosen ? env.Temp(c.chosen) : std::string();
            if (c.content != nullptr) {
                Write(chosen, c.content);
            }
            desktop.chosenFile = QString::fromStdString(chosen);
            desktop.answer = c.answer;
            CMyConfDialog dialog(settings);
            dialog.show();
            ShowPage(dialog, "loggingPage");
            auto* name = Child<QLineEdit>(dialog, "logNameEdit");
            Retype(name, "typed.log");
            QTest::mouseClick(Child<QPushButton>(dialog, "logSaveAsButton"), Qt::LeftButton);

            // Preset with the confirmed name, not with what was typed.
            QCOMPARE(desktop.presets,
                     std::vector<QString>{QString::fromStdString(settings.editLogFilename)});
            // One question for a foreign file, none otherwise.
            QVERIFY2(desktop.boxes.size() == size_t(c.asked), c.what);
            // The name field takes the chosen path only when taken; otherwise it keeps the typed
            // text.
            QCOMPARE(name->text(), c.taken ? QString::fromStdString(chosen) : QString("typed.log"));
            // Open now shows the chosen file; the choice is only a name.
            QTest::mouseClick(Child<QPushButton>(dialog, "logOpenButton"), Qt::LeftButton);
            // After taking, Open shows the chosen file; otherwise still the confirmed one.
            QCOMPARE(desktop.opened.back().toLocalFile().toStdString(),
                     c.taken ? chosen : settings.editLogFilename);
            // Choosing never changes an existing file's contents nor creates a new one.
            if (c.content != nullptr) {
                QCOMPARE(Contents(chosen), std::string(c.content));
            } else if (!chosen.empty()) {
                QVERIFY(!std::filesystem::exists(chosen));
            }
            ClickOk(dialog);
            MySettingsWin taken = settings;
            dialog.TakeValues(taken);
            // OK hands back whatever the name field holds.
            QCOMPARE(taken.editLogFilename, c.taken ? chosen : std::string("typed.log"));
        }
    }
};

QTEST_MAIN(ConfigDialogTest)
#include "config_dialog_test.moc"
