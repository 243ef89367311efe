/*
 * Checks the collapsible settings group widget. makeGroup builds one the way a screen does, with a
 * summary, an attention flag, an accessory button and a content widget holding one row. Each test
 * puts the group in a shown window before checking visibility, because isVisible is false while
 * any ancestor is hidden. The data-driven test compares the icon symbol and the velmoTone
 * properties in the plain and attention states, then saves screenshots collapsed and expanded.
 * headerToggles drives the header by mouse and keys while a spy counts expandedChanged, and the
 * last test checks that an empty summary hides its label and that a repeated summary signals once.
 */
#include "screens/settings/settings_group.h"

#include "screens/common/components/symbol_view.h"
#include "screens/common/style/velmo_style.h"
#include "screens/settings/settings_group_header_p.h"

#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// Keeps the pointers makeGroup created, so a test can check the accessory and content widgets it
// handed to the group, not only what the group reports.
struct Group
{
    SettingsGroup *group;
    QWidget *accessory;
    QWidget *content;
};

// A group as a screen builds it, with an accessory and one row.
Group makeGroup(QWidget *parent, const QString &summary, bool attention)
{
    // The symbol given here is the one the plain row of the data table expects iconView to report
    // back.
    auto *group = new SettingsGroup(u"Scanning"_s, u"arrow.triangle.2.circlepath"_s, parent);
    group->setSummary(summary);
    group->setNeedsAttention(attention);
    auto *accessory = new QPushButton(u"On"_s);
    group->setAccessory(accessory);
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->addWidget(new QLabel(u"Every 15 minutes"_s));
    group->setContent(content);
    return {group, accessory, content};
}

} // namespace

class SettingsGroupTest : public TestCase
{
    Q_OBJECT

protected:
    // Installs the style before each test, so the widgets and the saved screenshots are drawn with
    // it.
    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    // With attention set, the icon becomes a warning triangle and both icon and summary take the
    // orange tone. Without it, the icon keeps the symbol the group was made with, in the accent
    // tone, and the summary is secondary.
    void opensCollapsedWithSummaryAndAccessory_data()
    {
        QTest::addColumn<bool>("attention");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("iconTone");
        QTest::addColumn<QString>("summaryTone");

        QTest::newRow("plain") << false << u"arrow.triangle.2.circlepath"_s << u"accent"_s << u"secondary"_s;
        QTest::newRow("needs attention") << true << u"exclamationmark.triangle.fill"_s << u"orange"_s
                                         << u"orange"_s;
    }

    void opensCollapsedWithSummaryAndAccessory()
    {
        QFETCH(bool, attention);
        QFETCH(QString, symbol);
        QFETCH(QString, iconTone);
        QFETCH(QString, summaryTone);

        // The stretch below the group keeps it at its own height in the 200-pixel window, rather
        // than spreading it over the whole window.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        const Group made = makeGroup(&window, u"Every 15 minutes · Contacts allowed"_s, attention);
        layout->addWidget(made.group);
        layout->addStretch();
        window.resize(420, 200);
        window.show();

        QVERIFY(!made.group->isExpanded());
        QCOMPARE(made.group->iconView()->symbol(), symbol);
        QCOMPARE(made.group->iconView()->property("velmoTone").toString(), iconTone);
        QCOMPARE(made.group->titleLabel()->text(), u"Scanning"_s);
        QVERIFY(made.group->summaryLabel()->isVisible());
        QCOMPARE(made.group->summaryLabel()->text(), u"Every 15 minutes · Contacts allowed"_s);
        QCOMPARE(made.group->summaryLabel()->property("velmoTone").toString(), summaryTone);
        QVERIFY(made.accessory->isVisible());
        QVERIFY(!made.content->isVisible());
        // The data tag, with its spaces turned into underscores, names the artifacts: "needs
        // attention" gives settings_group_collapsed_needs_attention.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        QVERIFY(!saveWidgetArtifact(&window, u"settings_group_collapsed_"_s + name).isEmpty());

        // Expanded, the rows show and the summary and the accessory go.
        made.group->setExpanded(true);
        QVERIFY(made.content->isVisible());
        QVERIFY(!made.group->summaryLabel()->isVisible());
        QVERIFY(!made.accessory->isVisible());
        // Expanding does not change the icon: in the attention row the warning symbol stays.
        QCOMPARE(made.group->iconView()->symbol(), symbol);
        QVERIFY(!saveWidgetArtifact(&window, u"settings_group_expanded_"_s + name).isEmpty());
    }

    // The whole header toggles, by mouse and by keyboard; the rows are the
    // same widgets each time.
    void headerToggles()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        const Group made = makeGroup(&window, u"Summary"_s, false);
        layout->addWidget(made.group);
        window.show();
        // Waits until the window is exposed, so the clicks and keys below reach a mapped widget
        // with its final geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy expanded(made.group, &SettingsGroup::expandedChanged);
        SettingsGroupHeader *header = made.group->header();

        // Far from the title: anywhere in the row counts.
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() / 2, header->height() - 2));
        QVERIFY(made.group->isExpanded());
        header->setFocus();
        QTest::keyClick(header, Qt::Key_Space);
        QVERIFY(!made.group->isExpanded());
        QTest::keyClick(header, Qt::Key_Return);
        QVERIFY(made.group->isExpanded());
        QTest::keyClick(header, Qt::Key_Enter);
        QVERIFY(!made.group->isExpanded());
        // One click and three keys make four toggles, each emitting once. The first carries true
        // because it opened the group.
        QCOMPARE(expanded.count(), 4);
        QCOMPARE(expanded.at(0).at(0).toBool(), true);
        // After all the toggles, content() still returns the very widget given to setContent, not
        // a rebuilt one.
        QCOMPARE(made.group->content(), made.content);

        // A click on the accessory is the accessory's, not the header's.
        QTest::mouseClick(made.accessory, Qt::LeftButton);
        // After the four toggles the group is closed. Clicking the accessory leaves it closed, so
        // the press is not passed up to the header.
        QVERIFY(!made.group->isExpanded());
    }

    void emptySummaryShowsOnlyTheTitle()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // An empty summary with attention set: only the title shows.
        const Group made = makeGroup(&window, QString(), true);
        layout->addWidget(made.group);
        window.show();
        QVERIFY(made.group->titleLabel()->isVisible());
        QVERIFY(!made.group->summaryLabel()->isVisible());

        QSignalSpy summary(made.group, &SettingsGroup::summaryChanged);
        made.group->setSummary(u"Off"_s);
        QVERIFY(made.group->summaryLabel()->isVisible());
        // Setting the same text a second time emits nothing, so the spy holds one signal.
        made.group->setSummary(u"Off"_s);
        QCOMPARE(summary.count(), 1);
    }
};

VELMO_TEST_CLASS(SettingsGroupTest)

} // namespace velmo::test

#include "settings_group_test.moc"
