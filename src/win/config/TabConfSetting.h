#pragma once

#include <memory>

#include "win/config/ConfPage.h"

namespace Ui {
class CTabConfSetting;
}

// "Encryption": key length and operation mode. The block size is shown as
// stored and cannot be changed: AES has one.
class CTabConfSetting : public CConfPage {
    Q_OBJECT

  public:
    explicit CTabConfSetting(QWidget* parent = nullptr);
    ~CTabConfSetting() override;

  private:
    std::unique_ptr<Ui::CTabConfSetting> m_ui;
};
