#include "screens/planning/weekly_recap_view.h"

#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "manual_clock.h"
#include "planning_fixture.h"
#include "platform/defaults_store.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/velmo_style.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

Delegation delegation(const QString &task, const QDateTime &createdAt, std::optional<QDateTime> doneAt = {})
{
    Delegation made;
    made.id = QUuid::createUuid();
    made.sourceGUID = QUuid::createUuid().toString();
    made.task = task;
    made.createdAt = createdAt;
    made.doneAt = doneAt;
    return made;
}

QString tone(const QWidget *widget)
{
    return widget->property("velmoTone").toString();
}

} // namespace

// The weekly recap sheet over the ledgers and the fake model vendor.
class WeeklyRecapViewTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        VelmoStyle::install(qApp);
        m_harness = std::make_unique<AppStateHarness>(false);
    }
    void tearDown() override
    {
        m_sheet.reset();
        m_harness.reset();
    }

    WeeklyRecapView &open()
    {
        m_sheet = std::make_unique<WeeklyRecapView>();
        m_sheet->show();
        return *m_sheet;
    }
    NarrativeButton *button() const { return m_sheet->findChild<NarrativeButton *>(u"narrativeButton"_s); }
    QStringList counters() const
    {
        QStringList shown;
        for (const QWidget *tile : m_sheet->findChildren<QWidget *>(u"counterTile"_s)) {
            const QLabel *number = tile->findChild<QLabel *>(u"counterNumber"_s);
            shown.append(tile->property("counter").toString() + u'=' + number->text() + u'/' + tone(number));
        }
        return shown;
    }

    std::unique_ptr<AppStateHarness> m_harness;
    std::unique_ptr<WeeklyRecapView> m_sheet;

private slots:
    void emptyLedgers()
    {
        useOwnKey();
        // Unreadable ledgers count as empty.
        DefaultsStore::standard().setValue(QLatin1String(Delegation::storageKey), u"not json"_s);
        WeeklyRecapView &sheet = open();
        QCOMPARE(sheet.size(), QSize(540, 640));
        QVERIFY(sheet.doneButton()->isDefault());
        QCOMPARE(counters(), QStringList({u"caught=0/accent"_s, u"closed=0/green"_s, u"slipped=0/secondary"_s}));
        QCOMPARE(visibleTexts(&sheet, u"emptyText"_s).size(), 1);
        QVERIFY(!sheet.findChild<QWidget *>(u"slippedGroup"_s));
        QVERIFY(!sheet.findChild<QWidget *>(u"keptGroup"_s));
        QVERIFY(lookupsSettled(sheet.narrator()));
        QVERIFY(button()->isVisible());
        QVERIFY(!button()->isEnabled());
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"weekly_recap_view_empty"_s).isEmpty());
    }

    void slippedAndClosedRows()
    {
        const QDateTime now = clock().now();
        Delegation::saveAll({delegation(u"Send the signed quote"_s, now.addDays(-5)),
                             delegation(u"Book the venue"_s, now.addDays(-20), now.addSecs(-60))});
        Commitment late;
        late.id = QUuid::createUuid();
        late.text = u"Call the landlord back"_s;
        late.dueDate = now.addDays(-1);
        late.createdAt = now.addDays(-21);
        CommitmentLedger::saveAll({late});

        WeeklyRecapView &sheet = open();
        QCOMPARE(counters(), QStringList({u"caught=1/accent"_s, u"closed=1/green"_s, u"slipped=2/orange"_s}));
        QVERIFY(visibleTexts(&sheet, u"emptyText"_s).isEmpty());

        QWidget *slipped = sheet.findChild<QWidget *>(u"slippedGroup"_s);
        QCOMPARE(visibleTexts(slipped, u"groupTitle"_s), QStringList{u"What slipped"_s});
        QCOMPARE(visibleTexts(slipped, u"recapText"_s),
                 QStringList({u"Send the signed quote"_s, u"Call the landlord back"_s}));
        // The nameless delegation says "Someone"; the commitment has no caption.
        QCOMPARE(visibleTexts(slipped, u"recapCaption"_s), QStringList{u"delegation \u00B7 Someone"_s});
        const QList<SymbolView *> symbols = slipped->findChildren<SymbolView *>(u"recapSymbol"_s);
        QCOMPARE(symbols.size(), 2);
        QCOMPARE(symbols[0]->symbol(), u"arrow.turn.up.right"_s);
        QCOMPARE(symbols[1]->symbol(), u"hand.raised"_s);
        QCOMPARE(tone(symbols[0]), u"orange"_s);

        QWidget *kept = sheet.findChild<QWidget *>(u"keptGroup"_s);
        QCOMPARE(visibleTexts(kept, u"groupTitle"_s), QStringList{u"What you closed"_s});
        QCOMPARE(visibleTexts(kept, u"recapText"_s), QStringList{u"Book the venue"_s});
        QCOMPARE(tone(kept->findChild<SymbolView *>(u"recapSymbol"_s)), u"green"_s);
        QVERIFY(slipped->y() < kept->y());
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"weekly_recap_view"_s).isEmpty());
    }

    void recapOnTheOwnKey()
    {
        useOwnKey();
        Delegation::saveAll({delegation(u"Send the signed quote"_s, clock().now().addDays(-5))});
        m_harness->models.script(anthropicRoute, 200, FakeModelServer::anthropicReply(u" The quote slipped. "_s));
        m_harness->models.script(anthropicRoute, 401, R"({"error":{"message":"bad key"}})");
        WeeklyRecapView &sheet = open();
        QTRY_VERIFY(button()->isVisible() && button()->isEnabled());
        QTest::mouseClick(button(), Qt::LeftButton);
        QTest::mouseClick(button(), Qt::LeftButton);
        QCOMPARE(button()->label(), u"Summarizing\u2026"_s);
        QTRY_COMPARE(sheet.narrative(), std::optional<QString>(u"The quote slipped."_s));
        QVERIFY(sheet.findChild<QWidget *>(u"narrativeCard"_s)->isVisible());
        const QList<RecordedRequest> sent = m_harness->models.requests(anthropicRoute);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = sent.first().json().object();
        QCOMPARE(body.value(u"system"_s).toString(), WeeklyRecapView::systemPrompt);
        QCOMPARE(WeeklyRecapView::systemPrompt.toUtf8().size(), 354);
        QVERIFY(sent.first().body.contains("- [delegation] Send the signed quote"));
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"weekly_recap_view_narrative"_s).isEmpty());

        QTest::mouseClick(button(), Qt::LeftButton);
        QTRY_VERIFY(!sheet.isNarrating());
        QCOMPARE(sheet.narrative(), std::nullopt);
        QVERIFY(!sheet.findChild<QWidget *>(u"narrativeCard"_s)->isVisible());
    }

    void noKeyNoButton()
    {
        // The keyword filter: no own-key route at all.
        VelmoSettings settings;
        settings.filterTier = AIFilterTier::smartFilter;
        VelmoSettings::save(settings);
        KeychainStore::set("sk-ant-test", keychainAccount(AIProvider::anthropic));
        WeeklyRecapView &sheet = open();
        QVERIFY(lookupsSettled(sheet.narrator()));
        QVERIFY(!button()->isVisible());
        QTest::mouseClick(sheet.doneButton(), Qt::LeftButton);
        QVERIFY(!sheet.isVisible());
    }
};

VELMO_TEST_CLASS(WeeklyRecapViewTest)

} // namespace velmo::test

#include "weekly_recap_view_test.moc"
