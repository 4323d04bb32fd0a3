#pragma once

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/SecretString.h"
#include "win/drop/DropItems.h"
#include "win/launch/StartRequest.h"
#include "win/settings/MySettingsWin.h"
#include "win/settings/WindowRect.h"

namespace Ui {
class CAesDlg;
}
class DropRun;
class QRadioButton;

// The program's one window: the modality, the password typed twice with its
// rating, and everything else on a context menu (the right button, the Menu
// key, Shift+F10). It holds every setting, read when it is built and written
// when it is destroyed. A press on its surface moves it, a double click
// toggles the compact mode, and near the screen's edges it snaps onto them.
// Files and folders given at start wait in it until Enter runs them as a
// drop; files chosen from its menu run as a drop at once. Esc closes it, and
// Enter with nothing waiting does nothing.
class CAesDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CAesDlg(QWidget* parent = nullptr);
    // Runs the exit tasks (RunExitTasksOnce) if nobody has yet.
    ~CAesDlg() override;

    enum class MenuCommand {
        ChooseFiles,
        ChooseFolder,
        OpenLog,
        Settings,
        Zoom,
        Minimize,
        About,
        Exit
    };

    MySettingsWin& Settings() { return m_settings; }
    const MySettingsWin& Settings() const { return m_settings; }
    // The two password fields, as UTF-8.
    const SecretString& Password() const { return m_password; }
    const SecretString& RetypedPassword() const { return m_retypedPassword; }
    // The size of the window's full mode (the compact one is kCompactSize).
    QSize FullSize() const { return m_fullSize; }
    static constexpr QSize kCompactSize{46, 42};

    // Switches between the full window and the small picture without title
    // bar; the window's top-left corner stays where it is.
    void ToggleCompact();
    // Moves the window onto the primary screen's edges it is near.
    void SnapToScreenEdges();
    // Carries out one command of the context menu.
    void RunMenuCommand(MenuCommand command);
    // Takes what a start asks for: the modality its switch chose, and its
    // files and folders, added to those waiting for Enter. With files the
    // whole window comes to the front, so that the password can be typed.
    void TakeStartRequest(const StartRequest& request);
    // Shows the window, restored and in front of the others.
    void BringToFront();
    // The items waiting for Enter, in the order they came.
    const std::vector<DropItem>& PendingItems() const { return m_pending; }
    // What the program does at its end: removes the log when asked to, then
    // saves the settings or forgets them (factory reset). Runs once.
    void RunExitTasksOnce();

    // Enter must not close the window (it runs the waiting items).
    void accept() override {}
    // Esc, the close button and "&Exit". During a run: stops it, and closes
    // the window once the current file is rolled back.
    void reject() override;

    // The runs of drops onto this window.
    DropRun& Drop() { return *m_drop; }

  protected:
    // What later parts of the program put behind the menu and the drop.
    virtual void OpenSettingsDialog();
    virtual void OpenAboutDialog();
    // items: the dropped or given files and folders, as the system names
    // them. Returns whether a run began (the passwords may be refused).
    virtual bool RunDrop(const std::vector<DropItem>& items);

    void keyPressEvent(QKeyEvent* event) override;
    // The Menu key in a password field opens this window's menu, not the field's.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The button of a modality (0 Encryption, 1 Decryption, 2 Automatic);
    // null for any other value.
    static constexpr int kModalities = 3;
    QRadioButton* ModalityButton(int modality) const;
    void LoadSettings(std::optional<WindowRect>& savedRect);
    void ConnectControls();
    void SetUpTooltips();
    void LayOutFullMode();
    void SetFlags(Qt::WindowFlags flags);
    void SetCompact(bool compact);
    void PlaceAtStart(const std::optional<WindowRect>& savedRect);
    // Moves the window so that its outer top-left corner is at topLeft.
    void MoveOuterTo(const QPoint& topLeft);
    void OnPasswordChanged(const QString& text);
    // The second field is needed, and enabled, once a password is typed,
    // except for Decryption.
    void UpdateRetypeField();
    // Puts the window on top or not, as checkWinOnTop says, at the same
    // place and size.
    void ApplyOnTop();
    // Enter: runs the waiting items, or leads on to the empty second field.
    void RunPending();
    // The context menu at globalPos; carries out the command chosen.
    void OpenMenu(const QPoint& globalPos);
    // Where a menu opened from the keyboard goes: over the control with the focus.
    QPoint KeyboardMenuPosition() const;
    // Asks the desktop for files (or a folder) and runs them as a drop; they
    // wait for Enter when the passwords are refused.
    void ChooseAndRun(bool folder);
    // Tells how many items wait, and makes room for the line that says so.
    void ShowPending();
    // Opens the log with the desktop, or says that there is none.
    void OpenLogFile();

    std::unique_ptr<Ui::CAesDlg> m_ui;
    MySettingsWin m_settings;
    SecretString m_password;
    SecretString m_retypedPassword;
    QSize m_fullSize;
    int m_fullHeightWithoutPending = 0;
    // Where the inside of the framed window lies in its outer rectangle.
    QPoint m_titleOffset;
    // A left press on the surface, until it is released or becomes a move.
    std::optional<QPoint> m_pressGlobal;
    QPoint m_pressWindow;
    bool m_movingByHand = false;
    QPoint m_lastMouse;  // where the last move without buttons was
    bool m_exitTasksDone = false;
    std::unique_ptr<DropRun> m_drop;
    std::vector<DropItem> m_pending;
    QString m_chooserFolder;  // where the file chooser opens: the last choice's folder
};
