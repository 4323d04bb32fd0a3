// The desktop program's settings: the INI store, every value's round trip,
// bad stored values, the factory reset and what happens to the log at exit.
#include <unistd.h>

#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "win/settings/ExitTasks.h"
#include "win/settings/MySettingsWin.h"
#include "win/settings/Registry.h"
#include "win_test_support.h"

using wintest::TestEnvironment;

namespace {

// "name=value" for every stored member, in the order they are written.
QStringList Describe(const MySettingsWin& settings) {
    QStringList lines;
    MySettingsWin::VisitValues(settings, [&](const char* name, const auto& member) {
        std::ostringstream text;
        // boolalpha prints bools as true/false rather than 1/0, so a failed comparison names the
        // value plainly; strings and numbers go through their own operator<<.
        text << std::boolalpha << member;
        lines << QString::fromLatin1(name) + '=' + QString::fromStdString(text.str());
    });
    return lines;
}

// Every member changed from its default, strings with characters an INI file
// must escape.
MySettingsWin Changed() {
    MySettingsWin settings;
    // The generic lambda is instantiated once per member type, and if constexpr picks the edit for
    // that type at compile time.
    MySettingsWin::VisitValues(settings, [](const char*, auto& member) {
        using T = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<T, bool>) {
            member = !member;
        } else if constexpr (std::is_same_v<T, std::string>) {
            // Prepending keeps the old text and adds a non-empty prefix, so even an empty default
            // changes. The prefix holds leading and trailing spaces, a leading @, a comma, quotes,
            // a semicolon, an equals sign, backslashes and non-ASCII bytes.
            member = " @lead, \"quoted\"; x=y \\back\\ d\xc3\xa9j\xc3\xa0 " + member;
        } else {
            // For an integer x, x*3+7 equals x only at x = -3.5, so the value always changes; a
            // default of 3 becomes 16.
            member = member * 3 + 7;
        }
    });
    return settings;
}

// Settings and the window rectangle are written in one key session. The write is only known to
// have reached the store when CloseKey succeeds, so the check sits there. A failing QVERIFY in
// this helper records the failure and returns from the helper only.
void Save(const MySettingsWin& settings, const WindowRect& rect) {
    CRegistry registry;
    registry.CreateKey();
    settings.Save(registry);
    registry.WriteRect(QStringLiteral("winRect"), rect);
    QVERIFY(registry.CloseKey());
}

// When no key exists, as on a first start, OpenKey fails and the untouched defaults are returned.
MySettingsWin Load() {
    MySettingsWin settings;
    CRegistry registry;
    if (registry.OpenKey()) {
        settings.Load(registry);
    }
    return settings;
}

// A missing key and an unreadable rectangle both give nullopt, which the malformed-rectangle cases
// rely on.
std::optional<WindowRect> LoadRect() {
    CRegistry registry;
    WindowRect rect;
    if (registry.OpenKey() && registry.ReadRect(QStringLiteral("winRect"), rect)) {
        return rect;
    }
    return std::nullopt;
}

// istreambuf_iterator copies raw bytes, whitespace included; a file that cannot be opened gives an
// empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::string& path, const std::string& content) {
    // The temporary stream is flushed and closed at the end of this statement, before the caller
    // reads the file.
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT

  private slots:
    void everyValueSurvivesARestart() {
        TestEnvironment env;
        const MySettingsWin changed = Changed();
        // The table must really change every value, or the round trip proves little.
        const QStringList defaults = Describe(MySettingsWin{});
        const QStringList edited = Describe(changed);
        // Both lists come from the same visiting order, so they have the same length and matching
        // positions.
        for (int i = 0; i < defaults.size(); ++i) {
            QVERIFY2(defaults[i] != edited[i], qPrintable(defaults[i]));
        }

        // A negative left edge checks that signed coordinates survive the store.
        Save(changed, WindowRect{-3, 20, 240, 380});

        QVERIFY(QFileInfo::exists(QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                                      .filePath("Quillvane Solutions/Quillvane Lite.ini")));
        // The stored file must begin with the group header, so settings sit under that group and
        // not at top level.
        QVERIFY(TestEnvironment::ReadSettings().startsWith("[1.3]\n"));
        QCOMPARE(Describe(Load()), edited);
        QCOMPARE(LoadRect(), std::optional<WindowRect>(WindowRect{-3, 20, 240, 380}));
    }

    void firstStartKeepsEveryDefault() {
        TestEnvironment env;
        CRegistry registry;
        QVERIFY(!registry.OpenKey());
        QCOMPARE(Describe(Load()), Describe(MySettingsWin{}));
        QVERIFY(!QFileInfo::exists(TestEnvironment::SettingsFile()));
    }

    void badValuesKeepTheirDefault() {
        struct Case {
            const char* line;
            std::function<bool(const MySettingsWin&)> holds;
        };
        // Each case stores one line under the group, and its predicate states what the member
        // holds after loading. An integer that is not a whole in-range number (letters, a
        // fraction, empty, too large, a list or a rectangle) leaves the default 3, while a sign
        // and surrounding spaces are accepted. For bools, unrecognised words keep the default:
        // true for checkLogging, false for checkWiping.
        const Case cases[] = {
            {"wipingParameter=abc", [](auto& s) { return s.wipingParameter == 3; }},
            {"wipingParameter=3.5", [](auto& s) { return s.wipingParameter == 3; }},
            {"wipingParameter=", [](auto& s) { return s.wipingParameter == 3; }},
            {"wipingParameter=99999999999", [](auto& s) { return s.wipingParameter == 3; }},
            {"wipingParameter=7, 8", [](auto& s) { return s.wipingParameter == 3; }},
            {"wipingParameter=@Rect(1 2 3 4)", [](auto& s) { return s.wipingParameter == 3; }},
            {"wipingParameter=-4", [](auto& s) { return s.wipingParameter == -4; }},
            {"wipingParameter= 12 ", [](auto& s) { return s.wipingParameter == 12; }},
            {"checkLogging=0", [](auto& s) { return !s.checkLogging; }},
            {"checkLogging=FALSE", [](auto& s) { return !s.checkLogging; }},
            {"checkLogging=maybe", [](auto& s) { return s.checkLogging; }},
            {"checkWiping=1", [](auto& s) { return s.checkWiping; }},
            {"checkWiping=yes", [](auto& s) { return !s.checkWiping; }},
            {"searchPattern=@Rect(1 2 3 4)", [](auto& s) { return s.searchPattern == "*"; }},
            // A comma in an unquoted value, as a hand edit leaves it, is kept.
            {"editLogFilename=/logs/a, b.txt",
             [](auto& s) { return s.editLogFilename == "/logs/a, b.txt"; }},
        };
        for (const Case& c : cases) {
            // A new environment per case means each load sees a file containing only that case's
            // line.
            TestEnvironment env;
            TestEnvironment::WriteSettings(QByteArray("[1.3]\n") + c.line + '\n');
            QVERIFY2(c.holds(Load()), c.line);
        }
    }

    void shortOrLongRectanglesAreIgnored() {
        // Only exactly four integers are accepted: three, a non-number, five or a single value
        // give nullopt, and a negative coordinate is kept.
        const std::pair<const char*, std::optional<WindowRect>> cases[] = {
            {"winRect=1, 2, 3", std::nullopt},
            {"winRect=1, 2, 3, x", std::nullopt},
            {"winRect=1, 2, 3, 4, 5", std::nullopt},
            {"winRect=1234", std::nullopt},
            {"winRect=-5, 6, 7, 8", WindowRect{-5, 6, 7, 8}},
        };
        for (const auto& [line, expected] : cases) {
            TestEnvironment env;
            TestEnvironment::WriteSettings(QByteArray("[1.3]\n") + line + '\n');
            QVERIFY2(LoadRect() == expected, line);
        }
    }

    void namesAreMatchedWithoutRegardToCase() {
        TestEnvironment env;
        // The keys are stored in spellings whose case differs from the program's.
        TestEnvironment::WriteSettings(
            "[1.3]\neditfilterexclusionlist=*.x *.y\nCHECKLOGGING=false\nWinRect=1, 2, 3, 4\n");
        MySettingsWin settings = Load();
        QCOMPARE(settings.editFilterExclusionList, std::string("*.x *.y"));
        QVERIFY(!settings.checkLogging);
        QVERIFY(LoadRect().has_value());

        // Saved again, each value is stored once, under the program's spelling.
        RunExitTasks(settings, WindowRect{1, 2, 3, 4});
        const QByteArray text = TestEnvironment::ReadSettings();
        QVERIFY(text.contains("\neditFIlterExclusionList=*.x *.y\n"));
        QVERIFY(text.contains("\ncheckLogging=false\n"));
        QVERIFY(!text.contains("editfilterexclusionlist"));
        QVERIFY(!text.contains("CHECKLOGGING"));
        QCOMPARE(Load().editFilterExclusionList, std::string("*.x *.y"));
    }

    void unusableFilesGiveTheDefaults() {
        // The garbage literal starts with a NUL byte, so its length is given explicitly; without
        // it the array would be empty. A key under another group must not be read as ours.
        const std::pair<const char*, QByteArray> files[] = {
            {"garbage", QByteArray("\x00\xff[[[==\n\x01]]\nencrypt\n[1.3\n=2\n", 27)},
            {"empty", QByteArray()},
            {"other group only", QByteArray("[General]\nencrypt=2\n")},
        };
        for (const auto& [what, content] : files) {
            TestEnvironment env;
            TestEnvironment::WriteSettings(content);
            QVERIFY2(Describe(Load()) == Describe(MySettingsWin{}), what);
            // ... and the next exit stores readable settings again.
            MySettingsWin settings;
            settings.encrypt = 2;
            // Whatever was left behind, the next exit must write a store that loads again.
            RunExitTasks(settings, WindowRect{});
            QVERIFY2(Load().encrypt == 2, what);
        }
    }

    void anUnreadableStoreGivesTheDefaultsAndFailsQuietly() {
        TestEnvironment env;
        // A directory at the settings file's path can be neither read nor written as a file.
        QVERIFY(QDir().mkpath(TestEnvironment::SettingsFile()));  // a folder in its place
        QCOMPARE(Describe(Load()), Describe(MySettingsWin{}));
        CRegistry registry;
        QVERIFY(registry.CreateKey());
        registry.WriteInt(QStringLiteral("encrypt"), 1);
        // Creating the key still succeeds; the failed write shows only when CloseKey returns
        // false, and the directory is left as it was.
        QVERIFY(!registry.CloseKey());
        QVERIFY(QFileInfo(TestEnvironment::SettingsFile()).isDir());
    }

    void factoryResetRemovesWhatIsLeftEmpty() {
        {  // nothing else stored: group, file and folder go
            TestEnvironment env;
            // The first exit creates the file, so the reset that follows has something to remove.
            RunExitTasks(MySettingsWin{}, WindowRect{});
            QVERIFY(QFileInfo::exists(TestEnvironment::SettingsFile()));
            MySettingsWin settings;
            settings.checkFactory = true;
            RunExitTasks(settings, WindowRect{});
            QVERIFY(!QFileInfo::exists(TestEnvironment::SettingsFile()));
            QVERIFY(!QFileInfo::exists(TestEnvironment::SettingsFolder()));
            QVERIFY(!CRegistry().OpenKey());
            QCOMPARE(Describe(Load()), Describe(MySettingsWin{}));
        }
        {  // another group in the file: only ours goes
            TestEnvironment env;
            // A group other than ours must keep its keys through the reset.
            TestEnvironment::WriteSettings("[other]\nkept=1\n[1.3]\nencrypt=2\n");
            MySettingsWin settings;
            settings.checkFactory = true;
            RunExitTasks(settings, WindowRect{});
            const QByteArray text = TestEnvironment::ReadSettings();
            QVERIFY(text.contains("kept=1"));
            QVERIFY(!text.contains("encrypt"));
        }
        {  // another file in the folder: the folder stays
            TestEnvironment env;
            RunExitTasks(MySettingsWin{}, WindowRect{});
            // An unrelated file in the settings folder keeps the folder from being removed along
            // with our file.
            QFile other(TestEnvironment::SettingsFolder() + "/Other.ini");
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.close();
            MySettingsWin settings;
            settings.checkFactory = true;
            RunExitTasks(settings, WindowRect{});
            QVERIFY(!QFileInfo::exists(TestEnvironment::SettingsFile()));
            QVERIFY(QFileInfo::exists(other.fileName()));
        }
    }

    void theLogIsDeletedOrWipedAtExit() {
        // 100000 bytes exceeds one 65536-byte pread, so Content must loop to see it all.
        const std::string original(100000, 'L');
        struct Case {
            bool deleteOnExit;
            bool wipe;
            int passes;
        };
        // Expected results per case: deletion without wiping leaves the data intact behind the
        // open descriptor; deletion with wiping changes it, with 2 passes and also with -1; wiping
        // without deletion leaves the file exactly as it was.
        for (const Case c : {Case{true, false, 3}, Case{true, true, 2}, Case{true, true, -1},
                             Case{false, true, 3}}) {
            TestEnvironment env;
            MySettingsWin settings;
            settings.editLogFilename = env.Temp("aeslog.txt");
            settings.checkLogDeleteOnExit = c.deleteOnExit;
            settings.checkWiping = c.wipe;
            settings.wipingParameter = c.passes;
            WriteAll(settings.editLogFilename, original);
            // Held open, the file shows what the exit left in it.
            const wintest::OpenWitness witness(settings.editLogFilename);
            QVERIFY(witness.IsOpen());

            QVERIFY(!RunExitTasks(settings, WindowRect{}).has_value());

            const std::string left = witness.Content();
            QCOMPARE(std::filesystem::exists(settings.editLogFilename), !c.deleteOnExit);
            // The size never changes, so any wiping overwrites in place rather than truncating.
            QCOMPARE(left.size(), original.size());
            // For {true, true, 2}, deleteOnExit && wipe is true, so the content must differ from
            // the original.
            QCOMPARE(left == original, !(c.deleteOnExit && c.wipe));
            // The settings are saved in every case, whatever happened to the log.
            QVERIFY(QFileInfo::exists(TestEnvironment::SettingsFile()));
        }
    }

    void aLinkInTheLogsPlaceIsRemovedNotFollowed() {
        TestEnvironment env;
        const std::string target = env.Temp("precious");
        WriteAll(target, "keep me");
        MySettingsWin settings;
        settings.editLogFilename = env.Temp("aeslog.txt");
        settings.checkWiping = true;
        // The log's path is a symbolic link to another file whose content must survive.
        std::filesystem::create_symlink(target, settings.editLogFilename);

        QVERIFY(!RunExitTasks(settings, WindowRect{}).has_value());

        // symlink_status checks the link itself rather than its target, so this proves the link is
        // gone.
        QVERIFY(
            !std::filesystem::exists(std::filesystem::symlink_status(settings.editLogFilename)));
        QCOMPARE(ReadAll(target), std::string("keep me"));
    }

    void aLogThatCannotBeRemovedDoesNotStopTheSaving() {
        TestEnvironment env;
        MySettingsWin settings;
        settings.checkWiping = true;
        settings.encrypt = 1;

        // In a folder that is gone: there is nothing to remove.
        settings.editLogFilename = env.Temp("gone/aeslog.txt");
        // A log in a missing folder is not an error, and the settings are still saved.
        QVERIFY(!RunExitTasks(settings, WindowRect{}).has_value());
        QCOMPARE(Load().encrypt, 1);

        // Read-only: it can be neither wiped nor deleted, and that is said.
        settings.editLogFilename = env.Temp("aeslog.txt");
        settings.encrypt = 2;
        WriteAll(settings.editLogFilename, "log");
        // Only the owner's read bit is left. The test expects an error naming the file, the
        // content unchanged and the settings still saved.
        std::filesystem::permissions(settings.editLogFilename, std::filesystem::perms::owner_read);
        const auto error = RunExitTasks(settings, WindowRect{});
        QVERIFY(error.has_value());
        QVERIFY(QString::fromStdString(error->m_message).contains("aeslog.txt"));
        QCOMPARE(ReadAll(settings.editLogFilename), std::string("log"));
        QCOMPARE(Load().encrypt, 2);
    }
};

// QTEST_GUILESS_MAIN builds a main with a QCoreApplication and no GUI, which runs every private
// slot in turn.
QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
