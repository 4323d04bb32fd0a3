/*
 * Builds the Compression page from its generated form. It pairs the format list, the level list,
 * the exclusion list and the two checkboxes with their MySettingsWin members, makes the other
 * compression controls follow the compress checkbox, and gives every bound control a tooltip.
 */
#include "win/config/TabConfFilter.h"

#include "ui_TabConfFilter.h"

CTabConfFilter::CTabConfFilter(QWidget* parent)
    : CConfPage(parent), m_ui(std::make_unique<Ui::CTabConfFilter>()) {
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("compressionPage"));

    // comprFamily goes with the format list and comprLevel with the method list, despite their
    // names.
    Bind(m_ui->formatList, &MySettingsWin::comprFamily);
    Bind(m_ui->methodList, &MySettingsWin::comprLevel);
    Bind(m_ui->exclusionEdit, &MySettingsWin::editFilterExclusionList);
    Bind(m_ui->compressCheck, &MySettingsWin::checkFilterCompress);
    Bind(m_ui->exclusionCaseCheck, &MySettingsWin::checkFilterExclusion);
    // Every other control on the page, the exclusion list and its case checkbox included, is
    // handed to FollowCheckBox under the compress checkbox.
    FollowCheckBox(m_ui->compressCheck, {m_ui->formatList, m_ui->methodList, m_ui->compressGroup,
                                         m_ui->formatLabel, m_ui->methodLabel, m_ui->exclusionLabel,
                                         m_ui->exclusionEdit, m_ui->exclusionCaseCheck});

    // The format and level lists are given one width, so that they line up in the group.
    SameWidth({m_ui->formatList, m_ui->methodList});

    SetTips({
        {m_ui->exclusionEdit,
         QStringLiteral("File masks and file names to encrypt without compression.\n"
                        "For example, you may enter: \"*.rar *.zip *.jpg\" to encrypt\n"
                        "without, compression all RAR and ZIP archives and JPG images.")},
        {m_ui->exclusionCaseCheck,
         QStringLiteral("Flag this checkbox and exclusion list pattern maching will be\n"
                        "case sensitive.")},
        {m_ui->compressCheck,
         QStringLiteral("Flag this checkbox and Quillvane Lite will compress your\n"
                        "data using gzip or bzip2 algorithm before encrypting it.")},
        {m_ui->formatList,
         QStringLiteral("Two compression algorithm can be set: gzip (faster but lower ratio)\n"
                        "and bzip2 (slower, uses many resources but higher ratio). \".gz\" or "
                        "\".bz\"\nwill be appended to any handled file.")},
        {m_ui->methodList,
         QStringLiteral("Using this widget to modify compression level factor. Lower values "
                        "(fastest)\nmeans faster elaboration but worse compression ratio. "
                        "Higher values\n(best) means great ratio but more time consuming.")},
    });
}

// Defined here, where Ui::CTabConfFilter is a complete type, because the unique_ptr's deleter
// needs the full type.
CTabConfFilter::~CTabConfFilter() = default;
