/*
 * Builds the default address book as a vCard store over the default root.
 */
#include "platform/contacts/contact_store.h"

#include "platform/contacts/vcard_contact_store.h"

namespace velmo {

std::shared_ptr<ContactStore> ContactStore::makeDefault()
{
    return std::make_shared<VcardContactStore>(VcardContactStore::defaultRoot());
}

} // namespace velmo
