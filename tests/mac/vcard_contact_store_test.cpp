/*
 * Checks VcardReader's parsing of vCard text into contacts, and VcardContactStore, which serves a
 * folder tree of .vcf files as contact containers. Reader tests pass bytes straight in, while
 * store tests write files under a fresh QTemporaryDir created in setUp and build stores over paths
 * inside it. The store tests cover access status by the kind of root, how containers are listed
 * and ordered, failed outcomes for missing folders or identifiers that leave the root, and
 * rereading files that change, vanish or reappear.
 */
#include "platform/contacts/vcard_contact_store.h"
#include "platform/contacts/vcard_reader.h"

#include "test_case.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velmo;
using Contact = ContactStore::Contact;
using Container = ContactStore::Container;

// Lets a contact list serve as a QTest data column.
Q_DECLARE_METATYPE(QList<ContactStore::Contact>)

namespace {

// Fields go in aggregate order: given, family, organisation, phones, with the last two empty by
// default.
Contact person(const QString &given, const QString &family, const QString &organization = {},
               const QStringList &phones = {})
{
    return {given, family, organization, phones};
}

// Creates parent folders first. A failed open records the failure and returns from this helper
// only. The file is closed and flushed when it goes out of scope.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Body lines must carry their own CRLF, since they are placed between the header and END
// unchanged.
QByteArray card(const QByteArray &body)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n";
}

} // namespace

class VcardContactStoreTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void readsCards_data();
    void readsCards();
    void brokenCardsAreSkipped_data();
    void brokenCardsAreSkipped();

    void accessFollowsTheRootFolder();
    void foldersAndRootFilesAreContainers();
    void missingFoldersAreErrors();
    void containerIdentifiersStayInsideTheRoot();
    void changedFilesAreReadAgain();
    void aDeletedFileLeavesNothingBehind();

protected:
    void setUp() override { m_root = std::make_unique<QTemporaryDir>(); }

private:
    QString root() const { return m_root->path(); }
    std::unique_ptr<QTemporaryDir> m_root;
};

void VcardContactStoreTest::readsCards_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<Contact>>("expected");

    // From N (family;given;additional;prefix;suffix) only family and given are kept, FN is not
    // used when N has names, and both numbers keep their order and punctuation.
    QTest::newRow("structured name and numbers")
        << card("N:Doe;Jane;Q;Dr.;\r\nFN:Dr. Jane Doe\r\nTEL;TYPE=CELL:+1 (555) 123-4567\r\nTEL;TYPE=HOME:555 0000\r\n")
        << QList<Contact>{person("Jane", "Doe", {}, {"+1 (555) 123-4567", "555 0000"})};
    // Property names are matched case-insensitively, the "item1." group prefix is dropped, and
    // bare LF line ends work.
    QTest::newRow("LF line ends, group prefix, lower-case names")
        << QByteArray("begin:vcard\nversion:4.0\nitem1.n:Roe;Rick;;;\nitem1.tel:5551112222\nend:vcard\n")
        << QList<Contact>{person("Rick", "Roe", {}, {"5551112222"})};
    // A line starting with a space or tab continues the one before, minus that first character:
    // "555" and "1234567" join into "5551234567".
    QTest::newRow("folded lines")
        << card("N:Longname-With-A-Very;\r\n Long Given;;;\r\nTEL:555\r\n\t1234567\r\n")
        << QList<Contact>{person("Long Given", "Longname-With-A-Very", {}, {"5551234567"})};
    // In the card text "\;" is a literal semicolon, "\\" a backslash and "\," a comma, giving
    // family "O;Brien\x" and given "Ann, Marie"; ORG keeps only its first component.
    QTest::newRow("escapes")
        << card("N:O\\;Brien\\\\x;Ann\\, Marie;;;\r\nORG:Smith\\, Jones & Co;Sales\r\n")
        << QList<Contact>{person("Ann, Marie", "O;Brien\\x", "Smith, Jones & Co")};
    // An empty N with an ORG gives a contact with only the organisation, again its first
    // component.
    QTest::newRow("organization only, first part")
        << card("N:;;;;\r\nORG:Acme Plumbing;Dispatch\r\nTEL:555-987-6543\r\n")
        << QList<Contact>{person({}, {}, "Acme Plumbing", {"555-987-6543"})};
    // A quoted parameter value may hold a comma; the "tel:" scheme and the ";ext=42" part are
    // removed from the number.
    QTest::newRow("tel uri values and quoted parameters")
        << card("N:Uri;Una;;;\r\nTEL;VALUE=uri;TYPE=\"voice,cell\":tel:+1-555-222-3333;ext=42\r\n")
        << QList<Contact>{person("Una", "Uri", {}, {"+1-555-222-3333"})};
    // =FC decodes through ISO-8859-1 to ü, a trailing "=" joins the next line, and "=2D" becomes
    // "-". The bare QUOTED-PRINTABLE parameter without ENCODING= is honoured too.
    QTest::newRow("2.1 quoted-printable with charset and soft breaks")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\r\n=FCrgen;;;\r\n"
                      "TEL;CELL;QUOTED-PRINTABLE:555=2D444=2D5555\r\nEND:VCARD\r\n")
        << QList<Contact>{person(QStringLiteral("Jürgen"), QStringLiteral("Müller"), {}, {"555-444-5555"})};
    QTest::newRow("several cards in one file")
        << card("N:One;Ann;;;\r\n") + card("N:Two;Ben;;;\r\nTEL:5550001111\r\n")
        << QList<Contact>{person("Ann", "One"), person("Ben", "Two", {}, {"5550001111"})};
    // Since 4.0 a card may carry only its formatted name.
    QTest::newRow("formatted name, no structured one")
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Jane Doe\\, MD\r\nORG:Clinic\r\nTEL:5550002222\r\nEND:VCARD\r\n")
        << QList<Contact>{person("Jane Doe, MD", {}, "Clinic", {"5550002222"})};
    // With an empty N, FN becomes the given name and the family name stays empty.
    QTest::newRow("formatted name, empty structured one")
        << card("N:;;;;\r\nFN:Sam\r\n") << QList<Contact>{person("Sam", {})};
    // Without a charset parameter, bytes are read as UTF-8.
    QTest::newRow("UTF-8 names")
        << card("N:Ōtani;Shōhei;;;\r\n") << QList<Contact>{person(QStringLiteral("Shōhei"), QStringLiteral("Ōtani"))};
}

void VcardContactStoreTest::readsCards()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<Contact>, expected);
    QCOMPARE(VcardReader::read(text), expected);
}

// Each row has one broken part followed by a good card, and only the good card's family name may
// come out.
void VcardContactStoreTest::brokenCardsAreSkipped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("families");

    const QByteArray good = card("N:Good;Gail;;;\r\n");
    // A BEGIN without an END before the next BEGIN drops the unfinished card, not the one after
    // it.
    QTest::newRow("no END before the next card") << "BEGIN:VCARD\r\nN:Lost;Lou;;;\r\n" + good << QStringList{"Good"};
    QTest::newRow("no END at the end of the file") << good + "BEGIN:VCARD\r\nN:Lost;Lou;;;\r\n" << QStringList{"Good"};
    // One line without a ":" drops its whole card.
    QTest::newRow("a line without a value") << card("N:Lost;Lou;;;\r\nGARBAGE\r\n") + good << QStringList{"Good"};
    QTest::newRow("lines outside cards are ignored") << "junk\r\nN:Stray;;;;\r\n" + good << QStringList{"Good"};
    // The explicit length of 8 keeps the leading NUL byte; without it the array would stop at that
    // NUL and be empty.
    QTest::newRow("binary noise") << QByteArray("\x00\xff\xfe:::\r\n", 8) + good << QStringList{"Good"};
    // Three hundred thousand folded lines without a value: read once, not
    // re-parsed per physical line (that took minutes).
    QTest::newRow("long fold without a value") << card("GARBAGE" + QByteArray("\r\n =").repeated(300000) + "\r\n") + good
                                               << QStringList{"Good"};
}

void VcardContactStoreTest::brokenCardsAreSkipped()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, families);
    QStringList read;
    for (const Contact &contact : VcardReader::read(text))
        read.append(contact.familyName);
    QCOMPARE(read, families);
}

// A missing root reports NotDetermined, a plain file reports Denied, and an existing folder
// reports Authorized; only the last is granted access.
void VcardContactStoreTest::accessFollowsTheRootFolder()
{
    using Status = ContactStore::AuthorizationStatus;

    VcardContactStore missing(root() + QStringLiteral("/absent"));
    QCOMPARE(missing.authorizationStatus(), Status::NotDetermined);
    QVERIFY(!missing.requestAccess().granted);
    QVERIFY(!QFileInfo::exists(missing.root())); // asking creates nothing

    writeFile(root() + QStringLiteral("/plain-file"), "x");
    VcardContactStore notAFolder(root() + QStringLiteral("/plain-file"));
    QCOMPARE(notAFolder.authorizationStatus(), Status::Denied);
    QVERIFY(!notAFolder.requestAccess().granted);

    VcardContactStore readable(root());
    QCOMPARE(readable.authorizationStatus(), Status::Authorized);
    QVERIFY(readable.requestAccess().granted);

    // The variable is removed at once so the default, ~/.contacts, is checked next and no later
    // test sees it.
    qputenv("VELMO_CONTACTS_DIR", root().toUtf8());
    QCOMPARE(VcardContactStore::defaultRoot(), root());
    qunsetenv("VELMO_CONTACTS_DIR");
    QCOMPARE(VcardContactStore::defaultRoot(), QDir::homePath() + QStringLiteral("/.contacts"));
}

// Each visible subfolder is a container whose name comes from its displayname file, trailing
// newline trimmed, or else from the folder name. Loose root files form the "." container named
// after the root folder. Hidden folders and files not ending in .vcf are ignored.
void VcardContactStoreTest::foldersAndRootFilesAreContainers()
{
    writeFile(root() + QStringLiteral("/work/displayname"), "Work Contacts\n");
    writeFile(root() + QStringLiteral("/work/b.vcf"), card("N:Second;Sam;;;\r\n"));
    writeFile(root() + QStringLiteral("/work/a.vcf"), card("N:First;Fay;;;\r\n"));
    writeFile(root() + QStringLiteral("/work/notes.txt"), card("N:Ignored;Ian;;;\r\n"));
    writeFile(root() + QStringLiteral("/family/c.vcf"), card("N:Kin;Kim;;;\r\n"));
    writeFile(root() + QStringLiteral("/.hidden/d.vcf"), card("N:Hidden;Hal;;;\r\n"));
    writeFile(root() + QStringLiteral("/loose.vcf"), card("N:Loose;Lee;;;\r\n"));

    VcardContactStore store(root());
    const auto containers = store.containers().value();
    const QString rootName = QFileInfo(root()).fileName();
    // Subfolders come sorted by identifier with the root container last, so allContacts yields
    // Kin, then First and Second, then Loose.
    QCOMPARE(containers, (QList<Container>{{"family", "family", ContactStore::ContainerType::Local},
                                           {"work", "Work Contacts", ContactStore::ContainerType::Local},
                                           {".", rootName, ContactStore::ContainerType::Local}}));

    const auto work = store.contacts(QStringLiteral("work")).value();
    // Files in a container are read in name order, so a.vcf comes before b.vcf even though it was
    // written second.
    QCOMPARE(work, (QList<Contact>{person("Fay", "First"), person("Sam", "Second")}));

    QStringList everyone;
    const auto all = store.allContacts().value();
    for (const Contact &contact : all)
        everyone.append(contact.familyName);
    QCOMPARE(everyone, (QStringList{"Kin", "First", "Second", "Loose"}));
}

// An unknown container and a missing root both give failed outcomes rather than empty lists.
void VcardContactStoreTest::missingFoldersAreErrors()
{
    writeFile(root() + QStringLiteral("/book/ok.vcf"), card("N:Fine;Fred;;;\r\n"));
    VcardContactStore store(root());
    QVERIFY(!store.contacts(QStringLiteral("gone")).ok());

    VcardContactStore missingRoot(root() + QStringLiteral("/absent"));
    QVERIFY(!missingRoot.containers().ok());
    QVERIFY(!missingRoot.allContacts().ok());
}

void VcardContactStoreTest::containerIdentifiersStayInsideTheRoot()
{
    writeFile(root() + QStringLiteral("/inside/x.vcf"), card("N:In;Ivy;;;\r\n"));
    writeFile(root() + QStringLiteral("/inside/sub/y.vcf"), card("N:Deep;Dee;;;\r\n"));
    VcardContactStore store(root() + QStringLiteral("/inside"));
    // Identifiers that climb out of or back into the root through "..", and the empty one, are
    // refused, while a nested folder such as "sub" is a valid container.
    for (const QString &identifier : {QStringLiteral(".."), QStringLiteral("../inside"), QStringLiteral("sub/../.."), QString()})
        QVERIFY2(!store.contacts(identifier).ok(), qPrintable(identifier));
    QCOMPARE(store.contacts(QStringLiteral("sub")).value().size(), 1);
}

void VcardContactStoreTest::changedFilesAreReadAgain()
{
    const QString path = root() + QStringLiteral("/book/a.vcf");
    writeFile(path, card("N:Before;Bea;;;\r\n"));
    VcardContactStore store(root());
    QCOMPARE(store.contacts(QStringLiteral("book")).value().value(0).familyName, QStringLiteral("Before"));

    // Same size, new time stamp.
    writeFile(path, card("N:Behind;Bea;;;\r\n"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Set 60 s ahead so the time stamp differs even when both writes land in the same second;
    // "Before" and "Behind" have the same length, so only the time shows the change.
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(store.contacts(QStringLiteral("book")).value().value(0).familyName, QStringLiteral("Behind"));

    // This time the size changes, which is enough for a reread without touching the time.
    writeFile(path, card("N:Longer Name;Bea;;;\r\n"));
    QCOMPARE(store.contacts(QStringLiteral("book")).value().value(0).familyName, QStringLiteral("Longer Name"));
}

// Both files carry the same stamp an hour back and names of equal length, so a replacement matches
// the old file's name, time and size, and only deletion can tell the store its cards are gone.
void VcardContactStoreTest::aDeletedFileLeavesNothingBehind()
{
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const auto writeStamped = [&](const QString &path, const QByteArray &body) {
        writeFile(path, card(body));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    };
    // Reads value() without checking ok(), so the test assumes every call here succeeds.
    const auto families = [](const ContactStore::Outcome<QList<Contact>> &outcome) {
        QStringList names;
        for (const Contact &contact : outcome.value())
            names.append(contact.familyName);
        return names;
    };
    const QString path = root() + QStringLiteral("/book/a.vcf");
    writeStamped(path, "N:Before;Bea;;;\r\n");
    VcardContactStore store(root());
    QCOMPARE(families(store.allContacts()), QStringList{QStringLiteral("Before")});

    // Gone, then a new file of the same name, time and size: its own cards.
    QVERIFY(QFile::remove(path));
    QCOMPARE(families(store.allContacts()), QStringList());
    writeStamped(path, "N:Behind;Bea;;;\r\n");
    QCOMPARE(families(store.allContacts()), QStringList{QStringLiteral("Behind")});

    // The same for a whole address book.
    QVERIFY(QDir(root() + QStringLiteral("/book")).removeRecursively());
    // Removing the whole folder empties the result, and the re-created folder is read afresh as
    // "Beyond".
    QCOMPARE(families(store.allContacts()), QStringList());
    writeStamped(path, "N:Beyond;Bea;;;\r\n");
    QCOMPARE(families(store.allContacts()), QStringList{QStringLiteral("Beyond")});
}

VELMO_TEST_CLASS(VcardContactStoreTest)
#include "vcard_contact_store_test.moc"
