#include "screens/settings/controls/news_topic_chips.h"
#include "screens/settings/controls/suggesting_chips_field.h"

#include "foundation/settings/velmo_settings.h"
#include "screens/common/style/velmo_style.h"
#include "screens/settings/controls/chip_button_p.h"
#include "screens/settings/controls/suggestion_list_p.h"

#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

QStringList chipTexts(const QWidget *area)
{
    QStringList texts;
    for (const ChipButton *chip : area->findChildren<ChipButton *>())
        texts.append(chip->text());
    return texts;
}

ChipButton *chipFor(const QWidget *area, const QString &text)
{
    for (ChipButton *chip : area->findChildren<ChipButton *>()) {
        if (chip->text() == text)
            return chip;
    }
    return nullptr;
}

// Tabs cannot be typed (they move the focus), so text is put in whole.
void typeAndReturn(QLineEdit *edit, const QString &text)
{
    edit->insert(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

const QString decomposedCafe = u"Cafe\u0301"_s;
const QString composedCafe = u"Caf\u00e9"_s;

} // namespace

class SuggestingChipsFieldTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    void addsTrimmedValuesOnce()
    {
        SuggestingChipsField field({u"Lakers"_s}, {}, u"Add a team"_s);
        field.resize(320, 200);
        field.show();
        QSignalSpy values(&field, &SuggestingChipsField::valuesChanged);

        typeAndReturn(field.lineEdit(), u"  Celtics\t"_s);
        QCOMPARE(field.values(), (QStringList{u"Lakers"_s, u"Celtics"_s}));
        QCOMPARE(values.count(), 1);
        QVERIFY(field.lineEdit()->text().isEmpty());
        QCOMPARE(chipTexts(field.chipArea()), (QStringList{u"Lakers"_s, u"Celtics"_s}));

        // A blank entry changes nothing and keeps what was typed.
        typeAndReturn(field.lineEdit(), u"   "_s);
        QCOMPARE(field.lineEdit()->text(), u"   "_s);
        QCOMPARE(values.count(), 1);
        field.lineEdit()->clear();

        // A duplicate, even in another Unicode form, is not added; the field clears.
        field.setValues({composedCafe});
        values.clear();
        typeAndReturn(field.lineEdit(), decomposedCafe);
        QCOMPARE(field.values(), QStringList{composedCafe});
        QCOMPARE(values.count(), 0);
        QVERIFY(field.lineEdit()->text().isEmpty());
    }

    void chipClickRemovesEveryCopy()
    {
        SuggestingChipsField field({u"Lakers"_s, u"Celtics"_s, u"Lakers"_s}, {}, QString());
        field.show();
        QSignalSpy values(&field, &SuggestingChipsField::valuesChanged);
        QTest::mouseClick(chipFor(field.chipArea(), u"Lakers"_s), Qt::LeftButton);
        QCOMPARE(field.values(), QStringList{u"Celtics"_s});
        QCOMPARE(values.count(), 1);
        QCOMPARE(chipTexts(field.chipArea()), QStringList{u"Celtics"_s});

        QTest::mouseClick(chipFor(field.chipArea(), u"Celtics"_s), Qt::LeftButton);
        QVERIFY(field.values().isEmpty());
        QVERIFY(!field.chipArea()->isVisible());
    }

    void suggestsUpToSixUntaken()
    {
        const QStringList teams{u"Team A"_s, u"Team B"_s, u"Team C"_s, u"Team D"_s,
                                u"Team E"_s, u"Team F"_s, u"Team G"_s, u"Other"_s};
        SuggestingChipsField field({u"Team B"_s}, teams, QString());
        field.resize(320, 400);
        field.show();
        QTest::keyClicks(field.lineEdit(), u" TEAM "_s);
        QCOMPARE(field.filteredSuggestions(),
                 (QStringList{u"Team A"_s, u"Team C"_s, u"Team D"_s, u"Team E"_s, u"Team F"_s, u"Team G"_s}));
        QVERIFY(field.suggestionList()->isVisible());
        QVERIFY(!saveWidgetArtifact(&field, u"chips_field_suggestions"_s).isEmpty());

        // A click on a suggestion adds it.
        QPushButton *first = field.suggestionList()->findChildren<QPushButton *>().first();
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(field.values(), (QStringList{u"Team B"_s, u"Team A"_s}));
        QVERIFY(field.lineEdit()->text().isEmpty());
        QVERIFY(!field.suggestionList()->isVisible());
    }
};

class NewsTopicChipsTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    void presetTypedSwitchesItOn()
    {
        NewsTopicChips chips;
        chips.resize(420, 300);
        chips.show();
        QSignalSpy enabled(&chips, &NewsTopicChips::enabledCategoriesChanged);
        QSignalSpy keywords(&chips, &NewsTopicChips::customKeywordsChanged);

        typeAndReturn(chips.lineEdit(), u" Tech "_s);
        QCOMPARE(chips.enabledCategories(), QStringList{u"Tech"_s});
        QVERIFY(chips.lineEdit()->text().isEmpty());
        QVERIFY(chipFor(chips.chipArea(), u"Tech"_s)->isSelected());
        // Already on: no change, the field still clears.
        typeAndReturn(chips.lineEdit(), u"Tech"_s);
        QCOMPARE(enabled.count(), 1);
        QVERIFY(chips.lineEdit()->text().isEmpty());

        // Matching a preset is case-sensitive.
        QTest::keyClicks(chips.lineEdit(), u"tech"_s);
        QTest::mouseClick(chips.addButton(), Qt::LeftButton);
        QCOMPARE(chips.customKeywords(), QStringList{u"tech"_s});
        QCOMPARE(keywords.count(), 1);
        QVERIFY(chipFor(chips.chipArea(), u"tech"_s)->showsCross());
        typeAndReturn(chips.lineEdit(), u"tech"_s);
        QCOMPARE(keywords.count(), 1);
        QVERIFY(chips.lineEdit()->text().isEmpty());
        QVERIFY(!saveWidgetArtifact(&chips, u"news_topics_tech"_s).isEmpty());

        QTest::mouseClick(chipFor(chips.chipArea(), u"tech"_s), Qt::LeftButton);
        QVERIFY(chips.customKeywords().isEmpty());
    }

    void addIsDisabledWhileBlank()
    {
        NewsTopicChips chips;
        chips.show();
        QVERIFY(!chips.addButton()->isEnabled());
        typeAndReturn(chips.lineEdit(), u" \t"_s);
        QVERIFY(!chips.addButton()->isEnabled());
        QCOMPARE(chips.lineEdit()->text(), u" \t"_s);
        QVERIFY(chips.enabledCategories().isEmpty() && chips.customKeywords().isEmpty());
        QTest::keyClicks(chips.lineEdit(), u"x"_s);
        QVERIFY(chips.addButton()->isEnabled());
    }

    void suggestions_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("offered");

        QTest::newRow("ing") << u"ing"_s << QStringList{u"Housing"_s, u"Sports Betting"_s, u"Gaming"_s};
        // Never the more-preset "Finance".
        QTest::newRow("fin") << u"fin"_s << QStringList{u"Personal Finance"_s};
        QTest::newRow("upper case") << u"ING"_s << QStringList{u"Housing"_s, u"Sports Betting"_s, u"Gaming"_s};
        QTest::newRow("presets only") << u"Politics"_s << QStringList{};
        QTest::newRow("at most six") << u"a"_s
                                     << QStringList{u"AI"_s, u"Startups"_s, u"Markets"_s, u"NBA"_s,
                                                    u"Weather"_s, u"Space"_s};
    }

    void suggestions()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, offered);
        NewsTopicChips chips;
        QTest::keyClicks(chips.lineEdit(), typed);
        QCOMPARE(chips.filteredSuggestions(), offered);
    }

    void takenTopicsAreNotSuggested()
    {
        NewsTopicChips chips;
        chips.setCustomKeywords({u"housing"_s});
        chips.setEnabledCategories({u"Gaming"_s});
        QTest::keyClicks(chips.lineEdit(), u"ing"_s);
        // Custom "housing" differs in case from the suggestion, so it stays.
        QCOMPARE(chips.filteredSuggestions(), (QStringList{u"Housing"_s, u"Sports Betting"_s}));
    }

    void presetClickedTwiceMovesToTheEnd()
    {
        NewsTopicChips chips;
        chips.setEnabledCategories({u"Politics"_s, u"Tech"_s, u"Cooking"_s});
        chips.show();
        QTest::mouseClick(chipFor(chips.chipArea(), u"Politics"_s), Qt::LeftButton);
        QCOMPARE(chips.enabledCategories(), (QStringList{u"Tech"_s, u"Cooking"_s}));
        QVERIFY(!chipFor(chips.chipArea(), u"Politics"_s)->isSelected());
        QTest::mouseClick(chipFor(chips.chipArea(), u"Politics"_s), Qt::LeftButton);
        QCOMPARE(chips.enabledCategories(), (QStringList{u"Tech"_s, u"Cooking"_s, u"Politics"_s}));
        // A category in neither preset list is kept but has no chip.
        QVERIFY(!chipFor(chips.chipArea(), u"Cooking"_s));
    }

    void moreStaysOnWhileHidden()
    {
        NewsTopicChips chips;
        chips.resize(420, 360);
        chips.show();
        QCOMPARE(chips.showMoreButton()->text(), u"Show more"_s);
        QVERIFY(!chipFor(chips.chipArea(), u"Finance"_s));
        QTest::mouseClick(chips.showMoreButton(), Qt::LeftButton);
        QCOMPARE(chips.showMoreButton()->text(), u"Show less"_s);
        QTest::mouseClick(chipFor(chips.chipArea(), u"Finance"_s), Qt::LeftButton);
        QCOMPARE(chips.enabledCategories(), QStringList{u"Finance"_s});
        QVERIFY(!saveWidgetArtifact(&chips, u"news_topics_more"_s).isEmpty());

        QTest::mouseClick(chips.showMoreButton(), Qt::LeftButton);
        QVERIFY(!chipFor(chips.chipArea(), u"Finance"_s));
        QCOMPARE(chips.enabledCategories(), QStringList{u"Finance"_s});
        QCOMPARE(chipTexts(chips.chipArea()), VelmoSettings::newsPresets());
    }

    // NFC decides equality: a decomposed entry finds its composed twin.
    void listsCompareComposed()
    {
        NewsTopicChips chips({composedCafe}, {}, {});
        chips.setCustomKeywords({decomposedCafe + u" Bar"_s});
        QVERIFY(!chips.showMoreButton()->isVisibleTo(&chips));
        chips.addTopic(decomposedCafe);
        QCOMPARE(chips.enabledCategories(), QStringList{composedCafe});
        chips.removeKeyword(composedCafe + u" Bar"_s);
        QVERIFY(chips.customKeywords().isEmpty());
        chips.toggleCategory(decomposedCafe);
        QVERIFY(chips.enabledCategories().isEmpty());
    }
};

VELMO_TEST_CLASS(SuggestingChipsFieldTest)
VELMO_TEST_CLASS(NewsTopicChipsTest)

} // namespace velmo::test

#include "chip_editors_test.moc"
