/*
 * Holds the model every caller uses: an installed one if there is any, otherwise a built-in model
 * whose requests each fail with the same unavailability text.
 */
#include "platform/on_device_model.h"

#include <atomic>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Atomic, so that current() and setCurrent() on different threads never race on the pointer
// itself.
std::atomic<OnDeviceModel *> installedModel{nullptr};

const QString unavailableText = u"The on-device language model is not available on this system."_s;

} // namespace

OnDeviceModel &OnDeviceModel::current()
{
    static UnavailableOnDeviceModel systemModel;
    OnDeviceModel *model = installedModel.load();
    return model ? *model : systemModel;
}

void OnDeviceModel::setCurrent(OnDeviceModel *model)
{
    installedModel.store(model);
}

QCoro::Task<OnDeviceResult<QJsonObject>> UnavailableOnDeviceModel::generate(QString, QString, GenerationSchema)
{
    co_return OnDeviceResult<QJsonObject>::failure(unavailableText);
}

QCoro::Task<OnDeviceResult<QString>> UnavailableOnDeviceModel::respond(QString, QString)
{
    co_return OnDeviceResult<QString>::failure(unavailableText);
}

} // namespace velmo
