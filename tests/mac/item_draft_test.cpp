/*
 * Data-driven Qt tests for the helpers that turn a PendingItem into a calendar or reminder draft:
 * choosing an event over a reminder, the title, the date and time, and the notes. Each _data
 * method fills a table of named rows. QTest then runs the matching slot once per row. The slot
 * fetches the columns, sets only the PendingItem fields under test and compares the helper's
 * result. The date and notes slots set the test clock's time zone before calling, because "today",
 * "tomorrow" and the printed times depend on the local zone.
 */
#include "mac/calendar/item_draft.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QTest>

using namespace velmo;

// The test tables store std::optional<QString> columns, which QTest can only hold and fetch once
// the type is registered as a metatype.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A null pointer becomes nullopt and anything else is decoded as UTF-8, so rows can tell an absent
// field from an empty "" one, as "no date" and "empty date" do.
std::optional<QString> text(const char *value)
{
    return value ? std::optional(QString::fromUtf8(value)) : std::nullopt;
}

// Concatenates piece count times; a count of zero or less gives an empty string.
QString repeated(const QString &piece, int count)
{
    QString result;
    for (int i = 0; i < count; ++i)
        result += piece;
    return result;
}

} // namespace

class ItemDraftTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void prefersCalendarEvent_data();
    void prefersCalendarEvent();
    void draftTitle_data();
    void draftTitle();
    void resolveDraftDate_data();
    void resolveDraftDate();
    void draftNotes_data();
    void draftNotes();
};

// The rows show that calendar_event alone picks an event. A destination of exactly "Calendar"
// (case matters) also picks one when the type is absent or unlisted like meeting, but not for
// task, payment or follow_up.
void ItemDraftTest::prefersCalendarEvent_data()
{
    QTest::addColumn<std::optional<QString>>("actionType");
    QTest::addColumn<std::optional<QString>>("destination");
    QTest::addColumn<bool>("event");
    QTest::newRow("calendar_event") << text("calendar_event") << text(nullptr) << true;
    QTest::newRow("task to Calendar") << text("task") << text("Calendar") << false;
    QTest::newRow("payment to Calendar") << text("payment") << text("Calendar") << false;
    QTest::newRow("reminder") << text("reminder") << text(nullptr) << false;
    QTest::newRow("follow_up") << text("follow_up") << text("Calendar") << false;
    QTest::newRow("no type, Calendar") << text(nullptr) << text("Calendar") << true;
    QTest::newRow("no type, calendar") << text(nullptr) << text("calendar") << false;
    QTest::newRow("other type, Calendar") << text("meeting") << text("Calendar") << true;
    QTest::newRow("other type, no destination") << text("meeting") << text(nullptr) << false;
}

void ItemDraftTest::prefersCalendarEvent()
{
    QFETCH(std::optional<QString>, actionType);
    QFETCH(std::optional<QString>, destination);
    QFETCH(bool, event);
    PendingItem item;
    item.actionType = actionType;
    item.suggestedDestination = destination;
    QCOMPARE(velmo::prefersCalendarEvent(item), event);
}

// The rows show how a title is cleaned: it is trimmed, trailing dots, spaces, hyphens, semicolons,
// colons and commas are dropped, ellipsis characters are removed anywhere, and the first character
// is upper-cased. A null or empty title falls back to the summary, then to the raw message. A
// blank one does not fall back, and when cleaning leaves nothing, a placeholder chosen by action
// type is used.
void ItemDraftTest::draftTitle_data()
{
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<std::optional<QString>>("summary");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<std::optional<QString>>("actionType");
    QTest::addColumn<QString>("expected");

    // Shared raw message; it only reaches the output in the row where title and summary both give
    // nothing.
    const QString raw = QStringLiteral("can you grab milk");
    QTest::newRow("trimmed and capitalised") << text("  call mom about dinner\n") << text("x") << raw << text(nullptr)
                                             << QStringLiteral("Call mom about dinner");
    QTest::newRow("trailing dots, space and hyphen") << text("Pay rent... -") << text(nullptr) << raw << text(nullptr)
                                                     << QStringLiteral("Pay rent");
    QTest::newRow("trailing punctuation") << text("Book flights;:,") << text(nullptr) << raw << text(nullptr)
                                          << QStringLiteral("Book flights");
    QTest::newRow("ellipsis anywhere") << text("mid…dle…") << text(nullptr) << raw << text(nullptr) << QStringLiteral("Middle");
    QTest::newRow("empty title: summary") << text("") << text("book the vet") << raw << text(nullptr)
                                          << QStringLiteral("Book the vet");
    QTest::newRow("no title or summary: message") << text(nullptr) << text("") << raw << text(nullptr)
                                                  << QStringLiteral("Can you grab milk");
    QTest::newRow("blank title beats the summary") << text("   ") << text("Summary") << raw << text("payment")
                                                   << QStringLiteral("Payment to track");
    QTest::newRow("lone ellipsis, event") << text("…") << text(nullptr) << raw << text("calendar_event")
                                          << QStringLiteral("New event");
    QTest::newRow("nothing left, follow-up") << text(" . ") << text(nullptr) << raw << text("follow_up")
                                             << QStringLiteral("Follow up");
    QTest::newRow("nothing left, other") << text("-") << text(nullptr) << raw << text("task") << QStringLiteral("New reminder");
    QTest::newRow("nothing left, no type") << text(nullptr) << text(nullptr) << QString() << text(nullptr)
                                           << QStringLiteral("New reminder");
    // Full case mapping turns ß into the two letters SS, so capitalising can lengthen the title.
    QTest::newRow("full upper-case mapping") << text("ßtraße") << text(nullptr) << raw << text(nullptr)
                                             << QStringLiteral("SStraße");
    QTest::newRow("combining mark stays") << text("e\u0301clair") << text(nullptr) << raw << text(nullptr)
                                          << QStringLiteral("E\u0301clair");

    // 120 user-perceived characters, counted after upper-casing.
    QTest::newRow("130 characters with combining marks")
        << std::optional(repeated(QStringLiteral("e\u0301"), 130)) << text(nullptr) << raw << text(nullptr)
        << QStringLiteral("E\u0301") + repeated(QStringLiteral("e\u0301"), 119);
    // ß becomes SS, which counts as two characters, so 2 + 118 a's reach the 120 limit. In the row
    // above, each e plus accent counts as one, so 130 pairs keep 120, all uncut. No ellipsis is
    // appended in either case.
    QTest::newRow("130 characters, first one grows") << std::optional(QStringLiteral("ß") + repeated(QStringLiteral("a"), 129))
                                                     << text(nullptr) << raw << text(nullptr)
                                                     << QStringLiteral("SS") + repeated(QStringLiteral("a"), 118);
}

void ItemDraftTest::draftTitle()
{
    QFETCH(std::optional<QString>, title);
    QFETCH(std::optional<QString>, summary);
    QFETCH(QString, raw);
    QFETCH(std::optional<QString>, actionType);
    QFETCH(QString, expected);
    PendingItem item;
    item.suggestedTitle = title;
    item.aiSummary = summary;
    item.rawContent = raw;
    item.actionType = actionType;
    QCOMPARE(velmo::draftTitle(item), expected);
}

// The rows pin these rules. A date must be yyyy-MM-dd, a real day and no more than seven days
// before today. Otherwise the draft falls back to tomorrow at 9:00 with hasDate and hasTime false,
// and any time given is ignored. Any non-empty time sets hasTime, even text that is not read as a
// time; an empty time keeps 9:00.
void ItemDraftTest::resolveDraftDate_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<std::optional<QString>>("date");
    QTest::addColumn<std::optional<QString>>("time");
    QTest::addColumn<QDateTime>("when"); // local, in the zone
    QTest::addColumn<bool>("hasDate");
    QTest::addColumn<bool>("hasTime");

    // Now is 2026-01-15 12:00 UTC.
    const QByteArray utc = "UTC";
    // Builds a QDateTime with no zone (Qt::LocalTime); the slot rebuilds such values in the row's
    // zone, so they mean wall-clock times there.
    const auto local = [](QDate day, QTime time) { return QDateTime(day, time); };
    // Fallback for rejected dates. In UTC, now is Jan 15, so tomorrow is Jan 16 and Jan 8 is
    // exactly seven days back. In Auckland (UTC+13 in January) now is 01:00 on Jan 16, so tomorrow
    // is Jan 17 and Jan 8 is eight days back.
    const QDateTime tomorrowNine = local(QDate(2026, 1, 16), QTime(9, 0));
    QTest::newRow("7 days back is kept") << utc << text("2026-01-08") << text(nullptr) << local(QDate(2026, 1, 8), QTime(9, 0))
                                         << true << false;
    QTest::newRow("8 days back is not") << utc << text("2026-01-07") << text("14:30") << tomorrowNine << false << false;
    QTest::newRow("slashes") << utc << text("2026/01/20") << text(nullptr) << tomorrowNine << false << false;
    QTest::newRow("no such day") << utc << text("2026-02-30") << text(nullptr) << tomorrowNine << false << false;
    QTest::newRow("empty date") << utc << text("") << text("14:30") << tomorrowNine << false << false;
    QTest::newRow("no date") << utc << text(nullptr) << text(nullptr) << tomorrowNine << false << false;
    QTest::newRow("14:30") << utc << text("2026-01-20") << text("14:30") << local(QDate(2026, 1, 20), QTime(14, 30)) << true << true;
    QTest::newRow("7") << utc << text("2026-01-20") << text("7") << local(QDate(2026, 1, 20), QTime(7, 0)) << true << true;
    QTest::newRow("abc") << utc << text("2026-01-20") << text("abc") << local(QDate(2026, 1, 20), QTime(9, 0)) << true << true;
    QTest::newRow("10:xx") << utc << text("2026-01-20") << text("10:xx") << local(QDate(2026, 1, 20), QTime(10, 0)) << true << true;
    QTest::newRow("empty pieces") << utc << text("2026-01-20") << text("::") << local(QDate(2026, 1, 20), QTime(9, 0)) << true << true;
    QTest::newRow("25:00 is no time: midnight") << utc << text("2026-01-20") << text("25:00")
                                                << local(QDate(2026, 1, 20), QTime(0, 0)) << true << true;
    QTest::newRow("empty time") << utc << text("2026-01-20") << text("") << local(QDate(2026, 1, 20), QTime(9, 0)) << true << false;

    // Today and tomorrow are local: in Auckland it is already Jan 16.
    QTest::newRow("local today") << QByteArray("Pacific/Auckland") << text("2026-01-08") << text(nullptr)
                                 << local(QDate(2026, 1, 17), QTime(9, 0)) << false << false;
    // A skipped time gives the first instant after the gap; a repeated one
    // its first occurrence.
    QTest::newRow("spring forward") << QByteArray("America/New_York") << text("2026-03-08") << text("2:30")
                                    << QDateTime(QDate(2026, 3, 8), QTime(7, 0), QTimeZone::utc()) << true << true;
    // 2:30 on Mar 8 falls in the gap, so the first instant after it, 3:00 EDT, is 7:00 UTC. 1:30
    // on Nov 1 happens twice, and its first occurrence, in EDT (UTC-4), is 5:30 UTC. Both rows are
    // given in UTC, so the slot leaves them as instants.
    QTest::newRow("fall back") << QByteArray("America/New_York") << text("2026-11-01") << text("1:30")
                               << QDateTime(QDate(2026, 11, 1), QTime(5, 30), QTimeZone::utc()) << true << true;
}

void ItemDraftTest::resolveDraftDate()
{
    QFETCH(QByteArray, zone);
    QFETCH(std::optional<QString>, date);
    QFETCH(std::optional<QString>, time);
    QFETCH(QDateTime, when);
    QFETCH(bool, hasDate);
    QFETCH(bool, hasTime);
    const QTimeZone timeZone(zone);
    // Must run before resolveDraftDate, which reads today and builds times in this zone.
    clock().setTimeZone(timeZone);
    // Only zone-less expectations are reinterpreted; the UTC rows keep their exact instant.
    if (when.timeSpec() == Qt::LocalTime)
        when = QDateTime(when.date(), when.time(), timeZone);

    PendingItem item;
    item.suggestedDate = date;
    item.suggestedTime = time;
    const DraftDate draft = velmo::resolveDraftDate(item);
    // Comparing in UTC checks the instant, so a result expressed in another zone or offset still
    // matches.
    QCOMPARE(draft.when.toUTC(), when.toUTC());
    QCOMPARE(draft.hasDate, hasDate);
    QCOMPARE(draft.hasTime, hasTime);
}

// The rows show the format: "From", then the sender trimmed or, when it is null or blank, the
// source name, then "·" and the creation time. The notes follow on a new line only when they are
// not empty. 21:05 UTC is 4:05 PM in New York (EST, UTC-5, before the March change), and twelve
// hours earlier, 09:05 UTC, is 4:05 AM.
void ItemDraftTest::draftNotes_data()
{
    QTest::addColumn<std::optional<QString>>("sender");
    QTest::addColumn<std::optional<QString>>("notes");
    QTest::addColumn<QDateTime>("created");
    QTest::addColumn<QString>("expected");
    const QDateTime afternoon(QDate(2026, 3, 2), QTime(21, 5), QTimeZone::utc());
    QTest::newRow("iMessage, no notes") << text(nullptr) << text(nullptr) << afternoon
                                        << QStringLiteral("From iMessage · Mar 2, 4:05 PM");
    QTest::newRow("empty notes") << text(" ") << text("") << afternoon << QStringLiteral("From iMessage · Mar 2, 4:05 PM");
    QTest::newRow("sender and notes") << text("  Ana Díaz\n") << text("Bring the form\nand a pen") << afternoon.addSecs(-12 * 3600)
                                      << QStringLiteral("From Ana Díaz · Mar 2, 4:05 AM\nBring the form\nand a pen");
}

void ItemDraftTest::draftNotes()
{
    QFETCH(std::optional<QString>, sender);
    QFETCH(std::optional<QString>, notes);
    QFETCH(QDateTime, created);
    QFETCH(QString, expected);
    // The created times are fixed in UTC, so the zone set here decides the local time printed in
    // the notes.
    clock().setTimeZone(QTimeZone("America/New_York"));
    PendingItem item;
    // With no usable sender, the rows expect this source type to be shown as "iMessage".
    item.sourceType = QStringLiteral("imessage");
    item.sender = sender;
    item.suggestedNotes = notes;
    item.createdAt = created;
    QCOMPARE(velmo::draftNotes(item), expected);
}

VELMO_TEST_CLASS(ItemDraftTest)
#include "item_draft_test.moc"
