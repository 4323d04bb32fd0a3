// CLabel: a link opens its own text through the desktop, by a click or from
// the keyboard; a plain label lets clicks through; its colours and font show
// in what it draws.
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

#include "win/common/Label.h"
#include "win_test_support.h"

using wintest::RecordingDesktop;

namespace {

// A window that counts the presses that reach it.
class Surface : public QWidget {
  public:
    int presses = 0;

  protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

bool Shows(const QImage& image, const QColor& color) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == color) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

class LabelTest : public QObject {
    Q_OBJECT

  private slots:
    void aLinkOpensItsTextAndAPlainLabelLetsTheClickThrough() {
        for (const bool link : {true, false}) {
            RecordingDesktop desktop;
            Surface surface;
            auto* label =
                new CLabel(QStringLiteral("https://quillvane.example/download"), &surface);
            label->SetLink(link);
            label->SetLinkCursor(QCursor(Qt::PointingHandCursor));
            surface.show();
            QVERIFY(QTest::qWaitForWindowExposed(&surface));

            QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
            QTest::mouseClick(label, Qt::RightButton, {}, QPoint(5, 5));

            if (link) {
                QCOMPARE(desktop.opened.size(), size_t{1});
                QCOMPARE(desktop.opened[0], QUrl("https://quillvane.example/download"));
                QCOMPARE(surface.presses, 1);  // the right button is not the link's
            } else {
                QVERIFY(desktop.opened.empty());
                QCOMPARE(surface.presses, 2);
            }
            QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
        }
    }

    void tabReachesALinkAndEnterOrSpaceOpensIt() {
        RecordingDesktop desktop;
        QWidget surface;
        auto* before = new QPushButton(QStringLiteral("before"), &surface);
        auto* link = new CLabel(QStringLiteral("https://quillvane.example/"), &surface);
        auto* plain = new CLabel(QStringLiteral("https://quillvane.example/plain"), &surface);
        link->move(0, 40);
        plain->move(0, 80);
        link->SetLink(true);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        before->setFocus();
        const QImage unfocused = link->grab().toImage();

        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(link->hasFocus());
        // The focus shows: the label draws more than its text now.
        QVERIFY(link->grab().toImage() != unfocused);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_A}) {
            QTest::keyClick(link, key);
        }
        QTest::keyClick(link, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(desktop.opened.size(), size_t{3});
        QCOMPARE(desktop.opened[2], QUrl("https://quillvane.example/"));

        // A plain label is no stop on the way, nor is a link no more.
        QTest::keyClick(link, Qt::Key_Tab);
        QVERIFY(before->hasFocus());
        link->SetLink(false);
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(!link->hasFocus() && !plain->hasFocus());
    }

    void coloursAndFontChangeWhatItDraws() {
        CLabel label(QStringLiteral("MMMM"), nullptr);
        const QFont original = label.font();
        label.SetTextColor(QColor(0, 0, 255));
        label.SetBkColor(Qt::white);
        label.SetFontUnderline(true);
        label.SetFontSize(13);

        QCOMPARE(label.font().pixelSize(), 13);
        QVERIFY(label.font().underline());
        QCOMPARE(label.font().family(), original.family());
        QCOMPARE(label.font().weight(), original.weight());

        label.resize(80, 24);
        const QImage drawn = label.grab().toImage();
        QCOMPARE(drawn.pixelColor(0, 0), QColor(Qt::white));
        QVERIFY(Shows(drawn, QColor(0, 0, 255)));
    }
};

QTEST_MAIN(LabelTest)
#include "label_test.moc"
