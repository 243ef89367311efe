// vCard files other programs write into the contacts folders.

#include "fuzz_environment.h"

#include "platform/contacts/vcard_reader.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmo::fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<velmo::ContactStore::Contact> contacts =
        velmo::VcardReader::read(QByteArrayView(data, static_cast<qsizetype>(size)));
    velmo::fuzz::check(contacts.size() <= qsizetype(size), "no more cards than bytes");
    return 0;
}
