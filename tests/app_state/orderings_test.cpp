#include "app_state/tasks/completed_task.h"
#include "app_state/state/usage_row_order.h"
#include "records/review/pending_item.h"
#include "test_case.h"

#include <QTest>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The list orderings: stable sorts over strict predicates, with a fixed
// default for a missing score.
class OrderingsTest : public TestCase
{
    Q_OBJECT

private:
    static PendingItem item(const QString &name, std::optional<double> score, int hour)
    {
        PendingItem item;
        item.id = QUuid::createUuid();
        item.rawContent = name;
        item.confidenceScore = score;
        item.createdAt = QDateTime(QDate(2025, 3, 3), QTime(hour, 0), QTimeZone::utc());
        return item;
    }

    static QString names(QList<PendingItem> items, bool (*order)(const PendingItem &, const PendingItem &))
    {
        std::stable_sort(items.begin(), items.end(), order);
        QStringList result;
        for (const PendingItem &item : items)
            result.append(item.rawContent);
        return result.join(u',');
    }

private slots:
    void pendingItemOrders()
    {
        // A (0.9, 10:00), B (none), C (0.9, 11:00), D (0.5); B and D were
        // created at 12:00 and 09:00.
        const QList<PendingItem> items{item(u"A"_s, 0.9, 10), item(u"B"_s, std::nullopt, 12),
                                       item(u"C"_s, 0.9, 11), item(u"D"_s, 0.5, 9)};
        QCOMPARE(names(items, &PendingItem::queueOrder), u"C,A,D,B"_s);
        // A missing score now counts as 0.5, so B and D go newest first.
        QCOMPARE(names(items, &PendingItem::restoreOrder), u"C,A,B,D"_s);
    }

    void completedTasksNewestFirst()
    {
        const QDateTime noon(QDate(2025, 3, 3), QTime(12, 0), QTimeZone::utc());
        QList<CompletedTask> tasks{{u"velmo:1"_s, u"old"_s, noon, true},
                                   {u"apple:2"_s, u"new"_s, noon.addSecs(60), false},
                                   {u"velmo:3"_s, u"old too"_s, noon, true}};
        std::stable_sort(tasks.begin(), tasks.end(), &CompletedTask::newestFirst);
        QCOMPARE(tasks[0].title, u"new"_s);
        QCOMPARE(tasks[1].title, u"old"_s);
        QCOMPARE(tasks[2].title, u"old too"_s);

        // Equality and hashing cover every field.
        CompletedTask copy = tasks[0];
        QCOMPARE(qHash(copy), qHash(tasks[0]));
        copy.isVelmo = true;
        QVERIFY(copy != tasks[0]);
    }

    void usageRowsByProviderKey()
    {
        QList<UsageRow> rows{{u"openai"_s, {}}, {u"Zed"_s, {}}, {u"anthropic"_s, {}}};
        std::stable_sort(rows.begin(), rows.end(), usageRowOrder);
        QCOMPARE(rows[0].first, u"Zed"_s); // plain text order: upper case first
        QCOMPARE(rows[1].first, u"anthropic"_s);
        QCOMPARE(rows[2].first, u"openai"_s);
    }
};

VELMO_TEST_CLASS(OrderingsTest)

} // namespace velmo::test

#include "orderings_test.moc"
