/*
 * Checks ContactResolver, which turns message handles into contact names through a ContactStore,
 * against both a folder of vCard files and scripted fake stores. Small helpers write vCard text to
 * disk, strip time stamps from the debug log and wait on coroutine results so each test can
 * compare synchronously. GatedContactStore wraps a fake store and holds enumeration until the test
 * opens it. Each test gets a fresh temporary directory from setUp, so vCard files never carry over
 * between tests.
 */
#include "mac/messages/contact_resolver.h"

#include "foundation/debug_log.h"
#include "platform/contacts/vcard_contact_store.h"

#include "fake_contact_store.h"
#include "test_case.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;
using Status = ContactStore::AuthorizationStatus;
using Names = QHash<QString, QString>;

namespace {

// Builds one vCard 3.0 entry with CRLF line endings: the N value, an ORG line only when an
// organization is given, and one cell TEL line per phone. Entries can be joined so that one file
// holds several cards.
QByteArray card(const QByteArray &name, const QList<QByteArray> &phones, const QByteArray &organization = {})
{
    QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + name + "\r\n";
    if (!organization.isEmpty())
        text += "ORG:" + organization + "\r\n";
    for (const QByteArray &phone : phones)
        text += "TEL;TYPE=CELL:" + phone + "\r\n";
    return text + "END:VCARD\r\n";
}

void writeFile(const QString &path, const QByteArray &content)
{
    // Parent folders are created first so nested paths such as book/a.vcf can be written.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Log lines without their time stamps.
QStringList loggedMessages()
{
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.section(QStringLiteral("] "), 1));
    return messages;
}

Names resolve(ContactResolver &resolver, const QStringList &handles)
{
    // waitFor runs an event loop until the task finishes, so results can be compared directly.
    return QCoro::waitFor(resolver.resolveNames(handles));
}

ContactStore::Contact person(const QString &given, const QString &family, const QStringList &phones)
{
    // Fills given name, family name and phones, and leaves the third member empty.
    return {given, family, {}, phones};
}

// An address book whose enumeration waits until the test opens the gate, so
// a test can act while an index build is under way.
class GatedContactStore final : public ContactStore
{
public:
    explicit GatedContactStore(std::shared_ptr<test::FakeContactStore> inner)
        : m_inner(std::move(inner))
    {
    }

    // m_waiting is released on each allContacts call and never acquired, so this stays true once
    // enumeration has begun.
    bool isWaiting() const { return m_waiting.available() > 0; }
    void open() { m_gate.release(); }

    AuthorizationStatus authorizationStatus() const override { return m_inner->authorizationStatus(); }
    AccessAnswer requestAccess() override { return m_inner->requestAccess(); }
    Outcome<QList<Contact>> allContacts() const override
    {
        // Signals entry before blocking so the test can see the build is under way; acquire then
        // blocks until open(). Since the test thread calls open() later, this call must run on
        // another thread, or it would never return.
        m_waiting.release();
        m_gate.acquire();
        return m_inner->allContacts();
    }
    Outcome<QList<Container>> containers() const override { return m_inner->containers(); }
    Outcome<QList<Contact>> contacts(const QString &identifier) const override { return m_inner->contacts(identifier); }

private:
    std::shared_ptr<test::FakeContactStore> m_inner;
    // Mutable because allContacts is const.
    mutable QSemaphore m_waiting;
    mutable QSemaphore m_gate;
};

} // namespace

class ContactResolverTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void normalizesPhoneNumbers_data();
    void normalizesPhoneNumbers();
    void recognizesPhoneHandles_data();
    void recognizesPhoneHandles();

    void resolvesFromAVcardFolder();
    void handlesWithoutPhonesAnswerAtOnce();
    void missingAccessSkipsTheLookup_data();
    void missingAccessSkipsTheLookup();
    void grantedRequestBuildsTheIndex();
    void failedReadsAreLoggedAndTheOtherPassCounts();
    void theIndexIsBuiltOncePerResolver();
    void aResolverDroppedMidIndexIsClean();

protected:
    void setUp() override { m_root = std::make_unique<QTemporaryDir>(); }

private:
    std::unique_ptr<QTemporaryDir> m_root;
};

void ContactResolverTest::normalizesPhoneNumbers_data()
{
    QTest::addColumn<QString>("handle");
    QTest::addColumn<QString>("key");

    // Digits are counted and only the last ten are kept: "+1 (555) 123-4567" has eleven digits, so
    // the leading 1 goes; "12-34" has four and keeps them all.
    QTest::newRow("country code and punctuation") << "+1 (555) 123-4567" << "5551234567";
    QTest::newRow("fewer than ten") << "12-34" << "1234";
    QTest::newRow("none") << "hello@example.com" << "";
    // Digits of other scripts count too: thirteen here, so the first three are dropped.
    QTest::newRow("other scripts") << QStringLiteral("+٩٧١ ٥٥٥١٢٣٤٥٦٧") << QStringLiteral("٥٥٥١٢٣٤٥٦٧");
    // Any character with a number value counts: eleven here, so the leading ½ is dropped, while in
    // "555½1234" only eight exist and ½ stays.
    QTest::newRow("characters with a number value") << QStringLiteral("½5551234567") << "5551234567";
    QTest::newRow("fraction kept") << QStringLiteral("555½1234") << QStringLiteral("555½1234");
    // Digits outside the basic plane count once each.
    QTest::newRow("astral digits") << QStringLiteral("𝟏𝟐𝟑𝟒𝟓𝟔𝟕𝟖𝟗𝟎𝟏") << QStringLiteral("𝟐𝟑𝟒𝟓𝟔𝟕𝟖𝟗𝟎𝟏");
    // Halves of a pair on their own are no numbers.
    QTest::newRow("unpaired surrogates") << u"555"_s + QChar(0xD835) + u"12"_s + QChar(0xDFCF) + u"34"_s
                                         << u"5551234"_s;
}

void ContactResolverTest::normalizesPhoneNumbers()
{
    QFETCH(QString, handle);
    QFETCH(QString, key);
    QCOMPARE(normalizePhoneNumber(handle), key);
}

void ContactResolverTest::recognizesPhoneHandles_data()
{
    QTest::addColumn<QString>("handle");
    QTest::addColumn<bool>("phone");

    // A phone needs at least seven digits, so six-digit short codes fail even with blanks or tabs
    // around them.
    QTest::newRow("phone") << "+1 (555) 123-4567" << true;
    QTest::newRow("seven digits") << "555-1234" << true;
    QTest::newRow("short code") << "123456" << false;
    QTest::newRow("short code with blanks") << "  12 34 56\t" << false;
    QTest::newRow("address") << "jane@example.com" << false;
    // An @ rules out a phone even when ten digits precede it.
    QTest::newRow("digits at an address") << "5551234567@carrier.net" << false;
    QTest::newRow("astral digits") << QStringLiteral("𝟏𝟐𝟑𝟒𝟓𝟔𝟕") << true;
    QTest::newRow("six digits and unpaired surrogates") << QChar(0xD835) + u"123456"_s + QChar(0xDFCF) << false;
}

void ContactResolverTest::recognizesPhoneHandles()
{
    QFETCH(QString, handle);
    QFETCH(bool, phone);
    QCOMPARE(looksLikePhoneNumber(handle), phone);
}

void ContactResolverTest::resolvesFromAVcardFolder()
{
    const QString book = m_root->path() + QStringLiteral("/book");
    writeFile(book + QStringLiteral("/displayname"), "Book");
    // The displayname file gives the source its name 'Book'. The second card has no name, so its
    // ORG value "Acme Plumbing;Dispatch" names it by its first part.
    writeFile(book + QStringLiteral("/a.vcf"), card("Doe;Jane;;;", {"5551234567"}) + card(";;;;", {"555 987 6543"}, "Acme Plumbing;Dispatch"));
    // Sid's six-digit number and the nameless card without ORG add no index entries.
    writeFile(book + QStringLiteral("/b.vcf"), card("Short;Sid;;;", {"123456"}) + card(";;;;", {"5550000000"}));
    writeFile(book + QStringLiteral("/c.vcf"), card("Name;Old;;;", {"+1 555 777 8888"}));
    // c.vcf and d.vcf share the key 5557778888; the expected "New Name" shows the later card
    // replacing the earlier one.
    writeFile(book + QStringLiteral("/d.vcf"), card("Name;New;;;", {"(555) 777-8888"}));

    ContactResolver resolver(std::make_shared<VcardContactStore>(m_root->path()));
    // Handles are returned verbatim as keys, blanks included, as with " 5559876543 ".
    const Names names = resolve(resolver, {"+1 (555) 123-4567", " 5559876543 ", "123456", "jane@example.com",
                                           "+15557778888", "+15550000000"});
    // Of six handles, four look like phones; 5550000000 stays unresolved because its card has no
    // name, giving 3/4. The six contacts are two each in a.vcf and b.vcf plus one each in c.vcf
    // and d.vcf.
    QCOMPARE(names, (Names{{"+1 (555) 123-4567", "Jane Doe"}, {" 5559876543 ", "Acme Plumbing"}, {"+15557778888", "New Name"}}));
    QCOMPARE(loggedMessages(), (QStringList{
                                   QStringLiteral("Contacts: source 'Book' [On My Mac] → 6 contacts"),
                                   QStringLiteral("Contacts: index built — 3 numbers (unified enumerated 6)"),
                                   QStringLiteral("Contacts: 3/4 handles resolved (index=3 numbers, auth=authorized)"),
                               }));
}

void ContactResolverTest::handlesWithoutPhonesAnswerAtOnce()
{
    auto store = std::make_shared<test::FakeContactStore>();
    store->setStatus(Status::NotDetermined);
    ContactResolver resolver(store);
    // None of these has seven digits, so even with undetermined access the store is never asked,
    // read or logged.
    QCOMPARE(resolve(resolver, {"jane@example.com", "12345", " 123456 "}), Names());
    QCOMPARE(store->accessRequests(), 0);
    QCOMPARE(store->reads(), 0);
    QVERIFY(debugLogLines().isEmpty());
}

void ContactResolverTest::missingAccessSkipsTheLookup_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("userGrants");
    QTest::addColumn<int>("accessRequests");
    QTest::addColumn<QString>("logged");

    // Only the undetermined status asks the user; an unknown value such as 7 is logged as
    // "limited?".
    QTest::newRow("denied") << 2 << true << 0 << "Contacts: lookup skipped — auth=denied (not granted)";
    QTest::newRow("restricted") << 1 << true << 0 << "Contacts: lookup skipped — auth=restricted (not granted)";
    QTest::newRow("unknown status") << 7 << true << 0 << "Contacts: lookup skipped — auth=limited? (not granted)";
    QTest::newRow("user declines") << 0 << false << 1 << "Contacts: lookup skipped — auth=notDetermined (not granted)";
}

void ContactResolverTest::missingAccessSkipsTheLookup()
{
    QFETCH(int, status);
    QFETCH(bool, userGrants);
    QFETCH(int, accessRequests);
    QFETCH(QString, logged);

    auto store = std::make_shared<test::FakeContactStore>();
    store->addContainer({"c", "Card", ContactStore::ContainerType::Local}, {person("Jane", "Doe", {"5551234567"})});
    store->setStatus(Status(status));
    store->setAccessAnswer(userGrants);
    ContactResolver resolver(store);

    QCOMPARE(resolve(resolver, {"5551234567"}), Names());
    QCOMPARE(loggedMessages(), QStringList{logged});
    QCOMPARE(store->accessRequests(), accessRequests);
    QCOMPARE(store->reads(), 0);

    // The same lookup hands its line to the caller instead.
    const ContactResolver::Lookup lookup = QCoro::waitFor(resolver.lookUpNames({"5551234567"}));
    QCOMPARE(lookup.names, Names());
    QVERIFY(lookup.logLine.startsWith(QStringLiteral("Contacts: lookup skipped — auth=")));
    QCOMPARE(loggedMessages(), QStringList{logged});
}

void ContactResolverTest::grantedRequestBuildsTheIndex()
{
    auto store = std::make_shared<test::FakeContactStore>();
    store->addContainer({"c", "Card", ContactStore::ContainerType::CardDAV}, {person("Jane", "Doe", {"5551234567"})});
    store->setStatus(Status::NotDetermined);
    ContactResolver resolver(store);

    QCOMPARE(resolve(resolver, {"5551234567"}), (Names{{"5551234567", "Jane Doe"}}));
    QCOMPARE(store->accessRequests(), 1);
    // The result line reports the status read before the grant, notDetermined.
    QCOMPARE(loggedMessages().constLast(), QStringLiteral("Contacts: 1/1 handles resolved (index=1 numbers, auth=notDetermined)"));
    // A second requestAccess answers true without asking the store again.
    QVERIFY(QCoro::waitFor(resolver.requestAccess()));
    QCOMPARE(store->accessRequests(), 1);
}

void ContactResolverTest::failedReadsAreLoggedAndTheOtherPassCounts()
{
    using Type = ContactStore::ContainerType;
    auto store = std::make_shared<test::FakeContactStore>();
    store->addContainer({"a", "Other Book", Type::Unassigned}, {person("Ann", "A", {"5550000001"})});
    store->addContainer({"b", "Work", Type::Exchange}, {person("Ben", "B", {"5550000002"})});
    store->addContainer({"c", "Cloud", Type::CardDAV}, {});
    // An out-of-range container type is labelled Unknown, just as Unassigned is labelled Other and
    // CardDAV iCloud/CardDAV.
    store->addContainer({"d", "Odd", Type(9)}, {person("Dee", "D", {"5550000004"})});
    store->setContainerError(QStringLiteral("b"), ContactStore::Error{QStringLiteral("server unreachable")});
    store->setEnumerateError(ContactStore::Error{QStringLiteral("enumeration refused")});

    ContactResolver resolver(store);
    // buildIndex succeeds despite the failed enumeration and the failed Work fetch; only Ann and
    // Dee give numbers, so the index holds 2.
    QVERIFY(QCoro::waitFor(resolver.buildIndex()));
    QCOMPARE(loggedMessages(), (QStringList{
                                   QStringLiteral("Contacts: enumerate failed — enumeration refused"),
                                   QStringLiteral("Contacts: source 'Other Book' [Other] → 1 contacts"),
                                   QStringLiteral("Contacts: source 'Work' fetch failed — server unreachable"),
                                   QStringLiteral("Contacts: source 'Cloud' [iCloud/CardDAV] → 0 contacts"),
                                   QStringLiteral("Contacts: source 'Odd' [Unknown] → 1 contacts"),
                                   QStringLiteral("Contacts: index built — 2 numbers (unified enumerated 0)"),
                               }));

    // Without a container list the enumeration alone fills the index, silently.
    auto listless = std::make_shared<test::FakeContactStore>();
    listless->addContainer({"a", "Book", Type::Local}, {person("Ann", "A", {"5550000001"}), person("", "", {"5550000009"})});
    listless->setContainersError(ContactStore::Error{QStringLiteral("no list")});
    ContactResolver second(listless);
    // The contact with empty names adds no index entry, so only one of two enumerated contacts
    // counts.
    QCOMPARE(resolve(second, {"5550000001", "5550000009"}), (Names{{"5550000001", "Ann A"}}));
    QVERIFY(loggedMessages().contains(QStringLiteral("Contacts: index built — 1 numbers (unified enumerated 2)")));
}

void ContactResolverTest::theIndexIsBuiltOncePerResolver()
{
    const QString root = m_root->path();
    writeFile(root + QStringLiteral("/first.vcf"), card("Doe;Jane;;;", {"5551234567"}));
    auto store = std::make_shared<VcardContactStore>(root);
    ContactResolver shared(store);
    QCOMPARE(resolve(shared, {"5551234567"}).size(), 1);

    // The index was built by the first lookup, so this later file is never read by the same
    // resolver.
    writeFile(root + QStringLiteral("/later.vcf"), card("Roe;Rick;;;", {"5552223333"}));
    QCOMPARE(resolve(shared, {"5552223333"}), Names());

    // Access lost after the build does not matter to a built index.
    QVERIFY(QFile::rename(root, root + QStringLiteral("-moved")));
    // With the folder moved away, buildIndex still reports success from the existing index.
    QVERIFY(QCoro::waitFor(shared.buildIndex()));
    QVERIFY(QFile::rename(root + QStringLiteral("-moved"), root));

    // A new resolver builds its own index and sees the later card.
    ContactResolver nextCycle(std::make_shared<VcardContactStore>(root));
    QCOMPARE(resolve(nextCycle, {"5552223333"}), (Names{{"5552223333", "Rick Roe"}}));
}

// An away cycle may end, and drop its resolver, while the index is built.
void ContactResolverTest::aResolverDroppedMidIndexIsClean()
{
    auto contacts = std::make_shared<test::FakeContactStore>();
    contacts->addContainer({"c", "Card", ContactStore::ContainerType::Local}, {person("Jane", "Doe", {"5551234567"})});
    auto store = std::make_shared<GatedContactStore>(contacts);
    auto resolver = std::make_unique<ContactResolver>(store);

    std::optional<Names> names;
    // The lambda takes raw pointers; resolveNames is called before the first suspension, while the
    // resolver still exists.
    const auto resolveInto = [](ContactResolver *from, std::optional<Names> *into) -> QCoro::Task<> {
        auto resolving = from->resolveNames({QStringLiteral("5551234567")});
        *into = co_await resolving;
    };
    // The returned task is held in resolving so the coroutine lives until it writes names.
    auto resolving = resolveInto(resolver.get(), &names);
    QTRY_VERIFY(store->isWaiting());
    // The resolver is destroyed while allContacts is blocked at the gate; the lookup must still
    // finish and deliver the name.
    resolver.reset();
    store->open();
    // QTRY_VERIFY spins the event loop until the coroutine has stored its result or the timeout
    // passes.
    QTRY_VERIFY(names);
    QCOMPARE(*names, (Names{{"5551234567", "Jane Doe"}}));
}

VELMO_TEST_CLASS(ContactResolverTest)
#include "contact_resolver_test.moc"
