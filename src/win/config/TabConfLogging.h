#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "win/config/ConfPage.h"

namespace Ui {
class CTabConfLogging;
}

// "File Logging": logging on or off, its level, what happens to the log on
// errors and at exit, and its name. Three buttons act on the log at once:
// open it, choose its name, delete (or wipe) it.
class CTabConfLogging : public CConfPage {
    Q_OBJECT

  public:
    explicit CTabConfLogging(QWidget* parent = nullptr);
    ~CTabConfLogging() override;

    // Also remembers the log's name and the wiping state as confirmed so far:
    // the buttons work on those, not on what is being edited.
    void ShowValues(const MySettingsWin& settings) override;

    // The log the buttons act on: the confirmed name, or the one chosen with
    // "Save As" since.
    const std::string& LogFilename() const { return m_logFilename; }

  private:
    void OpenLog();
    void ChooseLogName();
    void DeleteLog();

    std::unique_ptr<Ui::CTabConfLogging> m_ui;
    std::string m_logFilename;
    bool m_checkWiping = false;
    int32_t m_wipingParameter = 1;
};
