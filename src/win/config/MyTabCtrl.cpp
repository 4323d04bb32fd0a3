#include "win/config/MyTabCtrl.h"

#include "win/config/TabConfFile.h"
#include "win/config/TabConfFilter.h"
#include "win/config/TabConfLogging.h"
#include "win/config/TabConfSearch.h"
#include "win/config/TabConfSetting.h"
#include "win/config/TabConfWindow.h"

CMyTabCtrl::CMyTabCtrl(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("configTabs"));
    // Its tab row takes the focus; a screen reader still lists the widget.
    setAccessibleName(QStringLiteral("Settings pages"));
    // Every tab stays in sight: the dialog is as wide as its tab row.
    setUsesScrollButtons(false);
    m_pages = {new CTabConfFile(this),    new CTabConfSearch(this), new CTabConfLogging(this),
               new CTabConfSetting(this), new CTabConfFilter(this), new CTabConfWindow(this)};
    const QString texts[kPageCount] = {
        QStringLiteral("File Handling"), QStringLiteral("Searching"),
        QStringLiteral("File Logging"),  QStringLiteral("Encryption"),
        QStringLiteral("Compression"),   QStringLiteral("Miscellaneous"),
    };
    for (int index = 0; index < kPageCount; ++index) {
        addTab(m_pages[static_cast<size_t>(index)], texts[index]);
    }
    setCurrentIndex(0);
}
