/*
 * Checks the text and colour rules that review queue cards use, feeding them PendingItem values
 * built in place, and checks how ReviewQueueModel replaces its rows. Each data-driven slot pairs a
 * _data table with a slot that fetches one row at a time and compares the results. The model test
 * wires a QItemSelectionModel to the model and counts modelReset signals. This shows that setItems
 * changes the list without a reset, so the selected items that remain keep their selection.
 */
#include "screens/review/queue/review_queue_model.h"
#include "screens/review/queue/review_queue_texts.h"

#include "test_case.h"

#include <QItemSelectionModel>
#include <QTest>

#include <limits>

using namespace velmo;
using namespace velmo::reviewqueue;
using namespace Qt::StringLiterals;

// Registers the optional and SystemColor types with QMetaType so QTest::addColumn and QFETCH can
// carry them in data tables.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(velmo::SystemColor)

namespace {

// Builds an item with a fresh id and only the source type and sender set, leaving every other
// field at its default, for the name and source text checks.
PendingItem itemWith(const QString &sourceType, std::optional<QString> sender)
{
    PendingItem item;
    item.id = QUuid::createUuid();
    item.sourceType = sourceType;
    item.sender = std::move(sender);
    return item;
}

// Despite its name, this collects each row's rawContent in model order; the model test uses
// rawContent as a readable label for each item.
QStringList ids(const ReviewQueueModel &model)
{
    QStringList result;
    for (const PendingItem &item : model.items())
        result.append(item.rawContent);
    return result;
}

} // namespace

// The card's rules free of any widget, and the queue model's row updates.
class ReviewQueueTextsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    // Each row gives a stored score with the expected colour band, dim flag and percent text. A
    // missing score and a NaN score both read as 50% and are not dimmed. The bands change at 0.4
    // (dimmed below it), 0.6 (orange) and 0.8 (green). The percent is rounded, so 0.875 shows 88%,
    // 0.005 shows 1% and 0.004 shows 0%.
    void confidenceBands_data()
    {
        QTest::addColumn<std::optional<double>>("score");
        QTest::addColumn<SystemColor>("colour");
        QTest::addColumn<bool>("dimmed");
        QTest::addColumn<QString>("percent");
        const auto nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("none") << std::optional<double>() << SystemColor::Gray << false << u"50%"_s;
        QTest::newRow("NaN") << std::optional(nan) << SystemColor::Gray << false << u"50%"_s;
        QTest::newRow("0.39") << std::optional(0.39) << SystemColor::Gray << true << u"39%"_s;
        QTest::newRow("0.4") << std::optional(0.4) << SystemColor::Gray << false << u"40%"_s;
        QTest::newRow("0.59") << std::optional(0.59) << SystemColor::Gray << false << u"59%"_s;
        QTest::newRow("0.6") << std::optional(0.6) << SystemColor::Orange << false << u"60%"_s;
        QTest::newRow("0.79") << std::optional(0.79) << SystemColor::Orange << false << u"79%"_s;
        QTest::newRow("0.8") << std::optional(0.8) << SystemColor::Green << false << u"80%"_s;
        QTest::newRow("0.875") << std::optional(0.875) << SystemColor::Green << false << u"88%"_s;
        QTest::newRow("0.005") << std::optional(0.005) << SystemColor::Gray << true << u"1%"_s;
        QTest::newRow("0.004") << std::optional(0.004) << SystemColor::Gray << true << u"0%"_s;
    }
    void confidenceBands()
    {
        QFETCH(std::optional<double>, score);
        QFETCH(SystemColor, colour);
        QFETCH(bool, dimmed);
        QFETCH(QString, percent);
        PendingItem item;
        item.confidenceScore = score;
        // The colour, dim and text rules all take the value that confidence derives from the item,
        // not the raw optional, so the missing and NaN rows test that conversion.
        const double value = confidence(item);
        QCOMPARE(confidenceColor(value), colour);
        QCOMPARE(isDimmed(value), dimmed);
        QCOMPARE(confidenceText(value), percent);
    }

    void namesAndSources()
    {
        const QHash<QString, QString> contacts{{u"+15551234567"_s, u"Dana Reyes"_s}};
        // Only the sender exactly as stored finds the contact.
        QCOMPARE(senderName(itemWith(u"imessage"_s, u"+15551234567"_s), contacts), u"Dana Reyes"_s);
        // A sender padded with spaces misses the lookup but is shown trimmed, while a blank or
        // absent sender falls back to the source's display text.
        QCOMPARE(senderName(itemWith(u"imessage"_s, u" +15551234567 "_s), contacts), u"+15551234567"_s);
        QCOMPARE(senderName(itemWith(u"imessage"_s, u"   "_s), contacts), u"iMessage"_s);
        QCOMPARE(senderName(itemWith(u"sms"_s, std::nullopt), contacts), u"Sms"_s);

        // Source text ignores the case of the stored type. A known type gets its own spelling,
        // another type is capitalised with the rest in lower case, and an empty type stays empty.
        QCOMPARE(sourceText(itemWith(u"imessage"_s, u"Dana"_s)), u"iMessage"_s);
        QCOMPARE(sourceText(itemWith(u"sms"_s, u"Dana"_s)), u"Sms"_s);
        QCOMPARE(sourceText(itemWith(u"SMS"_s, u"Dana"_s)), u"Sms"_s);
        QCOMPARE(sourceText(itemWith(QString(), u"Dana"_s)), QString());

        // Only calendar_event maps to the calendar; the other kinds tested here, and a missing
        // kind, all route to reminders.
        QCOMPARE(destinationText(u"calendar_event"_s), u"→ Calendar"_s);
        QCOMPARE(destinationText(u"reminder"_s), u"→ Reminder"_s);
        QCOMPARE(destinationText(u"info"_s), u"→ Reminder"_s);
        QCOMPARE(destinationText(std::nullopt), u"→ Reminder"_s);
    }

    // With neither field set there is no field. A time alone is labelled Time. Any date is
    // labelled When, and when both are set the date and time are joined by a middle dot.
    void whenFields()
    {
        PendingItem item;
        QCOMPARE(whenField(item), std::nullopt);
        item.suggestedTime = u"15:00"_s;
        QCOMPARE(whenField(item), std::pair(u"Time"_s, u"15:00"_s));
        item.suggestedDate = u"2025-03-14"_s;
        QCOMPARE(whenField(item), std::pair(u"When"_s, u"2025-03-14 · 15:00"_s));
        item.suggestedTime.reset();
        QCOMPARE(whenField(item), std::pair(u"When"_s, u"2025-03-14"_s));
    }

    // The bar's texts switch on the selection count. Zero and one share the single-item titles and
    // the full hint. A multiple selection (3 here) gets counted titles and a shorter hint without
    // the draft and edit keys. An empty name drops the comma from the all-clear title.
    void barTextsFollowTheSelection()
    {
        QCOMPARE(keyboardHint(0), u"Select items — Ctrl+A all, Ctrl-click multi-select"_s);
        QCOMPARE(keyboardHint(1), u"Space → Reminders · C → Calendar · ↵ draft · Esc dismiss · E edit"_s);
        QCOMPARE(keyboardHint(3), u"3 selected — Space → Reminders · C → Calendar · Esc dismiss"_s);
        QCOMPARE(remindersButtonTitle(0), u"Send to Reminders"_s);
        QCOMPARE(remindersButtonTitle(1), u"Send to Reminders"_s);
        QCOMPARE(remindersButtonTitle(3), u"Send all to Reminders (3)"_s);
        QCOMPARE(calendarButtonTitle(1), u"Send to Calendar"_s);
        QCOMPARE(calendarButtonTitle(3), u"Send all to Calendar (3)"_s);
        QCOMPARE(allClearTitle(QString()), u"You're all caught up"_s);
        QCOMPARE(allClearTitle(u"Ann"_s), u"You're all caught up, Ann"_s);
        QCOMPARE(scanningText(std::nullopt), u"Scanning…"_s);
        QCOMPARE(scanningText(u"3/10"_s), u"Scanning 3/10…"_s);
        QCOMPARE(bulkDismissText(2), u"Dismissed 2 items"_s);
    }

    void aNewListKeepsTheSelectionOfRowsThatStay()
    {
        // Items carry only an id and rawContent, which keeps each row distinguishable by its
        // label.
        const auto make = [](const QString &name) {
            PendingItem item;
            item.id = QUuid::createUuid();
            item.rawContent = name;
            return item;
        };
        const PendingItem a = make(u"a"_s), b = make(u"b"_s), c = make(u"c"_s), d = make(u"d"_s);
        ReviewQueueModel model;
        QItemSelectionModel selection(&model);
        int resets = 0;
        // The model must change rows without a reset, because QItemSelectionModel drops its whole
        // selection on modelReset.
        connect(&model, &QAbstractItemModel::modelReset, this, [&resets] { ++resets; });
        model.setItems({a, b, c});
        selection.select(model.index(0), QItemSelectionModel::Select);
        selection.select(model.index(2), QItemSelectionModel::Select);

        // The copy keeps c's id, so the model treats it as the same row with new content, not as a
        // new row.
        PendingItem changed = c;
        changed.rawContent = u"c2"_s;
        // b goes, c moves up and changes, d arrives between.
        model.setItems({changed, d, a});
        QCOMPARE(ids(model), (QStringList{u"c2"_s, u"d"_s, u"a"_s}));
        QCOMPARE(resets, 0);
        // Before the update a (row 0) and c (row 2) were selected. Afterwards c2 sits at row 0 and
        // a at row 2, so the selection followed the items, and b's removal left nothing stale
        // behind.
        QCOMPARE(selection.selectedIndexes().size(), 2);
        QVERIFY(selection.isSelected(model.index(0)));
        QVERIFY(selection.isSelected(model.index(2)));

        // Emptying the list removes every row, and the selection goes with them.
        model.setItems({});
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(selection.selectedIndexes().isEmpty());
    }
};

VELMO_TEST_CLASS(ReviewQueueTextsTest)
#include "review_queue_texts_test.moc"
