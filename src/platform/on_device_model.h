#pragma once

#include "foundation/result.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <utility>

namespace velmo {

// One property of a guided-generation schema: its name, kind, the text that
// tells the model what it means, and the guides that constrain its value.
struct GenerationProperty
{
    enum class Kind { Boolean, Number, Text };

    QString name;
    Kind kind = Kind::Text;
    QString description;
    std::optional<std::pair<double, double>> range; // Number only
    QStringList anyOf;                              // Text only; empty means free text

    friend bool operator==(const GenerationProperty &, const GenerationProperty &) = default;
};

// A type the model fills property by property, in order.
struct GenerationSchema
{
    QString typeName;
    QList<GenerationProperty> properties;

    friend bool operator==(const GenerationSchema &, const GenerationSchema &) = default;
};

// The answer of one request: the generated values (by property name) or the
// plain text, else the failure's description.
template<typename T>
using OnDeviceResult = Result<T, QString>;

// The operating system's on-device language model. Every request opens a
// fresh session with the given instructions, so nothing carries over from
// one request to the next. Main thread only.
class OnDeviceModel
{
public:
    // The text a failure's description contains when the prompt did not fit
    // the model's context window.
    static constexpr auto contextWindowError = "exceededContextWindowSize";

    virtual ~OnDeviceModel() = default;

    virtual bool isAvailable() const = 0;
    // Guided generation: the values of schema's properties.
    virtual QCoro::Task<OnDeviceResult<QJsonObject>> generate(QString instructions, QString prompt,
                                                              GenerationSchema schema) = 0;
    // A plain-text response.
    virtual QCoro::Task<OnDeviceResult<QString>> respond(QString instructions, QString prompt) = 0;

    // The model every caller uses: this system's unless a test installed
    // another.
    static OnDeviceModel &current();
    // Installs a model (not owned); nullptr restores the system's.
    static void setCurrent(OnDeviceModel *model);
};

// The Linux stand-in: no on-device model exists, so it is never available
// and every request fails.
class UnavailableOnDeviceModel final : public OnDeviceModel
{
public:
    bool isAvailable() const override { return false; }
    QCoro::Task<OnDeviceResult<QJsonObject>> generate(QString instructions, QString prompt,
                                                      GenerationSchema schema) override;
    QCoro::Task<OnDeviceResult<QString>> respond(QString instructions, QString prompt) override;
};

} // namespace velmo
