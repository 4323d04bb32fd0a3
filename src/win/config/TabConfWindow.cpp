/*
 * Builds the Miscellaneous page, pairing its three checkboxes with the MySettingsWin members for
 * starting minimized, staying on top and restoring factory settings, each with a tooltip.
 */
#include "win/config/TabConfWindow.h"

#include "ui_TabConfWindow.h"

CTabConfWindow::CTabConfWindow(QWidget* parent)
    : CConfPage(parent), m_ui(std::make_unique<Ui::CTabConfWindow>()) {
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("miscellaneousPage"));

    Bind(m_ui->minimizedCheck, &MySettingsWin::checkMinimized);
    Bind(m_ui->onTopCheck, &MySettingsWin::checkWinOnTop);
    Bind(m_ui->factoryCheck, &MySettingsWin::checkFactory);

    SetTips({
        {m_ui->minimizedCheck,
         QStringLiteral("Flag this checkbox and Quillvane Lite window will always\n"
                        "startup  minimized (iconified).")},
        {m_ui->onTopCheck,
         QStringLiteral("Flag this checkbox and Quillvane Lite window will always\n"
                        "stay on top.")},
        {m_ui->factoryCheck,
         QStringLiteral("Flag this checkbox to restore all factory settings in the\n"
                        "next run: by quitting the program, all Quillvane\n"
                        "Lite's saved settings will be wiped out.")},
    });
}

// Defined here, where Ui::CTabConfWindow is a complete type, because the unique_ptr's deleter
// needs the full type.
CTabConfWindow::~CTabConfWindow() = default;
