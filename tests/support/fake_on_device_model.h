#pragma once

#include "platform/on_device_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace velmo::test {

// An on-device model that answers from a script and records every request.
// While it exists it is the current model. Answers are used in order; with
// none left a request fails with "no scripted answer".
class FakeOnDeviceModel final : public OnDeviceModel
{
public:
    struct Request
    {
        QString instructions;
        QString prompt;
        std::optional<GenerationSchema> schema; // none for a plain-text request
    };

    explicit FakeOnDeviceModel(bool available = true);
    ~FakeOnDeviceModel() override;

    void setAvailable(bool available) { m_available = available; }

    void scriptValues(const QJsonObject &values);
    void scriptText(const QString &text);
    void scriptError(const QString &description);
    // A failure whose description names the context-window overflow.
    void scriptContextWindowError();

    QList<Request> requests() const { return m_requests; }

    bool isAvailable() const override { return m_available; }
    QCoro::Task<OnDeviceResult<QJsonObject>> generate(QString instructions, QString prompt,
                                                      GenerationSchema schema) override;
    QCoro::Task<OnDeviceResult<QString>> respond(QString instructions, QString prompt) override;

private:
    struct Answer
    {
        std::optional<QJsonObject> values;
        std::optional<QString> text;
        QString error;
    };

    Answer next();

    bool m_available;
    QList<Answer> m_answers;
    QList<Request> m_requests;
};

} // namespace velmo::test
