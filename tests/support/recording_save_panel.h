#pragma once

#include "platform/save_panel.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velmo::test {

// A save panel that records every request and answers the path the test
// set, or a cancel when none is set. Installs itself while it exists.
class RecordingSavePanel final : public SavePanel
{
public:
    RecordingSavePanel() { SavePanel::setInstance(this); }
    ~RecordingSavePanel() override { SavePanel::setInstance(nullptr); }

    void answer(std::optional<QString> path) { m_answer = std::move(path); }
    // Runs while the panel is "open", before it answers.
    void whileOpen(std::function<void()> action) { m_whileOpen = std::move(action); }
    QList<Request> requests() const { return m_requests; }

    QCoro::Task<std::optional<QString>> run(Request request) override
    {
        m_requests.append(request);
        if (m_whileOpen)
            m_whileOpen();
        co_return m_answer;
    }

private:
    std::optional<QString> m_answer;
    std::function<void()> m_whileOpen;
    QList<Request> m_requests;
};

} // namespace velmo::test
