#include "win/config/MyConfDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "win/common/DialogUnits.h"
#include "win/common/FixedDialog.h"
#include "win/config/ConfPage.h"
#include "win/config/MyTabCtrl.h"

CMyConfDialog::CMyConfDialog(const MySettingsWin& settings, QWidget* parent)
    : QDialog(parent), m_tabs(new CMyTabCtrl(this)) {
    setObjectName(QStringLiteral("configDialog"));
    setWindowTitle(QStringLiteral("Quillvane Lite Configuration"));
    // A title with a close button only, as a dialog of fixed size has.
    setWindowFlags(kFixedDialogFlags);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    ok->setText(QStringLiteral("&OK"));
    ok->setObjectName(QStringLiteral("configOk"));
    cancel->setText(QStringLiteral("&Cancel"));
    cancel->setObjectName(QStringLiteral("configCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
    // The proportions it was designed with, at the desktop's font; a text
    // that needs more room makes it larger. It is not meant to be resized.
    const DialogUnits units(font());
    m_tabs->setMinimumSize(units.Size(230, 181));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (int index = 0; index < CMyTabCtrl::kPageCount; ++index) {
        m_tabs->Page(index).ShowValues(settings);
    }
}

void CMyConfDialog::TakeValues(MySettingsWin& settings) const {
    for (int index = 0; index < CMyTabCtrl::kPageCount; ++index) {
        m_tabs->Page(index).TakeValues(settings);
    }
}
