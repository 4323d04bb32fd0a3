#pragma once

#include <Poco/SharedPtr.h>

#include <QDialog>
#include <memory>

#include "win/about/CheckLatestVersion.h"

class QTimer;
namespace Poco {
class Thread;
}
namespace Ui {
class CAboutDlg;
}

// The About box: the version, the system, what the program is, the versions
// of the libraries in use and the licence, a link to the web site, and an
// update check that starts with the dialog. While the check runs a small
// animation turns; then one of three outcomes shows, with a download link
// when a newer version is published. Closing the dialog never waits for the
// check: the check ends on its own and shows nothing any more.
class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    // Starts the update check at once.
    explicit CAboutDlg(const UpdateCheckOptions& check, QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // OK, Esc and the close button: lets go of the check, then ends the dialog.
    void done(int result) override;

  signals:
    // The update check's outcome is on show.
    void CheckFinished();

  private:
    void LayOut();
    void SetUpLinks();
    void StartCheck(const UpdateCheckOptions& check);
    void NextFrame();
    void ShowResult(const UpdateCheckResult& result);
    // Stops listening to the check and gives up the dialog's hold on it and
    // on its thread, without waiting for it to end.
    void LetGoOfCheck();
    QSize PictureSize() const;

    std::unique_ptr<Ui::CAboutDlg> m_ui;
    int m_frame = 0;  // of the animation
    QTimer* m_animation;
    bool m_waitingForResult = false;
    std::shared_ptr<CheckMailbox> m_mailbox;
    Poco::SharedPtr<CheckLatestVersion> m_check;
    std::unique_ptr<Poco::Thread> m_thread;
};
