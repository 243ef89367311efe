/*
 * Times building a contact index from 5,000 vCard files spread over five address-book folders. The
 * folder tree is written once before timing. Each iteration makes a new VcardContactStore over it,
 * so nothing read in one pass is reused in the next, and then builds the index from that store.
 */
#include "mac/messages/contact_resolver.h"
#include "platform/contacts/vcard_contact_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace velmo;

namespace {

constexpr int cardCount = 5000;
constexpr int bookCount = 5;

// A card as sync tools write them: one per file, two numbers, an address,
// an email and a folded note.
QByteArray cardText(int i)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray phone = QByteArray::number(5550000000LL + i);
    // The first TEL line is split into a formatted number; for example, i = 42 gives 5550000042
    // and "+1 (555) 000-0042". Every seventh card, where i % 7 == 0, also gets an ORG line. The
    // NOTE value continues on a line that starts with a space, which makes it a folded line.
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Sync//EN\r\nUID:card-" + n + "\r\n"
           "N:Family" + n + ";Given" + n + ";;;\r\nFN:Given" + n + " Family" + n + "\r\n"
           + (i % 7 == 0 ? "ORG:Company " + n + ";Sales\r\n" : QByteArray())
           + "TEL;TYPE=CELL:+1 (" + phone.left(3) + ") " + phone.mid(3, 3) + "-" + phone.mid(6) + "\r\n"
           "TEL;TYPE=HOME:" + QByteArray::number(4440000000LL + i) + "\r\n"
           "EMAIL;TYPE=INTERNET:person" + n + "@example.com\r\n"
           "ADR;TYPE=HOME:;;" + n + " Main Street;Springfield;IL;62701;USA\r\n"
           "NOTE:Met at the conference in March\\, talked about the project and the follow-up\r\n"
           "  meeting next quarter.\r\nREV:2026-01-10T08:00:00Z\r\nEND:VCARD\r\n";
}

// 5,000 cards over five address books.
struct CardRoot
{
    QTemporaryDir dir;
    CardRoot()
    {
        for (int book = 0; book < bookCount; ++book) {
            const QString folder = dir.filePath(QStringLiteral("book-%1").arg(book));
            QDir().mkpath(folder);
            // Each book folder gets a displayname file that names it Book 0 to Book 4.
            QFile name(folder + QStringLiteral("/displayname"));
            if (name.open(QIODevice::WriteOnly))
                name.write("Book " + QByteArray::number(book));
        }
        for (int i = 0; i < cardCount; ++i) {
            // Cards go round-robin over the books, so each book holds 1,000; for example, card 7
            // lands in book-2.
            QFile file(dir.filePath(QStringLiteral("book-%1/card-%2.vcf").arg(i % bookCount).arg(i)));
            if (file.open(QIODevice::WriteOnly))
                file.write(cardText(i));
        }
    }
};

} // namespace

// The index an away cycle builds afresh, with a new store: both passes over
// every file.
static void BM_ContactIndexOf5000Cards(benchmark::State &state)
{
    CardRoot root;
    for (auto _ : state) {
        const VcardContactStore store(root.dir.path());
        const ContactResolver::Index index = ContactResolver::indexContacts(store);
        benchmark::DoNotOptimize(index.size());
    }
    // Items are counted as cards, so the report gives cards per second across all iterations.
    state.SetItemsProcessed(state.iterations() * cardCount);
}
BENCHMARK(BM_ContactIndexOf5000Cards)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
