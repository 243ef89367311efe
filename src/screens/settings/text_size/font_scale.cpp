/*
 * Keeps the text-size step in DefaultsStore under one key and announces each write through
 * stepChanged. shared lazily makes the single instance, parented to the application. Reads accept
 * only a stored integer, clamped into int range; offset and stepName further clamp the step to 1
 * through 6 before using it.
 */
#include "screens/settings/text_size/font_scale.h"

#include "platform/defaults_store.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

const QString stepKey = u"ui.fontScale"_s;

} // namespace

FontScale::FontScale(QObject *parent)
    : QObject(parent)
{
}

FontScale &FontScale::shared()
{
    // The instance belongs to the application object; if it is destroyed, the guarded pointer goes
    // null and the next call makes a fresh one.
    static QPointer<FontScale> scale;
    if (!scale)
        scale = new FontScale(QCoreApplication::instance());
    return *scale;
}

int FontScale::storedStep() const
{
    const DefaultsStore &store = DefaultsStore::standard();
    // Only a stored integer counts: a text "4" or a 4.5 read as absent.
    if (store.kind(stepKey) != DefaultsStore::Kind::Integer)
        return defaultStep;
    bool ok = false;
    const qlonglong step = store.value(stepKey).toLongLong(&ok);
    // A 64-bit value is squeezed into int range, e.g. 5000000000 becomes INT_MAX; a failed
    // conversion falls back to 3.
    return ok ? int(std::clamp<qlonglong>(step, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())) : defaultStep;
}

void FontScale::setStep(int step)
{
    // Stored as given, not clamped, and announced even when unchanged.
    DefaultsStore::standard().setValue(stepKey, step);
    emit stepChanged(step);
}

int FontScale::offset(int storedStep)
{
    // E.g. 6 gives 3, 0 is kept at 1 and gives -2, 9 is kept at 6 and gives 3.
    return std::clamp(storedStep, smallestStep, largestStep) - defaultStep;
}

QString FontScale::stepName(int storedStep)
{
    static const QString names[] = {u"Smallest"_s, u"Small"_s,  u"Default"_s,
                                    u"Large"_s,    u"Larger"_s, u"Largest"_s};
    // Clamped first so the index stays in 0 to 5: 1 maps to "Smallest", 6 or more to "Largest".
    return names[std::clamp(storedStep, smallestStep, largestStep) - smallestStep];
}

} // namespace velmo
