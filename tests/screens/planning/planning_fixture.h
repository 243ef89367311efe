#pragma once

#include "app_state_harness.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/velmo_settings.h"
#include "ics_fixture.h"
#include "screens/planning/narrative_button.h"
#include "screens/planning/own_key_narrative.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

namespace velmo::test {

inline const QString anthropicRoute = u"/v1/messages"_s;

// Own-key Anthropic settings, with or without a stored key.
inline void useOwnKey(bool keyStored = true)
{
    VelmoSettings settings;
    settings.provider = AIProvider::anthropic;
    settings.filterTier = AIFilterTier::cloudAI;
    settings.useByokAdvanced = true;
    settings.chiefOfStaffEnabled = true;
    VelmoSettings::save(settings);
    if (keyStored)
        KeychainStore::set("sk-ant-test", keychainAccount(AIProvider::anthropic));
}

// Waits until every provider look-up of narrator has ended.
inline bool lookupsSettled(const OwnKeyNarrative *narrator)
{
    return QTest::qWaitFor([narrator] { return narrator->pendingLookups() == 0; }, 10000);
}

// The texts of the visible labels named name under parent, top to bottom.
inline QStringList visibleTexts(const QWidget *parent, const QString &name)
{
    QList<QLabel *> labels = parent->findChildren<QLabel *>(name);
    labels.removeIf([](QLabel *label) { return !label->isVisible(); });
    std::stable_sort(labels.begin(), labels.end(), [parent](QLabel *a, QLabel *b) {
        return a->mapTo(parent, QPoint()).y() < b->mapTo(parent, QPoint()).y();
    });
    QStringList texts;
    for (const QLabel *label : labels)
        texts.append(label->text());
    return texts;
}

} // namespace velmo::test
