#pragma once

#include <QTabWidget>
#include <array>

class CConfPage;

// The configuration dialog's tabs with their six pages, in this order:
// "File Handling", "Searching", "File Logging", "Encryption", "Compression",
// "Miscellaneous". The page shown is always the selected tab's, whether the
// tab was chosen with the mouse or the keyboard.
class CMyTabCtrl : public QTabWidget {
    Q_OBJECT

  public:
    explicit CMyTabCtrl(QWidget* parent = nullptr);

    static constexpr int kPageCount = 6;
    // REQUIRES: 0 <= index < kPageCount.
    CConfPage& Page(int index) const { return *m_pages.at(static_cast<size_t>(index)); }

  private:
    std::array<CConfPage*, kPageCount> m_pages{};  // owned by this widget, as its children
};
