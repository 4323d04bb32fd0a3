#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <string>

class QWidget;

// What the desktop program asks of the desktop around it: message boxes and
// opening files and addresses with the user's default handler. Everything
// goes through Desktop::Current(), so that tests answer the boxes and see
// what would have been opened without a window or a browser appearing.
class Desktop {
  public:
    virtual ~Desktop() = default;

    // Shows a modal box owned by owner (may be null) and returns the button
    // that closed it. text is plain text, never markup.
    virtual QMessageBox::StandardButton ShowMessage(
        QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok) = 0;
    // A box with an OK button, details shown on request (none when empty)
    // and, when action is not empty, a button of that name besides OK.
    struct DetailedBox {
        QMessageBox::Icon icon = QMessageBox::Information;
        QString caption;
        QString text;
        QString details;
        QString action;
    };
    // Shows box owned by owner (may be null); whether its action button
    // closed it. A desktop without details shows it as ShowMessage does.
    virtual bool ShowDetailed(QWidget* owner, const DetailedBox& box);
    // Opens url with the desktop's default handler; never through a shell.
    // Returns false when no handler could be started.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Asks for the name of a file to write, new or existing, starting at
    // preset; an empty text when the user cancels. Does not ask whether an
    // existing file may be reused: that is the caller's to decide. A desktop
    // that cannot ask (a test's) answers as if cancelled.
    virtual QString ChooseSaveFile(QWidget* owner, const QString& caption, const QString& preset);
    // Asks for existing files to read, starting in folder; their paths, none
    // when the user cancels (or when the desktop cannot ask, as above).
    virtual QStringList ChooseFiles(QWidget* owner, const QString& caption, const QString& folder);
    // Asks for one existing folder, starting in folder; empty when cancelled.
    virtual QString ChooseFolder(QWidget* owner, const QString& caption, const QString& folder);

    // Opens a local file (by its path's bytes) with its default handler.
    bool OpenFile(const std::string& path);

    // The desktop in use: the real one unless a test has put its own.
    static Desktop& Current();

    // Puts another desktop in place for the life of this object.
    class Override {
      public:
        explicit Override(Desktop& replacement);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

      private:
        Desktop* m_previous;
    };
};

// The real desktop: QMessageBox, QDesktopServices and QFileDialog.
class SystemDesktop : public Desktop {
  public:
    QMessageBox::StandardButton ShowMessage(QWidget* owner, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text,
                                            QMessageBox::StandardButtons buttons) override;
    bool ShowDetailed(QWidget* owner, const DetailedBox& box) override;
    bool OpenUrl(const QUrl& url) override;
    QString ChooseSaveFile(QWidget* owner, const QString& caption, const QString& preset) override;
    QStringList ChooseFiles(QWidget* owner, const QString& caption, const QString& folder) override;
    QString ChooseFolder(QWidget* owner, const QString& caption, const QString& folder) override;
};
