/*
 * Builds the Searching page, pairing the subfolder and case checkboxes and the pattern edit with
 * their MySettingsWin members, each with a tooltip.
 */
#include "win/config/TabConfSearch.h"

#include "ui_TabConfSearch.h"

CTabConfSearch::CTabConfSearch(QWidget* parent)
    : CConfPage(parent), m_ui(std::make_unique<Ui::CTabConfSearch>()) {
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("searchPage"));

    Bind(m_ui->recursiveCheck, &MySettingsWin::checkRecursive);
    Bind(m_ui->sensitiveCheck, &MySettingsWin::checkSensitive);
    // searchPattern is the pattern the drop front also reads when it walks each dropped item.
    Bind(m_ui->patternEdit, &MySettingsWin::searchPattern);

    SetTips({
        {m_ui->recursiveCheck,
         QStringLiteral("Flag this checkbox and Quillvane Lite will handle files\n"
                        "also in all subfolders.")},
        {m_ui->sensitiveCheck,
         QStringLiteral("Flag this checkbox and pattern maching will be case sensitive.")},
        {m_ui->patternEdit,
         QStringLiteral("Use this box to insert your preferred pattern to be used\n"
                        "during search modality.")},
    });
}

CTabConfSearch::~CTabConfSearch() = default;
