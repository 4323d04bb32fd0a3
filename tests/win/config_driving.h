#pragma once

// Drives the configuration dialog as a user does, for the tests of the dialog
// and of what its values change in a drop.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "win/config/MyConfDialog.h"
#include "win/config/MyTabCtrl.h"
#include "win/main/AesDlg.h"
#include "win_test_support.h"

namespace wintest {

// Opens the configuration dialog from the main window's menu and runs act
// on it while it is open; closes it afterwards if act did not.
inline void WhileConfigOpen(CAesDlg& window, const std::function<void(CMyConfDialog&)>& act) {
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CMyConfDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        opened = true;
        act(*dialog);
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
    window.RunMenuCommand(CAesDlg::MenuCommand::Settings);
    QVERIFY(opened);
}

inline void ShowPage(CMyConfDialog& dialog, const char* pageName) {
    CMyTabCtrl& tabs = dialog.Tabs();
    tabs.setCurrentWidget(Child<QWidget>(tabs, pageName));
}

// A click on a check box's square.
inline void Click(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

inline void Retype(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    // QTest types ASCII only; beyond it the text comes as an input method puts it.
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(field, c.toLatin1());
        } else {
            field->insert(c);
        }
    }
}

inline void ClickOk(CMyConfDialog& dialog) {
    QTest::mouseClick(Child<QPushButton>(dialog, "configOk"), Qt::LeftButton);
}

}  // namespace wintest
