#pragma once

#include <memory>

#include "win/config/ConfPage.h"

namespace Ui {
class CTabConfFilter;
}

// "Compression": whether to compress before encrypting, the format and its
// level, and the files that are encrypted without compression.
class CTabConfFilter : public CConfPage {
    Q_OBJECT

  public:
    explicit CTabConfFilter(QWidget* parent = nullptr);
    ~CTabConfFilter() override;

  private:
    std::unique_ptr<Ui::CTabConfFilter> m_ui;
};
