#include "screens/planning/week_plan_view.h"

#include "ai/cloud_budget.h"
#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "manual_clock.h"
#include "planning_fixture.h"
#include "screens/common/style/velmo_style.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

const QTimeZone newYork("America/New_York");

// Thursday 2026-01-15, 10:00 in New York; day offsets count from it.
QDateTime local(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 1, 15).addDays(day), QTime(hour, minute), newYork);
}

VelmoTask task(const QString &title, const QString &date, const std::optional<QString> &time = {})
{
    VelmoTask made;
    made.id = QUuid::createUuid();
    made.title = title;
    made.dueDate = date;
    made.dueTime = time;
    return made;
}

WaitingOn waiting(const QString &ask, std::optional<QString> contact)
{
    WaitingOn made;
    made.id = QUuid::createUuid();
    made.ask = ask;
    made.contact = contact;
    made.createdAt = local(-1, 9);
    return made;
}

Commitment commitment(const QString &text, const QDateTime &due)
{
    Commitment made;
    made.id = QUuid::createUuid();
    made.text = text;
    made.dueDate = due;
    made.createdAt = local(-1, 9);
    return made;
}

} // namespace

// The week plan sheet over the state, the calendar folders, the ledgers and
// the fake model vendor.
class WeekPlanViewTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        VelmoStyle::install(qApp);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        clock().setTimeZone(newYork);
        clock().setNow(local(0, 10));
        m_harness = std::make_unique<AppStateHarness>(false);
    }
    void tearDown() override
    {
        m_sheet.reset();
        m_harness.reset();
        QLocale::setDefault(QLocale::c());
    }

    WeekPlanView &open()
    {
        m_sheet = std::make_unique<WeekPlanView>(*m_harness->state);
        m_sheet->show();
        return *m_sheet;
    }
    bool gathered()
    {
        const bool done = QTest::qWaitFor([this] { return !m_sheet->isLoading(); }, 10000);
        // New rows show from the event loop.
        QApplication::processEvents();
        return done;
    }
    NarrativeButton *button() const { return m_sheet->findChild<NarrativeButton *>(u"narrativeButton"_s); }
    QString narrativeShown() const
    {
        QWidget *card = m_sheet->findChild<QWidget *>(u"narrativeCard"_s);
        return card->isVisible() ? m_sheet->findChild<QLabel *>(u"narrativeText"_s)->text() : u"<none>"_s;
    }

    std::unique_ptr<AppStateHarness> m_harness;
    std::unique_ptr<WeekPlanView> m_sheet;

private slots:
    void showsTheSevenDays()
    {
        m_harness->state->setVelmoTasks({task(u"Renew the registration"_s, u"2026-01-15"_s),
                                         task(u"Call the bank"_s, u"2026-01-15"_s, u"00:01"_s),
                                         task(u"Yesterday's"_s, u"2026-01-14"_s, u"09:00"_s),
                                         task(u"Next Thursday"_s, u"2026-01-22"_s)});
        IcsFixture calendars(m_harness->calendars.path());
        calendars.addFolder(u"work"_s, u"Work"_s, u"events"_s);
        calendars.writeFile(u"work"_s, u"offsite.ics"_s,
                            IcsFixture::calendar(IcsFixture::event(
                                u"offsite"_s, u"Team offsite"_s,
                                {u"DTSTART;VALUE=DATE:20260117"_s, u"DTEND;VALUE=DATE:20260118"_s})));
        calendars.writeFile(u"work"_s, u"review.ics"_s,
                            IcsFixture::calendar(IcsFixture::event(
                                u"review"_s, u"Design review"_s,
                                {u"DTSTART:20260116T190000Z"_s, u"DTEND:20260116T200000Z"_s})));
        CommitmentLedger::saveAll({commitment(u"Send Sam the deck"_s, local(1, 9))});
        WaitingOnLedger::saveAll({waiting(u"The signed lease"_s, std::nullopt), waiting(u"Invoice"_s, u"Kim"_s)});

        WeekPlanView &sheet = open();
        QCOMPARE(sheet.size(), QSize(560, 660));
        QVERIFY(sheet.doneButton()->isDefault());
        QCOMPARE(visibleTexts(&sheet, u"sheetTitle"_s), QStringList{u"Your week"_s});
        QVERIFY(gathered());

        const QList<QWidget *> cards = sheet.findChildren<QWidget *>(u"dayCard"_s);
        QCOMPARE(cards.size(), 7);
        QCOMPARE(visibleTexts(&sheet, u"dayLabel"_s).first(), u"Thu, Jan 15"_s);
        QCOMPARE(cards.first()->findChildren<QWidget *>(u"todayBadge"_s).size(), 1);
        QCOMPARE(sheet.findChildren<QWidget *>(u"todayBadge"_s).size(), 1);
        // Today: the date-only task without a time, the 00:01 one with it.
        QCOMPARE(visibleTexts(cards[0], u"entryText"_s),
                 QStringList({u"Renew the registration"_s, u"Call the bank"_s}));
        QCOMPARE(visibleTexts(cards[0], u"entryTime"_s), QStringList{u"12:01 AM"_s});
        // Friday: the commitment (no recipient, no "·") and the evening event.
        QCOMPARE(visibleTexts(cards[1], u"entryText"_s), QStringList({u"Send Sam the deck"_s, u"Design review"_s}));
        QCOMPARE(visibleTexts(cards[1], u"entryTime"_s), QStringList({u"9:00 AM"_s, u"2:00 PM"_s}));
        QVERIFY(visibleTexts(cards[1], u"entryWho"_s).isEmpty());
        // Saturday: the all-day event at midnight.
        QCOMPARE(visibleTexts(cards[2], u"entryText"_s), QStringList{u"Team offsite"_s});
        QCOMPARE(visibleTexts(cards[2], u"entryTime"_s), QStringList{u"12:00 AM"_s});
        for (int i = 3; i < 7; ++i)
            QCOMPARE(visibleTexts(cards[i], u"openText"_s), QStringList{u"Open"_s});

        QWidget *waitingCard = sheet.findChild<QWidget *>(u"waitingCard"_s);
        QVERIFY(waitingCard && waitingCard->isVisible());
        QCOMPARE(visibleTexts(waitingCard, u"waitingTitle"_s), QStringList{u"Still waiting on"_s});
        QCOMPARE(visibleTexts(waitingCard, u"entryText"_s), QStringList({u"The signed lease"_s, u"Invoice"_s}));
        QCOMPARE(visibleTexts(waitingCard, u"entryWho"_s), QStringList({u"\u00B7 Someone"_s, u"\u00B7 Kim"_s}));
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"week_plan_view"_s).isEmpty());
    }

    void loadingThenEmpty()
    {
        useOwnKey();
        WeekPlanView &sheet = open();
        QCOMPARE(visibleTexts(&sheet, u""_s).filter(u"Building your week\u2026"_s).size(), 1);
        QVERIFY(gathered());
        QVERIFY(lookupsSettled(sheet.narrator()));
        QCOMPARE(visibleTexts(&sheet, u"emptyText"_s).size(), 1);
        QVERIFY(sheet.findChildren<QWidget *>(u"dayCard"_s).isEmpty());
        QVERIFY(button()->isVisible());
        QVERIFY(!button()->isEnabled());
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"week_plan_view_empty"_s).isEmpty());
    }

    void noKeyNoButton()
    {
        useOwnKey(false);
        WaitingOnLedger::saveAll({waiting(u"The signed lease"_s, u"Noor"_s)});
        WeekPlanView &sheet = open();
        QVERIFY(gathered());
        QVERIFY(lookupsSettled(sheet.narrator()));
        QVERIFY(!button()->isVisible());
        QVERIFY(m_harness->models.requests().isEmpty());
    }

    void narrativeOnTheOwnKey()
    {
        useOwnKey();
        WaitingOnLedger::saveAll({waiting(u"The signed lease"_s, u"Noor"_s)});
        // Replies in turn: a plan, a failure, an empty plan.
        m_harness->models.script(anthropicRoute, 200, FakeModelServer::anthropicReply(u"\n  Light week.  \n"_s));
        m_harness->models.script(anthropicRoute, 500, R"({"error":{"message":"overloaded"}})");
        m_harness->models.script(anthropicRoute, 200, FakeModelServer::anthropicReply(u"  \n"_s));
        WeekPlanView &sheet = open();
        QVERIFY(gathered());
        QTRY_VERIFY(button()->isVisible() && button()->isEnabled());

        // Two quick presses: the first disables the button before its look-up.
        QTest::mouseClick(button(), Qt::LeftButton);
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(sheet.isNarrating());
        QVERIFY(!button()->isEnabled());
        QCOMPARE(button()->label(), u"Planning\u2026"_s);
        QTRY_COMPARE(narrativeShown(), u"Light week."_s);
        QCOMPARE(button()->label(), u"Plan my week"_s);
        QVERIFY(button()->isEnabled());
        const QList<RecordedRequest> sent = m_harness->models.requests(anthropicRoute);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = sent.first().json().object();
        QCOMPARE(body.value(u"system"_s).toString(), WeekPlanView::systemPrompt);
        QCOMPARE(WeekPlanView::systemPrompt.toUtf8().size(), 343);
        QVERIFY(WeekPlanView::systemPrompt.endsWith(u"4\u20136 short sentences or bullets."_s));
        QVERIFY(sent.first().body.contains("Still waiting on:"));
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"week_plan_view_narrative"_s).isEmpty());

        // A failed second request takes the first narrative away.
        QTest::mouseClick(button(), Qt::LeftButton);
        QTRY_VERIFY(!sheet.isNarrating());
        QCOMPARE(narrativeShown(), u"<none>"_s);
        QCOMPARE(m_harness->models.requests(anthropicRoute).size(), 2);

        // An empty reply shows an empty card.
        QTest::mouseClick(button(), Qt::LeftButton);
        QTRY_VERIFY(!sheet.isNarrating());
        QCOMPARE(narrativeShown(), QString());
    }

    void closingMidRequestStillBooksTheCall()
    {
        useOwnKey();
        WaitingOnLedger::saveAll({waiting(u"The signed lease"_s, u"Noor"_s)});
        open();
        QVERIFY(gathered());
        QTRY_VERIFY(button()->isVisible() && button()->isEnabled());
        // The sheet goes while the vendor holds the request.
        connect(&m_harness->models, &FakeModelServer::requestReceived, this, [this] { m_sheet.reset(); });
        QTest::mouseClick(button(), Qt::LeftButton);
        QTRY_VERIFY(!m_sheet);
        QTRY_COMPARE(CloudBudget::loadDay(clock().now()).byStage.value(u"morning_velmo"_s).calls, 1);
    }

    void doneTakesAClick()
    {
        WeekPlanView &sheet = open();
        QVERIFY(gathered());
        QTest::mouseClick(sheet.doneButton(), Qt::LeftButton);
        QVERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }
};

VELMO_TEST_CLASS(WeekPlanViewTest)

} // namespace velmo::test

#include "week_plan_view_test.moc"
