#include "win/about/CheckMailbox.h"

#include <utility>

CheckMailbox::CheckMailbox(QObject* context, Receiver receiver)
    : m_context(context), m_receiver(std::move(receiver)) {}

void CheckMailbox::Post(const UpdateCheckResult& result) {
    // Held while posting: Close() cannot return, and the context cannot go,
    // between the test and the post.
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_context != nullptr) {
        QMetaObject::invokeMethod(
            m_context, [receiver = m_receiver, result] { receiver(result); }, Qt::QueuedConnection);
    }
}

void CheckMailbox::Close() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_context = nullptr;
}
