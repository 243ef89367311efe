#pragma once

#include "mac/messages/contact_resolver.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace velmo {

// (phone key, name) for each (handle, name), the key being the handle's
// normalised number. Two handles of one number name the same person, so
// whichever comes last wins.
QList<QPair<QString, QString>> phoneKeyedEntries(const QHash<QString, QString> &namesByHandle);

// Contact names by phone key for the phone-like handles among handles. Empty
// when none is phone-like or access to Contacts is not already granted: this
// never asks for access. resolver: the run's shared one when null.
QCoro::Task<QHash<QString, QString>> contactNamesByPhoneKey(QStringList handles, ContactResolver *resolver = nullptr);

} // namespace velmo
