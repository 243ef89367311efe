/*
 * Keeps the user's custom modules as one compact JSON array under a single defaults key, and seeds
 * starter modules at launch. Loading accepts stored data only when all of it decodes, and saving
 * truncates the list to the module limit. Seeding runs in two steps, each guarded by its own
 * boolean flag that is claimed before the step does its work.
 */
#include "digest/velmo_plus_store.h"

#include "platform/defaults_store.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

const QString modulesKey = u"velmoplus.modules.v1"_s;
const QString seededStartersKey = u"velmoplus.seeded.v1"_s;
// Each seeding step has its own flag key, so the second step also runs on installs where the first
// one already ran.
const QString seededMissingStartersKey = u"velmoplus.seeded.v2"_s;

// Reads a seeding flag and sets it, so a step runs at most once even when it
// is cut short.
bool claimSeedingStep(const QString &key)
{
    DefaultsStore &defaults = DefaultsStore::standard();
    // A flag stored as any other kind, or stored as false, counts as unclaimed.
    if (defaults.kind(key) == DefaultsStore::Kind::Boolean && defaults.value(key).toBool())
        return false;
    defaults.setValue(key, true);
    return true;
}

bool holdsStarter(const QList<VelmoPlusModule> &modules, const VelmoPlusModule &starter)
{
    return std::any_of(modules.cbegin(), modules.cend(), [&starter](const VelmoPlusModule &module) {
        // Each starter list gets fresh ids, so a starter is recognised by its template and blank
        // alone.
        return module.template_ == starter.template_ && module.blank == starter.blank;
    });
}

} // namespace

QList<VelmoPlusModule> loadVelmoPlusModules()
{
    const DefaultsStore &defaults = DefaultsStore::standard();
    // A missing key, or any kind other than data under it, reads as no modules.
    if (defaults.kind(modulesKey) != DefaultsStore::Kind::Data)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(defaults.value(modulesKey).toByteArray());
    if (!document.isArray())
        return {};
    QList<VelmoPlusModule> modules;
    for (const QJsonValue &entry : document.array()) {
        if (!entry.isObject())
            return {};
        const Result<VelmoPlusModule, QString> module = VelmoPlusModule::fromJson(entry.toObject());
        if (!module)
            return {};
        modules.append(*module);
    }
    return modules;
}

void saveVelmoPlusModules(const QList<VelmoPlusModule> &modules)
{
    QJsonArray array;
    // Modules past the limit are dropped from the end, and list order is kept.
    for (const VelmoPlusModule &module : modules.first(std::min(modules.size(), maxVelmoPlusModules)))
        array.append(module.toJson());
    DefaultsStore::standard().setValue(modulesKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<VelmoPlusModule> starterVelmoPlusModules()
{
    return {
        {QUuid::createUuid(), VelmoPlusTemplate::workout,
         u"a 30-minute mix: 10 min run, 10 min weights, 10 min jog"_s, true},
        {QUuid::createUuid(), VelmoPlusTemplate::custom,
         u"Word of the day: pick one genuinely useful word \u2014 give the word, a one-line definition, and a "
         u"one-sentence example."_s,
         false},
        {QUuid::createUuid(), VelmoPlusTemplate::custom,
         u"On this day in history: 1\u20132 notable events that happened on today's date, one short line each "
         u"with the year."_s,
         false},
    };
}

void seedVelmoPlusModules()
{
    // The flag is claimed even when a list already exists, so this step never overwrites stored
    // modules.
    if (claimSeedingStep(seededStartersKey) && loadVelmoPlusModules().isEmpty())
        saveVelmoPlusModules(starterVelmoPlusModules());

    if (!claimSeedingStep(seededMissingStartersKey))
        return;
    QList<VelmoPlusModule> modules = loadVelmoPlusModules();
    // Example: a stored list of the workout and four custom modules gains "Word of the day", which
    // makes six, and "On this day" is then left out by the limit.
    for (const VelmoPlusModule &starter : starterVelmoPlusModules()) {
        if (holdsStarter(modules, starter))
            continue;
        if (modules.size() >= maxVelmoPlusModules)
            break;
        modules.append(starter);
    }
    // On a first run this rewrites the list the first step just saved, since every starter is
    // already held.
    saveVelmoPlusModules(modules);
}

} // namespace velmo
