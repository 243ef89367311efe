#include "screens/planning/delegation_view.h"

#include "fake_contact_store.h"
#include "mac/messages/contact_resolver.h"
#include "manual_clock.h"
#include "planning_fixture.h"
#include "platform/defaults_store.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/velmo_style.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

Delegation delegation(const QString &task, const QDateTime &createdAt, std::optional<QString> name = {},
                      std::optional<QString> handle = {}, std::optional<QDateTime> doneAt = {})
{
    Delegation made;
    made.id = QUuid::createUuid();
    made.sourceGUID = QUuid::createUuid().toString();
    made.task = task;
    made.delegatee = name;
    made.delegateeHandle = handle;
    made.createdAt = createdAt;
    made.doneAt = doneAt;
    return made;
}

QStringList tasks(const QList<Delegation> &list)
{
    QStringList texts;
    for (const Delegation &each : list)
        texts.append(each.task);
    return texts;
}

} // namespace

// The delegation list over the ledger and an address book in memory.
class DelegationViewTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        VelmoStyle::install(qApp);
        m_store = std::make_shared<FakeContactStore>();
        m_resolver = std::make_unique<ContactResolver>(m_store);
    }
    void tearDown() override
    {
        if (m_sheet)
            QVERIFY(QTest::qWaitFor([this] { return m_sheet->pendingLookups() == 0; }, 10000));
        m_sheet.reset();
    }

    DelegationView &open()
    {
        m_sheet = std::make_unique<DelegationView>(m_resolver.get());
        m_sheet->show();
        QApplication::processEvents();
        return *m_sheet;
    }
    // The group on show: a redraw leaves the replaced one hidden until it goes.
    QWidget *group(const QString &name) const
    {
        const QList<QWidget *> found = visibleChildren<QWidget>(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    // The visible open rows of a group: button name under each.
    template<typename T>
    QList<T *> visibleChildren(const QString &name) const
    {
        QList<T *> found = m_sheet->findChildren<T *>(name);
        found.removeIf([](T *widget) { return !widget->isVisible(); });
        return found;
    }
    void click(const QString &buttonName, int index = 0)
    {
        QTest::mouseClick(visibleChildren<QToolButton>(buttonName).at(index), Qt::LeftButton);
        QApplication::processEvents();
    }

    std::shared_ptr<FakeContactStore> m_store;
    std::unique_ptr<ContactResolver> m_resolver;
    std::unique_ptr<DelegationView> m_sheet;

private slots:
    void ageTextBounds_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("text");
        QTest::newRow("just now") << qint64(0) << u"today"_s;
        QTest::newRow("a second short of a day") << qint64(86399) << u"today"_s;
        QTest::newRow("one day") << qint64(86400) << u"yesterday"_s;
        QTest::newRow("a second short of two") << qint64(172799) << u"yesterday"_s;
        QTest::newRow("two days") << qint64(172800) << u"2d ago"_s;
        QTest::newRow("three days") << qint64(259200) << u"3d ago"_s;
        QTest::newRow("three days and a second") << qint64(259201) << u"3d ago"_s;
        QTest::newRow("in the future") << qint64(-7200) << u"today"_s;
    }
    void ageTextBounds()
    {
        QFETCH(qint64, age);
        const QDateTime now = clock().now();
        QTEST(DelegationView::ageText(now.addSecs(-age), now), "text");
    }

    void splitsAndOrders()
    {
        const QDateTime now = clock().now();
        const QList<Delegation> ledger{
            delegation(u"exactly three days"_s, now.addSecs(-259200)),
            delegation(u"a second older"_s, now.addSecs(-259201)),
            delegation(u"future"_s, now.addSecs(3600)),
            delegation(u"older stalled"_s, now.addDays(-9)),
            delegation(u"resolved long ago"_s, now.addDays(-20), {}, {}, now.addDays(-10)),
            delegation(u"resolved lately"_s, now.addDays(-30), {}, {}, now.addDays(-1)),
        };
        QCOMPARE(tasks(DelegationView::stalledDelegations(ledger, now)),
                 QStringList({u"a second older"_s, u"older stalled"_s}));
        QCOMPARE(tasks(DelegationView::waitingDelegations(ledger, now)),
                 QStringList({u"future"_s, u"exactly three days"_s}));
        QCOMPARE(tasks(DelegationView::resolvedDelegations(ledger)),
                 QStringList({u"resolved lately"_s, u"resolved long ago"_s}));
    }

    void displayNames()
    {
        const QDateTime now = clock().now();
        const QHash<QString, QString> names{{normalizePhoneNumber(u"+1 (555) 123-4567"_s), u"Dara Lee"_s}};
        QCOMPARE(DelegationView::displayName(delegation(u"t"_s, now, u"Noor"_s, u"+15551234567"_s), names),
                 u"Noor"_s);
        QCOMPARE(DelegationView::displayName(delegation(u"t"_s, now, u""_s, u"+1 (555) 123-4567"_s), names),
                 u"Dara Lee"_s);
        QCOMPARE(DelegationView::displayName(delegation(u"t"_s, now, {}, u"kim@example.com"_s), names),
                 u"kim@example.com"_s);
        QCOMPARE(DelegationView::displayName(delegation(u"t"_s, now), names), u"Someone"_s);
    }

    void emptyLedger()
    {
        DefaultsStore::standard().setValue(QLatin1String(Delegation::storageKey), u"[1,2"_s);
        DelegationView &sheet = open();
        QCOMPARE(sheet.size(), QSize(540, 640));
        QVERIFY(sheet.doneButton()->isDefault());
        QCOMPARE(visibleTexts(&sheet, u"emptyText"_s).size(), 1);
        QVERIFY(!group(u"stalledGroup"_s) && !group(u"waitingGroup"_s) && !group(u"resolvedGroup"_s));
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"delegation_view_empty"_s).isEmpty());
    }

    void actionsRewriteTheLedger()
    {
        const QDateTime now = clock().now();
        Delegation::saveAll({delegation(u"Send the permit"_s, now.addSecs(-3600), u"Dara"_s),
                             delegation(u"Chase the quote"_s, now.addDays(-5), {}, u"kim@example.com"_s),
                             delegation(u"Pick up the keys"_s, now.addDays(-4), {}, {}, now.addSecs(-600))});
        DelegationView &sheet = open();
        QCOMPARE(visibleTexts(group(u"stalledGroup"_s), u"taskText"_s), QStringList{u"Chase the quote"_s});
        QCOMPARE(visibleTexts(group(u"stalledGroup"_s), u"captionText"_s),
                 QStringList{u"\u2192 kim@example.com \u00B7 5d ago"_s});
        QCOMPARE(visibleTexts(group(u"waitingGroup"_s), u"captionText"_s),
                 QStringList{u"\u2192 Dara \u00B7 today"_s});
        QCOMPARE(visibleTexts(&sheet, u"resolvedTitle"_s), QStringList{u"Resolved (1)"_s});
        QCOMPARE(visibleChildren<SymbolView>(u"resolvedChevron"_s).first()->symbol(), u"chevron.right"_s);
        QVERIFY(visibleChildren<QWidget>(u"resolvedRow"_s).isEmpty());
        // An e-mail handle is never looked up.
        QCOMPARE(m_store->reads(), 0);

        QTest::mouseClick(visibleChildren<QAbstractButton>(u"resolvedHeader"_s).first(), Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(visibleChildren<SymbolView>(u"resolvedChevron"_s).first()->symbol(), u"chevron.down"_s);
        QCOMPARE(visibleChildren<QWidget>(u"resolvedRow"_s).size(), 1);
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"delegation_view"_s).isEmpty());

        // Resolve the waiting one: its group goes, the header counts two.
        click(u"resolveButton"_s, 1);
        QVERIFY(!group(u"waitingGroup"_s));
        QCOMPARE(visibleTexts(&sheet, u"resolvedTitle"_s), QStringList{u"Resolved (2)"_s});
        QCOMPARE(Delegation::loadAll().size(), 3);
        QCOMPARE(resolvedCount(), 2);

        // Reopen the five-day-old one after resolving it: it is stalled again.
        clock().setNow(now.addSecs(60));
        click(u"resolveButton"_s, 0);
        QVERIFY(!group(u"stalledGroup"_s));
        const QList<QToolButton *> reopen = visibleChildren<QToolButton>(u"reopenButton"_s);
        QCOMPARE(reopen.size(), 3);
        QTest::mouseClick(reopen[0], Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(visibleTexts(group(u"stalledGroup"_s), u"taskText"_s), QStringList{u"Chase the quote"_s});
        QCOMPARE(resolvedCount(), 2);

        // Remove it, and an action on a vanished id changes nothing.
        const QList<Delegation> before = Delegation::loadAll();
        const QUuid gone = std::find_if(before.cbegin(), before.cend(), [](const Delegation &d) {
                               return d.task == u"Chase the quote";
                           })->id;
        click(u"removeButton"_s);
        QCOMPARE(Delegation::loadAll().size(), 2);
        sheet.markResolved(QUuid::createUuid());
        sheet.reopen(gone);
        QCOMPARE(Delegation::loadAll().size(), 2);
        QCOMPARE(resolvedCount(), 2);
        QCOMPARE(visibleTexts(&sheet, u"emptyText"_s).size(), 0);
    }

    void contactNamesForPhoneHandles()
    {
        m_store->addContainer({u"local"_s, u"Local"_s}, {{u"Dara"_s, u"Lee"_s, {}, {u"(555) 123-4567"_s}}});
        Delegation::saveAll({delegation(u"Send the permit"_s, clock().now(), {}, u"+1 (555) 123-4567"_s)});
        DelegationView &sheet = open();
        QTRY_COMPARE(visibleTexts(&sheet, u"captionText"_s), QStringList{u"\u2192 Dara Lee \u00B7 today"_s});
    }

    void noLookupWithoutAccess()
    {
        m_store->setStatus(ContactStore::AuthorizationStatus::NotDetermined);
        Delegation::saveAll({delegation(u"Send the permit"_s, clock().now(), {}, u"+1 (555) 123-4567"_s)});
        DelegationView &sheet = open();
        QCOMPARE(sheet.pendingLookups(), 0);
        QCOMPARE(m_store->reads(), 0);
        QCOMPARE(m_store->accessRequests(), 0);
        QCOMPARE(visibleTexts(&sheet, u"captionText"_s), QStringList{u"\u2192 +1 (555) 123-4567 \u00B7 today"_s});
    }

private:
    static int resolvedCount()
    {
        const QList<Delegation> ledger = Delegation::loadAll();
        return int(std::count_if(ledger.cbegin(), ledger.cend(), [](const Delegation &d) { return d.doneAt; }));
    }
};

VELMO_TEST_CLASS(DelegationViewTest)

} // namespace velmo::test

#include "delegation_view_test.moc"
