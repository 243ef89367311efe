#include "fake_on_device_model.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo::test {

FakeOnDeviceModel::FakeOnDeviceModel(bool available)
    : m_available(available)
{
    OnDeviceModel::setCurrent(this);
}

FakeOnDeviceModel::~FakeOnDeviceModel()
{
    // Another fake may have become current since; clearing then would remove that one.
    if (&OnDeviceModel::current() == this)
        OnDeviceModel::setCurrent(nullptr);
}

void FakeOnDeviceModel::scriptValues(const QJsonObject &values)
{
    m_answers.append({values, std::nullopt, {}});
}

void FakeOnDeviceModel::scriptText(const QString &text)
{
    m_answers.append({std::nullopt, text, {}});
}

void FakeOnDeviceModel::scriptError(const QString &description)
{
    m_answers.append({std::nullopt, std::nullopt, description});
}

void FakeOnDeviceModel::scriptContextWindowError()
{
    scriptError(u"GenerationError.exceededContextWindowSize: the prompt is too long"_s);
}

FakeOnDeviceModel::Answer FakeOnDeviceModel::next()
{
    if (m_answers.isEmpty())
        return {std::nullopt, std::nullopt, u"no scripted answer"_s};
    return m_answers.takeFirst();
}

QCoro::Task<OnDeviceResult<QJsonObject>> FakeOnDeviceModel::generate(QString instructions, QString prompt,
                                                                     GenerationSchema schema)
{
    m_requests.append({instructions, prompt, schema});
    const Answer answer = next();
    if (answer.values)
        co_return OnDeviceResult<QJsonObject>::success(*answer.values);
    // An answer scripted as text fails generate with "not a generated value", and values fail
    // respond with "not a text"; either way the answer is used up.
    co_return OnDeviceResult<QJsonObject>::failure(answer.error.isEmpty() ? u"not a generated value"_s : answer.error);
}

QCoro::Task<OnDeviceResult<QString>> FakeOnDeviceModel::respond(QString instructions, QString prompt)
{
    m_requests.append({instructions, prompt, std::nullopt});
    const Answer answer = next();
    if (answer.text)
        co_return OnDeviceResult<QString>::success(*answer.text);
    co_return OnDeviceResult<QString>::failure(answer.error.isEmpty() ? u"not a text"_s : answer.error);
}

} // namespace velmo::test
