#pragma once

#include <QDialog>

#include "win/settings/MySettingsWin.h"

class CMyTabCtrl;

// "Quillvane Lite Configuration": the settings of the main window on six
// pages. It shows the values it was given and hands the edited ones back only
// when confirmed with OK; Cancel, Esc and the close button change nothing.
class CMyConfDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CMyConfDialog(const MySettingsWin& settings, QWidget* parent = nullptr);

    // Writes every page's values into settings, page by page in tab order;
    // settings that no page shows stay as they are.
    void TakeValues(MySettingsWin& settings) const;

    CMyTabCtrl& Tabs() const { return *m_tabs; }

  private:
    CMyTabCtrl* m_tabs;  // a child of this dialog
};
