/*
 * Builds the File Logging page. Its three buttons act on the log name and wiping state remembered
 * by ShowValues, not on the fields being edited. Open hands the remembered name to the desktop.
 * Save As picks a new name and asks before taking an existing file that does not start like a log
 * of this program. Delete passes the remembered wiping state and pass count to DeleteLogFile and
 * shows the text it returns.
 */
#include "win/config/TabConfLogging.h"

#include "engine/base/ShownText.h"
#include "engine/files/Platform.h"
#include "ui_TabConfLogging.h"
#include "win/common/Desktop.h"
#include "win/config/LogFileActions.h"

namespace {

// Caption of the box that reports what Delete did.
const QString kReportCaption = QStringLiteral("REPORT SUMMARY");

}  // namespace

CTabConfLogging::CTabConfLogging(QWidget* parent)
    : CConfPage(parent), m_ui(std::make_unique<Ui::CTabConfLogging>()) {
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("loggingPage"));

    Bind(m_ui->loggingCheck, &MySettingsWin::checkLogging);
    Bind(m_ui->deleteOnExitCheck, &MySettingsWin::checkLogDeleteOnExit);
    Bind(m_ui->openOnErrorCheck, &MySettingsWin::checkLogOpenOnError);
    Bind(m_ui->logNameEdit, &MySettingsWin::editLogFilename);
    Bind(m_ui->verboseList, &MySettingsWin::checkLoggingVerbose);
    // Everything on the page except the logging checkbox itself, buttons included, is handed to
    // FollowCheckBox under that checkbox.
    FollowCheckBox(
        m_ui->loggingCheck,
        {m_ui->logNameEdit, m_ui->logOpenButton, m_ui->logSaveAsButton, m_ui->verboseLabel,
         m_ui->verboseList, m_ui->deleteOnExitCheck, m_ui->openOnErrorCheck, m_ui->logDeleteButton,
         m_ui->logNameLabel, m_ui->loggingGroup});

    // The buttons are wired to private slots that act at once, independently of OK or Cancel.
    connect(m_ui->logOpenButton, &QPushButton::clicked, this, &CTabConfLogging::OpenLog);
    connect(m_ui->logSaveAsButton, &QPushButton::clicked, this, &CTabConfLogging::ChooseLogName);
    connect(m_ui->logDeleteButton, &QPushButton::clicked, this, &CTabConfLogging::DeleteLog);

    SetTips({
        {m_ui->verboseList,
         QStringLiteral("Set log verbose mode: 'essential' only shows a summary,\n"
                        "'minimal' is like essential plus errors, 'standard' is like minimal\n"
                        "plus encryption, decryption and compression, 'full' is like\n"
                        "standard plus wiping and deleting information.")},
        {m_ui->loggingCheck,
         QStringLiteral("Flag this checkbox if you need to log Quillvane Lite activity\n"
                        "onto file system.")},
        {m_ui->logNameEdit, QStringLiteral("Type your preferred log filename.")},
        {m_ui->logOpenButton, QStringLiteral("Click over there to read log file.")},
        {m_ui->logSaveAsButton,
         QStringLiteral("Fill \"Set log filename\" using SAVE AS dialog box.")},
        {m_ui->deleteOnExitCheck,
         QStringLiteral("Flag this checkbox and log file will be deleted or wiped out\n"
                        "(according to the latest confirmed wiping status in File Handling\n"
                        "tab) as soon as program exits.")},
        {m_ui->openOnErrorCheck,
         QStringLiteral("Flag this checkbox and, in case of error, log file will be\n"
                        "automatically showed after closing Report Summary\n"
                        "message box.")},
        {m_ui->logDeleteButton,
         QStringLiteral("Click over there to delete or wiped out the latest log file.\n"
                        "Wiping will be applied according to the latest confirmed\n"
                        "wiping status in File Handling tab).")},
    });
}

CTabConfLogging::~CTabConfLogging() = default;

void CTabConfLogging::ShowValues(const MySettingsWin& settings) {
    // The base class fills the bound controls; the copies below are what the buttons use until
    // ShowValues runs again or Save As picks a new name.
    CConfPage::ShowValues(settings);
    m_logFilename = settings.editLogFilename;
    m_checkWiping = settings.checkWiping;
    // A wipe therefore uses the pass count confirmed last, not one being edited on the File
    // Handling tab.
    m_wipingParameter = settings.wipingParameter;
}

void CTabConfLogging::OpenLog() {
    // As the window's own "Open log file": whatever happens is the desktop's to show.
    Desktop::Current().OpenFile(m_logFilename);
}

void CTabConfLogging::ChooseLogName() {
    const QString chosen = Desktop::Current().ChooseSaveFile(this, QStringLiteral("Save As"),
                                                             QString::fromStdString(m_logFilename));
    // An empty choice leaves both the remembered name and the field unchanged.
    if (chosen.isEmpty()) {
        return;
    }
    const std::string path = chosen.toStdString();
    // Each run replaces its log: a file of another kind would be lost.
    if (path != m_logFilename && platform::PathExists(path) && !IsQuillvaneLog(path)) {
        // Only a different, existing file that IsQuillvaneLog rejects reaches this question, and
        // that includes one it cannot read; any answer but Yes keeps the old name.
        const auto answer = Desktop::Current().ShowMessage(
            this, QMessageBox::Warning, QStringLiteral("Save As"),
            QStringLiteral("%1 already exists and is not a log of Quillvane Lite.\n"
                           "The next run with logging on will replace its contents.\n"
                           "Use it as the log file?")
                .arg(QString::fromStdString(ShownName(path))),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            return;
        }
    }
    // The edit field is updated too, as it is the control bound to editLogFilename.
    m_logFilename = path;
    m_ui->logNameEdit->setText(chosen);
}

void CTabConfLogging::DeleteLog() {
    // The box always carries the warning icon, also when the file was deleted.
    const LogDeletion outcome = DeleteLogFile(m_logFilename, m_checkWiping, m_wipingParameter);
    Desktop::Current().ShowMessage(this, QMessageBox::Warning, kReportCaption, outcome.text);
}
