#pragma once

#include <memory>

#include "win/config/ConfPage.h"

namespace Ui {
class CTabConfWindow;
}

// "Miscellaneous": on top, starting minimized, and forgetting every setting
// at the next exit.
class CTabConfWindow : public CConfPage {
    Q_OBJECT

  public:
    explicit CTabConfWindow(QWidget* parent = nullptr);
    ~CTabConfWindow() override;

  private:
    std::unique_ptr<Ui::CTabConfWindow> m_ui;
};
