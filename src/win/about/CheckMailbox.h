#pragma once

#include <QObject>
#include <functional>
#include <mutex>

#include "win/about/UpdateVersion.h"

// The one way from an update check's thread back to the dialog that started
// it: a call queued to the dialog's thread. The dialog closes the mailbox
// when it lets go of the check; from then on nothing more is posted, and a
// call already queued is dropped with the dialog if it is destroyed first.
class CheckMailbox {
  public:
    using Receiver = std::function<void(const UpdateCheckResult&)>;
    // receiver runs on context's thread, only while context exists.
    CheckMailbox(QObject* context, Receiver receiver);
    CheckMailbox(const CheckMailbox&) = delete;
    CheckMailbox& operator=(const CheckMailbox&) = delete;

    // Any thread. Does nothing once the mailbox is closed.
    void Post(const UpdateCheckResult& result);
    // Context's thread. When it returns, no further call is posted.
    void Close();

  private:
    std::mutex m_mutex;
    QObject* m_context;  // null once closed
    Receiver m_receiver;
};
