/*
 * Builds the File Handling page from its generated form. Each Bind pairs a control with its
 * MySettingsWin member, the pass controls are tied to the wiping checkbox, and every control gets
 * a tooltip.
 */
#include "win/config/TabConfFile.h"

#include "ui_TabConfFile.h"

CTabConfFile::CTabConfFile(QWidget* parent)
    : CConfPage(parent), m_ui(std::make_unique<Ui::CTabConfFile>()) {
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("filePage"));
    // Limits the pass field to 1 through kMaxWipingPasses, that is 1 to 99, so a zero count cannot
    // be set here.
    m_ui->wipingPassesField->setRange(1, kMaxWipingPasses);

    Bind(m_ui->changeExtCheck, &MySettingsWin::checkChangeExt);
    Bind(m_ui->manglingCheck, &MySettingsWin::checkMangling);
    Bind(m_ui->keepOriginalCheck, &MySettingsWin::checkKeepOriginal);
    // checkWiping and wipingParameter are also what the logging page copies in its ShowValues for
    // its Delete button.
    Bind(m_ui->wipingCheck, &MySettingsWin::checkWiping);
    Bind(m_ui->forceAttrNormalCheck, &MySettingsWin::checkForceAttrNormal);
    Bind(m_ui->wipingPassesField, &MySettingsWin::wipingParameter);
    // The pass field, its label and its group are handed to FollowCheckBox together with the
    // wiping checkbox that governs them.
    FollowCheckBox(m_ui->wipingCheck,
                   {m_ui->wipingPassesField, m_ui->wipingPassesLabel, m_ui->wipingGroup});

    SetTips({
        {m_ui->manglingCheck,
         QStringLiteral("Flag this checkbox and all filenames (not extension) will be\n"
                        "renamed using SHA1 function.")},
        {m_ui->changeExtCheck,
         QStringLiteral("Flag this checkbox and extention \".aes\" will be used for\n"
                        "each file processed. This will be removed during de-crypting.")},
        {m_ui->wipingCheck,
         QStringLiteral("Flag this checkbox if you want to secure delete temporary\n"
                        "file applying n-pass wiping algorithm (each pass overwrite\n"
                        "file using 0x00, 0xFF and at last random byte pattern).")},
        {m_ui->keepOriginalCheck,
         QStringLiteral("Flag this checkbox and Quillvane Lite doesn't remove\n"
                        "original file after crypting or decrypting.")},
        {m_ui->forceAttrNormalCheck,
         QStringLiteral("Flag this checkbox to force file attribute to normal before\n"
                        "deleting a file (when needed). This allows Quillvane Lite\n"
                        "to handle 'Read Only' files too.")},
        {m_ui->wipingPassesField,
         QStringLiteral("Set number of passes for wiping files (value >0).")},
    });
}

// Defined here, where Ui::CTabConfFile is a complete type, because the unique_ptr's deleter needs
// the full type.
CTabConfFile::~CTabConfFile() = default;
