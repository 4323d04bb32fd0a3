#pragma once

#include <memory>

#include "win/config/ConfPage.h"

namespace Ui {
class CTabConfSearch;
}

// "Searching": subfolders, case sensitivity and the pattern of the search.
class CTabConfSearch : public CConfPage {
    Q_OBJECT

  public:
    explicit CTabConfSearch(QWidget* parent = nullptr);
    ~CTabConfSearch() override;

  private:
    std::unique_ptr<Ui::CTabConfSearch> m_ui;
};
