/*
 * Tests CalendarMonthView: the static month grid and weekday labels, the merged day list and its
 * dots, how store entries map onto days and minutes in the clock's zone, and how the view treats
 * overlapping loads and the detail sheet. ManualLoads supplies the view's entry loader. Each load
 * the view starts is recorded in calls and stays suspended until the test finishes it, so the test
 * chooses which of several loads ends first. Loads are numbered from 0 in the order the view
 * starts them. setUp and tearDown reset the locale, and tearDown finishes every pending load.
 */
#include "screens/tasks/calendar_month_view.h"

#include "records/calendar/velmo_event.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/style/velmo_style.h"
#include "screens/tasks/calendar_day_cell.h"
#include "screens/tasks/calendar_panel.h"
#include "screens/tasks/calendar_entries.h"
#include "screens/tasks/calendar_day_list.h"
#include "screens/tasks/event_detail_view.h"

#include "manual_clock.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QCoroSignal>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

using Dot = CalendarDayIndex::Dot;

namespace {

// Loads the test ends by hand, in any order.
class ManualLoads : public QObject
{
    Q_OBJECT
public:
    // One load the view asked for: the time range it passed and, once the test finishes it, the
    // entries it returns.
    struct Call
    {
        QDateTime from;
        QDateTime to;
        std::optional<QList<CalEvent>> result;
    };
    QList<Call> calls;

    CalendarMonthView::EntryLoader loader()
    {
        return [this](QDateTime from, QDateTime to) -> QCoro::Task<QList<CalEvent>> {
            // The index is taken before appending, so it still names this call's slot after later
            // calls are added.
            const qsizetype index = calls.size();
            calls.append({from, to, std::nullopt});
            // Every finish wakes every waiting load, but each one checks only its own slot and
            // waits again if that is still unset, so loads can end in any order.
            while (!calls[index].result)
                co_await qCoro(this, &ManualLoads::finished);
            co_return *calls[index].result;
        };
    }
    // Ends every load still running, so none outlives the test.
    void finishAll()
    {
        for (Call &call : calls) {
            if (!call.result)
                call.result = QList<CalEvent>{};
        }
        emit finished();
        QCoreApplication::processEvents();
    }
    // index must name a recorded call, counted from 0 in the order the view started its loads.
    void finish(qsizetype index, const QList<CalEvent> &entries)
    {
        calls[index].result = entries;
        emit finished();
        // The waiting loads resume from the event loop.
        QCoreApplication::processEvents();
    }

signals:
    void finished();
};

// An own entry whose start date is written as an ISO date string; time and notes stay unset unless
// they are given.
CalEvent own(const QString &title, QDate day, std::optional<QString> time = std::nullopt,
             std::optional<QString> notes = std::nullopt)
{
    VelmoEvent event{.id = QUuid::createUuid(), .title = title, .startDate = day.toString(Qt::ISODate),
                     .startTime = std::move(time), .notes = std::move(notes)};
    return CalEvent::fromVelmoEvent(event);
}

// A store entry lasting one hour from start, with a default hex colour; pass std::nullopt for a
// calendar without a colour.
CalEvent stored(const QString &title, const QDateTime &start, bool allDay = false,
                std::optional<QString> colour = u"#34C759"_s)
{
    return fromAppleEvent({.id = QUuid::createUuid().toString(), .title = title, .start = start,
                           .end = start.addSecs(3600), .isAllDay = allDay, .calendarColorHex = colour});
}

QStringList titles(const QList<CalEvent> &entries)
{
    QStringList out;
    for (const CalEvent &entry : entries)
        out.append(entry.title);
    return out;
}

void clickRow(const CalendarMonthView &view, qsizetype row)
{
    CalendarDayList *list = view.dayList();
    // Clicks the centre of the row's rectangle, so callers process events first to get the list
    // laid out.
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(row).center());
}

QList<CalendarDayCell *> shownCells(const CalendarMonthView &view)
{
    QList<CalendarDayCell *> cells;
    // Hidden cells are skipped, so the count covers only the cells shown for the month.
    for (CalendarDayCell *cell : view.findChildren<CalendarDayCell *>(u"calendarDayCell"_s)) {
        if (!cell->isHidden())
            cells.append(cell);
    }
    return cells;
}

QString labelText(const QWidget &parent, const QString &name)
{
    const QLabel *label = parent.findChild<QLabel *>(name);
    // Returns an empty string when no child has that name, so a missing label fails a comparison
    // instead of dereferencing null.
    return label ? label->text() : QString();
}

} // namespace

class CalendarMonthViewTest : public TestCase
{
    Q_OBJECT

    ManualLoads m_loads;

    void setUp() override
    {
        VelmoStyle::install(qApp);
        // US English fixes the first weekday to Sunday and gives 12-hour times, which the expected
        // texts rely on.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_loads.calls.clear();
    }
    void tearDown() override
    {
        m_loads.finishAll();
        // Restores the C locale, so neither the setUp default nor the German one set mid-test
        // reaches other tests.
        QLocale::setDefault(QLocale::c());
    }

    CalendarMonthView::Sources sources()
    {
        // Every calendar counts as switched on, so selection filters out no entry; the setter and
        // reorder hooks are left empty.
        return {.isOn = [](const QString &) { return true; },
                .setOn = {},
                .loadEntries = m_loads.loader(),
                .onReorder = {}};
    }

private slots:
    void monthCells_data()
    {
        QTest::addColumn<QDate>("month");
        // Held as a plain int in the data column and turned back into Qt::DayOfWeek when the test
        // reads it.
        QTest::addColumn<int>("firstDay");
        QTest::addColumn<int>("empty");
        QTest::addColumn<int>("rows");
        // August 2026 has 31 days from a Saturday; February 2026 28 from a Sunday.
        QTest::newRow("Sunday first, Saturday the 1st") << QDate(2026, 8, 20) << int(Qt::Sunday) << 6 << 6;
        // Six fillers plus 31 days make 37 cells, and (37 + 6) / 7 = 6 rows; with Monday first,
        // five fillers make 36 cells, and (36 + 6) / 7 is still 6.
        QTest::newRow("Monday first, Saturday the 1st") << QDate(2026, 8, 20) << int(Qt::Monday) << 5 << 6;
        // No fillers and 28 days fill exactly four rows; in the leap case, one filler plus 29 days
        // makes 30 cells, which is five rows.
        QTest::newRow("February on the first weekday") << QDate(2026, 2, 1) << int(Qt::Sunday) << 0 << 4;
        QTest::newRow("leap February") << QDate(2028, 2, 1) << int(Qt::Monday) << 1 << 5;
        // An invalid date yields no cells at all: zero fillers and zero rows.
        QTest::newRow("invalid month") << QDate() << int(Qt::Sunday) << 0 << 0;
    }
    void monthCells()
    {
        QFETCH(QDate, month);
        QFETCH(int, firstDay);
        QFETCH(int, empty);
        QFETCH(int, rows);
        const QList<QDate> cells = CalendarMonthView::monthCells(month, Qt::DayOfWeek(firstDay));
        // Fillers are invalid QDates; they can only lead the list, since the last cell is checked
        // to be the month's last day.
        QCOMPARE(std::count(cells.cbegin(), cells.cend(), QDate()), empty);
        // Adding 6 before dividing by 7 rounds up, so a part-filled last week counts as a row.
        QCOMPARE((cells.size() + 6) / 7, rows);
        // Guarded because the invalid month gives an empty list, where at() would be out of range.
        if (!cells.isEmpty()) {
            // The first real day sits right after the fillers, at index empty.
            QCOMPARE(cells.at(empty), QDate(month.year(), month.month(), 1));
            QCOMPARE(cells.last(), QDate(month.year(), month.month(), month.daysInMonth()));
        }
    }

    void gridAndTitlesFollowTheLocaleButStayEnglish()
    {
        // Sunday first: August 2026 opens with six fillers and fills six rows.
        clock().setNow(QDateTime(QDate(2026, 8, 20), QTime(12, 0), QTimeZone::utc()));
        {
            // Scoped so this view is destroyed before the locale changes and the second view is
            // built.
            CalendarMonthView view(sources());
            const QList<CalendarDayCell *> cells = shownCells(view);
            QCOMPARE(cells.size(), 37);
            QCOMPARE(std::count_if(cells.cbegin(), cells.cend(), [](auto *c) { return !c->date().isValid(); }), 6);
            QCOMPARE(view.findChild<QLabel *>(u"calendarWeekday"_s)->text(), u"Su"_s);
            // After the six fillers, zero-based index 19 is the clock's day of the month, which
            // must be the one marked as today.
            QVERIFY(cells.at(6 + 19)->isToday());
        }

        // German: Monday first, "Mo" first, but the titles in English.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // weekdayLabels takes the locale explicitly and returns two-letter names, starting from
        // that locale's first weekday.
        QCOMPARE(CalendarMonthView::weekdayLabels(QLocale()),
                 (QStringList{u"Mo"_s, u"Di"_s, u"Mi"_s, u"Do"_s, u"Fr"_s, u"Sa"_s, u"So"_s}));
        clock().setNow(QDateTime(QDate(2026, 12, 11), QTime(12, 0), QTimeZone::utc()));
        CalendarMonthView view(sources());
        QCOMPARE(labelText(view, u"calendarMonthTitle"_s), u"December 2026"_s);
        QCOMPARE(labelText(view, u"calendarDayTitle"_s), u"Friday, December 11"_s);
        QCOMPARE(view.findChild<QLabel *>(u"calendarWeekday"_s)->text(), u"Mo"_s);
        // December 2026 starts on a Tuesday: one filler.
        QCOMPARE(shownCells(view).size(), 32);
        view.resize(520, 640);
        QCoreApplication::processEvents(); // lays out what was just shown
        saveWidgetArtifact(&view, u"calendar_month_german"_s);
    }

    void dayListOrdersByStartAndDotsByColour()
    {
        const QDate day(2026, 1, 15);
        const QTimeZone zone = clock().timeZone();
        CalendarMonthView view(sources());
        view.resize(520, 700);
        view.show();
        // Own entries arrive at once; the store entries come from load 0, which started when the
        // view was shown.
        view.setVelmoEvents({own(u"Gym"_s, day, u"00:00"_s), own(u"Call"_s, day, u"9:30"_s),
                             own(u"Tomorrow"_s, day.addDays(1), u"10:00"_s)});
        m_loads.finish(0, {stored(u"Standup"_s, QDateTime(day, QTime(0, 1), zone)),
                           stored(u"Holiday"_s, QDateTime(day, QTime(12, 0), zone), true, u"#FF9500"_s)});

        // "9:30" has no minutes: it counts as -1 with the all-day entry,
        // and the own one comes first; then 00:00, then 00:01.
        QCOMPARE(titles(view.dayEntries()), (QStringList{u"Call"_s, u"Holiday"_s, u"Gym"_s, u"Standup"_s}));
        QStringList times;
        for (qsizetype i = 0; i < view.dayList()->entries().size(); ++i)
            times.append(view.dayList()->timeText(i));
        // Own times are shown as written, even without a leading zero; store times use the
        // locale's 12-hour form; the all-day entry reads All day.
        QCOMPARE(times, (QStringList{u"9:30"_s, u"All day"_s, u"00:00"_s, u"12:01 AM"_s}));
        // The day has two own entries and two store entries of different colours, and three dots;
        // this fits one accent dot for the own entries, as the next line shows for a day with only
        // an own entry.
        QCOMPARE(view.dotsOn(day).size(), 3);
        const QList<Dot> ownDot{Dot{Dot::Kind::Accent, {}}};
        // A day with only an own entry gets a single accent dot that carries no colour.
        QCOMPARE(view.dotsOn(day.addDays(1)), ownDot);
        QCoreApplication::processEvents(); // lays out what was just shown
        saveWidgetArtifact(&view, u"calendar_month_day_list"_s);
    }

    void dots_data()
    {
        QTest::addColumn<QStringList>("colours");
        QTest::addColumn<int>("dots");
        // The lower-case and #-less spellings of red add no dot of their own: five entries give
        // only two dots.
        QTest::newRow("five entries, two colours")
            << QStringList{u"#FF0000"_s, u"#00FF00"_s, u"#ff0000"_s, u"FF0000"_s, u"#00FF00"_s} << 2;
        // Four distinct colours still give three dots, so the count is capped.
        QTest::newRow("four colours") << QStringList{u"#FF0000"_s, u"#00FF00"_s, u"#0000FF"_s, u"#FFFF00"_s} << 3;
        // An unparsable hex string, a colour name and a missing colour all end in a single dot of
        // the secondary kind.
        QTest::newRow("bad colours draw the secondary one") << QStringList{u"#GG0000"_s, u"red"_s, QString()} << 1;
    }
    void dots()
    {
        QFETCH(QStringList, colours);
        QFETCH(int, dots);
        const QDateTime start(QDate(2026, 1, 15), QTime(9, 0), clock().timeZone());
        QList<CalEvent> entries;
        for (const QString &colour : colours)
            entries.append(stored(u"e"_s, start, false, colour.isNull() ? std::nullopt : std::optional(colour)));
        // The index is given no own entries, only the store ones, and uses the clock's zone.
        const CalendarDayIndex index({}, entries, clock().timeZone());
        const QList<Dot> found = index.dotsOn(start.date());
        QCOMPARE(found.size(), dots);
        // Only the bad-colour row checks the dot's kind.
        if (colours.first() == u"#GG0000"_s)
            QCOMPARE(found.first().kind, Dot::Kind::Secondary);
    }

    void storeEntries_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("minutes"); // -1: none
        const QTimeZone utc = QTimeZone::utc();
        // minutes counts from midnight in the clock's zone: 9:05 gives 9 × 60 + 5 = 545.
        QTest::newRow("morning") << QDateTime(QDate(2026, 1, 15), QTime(9, 5), utc) << false << u"UTC"_s
                                 << QDate(2026, 1, 15) << u"9:05 AM"_s << 545;
        QTest::newRow("afternoon") << QDateTime(QDate(2026, 1, 15), QTime(14, 30), utc) << false << u"UTC"_s
                                   << QDate(2026, 1, 15) << u"2:30 PM"_s << 870;
        QTest::newRow("all day") << QDateTime(QDate(2026, 1, 15), QTime(0, 0), utc) << true << u"UTC"_s
                                 << QDate(2026, 1, 15) << u"All day"_s << -1;
        // 23:30 UTC falls on the next day at 12:30 PM in that zone, so both the day and the
        // minutes (12 × 60 + 30 = 750) follow the clock's zone, not UTC.
        QTest::newRow("another day in the clock's zone")
            << QDateTime(QDate(2026, 1, 15), QTime(23, 30), utc) << false << u"Pacific/Auckland"_s
            << QDate(2026, 1, 16) << u"12:30 PM"_s << 750;
        // 7:30 UTC reads 3:30 AM at the offset in force after the change: 3 × 60 + 30 = 210.
        QTest::newRow("after a clock change")
            << QDateTime(QDate(2026, 3, 8), QTime(7, 30), utc) << false << u"America/New_York"_s
            << QDate(2026, 3, 8) << u"3:30 AM"_s << 210;
    }
    void storeEntries()
    {
        QFETCH(QDateTime, start);
        QFETCH(bool, allDay);
        QFETCH(QString, zone);
        QFETCH(QDate, day);
        QFETCH(QString, label);
        QFETCH(int, minutes);
        // The entry's day and minutes are taken in the clock's zone, so the zone is set before the
        // entry is built.
        clock().setTimeZone(QTimeZone(zone.toUtf8()));
        const CalEvent entry = stored(u"Talk"_s, start, allDay, u"#5856D6"_s);
        // The entry's day is midnight of its local day in that zone.
        QCOMPARE(entry.day, day.startOfDay(clock().timeZone()));
        QCOMPARE(entry.timeLabel, std::optional(label));
        QCOMPARE(entry.minutes, minutes < 0 ? std::nullopt : std::optional<qint64>(minutes));
        QVERIFY(!entry.isVelmo);
        QCOMPARE(entry.notes, std::nullopt);
        QCOMPARE(entry.colorHex, std::optional(u"#5856D6"_s));
    }

    void aSupersededLoadIsDropped()
    {
        const QDateTime morning(QDate(2026, 1, 15), QTime(9, 0), clock().timeZone());
        CalendarMonthView view(sources());
        view.setVelmoEvents({own(u"Mine"_s, morning.date(), u"08:00"_s)});
        QVERIFY(m_loads.calls.isEmpty()); // nothing loads off screen
        view.show();
        // Showing the view starts load 0. It covers the shown month as a half-open range, from its
        // first midnight to the next month's first midnight, in the clock's zone.
        QCOMPARE(m_loads.calls.size(), 1);
        QCOMPARE(m_loads.calls.at(0).from, QDateTime(QDate(2026, 1, 1), QTime(0, 0), clock().timeZone()));
        QCOMPARE(m_loads.calls.at(0).to, QDateTime(QDate(2026, 2, 1), QTime(0, 0), clock().timeZone()));

        // A calendar was hidden meanwhile: the newer load leaves its entry
        // out, and the older one, ending last, must not bring it back.
        view.bumpReload();
        // bumpReload started load 1. Finishing it before load 0 shows that the older result is
        // dropped even when it arrives last.
        m_loads.finish(1, {stored(u"Kept"_s, morning)});
        m_loads.finish(0, {stored(u"Kept"_s, morning), stored(u"Hidden"_s, morning)});
        QCOMPARE(titles(view.appleEntries()), QStringList{u"Kept"_s});

        // Paging: the selected day stays, with its own events only.
        view.shiftMonth(1);
        // shiftMonth(1) started load 2 for the next month; the title changes at once, before that
        // load ends.
        QCOMPARE(labelText(view, u"calendarMonthTitle"_s), u"February 2026"_s);
        m_loads.finish(2, {stored(u"February"_s, morning.addDays(20))});
        QCOMPARE(view.selectedDay(), morning.date());
        // The selected day lies in the previous month, and the loaded entry falls on another day,
        // so only the own entry shows.
        QCOMPARE(titles(view.dayEntries()), QStringList{u"Mine"_s});
        // Away and back before March's load ends: it is dropped too.
        view.shiftMonth(1);
        view.shiftMonth(-1);
        // Going forward and back started load 3 for March and load 4 for the month shown again;
        // load 3 finishes last and is ignored.
        m_loads.finish(4, {stored(u"February again"_s, morning.addDays(20))});
        m_loads.finish(3, {stored(u"March"_s, morning.addDays(50))});
        QCOMPARE(titles(view.appleEntries()), QStringList{u"February again"_s});
    }

    void anEntryOpensItsDetail()
    {
        const QDate day(2026, 3, 2);
        clock().setNow(QDateTime(day, QTime(12, 0), QTimeZone::utc()));
        CalendarMonthView view(sources());
        view.resize(520, 700);
        view.show();
        // An own entry with no time sorts ahead of the all-day store entry, so it is row 0 and the
        // store entry is row 1.
        view.setVelmoEvents({own(u"Dinner with Sam"_s, day, std::nullopt, u"Bring wine\nand dessert"_s)});
        m_loads.finish(0, {stored(u"Offsite"_s, QDateTime(day, QTime(0, 0), clock().timeZone()), true)});

        QCOMPARE(view.dayList()->entries().size(), 2);
        QCoreApplication::processEvents(); // lays the list out
        clickRow(view, 0);
        EventDetailView *detail = view.detailView();
        QVERIFY(detail);
        QCOMPARE(view.detail()->title, u"Dinner with Sam"_s);
        // The detail opens window-modal over the view.
        QCOMPARE(detail->windowModality(), Qt::WindowModal);
        QCOMPARE(labelText(*detail, u"eventDetailSource"_s), u"Velmoed by Velmo"_s);
        QCOMPARE(labelText(*detail, u"eventDetailDate"_s), u"Monday, March 2, 2026"_s);
        QCOMPARE(labelText(*detail, u"eventDetailDateLabel"_s), u"DATE"_s);
        // An own entry without a time gets no time label at all, rather than an empty one.
        QVERIFY(!detail->findChild<QLabel *>(u"eventDetailTime"_s));
        QCOMPARE(labelText(*detail, u"eventDetailNotes"_s), u"Bring wine\nand dessert"_s);
        // "Done" is its only close control: no second button in the corner.
        QCOMPARE(detail->findChildren<QAbstractButton *>().size(), 1);
        QCoreApplication::processEvents(); // lays out what was just shown
        saveWidgetArtifact(detail, u"calendar_event_detail_own"_s);
        QTest::mouseClick(detail->findChild<QPushButton *>(u"eventDetailDone"_s), Qt::LeftButton);
        // Closing can take effect after the click returns, so the check retries for up to five
        // seconds before the stored detail is expected to be gone.
        QTRY_VERIFY_WITH_TIMEOUT(!view.detailView(), 5000);
        QVERIFY(!view.detail());

        clickRow(view, 1);
        detail = view.detailView();
        QVERIFY(detail);
        QCOMPARE(labelText(*detail, u"eventDetailSource"_s), u"Calendar"_s);
        QCOMPARE(labelText(*detail, u"eventDetailTime"_s), u"All day"_s);
        // A store entry without notes gets no notes label.
        QVERIFY(!detail->findChild<QLabel *>(u"eventDetailNotes"_s));
        QCoreApplication::processEvents(); // lays out what was just shown
        saveWidgetArtifact(detail, u"calendar_event_detail_store"_s);
        // Escape closes the detail just as Done does.
        QTest::keyClick(detail, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!view.detailView(), 5000);
        QVERIFY(!view.detail());
    }

    // The accent-tinted header icons and the colourless calendar's dot are
    // drawn again in the dark palette's accent after a switch.
    void tintedIconsFollowAPaletteSwitch()
    {
        // Kept so the palette can be restored at the end; the light and dark palettes differ from
        // it only in their Window colour.
        const QPalette before = QApplication::palette();
        QPalette light = before;
        light.setColor(QPalette::Window, Qt::white);
        QPalette dark = before;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        QApplication::setPalette(light);
        CalendarMonthView view(sources());
        // A calendar with an id and a title but no colour, so its dot is drawn in the accent.
        EventKitService::CalInfo plain;
        plain.id = u"plain"_s;
        plain.title = u"Plain"_s;
        view.setCalendars({plain});
        auto *next = view.findChild<QToolButton *>(u"calendarNextMonth"_s);
        auto *dots = view.panel()->findChild<QListWidget *>(u"calendarPanelList"_s);
        QVERIFY(next && dots);
        // The first drawn pixel of an icon, at full opacity.
        const auto inked = [](const QIcon &icon) {
            // Icons that report no sizes are rendered at 16 by 16; rows are scanned top to bottom
            // and left to right.
            const QImage image = icon.pixmap(icon.availableSizes().value(0, QSize(16, 16))).toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() == 255)
                        return image.pixelColor(x, y).rgb();
            // An icon with no fully opaque pixel yields 0, which fails the comparisons.
            return QRgb(0);
        };
        QCOMPARE(inked(next->icon()), brandAccent(light).rgb());
        QCOMPARE(inked(dots->item(0)->icon()), brandAccent(light).rgb());

        // Only the application palette changes; the same widgets are read again, so they must
        // redraw their icons on their own.
        QApplication::setPalette(dark);
        QCOMPARE(inked(next->icon()), brandAccent(dark).rgb());
        QCOMPARE(inked(dots->item(0)->icon()), brandAccent(dark).rgb());
        QApplication::setPalette(before);
    }
};

VELMO_TEST_CLASS(CalendarMonthViewTest)
#include "calendar_month_view_test.moc"
