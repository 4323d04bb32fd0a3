#pragma once

#include <memory>

#include "win/config/ConfPage.h"

namespace Ui {
class CTabConfFile;
}

// "File Handling": wiping and its passes, name mangling, the ".aes"
// extension, keeping originals, forcing the normal attribute.
class CTabConfFile : public CConfPage {
    Q_OBJECT

  public:
    explicit CTabConfFile(QWidget* parent = nullptr);
    ~CTabConfFile() override;

    // The pass count takes whole numbers from 1 to this.
    static constexpr int kMaxWipingPasses = 99;

  private:
    std::unique_ptr<Ui::CTabConfFile> m_ui;
};
