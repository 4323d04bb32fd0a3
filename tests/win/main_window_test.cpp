// The main window driven as a user drives it, on the offscreen platform:
// password fields, modality, compact mode, moving and snapping, the saved
// place, keys, the context menu (from the mouse and the keyboard), drops,
// files given at start that wait for Enter, files chosen from the menu, and
// what a screen reader is told.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include "engine/base/MyPasswordRating.h"
#include "win/main/AesDlg.h"
#include "win/main/PasswordIndicator.h"
#include "win/main/WindowPlacement.h"
#include "win_test_support.h"

using wintest::Child;
using wintest::RecordingDesktop;
using wintest::TestEnvironment;

namespace {

// The main window with its later parts replaced by counters.
class RecordingDialog : public CAesDlg {
  public:
    // How often each replaced dialog was asked to open. The menu test checks that an entry reached
    // exactly its own action.
    int settingsOpened = 0;
    int aboutOpened = 0;
    // The items of every RunDrop call in order, including calls whose run was refused.
    std::vector<std::vector<DropItem>> drops;
    bool runsBegin = true;  // false: as if the passwords were refused

  protected:
    void OpenSettingsDialog() override { ++settingsOpened; }
    void OpenAboutDialog() override { ++aboutOpened; }
    // Records the items and returns runsBegin. The tests show that a false return leaves the items
    // pending and a true one clears them.
    bool RunDrop(const std::vector<DropItem>& items) override {
        drops.push_back(items);
        return runsBegin;
    }
};

// Mouse actions go through the window, as the platform delivers them.
QWindow* WindowOf(QWidget* widget) {
    // The top-level QWindow exists only once the widget has been shown. QTest sends the mouse
    // event there, and Qt finds the child under the point as it would for a real event.
    return widget->window()->windowHandle();
}
QPoint InWindow(QWidget* widget, const QPoint& position) {
    // Events go to the top-level window, so widget coordinates are turned into the top level's.
    return widget->mapTo(widget->window(), position);
}
void MouseMove(QWidget* widget, const QPoint& position) {
    QTest::mouseMove(WindowOf(widget), InWindow(widget, position));
}

// A click on a radio button's circle.
void ClickRadio(const QWidget& dialog, const char* name) {
    // The click lands 8 pixels in and halfway down, on the circle rather than on the text beside
    // it.
    auto* button = Child<QRadioButton>(dialog, name);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

QRect Screen() {
    // The primary screen's full geometry, used to build saved places beyond its right and bottom
    // edges.
    return QGuiApplication::primaryScreen()->geometry();
}

// Opens the context menu with a right click on the banner and picks the entry
// whose underlined letter is key. Returns whether a menu was there to pick from.
bool ChooseFromMenu(CAesDlg& dialog, Qt::Key key) {
    // The zero timer fires inside the event loop the popup menu runs while the right click is
    // being handled. So the lambda sees the open menu before mouseClick returns. If no menu opens,
    // shown stays false when the function returns.
    bool shown = false;
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // The title check makes sure the popup is the window's own menu, not another one such
            // as a line edit's.
            shown = menu->title() == "Menu";
            QTest::keyClick(menu, key);
            // A key with no matching entry leaves the menu open, so it is closed here to let the
            // click return.
            if (menu->isVisible()) {  // no such entry: the test fails on its effect
                menu->close();
            }
        }
    });
    auto* banner = Child<QLabel>(dialog, "bannerPicture");
    // The right click goes to the window at the banner's point, taking the same path to the
    // context menu as a real click.
    QTest::mouseClick(WindowOf(banner), Qt::RightButton, {}, InWindow(banner, QPoint(20, 10)));
    return shown;
}

// The popup menu that action opens (its title and where it shows), closed
// again; an empty title when none opened.
std::pair<QString, QRect> MenuOpenedBy(const std::function<void()>& action) {
    // Stays with an empty title when no menu appeared during action.
    std::pair<QString, QRect> seen;
    // The look is called off with the guard when no menu ran an event loop.
    QObject guard;
    // With guard as the context object, the queued call is dropped when guard is destroyed at
    // return. A timer that did not fire during action therefore never writes to seen afterwards.
    QTimer::singleShot(0, &guard, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            seen = {menu->title(), menu->geometry()};
            menu->close();
        }
    });
    // A menu opened by action runs its own event loop. There the zero timer fires, records the
    // title and geometry and closes the menu, and action returns.
    action();
    return seen;
}

QString AccessibleText(QWidget* widget, QAccessible::Text text) {
    // Asks the accessibility layer for the widget's text of the given kind, as a screen reader
    // would receive it.
    return QAccessible::queryAccessibleInterface(widget)->text(text);
}

// Builds the label the window should show. The length is counted in code points through toUcs4, so
// é counts once, while the class comes from MyPasswordRating run on the UTF-8 bytes. For "x" the
// label reads "Password: (1,C" followed by that rating's level and ")".
QString ExpectedLabel(const QString& password) {
    MyPasswordRating rating;
    const QByteArray utf8 = password.toUtf8();
    rating.Rate(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    return QStringLiteral("Password: (%1,C%2)")
        .arg(password.toUcs4().size())
        .arg(rating.GetLevel());
}

// A drag enter must be a QDragEnterEvent for the widget's dragEnterEvent to be called. A drop is a
// plain QDropEvent. The caller owns the returned event.
QDropEvent* NewDrop(QEvent::Type type, const QMimeData* data) {
    if (type == QEvent::DragEnter) {
        return new QDragEnterEvent(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton,
                                   Qt::NoModifier);
    }
    return new QDropEvent(QPointF(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // The retype field and its label start greyed and come alive with the first character typed.
    // Emptying the password clears and greys them again.
    void theRetypeFieldFollowsThePassword() {
        TestEnvironment env;
        RecordingDialog dialog;
        dialog.show();
        auto* password = Child<QLineEdit>(dialog, "passwordEdit");
        auto* retype = Child<QLineEdit>(dialog, "retypeEdit");
        auto* retypeLabel = Child<QLabel>(dialog, "retypeLabel");
        auto* label = Child<QLabel>(dialog, "passwordLabel");
        QVERIFY(!retype->isEnabled());
        QVERIFY(!retypeLabel->isEnabled());
        QCOMPARE(label->text(), QString("Password:"));

        QTest::keyClick(password, 'x');
        QVERIFY(retype->isEnabled());
        QVERIFY(retypeLabel->isEnabled());
        QCOMPARE(label->text(), ExpectedLabel("x"));
        QTest::keyClicks(retype, "xy");
        // The two getters return what each field holds, "x" and "xy", even though they differ;
        // nothing is matched while typing.
        QCOMPARE(dialog.RetypedPassword().View(), std::string_view("xy"));
        QCOMPARE(dialog.Password().View(), std::string_view("x"));

        // Deleting the only character empties the first field. That also clears the second field's
        // text and both stored passwords.
        QTest::keyClick(password, Qt::Key_Backspace);
        QVERIFY(retype->text().isEmpty());
        QVERIFY(dialog.RetypedPassword().empty());
        QVERIFY(dialog.Password().empty());
        QVERIFY(!retype->isEnabled());
        QVERIFY(!retypeLabel->isEnabled());
        QCOMPARE(label->text(), QString("Password:"));

        // Decryption needs the first field alone: the second is greyed, and
        // keeps what it holds for the modalities that need it.
        QTest::keyClicks(password, "pw");
        QTest::keyClicks(retype, "pw");
        // Decrypt comes twice, so the field is seen greyed, enabled again and then greyed again.
        // Its "pw" is kept throughout.
        const std::pair<const char*, bool> modalities[] = {{"modalityDecrypt", false},
                                                           {"modalityAutomatic", true},
                                                           {"modalityDecrypt", false},
                                                           {"modalityEncrypt", true}};
        for (const auto& [name, needed] : modalities) {
            ClickRadio(dialog, name);
            QVERIFY2(retype->isEnabled() == needed, name);
            QVERIFY2(retypeLabel->isEnabled() == needed, name);
            QCOMPARE(retype->text(), QString("pw"));
        }
        // Back in decrypt, typing a new password must not enable the retype field: text enables it
        // only in the modalities that need it.
        ClickRadio(dialog, "modalityDecrypt");
        password->clear();
        QTest::keyClicks(password, "new");
        QVERIFY(!retype->isEnabled());
    }

    // With no log file the command shows one information box and opens nothing. Once the file
    // exists, the desktop is asked to open its local URL and no second box appears.
    void openLogFileWithoutALogSaysSo() {
        TestEnvironment env;
        RecordingDesktop desktop;
        RecordingDialog dialog;
        const std::string log = env.Temp(QStringLiteral("aeslog.txt"));
        dialog.Settings().editLogFilename = log;
        dialog.RunMenuCommand(CAesDlg::MenuCommand::OpenLog);
        QVERIFY(desktop.opened.empty());
        QCOMPARE(desktop.boxes.size(), size_t(1));
        QCOMPARE(desktop.boxes[0].icon, QMessageBox::Information);
        QCOMPARE(desktop.boxes[0].text, "There is no log file " + QString::fromStdString(log) +
                                            " yet: the next drop with logging on writes it.");
        QVERIFY(wintest::bytenames::Write(log, "log"));
        dialog.RunMenuCommand(CAesDlg::MenuCommand::OpenLog);
        // The second command added no box: it opened the file instead.
        QCOMPARE(desktop.boxes.size(), size_t(1));
        QCOMPARE(desktop.opened,
                 std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(log))});
    }

    void theToggleShowsAndHidesBothFields() {
        TestEnvironment env;
        RecordingDialog dialog;
        dialog.show();
        auto* password = Child<QLineEdit>(dialog, "passwordEdit");
        auto* retype = Child<QLineEdit>(dialog, "retypeEdit");
        // The toggle is an action attached to the password field, found among that field's
        // children by name.
        auto* toggle = Child<QAction>(*password, "showPasswordAction");
        QVERIFY(password->actions().contains(toggle));
        // Hidden, shown, hidden: the action is triggered only when its checked state must change.
        // Each time both fields follow, and the text names what the next trigger will do.
        for (const bool shown : {false, true, false}) {
            if (shown != toggle->isChecked()) {
                toggle->trigger();
            }
            const auto echo = shown ? QLineEdit::Normal : QLineEdit::Password;
            QCOMPARE(password->echoMode(), echo);
            QCOMPARE(retype->echoMode(), echo);
            QCOMPARE(toggle->text(), shown ? QString("Hide password") : QString("Show password"));
        }
    }

    void passwordsHoldAtMost32CharactersAnd32Bytes() {
        TestEnvironment env;
        RecordingDialog dialog;
        dialog.show();
        for (const char* name : {"passwordEdit", "retypeEdit"}) {
            auto* field = Child<QLineEdit>(dialog, name);
            // Clearing the password field comes after this 'p', so the first round starts empty.
            // In the second round the password field already holds 32 bytes, so this 'p' is
            // refused and it keeps its 16 é.
            QTest::keyClick(Child<QLineEdit>(dialog, "passwordEdit"), 'p');  // enables retype
            field->clear();
            QTest::keyClicks(field, QString(40, 'a'));
            // 40 typed, 32 kept: the limit in characters, where each character is one byte.
            QCOMPARE(field->text(), QString(32, 'a'));
            field->clear();
            // Two bytes each: the engine takes 32 bytes, so 16 of them.
            for (int i = 0; i < 20; ++i) {
                // Each key event carries é as its text, as a keyboard would produce it.
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_Eacute, QString(QChar(0xe9)),
                                    Qt::NoModifier);
            }
            QCOMPARE(field->text(), QString(16, QChar(0xe9)));
        }
        // Password() counts bytes: 16 é are 32 bytes in UTF-8.
        QCOMPARE(dialog.Password().size(), size_t{32});
        QCOMPARE(Child<QLabel>(dialog, "passwordLabel")->text(),
                 ExpectedLabel(QString(16, QChar(0xe9))));
    }

    void theLabelShowsLengthAndClass() {
        // The class of each raw score, at the edges between classes.
        const std::pair<int, int> edges[] = {{-5, 0}, {0, 0},   {1, 1},   {19, 1},  {20, 2},
                                             {39, 2}, {40, 3},  {59, 3},  {60, 4},  {79, 4},
                                             {80, 5}, {100, 5}, {101, 5}, {1000, 5}};
        for (const auto& [score, expected] : edges) {
            MyPasswordRating rating;
            // m_score is set directly, so GetLevel is tested on its own without Rate.
            rating.m_score = score;
            QVERIFY2(rating.GetLevel() == expected, qPrintable(QString::number(score)));
        }
        TestEnvironment env;
        RecordingDialog dialog;
        auto* password = Child<QLineEdit>(dialog, "passwordEdit");
        // The dialog is never shown. setText still updates the label and its tip, so they follow
        // every change of text, not only typing.
        for (const QString& text :
             {QString("a"), QString("abc123"), QString("Tr0ub4dor&3"),
              QString("correct horse battery staple"), QString("d\u00e9j\u00e0 vu!"),
              QString("Zz9$Zz9$Zz9$Zz9$xQ7#")}) {
            password->setText(text);
            QCOMPARE(Child<QLabel>(dialog, "passwordLabel")->text(), ExpectedLabel(text));
            // Its tip says the same in words.
            QCOMPARE(Child<QLabel>(dialog, "passwordLabel")->toolTip(),
                     PasswordRatingWords(text.toStdString()));
        }
    }

    void theRadioButtonsSetTheModality() {
        TestEnvironment env;
        {
            RecordingDialog dialog;
            dialog.show();
            QVERIFY(Child<QRadioButton>(dialog, "modalityEncrypt")->isChecked());
            const char* names[] = {"modalityDecrypt", "modalityAutomatic", "modalityEncrypt"};
            // The settings value for each button in the order clicked: decrypt 1, automatic 2,
            // encrypt 0. Encrypt is the one checked at start.
            const int expected[] = {1, 2, 0};
            for (int i = 0; i < 3; ++i) {
                ClickRadio(dialog, names[i]);
                QCOMPARE(dialog.Settings().encrypt, expected[i]);
            }
            // The first dialog is destroyed with automatic as its last choice, before the second
            // one is made.
            ClickRadio(dialog, "modalityAutomatic");
        }
        RecordingDialog again;  // the last choice came back
        QVERIFY(Child<QRadioButton>(again, "modalityAutomatic")->isChecked());
        QCOMPARE(again.Settings().encrypt, 2);
    }

    void aDoubleClickTogglesTheCompactWindow() {
        TestEnvironment env;
        RecordingDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect outer = dialog.frameGeometry();
        const QRect inside = dialog.geometry();
        // Before compact mode, the client area is exactly FullSize.
        QCOMPARE(inside.size(), dialog.FullSize());

        auto* banner = Child<QLabel>(dialog, "bannerPicture");
        QTest::mouseDClick(WindowOf(banner), Qt::LeftButton, {}, InWindow(banner, QPoint(20, 10)));
        // A double click on the banner sets zoomedIn to 1, drops the frame and hides the full
        // view, yet the window stays shown.
        QCOMPARE(dialog.Settings().zoomedIn, 1);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!Child<QWidget>(dialog, "fullView")->isVisible());
        // No frame: the whole window is the 46 x 42 picture, where the frame began.
        QCOMPARE(dialog.geometry(), QRect(outer.topLeft(), QSize(46, 42)));

        auto* picture = Child<QLabel>(dialog, "compactPicture");
        // A double click on the compact picture brings back the frame, the title and the full
        // view. The client area returns exactly where it was.
        QTest::mouseDClick(WindowOf(picture), Qt::LeftButton, {},
                           InWindow(picture, QPoint(20, 20)));
        QCOMPARE(dialog.Settings().zoomedIn, 0);
        QVERIFY(!dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(dialog.windowFlags().testFlag(Qt::WindowTitleHint));
        QVERIFY(Child<QWidget>(dialog, "fullView")->isVisible());
        QCOMPARE(dialog.geometry(), inside);
    }

    void windowsNearAnEdgeSnapOntoIt() {
        const QRect screen(0, 0, 800, 600);
        const QSize size(200, 300);
        // The window is 200 x 300 on an 800 x 600 screen. Within 15 pixels of an edge, inside or
        // beyond it, the window snaps; at 16 it stays. On the right, 585 + 200 = 785 is 15 short
        // of 800, so it moves to 600, while 584 leaves 16 and stays. On the bottom, 285 + 300 =
        // 585 gives 300. Near both opposite sides, the left and top edges win.
        const std::tuple<QPoint, QSize, std::optional<QPoint>> cases[] = {
            {{15, 100}, size, QPoint(0, 100)},
            {{16, 100}, size, std::nullopt},
            {{-15, 100}, size, QPoint(0, 100)},
            {{-16, 100}, size, std::nullopt},
            {{585, 100}, size, QPoint(600, 100)},  // 15 from the right
            {{584, 100}, size, std::nullopt},
            {{300, 15}, size, QPoint(300, 0)},
            {{300, 285}, size, QPoint(300, 300)},  // 15 from the bottom
            {{300, 284}, size, std::nullopt},
            {{5, 295}, size, QPoint(0, 300)},              // a corner
            {{10, 100}, QSize(785, 300), QPoint(0, 100)},  // near both sides: left
            {{300, 10}, QSize(200, 585), QPoint(300, 0)},  // near top and bottom: top
        };
        for (const auto& [topLeft, windowSize, expected] : cases) {
            QVERIFY2(SnapPosition(QRect(topLeft, windowSize), screen) == expected,
                     qPrintable(QStringLiteral("%1,%2").arg(topLeft.x()).arg(topLeft.y())));
        }
        // The screen's origin counts: x 110 is 10 from a screen starting at 100, so the window
        // snaps to 100, not to 0.
        QCOMPARE(SnapPosition(QRect(110, 300, 200, 100), QRect(100, 50, 800, 600)),
                 std::optional<QPoint>(QPoint(100, 300)));

        // The window itself snaps when the mouse moves over it.
        TestEnvironment env;
        RecordingDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* banner = Child<QLabel>(dialog, "bannerPicture");
        // At 16 the window stays put; at 15 a plain mouse move over it, with no button held, snaps
        // it to 0.
        for (const int left : {16, 15}) {
            dialog.move(left, 120);
            QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(left, 120));
            MouseMove(banner, QPoint(10 + left, 10));
            // QTRY waits, as the move goes through the window system and is applied later.
            QTRY_COMPARE(dialog.frameGeometry().x(), left == 15 ? 0 : 16);
        }
    }

    void aPressAndMoveOnTheSurfaceMovesTheWindow() {
        TestEnvironment env;
        RecordingDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.move(300, 150);
        QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(300, 150));
        auto* banner = Child<QLabel>(dialog, "bannerPicture");
        // Pressed at (20,20) on the banner, the pointer then moves 290 left and 40 down. The frame
        // follows by the same offset, from (300,150) to (10,190), which is still 10 from the left
        // edge.
        QTest::mousePress(WindowOf(banner), Qt::LeftButton, {}, InWindow(banner, QPoint(20, 20)));
        MouseMove(banner, QPoint(20 - 290, 20 + 40));
        QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(10, 190));
        QTest::mouseRelease(WindowOf(banner), Qt::LeftButton, {}, InWindow(banner, QPoint(20, 20)));
        // Released 10 pixels from the left edge: it snaps.
        QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(0, 190));
    }

    void aSavedPlaceIsClampedOrIgnored() {
        // The window's outer size and the place it takes when nothing is saved.
        QSize size;
        QPoint created;
        {
            // A first dialog in its own environment, with nothing saved, gives the frame size and
            // the default place that the cases expect.
            TestEnvironment env;
            RecordingDialog first;
            first.show();
            QVERIFY(QTest::qWaitForWindowExposed(&first));
            size = first.frameGeometry().size();
            created = first.frameGeometry().topLeft();
        }
        // winRect is written as left, top, right, bottom, using the real frame size, so only the
        // place and the on-top flag differ between cases.
        const auto saved = [&](int left, int top, bool onTop) {
            return QStringLiteral("winRect=%1, %2, %3, %4\ncheckWinOnTop=%5")
                .arg(left)
                .arg(top)
                .arg(left + size.width())
                .arg(top + size.height())
                .arg(onTop ? "true" : "false");
        };
        struct Case {
            QString settings;
            QPoint expected;
            bool onTop;
        };
        const int w = Screen().width();
        const int h = Screen().height();
        // For example, a left of w + 1200 comes back at w minus the width, flush with the right
        // edge, and keeps its top of 100.
        const Case cases[] = {
            // Wholly right of (below) the screen: back with its edge on the screen's.
            {saved(w + 1200, 100, false), QPoint(w - size.width(), 100), false},
            {saved(100, h + 300, false), QPoint(100, h - size.height()), false},
            {saved(50, 60, true), QPoint(50, 60), true},
            {saved(50, 60, false), QPoint(50, 60), false},
            // A minimized window's rectangle: where it is created, and not on top.
            {"winRect=-32000, -32000, -31800, 0\ncheckWinOnTop=true", created, false},
            {"winRect=0, 0, 0, 0\ncheckWinOnTop=true", created, false},
            // Nothing saved: where it is created, on top as the setting says.
            {"checkWinOnTop=true", created, true},
            {"checkWinOnTop=false", created, false},
        };
        for (const Case& c : cases) {
            // Each case writes its own settings before its dialog is built. The result is the
            // top-left corner of the frame, together with the on-top flag.
            TestEnvironment env;
            TestEnvironment::WriteSettings("[1.3]\n" + c.settings.toUtf8() + '\n');
            RecordingDialog dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QVERIFY2(dialog.frameGeometry().topLeft() == c.expected, qPrintable(c.settings));
            QVERIFY2(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == c.onTop,
                     qPrintable(c.settings));
        }
    }

    // Return and keypad Enter leave the dialog open and the typed text intact. Escape then rejects
    // it, closing it without any run.
    void enterDoesNothingAndEscCloses() {
        TestEnvironment env;
        RecordingDialog dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* password = Child<QLineEdit>(dialog, "passwordEdit");
        QTest::keyClicks(password, "secret");
        QTest::keyClick(password, Qt::Key_Return);
        QTest::keyClick(password, Qt::Key_Enter);
        QVERIFY(dialog.isVisible());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(password->text(), QString("secret"));

        QTest::keyClick(password, Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        // The first argument of finished's first emission is the result code.
        QCOMPARE(finished.front().front().toInt(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.drops.empty());
    }

    void itemsGivenAtStartWaitForEnter() {
        TestEnvironment env;
        RecordingDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The size before anything waits, to which the window must return.
        const QSize plain = dialog.size();
        auto* line = Child<QLabel>(dialog, "pendingLabel");
        auto* password = Child<QLineEdit>(dialog, "passwordEdit");
        auto* retype = Child<QLineEdit>(dialog, "retypeEdit");
        QVERIFY(!line->isVisible());

        // The first value 2 switches to the automatic modality. The path strings are kept as
        // bytes.
        dialog.TakeStartRequest({2, {"/a/one", "/a/tw\xe9", "/a/three"}});
        QVERIFY(Child<QRadioButton>(dialog, "modalityAutomatic")->isChecked());
        QCOMPARE(dialog.Settings().encrypt, 2);
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), QString("3 items ready: type the password, then press Enter"));
        // The window makes room for the line, every word of it.
        QCOMPARE(dialog.width(), plain.width());
        QVERIFY(dialog.height() > plain.height());
        QVERIFY(line->geometry().bottom() < dialog.height());
        // The label is at least as tall as its wrapped text needs at its width, so no word is cut
        // off.
        QVERIFY(line->height() >= line->heightForWidth(line->width()));

        // A later start's files join them; a request without a switch keeps
        // the modality.
        dialog.TakeStartRequest({std::nullopt, {"/b/four"}});
        QCOMPARE(dialog.Settings().encrypt, 2);
        // The count rises to 4; the later path will run after the first three.
        QCOMPARE(line->text(), QString("4 items ready: type the password, then press Enter"));

        // Enter in the first field leads on to the empty second one.
        password->setFocus();
        QTest::keyClicks(password, "secret");
        QTest::keyClick(password, Qt::Key_Return);
        // Return in the first field, with the second one empty, runs nothing and moves the focus
        // on.
        QVERIFY(dialog.drops.empty());
        QVERIFY(retype->hasFocus());
        QTest::keyClicks(retype, "secret");

        // Refused passwords keep them waiting; then Enter runs them, once.
        dialog.runsBegin = false;
        // Keypad Enter counts too. RunDrop is called with all four, returns false, and all four
        // stay pending.
        QTest::keyClick(retype, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(dialog.drops.size(), size_t(1));
        QCOMPARE(dialog.PendingItems().size(), size_t(4));
        dialog.runsBegin = true;
        QTest::keyClick(retype, Qt::Key_Return);
        // The order runs from the first start's paths to the later start's.
        const std::vector<DropItem> expected =
            ItemsOfPaths({"/a/one", "/a/tw\xe9", "/a/three", "/b/four"});
        QCOMPARE(dialog.drops.size(), size_t(2));
        QVERIFY(dialog.drops[1] == expected);
        QVERIFY(dialog.PendingItems().empty());
        QVERIFY(!line->isVisible());
        QCOMPARE(dialog.size(), plain);
        // A further Return with nothing waiting makes no call to RunDrop.
        QTest::keyClick(retype, Qt::Key_Return);
        QCOMPARE(dialog.drops.size(), size_t(2));

        // Decryption asks for no second password: Enter in the first runs them.
        dialog.TakeStartRequest({1, {"/c/five"}});
        password->setFocus();
        QTest::keyClick(password, Qt::Key_Return);
        QCOMPARE(dialog.drops.size(), size_t(3));
        QVERIFY(dialog.drops[2] == ItemsOfPaths({"/c/five"}));
    }

    void aDropTakesThePlaceOfWaitingItemsAndEscDiscardsThem() {
        TestEnvironment env;
        // Two rounds, each on a fresh dialog with "/waiting" pending. A drop runs alone and
        // replaces the waiting path, while Escape closes the dialog and runs nothing.
        for (const bool drop : {true, false}) {
            RecordingDialog dialog;
            QSignalSpy finished(&dialog, &QDialog::finished);
            dialog.show();
            dialog.TakeStartRequest({std::nullopt, {"/waiting"}});
            if (drop) {
                QMimeData data;
                // A raw text/uri-list with a CRLF line end, the form a platform drop delivers.
                data.setData("text/uri-list", "file:///dropped\r\n");
                // The drag enter is sent before the drop, as in a real drag.
                std::unique_ptr<QDropEvent> enter(NewDrop(QEvent::DragEnter, &data));
                QApplication::sendEvent(&dialog, enter.get());
                std::unique_ptr<QDropEvent> dropped(NewDrop(QEvent::Drop, &data));
                QApplication::sendEvent(&dialog, dropped.get());
                QCOMPARE(dialog.drops.size(), size_t(1));
                QVERIFY(dialog.drops[0] == ItemsOfPaths({"/dropped"}));
                QVERIFY(dialog.PendingItems().empty());
                QVERIFY(!Child<QLabel>(dialog, "pendingLabel")->isVisible());
            } else {
                QTest::keyClick(Child<QLineEdit>(dialog, "passwordEdit"), Qt::Key_Escape);
                QCOMPARE(finished.count(), 1);
                QVERIFY(dialog.drops.empty());
            }
        }
    }

    void itemsBringTheWholeWindowForward() {
        TestEnvironment env;
        // The window starts compact and minimized.
        TestEnvironment::WriteSettings("[1.3]\nzoomedIn=1\ncheckMinimized=true\n");
        RecordingDialog dialog;
        QCOMPARE(dialog.Settings().zoomedIn, 1);
        dialog.TakeStartRequest({std::nullopt, {}});  // nothing to type a password for
        // The empty request leaves it hidden and compact.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.Settings().zoomedIn, 1);

        // One item brings the window up, not minimized, and ends compact mode so the password
        // field is visible at full size.
        dialog.TakeStartRequest({std::nullopt, {"/x.aes"}});
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.isMinimized());
        QCOMPARE(dialog.Settings().zoomedIn, 0);
        QVERIFY(Child<QLineEdit>(dialog, "passwordEdit")->isVisible());
        QCOMPARE(dialog.size(), dialog.FullSize());
    }

    void aWindowAtTheScreensBottomGrowsUpwards() {
        TestEnvironment env;
        RecordingDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect area = dialog.screen()->availableGeometry();
        // QRect's bottom is top + height - 1, hence the + 1, which puts the frame's bottom exactly
        // on the available area's bottom.
        dialog.move(100, area.bottom() + 1 - dialog.frameGeometry().height());
        QCOMPARE(dialog.frameGeometry().bottom(), area.bottom());
        const int plainHeight = dialog.height();
        dialog.TakeStartRequest({std::nullopt, {"/y.aes"}});
        // Growing for the pending line moves the window up, so its bottom stays on the area's
        // edge.
        QVERIFY(dialog.height() > plainHeight);
        QCOMPARE(dialog.frameGeometry().bottom(), area.bottom());
    }

    void everyMenuCommandReachesItsAction() {
        struct Case {
            Qt::Key key;
            const char* what;
            // done judges the entry's effect from the dialog, the recorded desktop and the spy on
            // finished.
            std::function<bool(RecordingDialog&, RecordingDesktop&, QSignalSpy&)> done;
        };
        const Case cases[] = {
            {Qt::Key_C, "choose files",
             [](RecordingDialog& d, RecordingDesktop& desktop, QSignalSpy&) {
                 // One chooser question was recorded, and the chosen paths went straight into a
                 // single drop.
                 return desktop.questions.size() == 1 && d.drops.size() == 1 &&
                        d.drops[0] == ItemsOfPaths({"/chosen/a", "/chosen/b"});
             }},
            {Qt::Key_F, "choose folder",
             [](RecordingDialog& d, RecordingDesktop& desktop, QSignalSpy&) {
                 return desktop.questions.size() == 1 && d.drops.size() == 1 &&
                        d.drops[0] == ItemsOfPaths({"/chosen/folder"});
             }},
            // No run has made a log yet: the box that says so.
            {Qt::Key_O, "open log",
             [](RecordingDialog&, RecordingDesktop& desktop, QSignalSpy&) {
                 return desktop.opened.empty() && desktop.boxes.size() == 1 &&
                        desktop.boxes[0].text.startsWith("There is no log file ");
             }},
            {Qt::Key_S, "settings",
             [](RecordingDialog& d, auto&, auto&) { return d.settingsOpened == 1; }},
            {Qt::Key_Z, "zoom",
             [](RecordingDialog& d, auto&, auto&) {
                 // Zoom leaves the compact picture's 46 x 42 size.
                 return d.Settings().zoomedIn == 1 && d.size() == QSize(46, 42);
             }},
            {Qt::Key_M, "minimize",
             [](RecordingDialog& d, auto&, auto&) { return d.isMinimized(); }},
            {Qt::Key_A, "about",
             [](RecordingDialog& d, auto&, auto&) { return d.aboutOpened == 1; }},
            {Qt::Key_E, "exit",
             [](RecordingDialog& d, auto&, QSignalSpy& finished) {
                 return finished.count() == 1 && !d.isVisible();
             }},
        };
        // Every case gets a fresh environment, desktop and dialog, so all counts start at zero.
        for (const Case& c : cases) {
            TestEnvironment env;
            RecordingDesktop desktop;
            // The desktop answers choosers with these paths, so the choose entries have something
            // to run.
            desktop.chosenFiles = {"/chosen/a", "/chosen/b"};
            desktop.chosenFolder = "/chosen/folder";
            RecordingDialog dialog;
            QSignalSpy finished(&dialog, &QDialog::finished);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QVERIFY2(ChooseFromMenu(dialog, c.key), c.what);
            QVERIFY2(c.done(dialog, desktop, finished), c.what);
            // Nothing else was started on the way.
            QCOMPARE(dialog.settingsOpened + dialog.aboutOpened,
                     int(c.key == Qt::Key_S || c.key == Qt::Key_A));
            // A drop is made only by the two choose entries.
            QCOMPARE(dialog.drops.size(), size_t(c.key == Qt::Key_C || c.key == Qt::Key_F));
        }
    }

    void theMenuOpensFromTheKeyboardOverTheFocus() {
        TestEnvironment env;
        RecordingDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* password = Child<QLineEdit>(dialog, "passwordEdit");
        auto* modality = Child<QRadioButton>(dialog, "modalityEncrypt");
        // A keyboard context menu event, the kind the Menu key produces, sent straight to the
        // focused widget.
        const auto keyboardMenu = [](QWidget* target) {
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1), QPoint(1, 1));
            QApplication::sendEvent(target, &event);
        };
        const std::pair<const char*, std::function<void(QWidget*)>> ways[] = {
            {"Shift+F10", [](QWidget* w) { QTest::keyClick(w, Qt::Key_F10, Qt::ShiftModifier); }},
            {"the Menu key", keyboardMenu},
        };
        for (const auto& [way, press] : ways) {
            for (QWidget* focus :
                 {static_cast<QWidget*>(password), static_cast<QWidget*>(modality)}) {
                focus->setFocus();
                // press is a structured binding, so it is bound to a reference in the capture
                // list.
                const auto [title, place] = MenuOpenedBy([&, &press = press] { press(focus); });
                QVERIFY2(title == "Menu", way);
                // The focused control's rectangle on the screen. The menu must open with its
                // corner inside it, not at the mouse pointer.
                const QRect control(focus->mapToGlobal(QPoint(0, 0)), focus->size());
                QVERIFY2(control.contains(place.topLeft()), way);
            }
        }
        // F10 alone is no menu key; the mouse keeps the field's own menu (paste).
        QCOMPARE(MenuOpenedBy([&] { QTest::keyClick(password, Qt::Key_F10); }).first, QString());
        // A mouse context event on the field brings up the line edit's own menu, not the window's.
        const auto [fieldMenu, _] = MenuOpenedBy([&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    password->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(password, &event);
        });
        QVERIFY(fieldMenu != "Menu");

        // In the compact picture nothing has the focus but the window itself.
        dialog.ToggleCompact();
        QVERIFY(!password->isVisible());
        // Shift+F10 on the dialog itself still opens the window's menu.
        QCOMPARE(
            MenuOpenedBy([&] { QTest::keyClick(&dialog, Qt::Key_F10, Qt::ShiftModifier); }).first,
            QString("Menu"));
    }

    void chosenFilesRunAsADrop() {
        TestEnvironment env;
        RecordingDesktop desktop;
        RecordingDialog dialog;
        dialog.show();
        auto* line = Child<QLabel>(dialog, "pendingLabel");
        // Runs the menu command and returns the last question the desktop recorded, so each
        // command used this way must ask one.
        const auto choose = [&](CAesDlg::MenuCommand command) {
            dialog.RunMenuCommand(command);
            return desktop.questions.back();
        };

        // Cancelled: nothing runs, and what waited still waits.
        dialog.TakeStartRequest({std::nullopt, {"/waiting"}});
        // chosenFiles is still empty here, so the chooser counts as cancelled.
        const auto first = choose(CAesDlg::MenuCommand::ChooseFiles);
        QCOMPARE(first.caption, QString("Choose files to encrypt"));
        QCOMPARE(first.folder, QDir::homePath());
        QVERIFY(dialog.drops.empty());
        QCOMPARE(dialog.PendingItems().size(), size_t(1));

        // Chosen: they take the place of the waiting items and run at once,
        // as a drop; the next chooser opens where this choice was made.
        desktop.chosenFiles = {"/data/photos/a.jpg",
                               QString::fromUtf8("/data/photos/b\xc3\xa9.jpg")};
        // The second path holds é as UTF-8 bytes, which reach the drop unchanged.
        choose(CAesDlg::MenuCommand::ChooseFiles);
        QCOMPARE(dialog.drops.size(), size_t(1));
        QVERIFY(dialog.drops[0] ==
                ItemsOfPaths({"/data/photos/a.jpg", "/data/photos/b\xc3\xa9.jpg"}));
        QVERIFY(dialog.PendingItems().empty());
        QVERIFY(!line->isVisible());

        // The chooser says what the modality will do with the choice.
        desktop.chosenFiles.clear();  // cancelled from here on
        // Each modality words the caption for files or a folder. Every chooser opens in
        // /data/photos, the folder of the last accepted choice, even after the cancels that follow
        // it.
        const std::tuple<const char*, CAesDlg::MenuCommand, QString> captions[] = {
            {"modalityDecrypt", CAesDlg::MenuCommand::ChooseFolder, "Choose a folder to decrypt"},
            {"modalityAutomatic", CAesDlg::MenuCommand::ChooseFiles,
             "Choose files to encrypt or decrypt"},
            {"modalityEncrypt", CAesDlg::MenuCommand::ChooseFolder, "Choose a folder to encrypt"},
        };
        for (const auto& [button, command, caption] : captions) {
            ClickRadio(dialog, button);
            const auto question = choose(command);
            QCOMPARE(question.caption, caption);
            QCOMPARE(question.folder, QString("/data/photos"));
        }
        // The cancelled choosers added no drop.
        QCOMPARE(dialog.drops.size(), size_t(1));

        // Refused passwords: the choice waits for Enter instead of being lost.
        dialog.runsBegin = false;
        desktop.chosenFolder = "/data/music";
        // RunDrop is called and returns false. The folder then stays waiting with the line shown.
        choose(CAesDlg::MenuCommand::ChooseFolder);
        QCOMPARE(dialog.drops.size(), size_t(2));
        QVERIFY(dialog.PendingItems() == ItemsOfPaths({"/data/music"}));
        QVERIFY(line->isVisible());
        dialog.runsBegin = true;
        // Return on a radio button also runs waiting items, not only Return in the password
        // fields.
        QTest::keyClick(Child<QRadioButton>(dialog, "modalityEncrypt"), Qt::Key_Return);
        QCOMPARE(dialog.drops.size(), size_t(3));
        QVERIFY(dialog.drops[2] == ItemsOfPaths({"/data/music"}));
        QVERIFY(dialog.PendingItems().empty());
    }

    void aScreenReaderHearsNamesAndTheRatingInWords() {
        TestEnvironment env;
        RecordingDialog dialog;
        auto* password = Child<QLineEdit>(dialog, "passwordEdit");
        auto* label = Child<QLabel>(dialog, "passwordLabel");
        // The fields are told apart, whatever the label above the first shows.
        QCOMPARE(AccessibleText(password, QAccessible::Name), QString("Password"));
        // The second field's name is its label's text.
        QCOMPARE(AccessibleText(Child<QLineEdit>(dialog, "retypeEdit"), QAccessible::Name),
                 QString("Re-type password:"));
        QVERIFY(AccessibleText(Child<QLabel>(dialog, "bannerPicture"), QAccessible::Description)
                    .contains("[Double Left Click]"));

        // The classes' words, as the field's tip explains C0 to C5.
        const char* const words[] = {"useless", "very weak", "weak", "mid-level", "strong", "best"};
        // 32 'x' checks the longest password the field allows.
        for (const QString& text : {QString("a"), QString("abc123"), QString("Tr0ub4dor&3"),
                                    QString("d\u00e9j\u00e0 vu!"), QString(32, 'x')}) {
            password->setText(text);
            // The label's own text is parsed so that the spoken words match what is shown. A label
            // "(11,C3)" would give length "11" from the part between "(" and ",", and level 3 from
            // after ",C" with its ")" chopped.
            const QString shown = label->text();  // "Password: (length,Cclass)"
            const QString length = shown.section('(', 1).section(',', 0, 0);
            const int level = shown.section(",C", 1).chopped(1).toInt();
            // The singular is used only for a length of "1", as for "a".
            const QString said =
                length + (length == "1" ? " character, " : " characters, ") + words[level];
            // The label is spoken in words, not in its (length,Cclass) form. The field keeps
            // "Password" as its name and carries the rating in its description.
            QCOMPARE(AccessibleText(label, QAccessible::Name), "Password: " + said);
            QCOMPARE(AccessibleText(password, QAccessible::Description), said);
            QCOMPARE(AccessibleText(password, QAccessible::Name), QString("Password"));
        }
        // An empty field gives the plain label name and a prompt as the field's description.
        password->clear();
        QCOMPARE(AccessibleText(label, QAccessible::Name), QString("Password:"));
        QVERIFY(
            AccessibleText(password, QAccessible::Description).startsWith("Type your password"));
    }

    void dropsTakeTheirNamesAsBytes() {
        TestEnvironment env;
        // What QUrl would decode to text (and lose) reaches the run unchanged;
        // an address that is no local file goes with it, to be reported.
        QMimeData mixed;
        // %20 becomes a space. %E9 and %FF%FE stay raw bytes in the path instead of being turned
        // into text, and the folder keeps its trailing slash. The https line goes along with the
        // note "not a local file".
        mixed.setData("text/uri-list",
                      "file:///tmp/a%20b.txt\r\nhttps://example.org/x\r\n"
                      "file:///tmp/caf%E9/%FF%FE\r\nfile:///tmp/folder/\r\n");
        QMimeData remoteOnly;
        // Only remote addresses: the enter is refused, and a drop sent anyway runs nothing.
        remoteOnly.setUrls({QUrl("https://example.org/x"), QUrl("sftp://host/file")});

        // One drag per window, as a drag ends with its drop.
        for (const QMimeData* data : {&remoteOnly, &mixed}) {
            RecordingDialog dialog;
            dialog.show();
            std::unique_ptr<QDropEvent> enter(NewDrop(QEvent::DragEnter, data));
            QApplication::sendEvent(&dialog, enter.get());
            // The enter is accepted only when some URL is a local file.
            QCOMPARE(enter->isAccepted(), data == &mixed);
            std::unique_ptr<QDropEvent> drop(NewDrop(QEvent::Drop, data));
            QApplication::sendEvent(&dialog, drop.get());
            if (data == &remoteOnly) {
                QVERIFY(dialog.drops.empty());
            } else {
                const std::vector<DropItem> expected{{"/tmp/a b.txt", ""},
                                                     {"https://example.org/x", "not a local file"},
                                                     {"/tmp/caf\xe9/\xff\xfe", ""},
                                                     {"/tmp/folder/", ""}};
                QCOMPARE(dialog.drops.size(), size_t(1));
                QVERIFY(dialog.drops[0] == expected);
            }
        }
    }

    void badSettingsFilesGiveAWorkingWindow() {
        for (const QByteArray& content :
             {QByteArray("\xff\xfe[1.3]\x00\x01 encrypt==\n[[", 22), QByteArray()}) {
            TestEnvironment env;
            TestEnvironment::WriteSettings(content);
            {
                RecordingDialog dialog;
                dialog.show();
                QVERIFY(QTest::qWaitForWindowExposed(&dialog));
                QVERIFY(Child<QRadioButton>(dialog, "modalityEncrypt")->isChecked());
                QCOMPARE(dialog.size(), dialog.FullSize());
                QTest::keyClick(Child<QLineEdit>(dialog, "passwordEdit"), 'x');
                QVERIFY(Child<QLineEdit>(dialog, "retypeEdit")->isEnabled());
            }
            // After the dialog is destroyed, the file holds a valid encrypt=0 in place of what was
            // there.
            QVERIFY(TestEnvironment::ReadSettings().contains("encrypt=0"));
        }
        TestEnvironment env;
        QVERIFY(QDir().mkpath(TestEnvironment::SettingsFile()));  // unreadable: a folder
        RecordingDialog dialog;
        dialog.show();
        QVERIFY(Child<QRadioButton>(dialog, "modalityEncrypt")->isChecked());
    }

    void theEndSavesTheWindowAndTheNextStartRestoresIt() {
        TestEnvironment env;
        WindowRect outer;
        {
            RecordingDialog dialog;
            // A log that cannot be wiped does not keep the settings from being saved.
            dialog.Settings().editLogFilename = env.Temp("missing/aeslog.txt");
            dialog.Settings().checkWiping = true;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            ClickRadio(dialog, "modalityDecrypt");
            // Compact mode comes before the move, so the saved rectangle is the compact frame's.
            dialog.ToggleCompact();
            dialog.move(120, 80);
            QTRY_COMPARE(dialog.frameGeometry().topLeft(), QPoint(120, 80));
            outer = ToWindowRect(dialog.frameGeometry());
            // Escape ends the dialog, and the block's end destroys it.
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }
        const QByteArray saved = TestEnvironment::ReadSettings();
        // The winRect line holds ToWindowRect's left, top, right and bottom. Newlines on both
        // sides make it match a whole line.
        QVERIFY(saved.contains(QStringLiteral("\nwinRect=%1, %2, %3, %4\n")
                                   .arg(outer.left)
                                   .arg(outer.top)
                                   .arg(outer.right)
                                   .arg(outer.bottom)
                                   .toUtf8()));
        QCOMPARE(outer.left, 120);
        QVERIFY(saved.contains("\nzoomedIn=1\n"));

        // The next dialog starts compact at 46 x 42, in the same place, with decrypt chosen.
        RecordingDialog again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.size(), QSize(46, 42));
        QCOMPARE(again.frameGeometry().topLeft(), QPoint(120, 80));
        QCOMPARE(again.Settings().encrypt, 1);
        QVERIFY(Child<QRadioButton>(again, "modalityDecrypt")->isChecked());
    }

    void startsMinimizedWhenAskedTo() {
        TestEnvironment env;
        TestEnvironment::WriteSettings("[1.3]\ncheckMinimized=true\n");
        RecordingDialog dialog;
        dialog.show();
        // show() leaves the window minimized when checkMinimized is set.
        QVERIFY(dialog.isMinimized());
    }

    void thePictureExplainsTheWindow() {
        TestEnvironment env;
        RecordingDialog dialog;
        auto* banner = Child<QLabel>(dialog, "bannerPicture");
        QVERIFY(banner->toolTip().contains("[Double Left Click]"));
        // The banner's tip stays for 20000 milliseconds.
        QCOMPARE(banner->toolTipDuration(), 20000);
        // The dialog carries the banner's tip as its own.
        QCOMPARE(dialog.toolTip(), banner->toolTip());
        QVERIFY(!banner->pixmap().isNull());
        // The picture's size in logical pixels equals the label's, so it fills the label exactly.
        QCOMPARE(banner->pixmap().deviceIndependentSize().toSize(), banner->size());
        QVERIFY(!dialog.windowIcon().isNull());
    }
};

// QTEST_MAIN builds a full application object, which the widgets need.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
