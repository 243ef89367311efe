#pragma once

#include "platform/contacts/contact_store.h"

#include <QByteArrayView>
#include <QList>

namespace velmo {

// Reads what naming people needs from vCard text (versions 2.1, 3.0 and 4.0):
// the structured name (the formatted name as the given name when the card
// has no structured one), the first part of the organization and every phone
// number. Folded lines, quoted-printable values, character sets, backslash
// escapes, "tel:" values and several cards per file are understood; CRLF and
// LF line ends both work.
class VcardReader
{
public:
    // The file's cards in order. A broken card (no END line, a line without a
    // value) is left out; the cards around it are kept.
    static QList<ContactStore::Contact> read(QByteArrayView data);
};

} // namespace velmo
