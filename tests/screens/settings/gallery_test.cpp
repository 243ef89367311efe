#include "screens/settings/controls/leading_button_style.h"
#include "screens/settings/controls/news_topic_chips.h"
#include "screens/settings/controls/password_strength_bar.h"
#include "screens/settings/controls/revealable_secure_field.h"
#include "screens/settings/controls/sensitivity_slider.h"
#include "screens/settings/settings_group.h"
#include "screens/settings/controls/suggesting_chips_field.h"
#include "screens/settings/controls/velmo_section_toggle_row.h"

#include "screens/common/style/text_styles.h"
#include "screens/common/style/velmo_style.h"

#include "drawn_pictures.h"
#include "palettes.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo::test {

class SettingsGalleryTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    // Text styles follow the font their widget inherits, as a text size set
    // on a window needs.
    void captionFollowsItsParentsFont()
    {
        QWidget parent;
        QFont base = parent.font();
        base.setPointSizeF(10);
        parent.setFont(base);
        auto *caption = new QLabel(u"Caption"_s, &parent);
        applyTextStyle(caption, TextStyle::Caption);
        const qreal before = caption->font().pointSizeF();

        base.setPointSizeF(15);
        parent.setFont(base);
        QCOMPARE(caption->font().pointSizeF(), before * 1.5);
    }

    void drawsEveryControlInBothPalettes_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<QString>("name");
        QTest::newRow("light") << lightPalette() << u"settings_controls_gallery"_s;
        QTest::newRow("dark") << darkPalette() << u"settings_controls_gallery_dark"_s;
    }

    // Every control in each of its states, each showing something, and the
    // page kept for a person to look at.
    void drawsEveryControlInBothPalettes()
    {
        QFETCH(QPalette, palette);
        QFETCH(QString, name);
        const PaletteScope scope(palette);
        QWidget page;
        auto *column = new QVBoxLayout(&page);

        auto *collapsed = new SettingsGroup(u"Scanning"_s, u"arrow.triangle.2.circlepath"_s);
        collapsed->setSummary(u"Every 15 minutes"_s);
        collapsed->setAccessory(new QPushButton(u"Scan now"_s));
        collapsed->setContent(new QLabel(u"Rows"_s));
        auto *attention = new SettingsGroup(u"Account"_s, u"person.badge.clock"_s);
        attention->setSummary(u"Not signed in"_s);
        attention->setNeedsAttention(true);
        attention->setContent(new QLabel(u"Rows"_s));
        auto *expanded = new SettingsGroup(u"Filtering"_s, u"sparkles"_s);
        expanded->setSummary(u"Smart Filter"_s);
        auto *rows = new QWidget;
        auto *rowColumn = new QVBoxLayout(rows);
        rowColumn->addWidget(new SensitivitySlider(FilterSensitivity::balanced));
        rowColumn->addWidget(new VelmoSectionToggleRow(u"📰"_s, u"News"_s, u"Top stories for your topics"_s, true));
        rowColumn->addWidget(new VelmoSectionToggleRow(u"📈"_s, u"Markets"_s, u"Your watch list"_s, false));
        expanded->setContent(rows);
        expanded->setExpanded(true);
        for (QWidget *group : {collapsed, attention, expanded})
            column->addWidget(group);

        auto *hidden = new RevealableSecureField(u"Password"_s);
        hidden->setText(u"correct horse"_s);
        auto *shown = new RevealableSecureField(u"Password"_s);
        shown->setText(u"correct horse"_s);
        shown->setRevealed(true);
        auto *disabled = new RevealableSecureField(u"Password"_s);
        disabled->setText(u"secret"_s);
        disabled->setFieldDisabled(true);
        column->addWidget(hidden);
        column->addWidget(shown);
        column->addWidget(disabled);
        // No password shows no bar.
        auto *noPassword = new PasswordStrengthBar;
        column->addWidget(noPassword);
        for (const QString &password : {u"abcdefg"_s, u"abcdefgh"_s, u"abcdefghijkl"_s, u"abcdef1!"_s,
                                        u"abcdefghij1!"_s}) {
            auto *bar = new PasswordStrengthBar;
            bar->setPassword(password);
            column->addWidget(bar);
        }
        column->addWidget(LeadingButtonStyle::apply(new QPushButton(u"Export data…"_s)));

        auto *teams = new SuggestingChipsField({u"Lakers"_s, u"Celtics"_s}, {u"Lakers"_s, u"Dodgers"_s, u"Dolphins"_s},
                                               u"Add a team"_s);
        teams->lineEdit()->setText(u"do"_s);
        column->addWidget(teams);
        auto *topics = new NewsTopicChips;
        topics->setEnabledCategories({u"Tech"_s, u"Finance"_s});
        topics->setCustomKeywords({u"Formula 1"_s});
        topics->setShowMore(true);
        topics->lineEdit()->setText(u"ing"_s);
        column->addWidget(topics);

        // The chips wrap, so the page's height depends on its width.
        page.resize(520, column->totalHeightForWidth(520));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        const QImage picture = page.grab().toImage();
        QVERIFY(picture.width() >= 400 && picture.height() >= 400);
        QCOMPARE(picture.pixelColor(1, 1), palette.color(QPalette::Window));
        QList<QWidget *> controls;
        for (int i = 0; i < column->count(); ++i)
            controls.append(column->itemAt(i)->widget());
        controls.removeOne(noPassword);
        const QStringList undrawn = undrawnParts(picture, &page, controls);
        QVERIFY2(undrawn.isEmpty(), qPrintable(undrawn.join(u"; "_s)));
        QCOMPARE(undrawnParts(picture, &page, {noPassword}),
                 QStringList(u"velmo::PasswordStrengthBar: one colour alone"_s));

        QVERIFY(!saveWidgetArtifact(&page, name).isEmpty());
    }
};

VELMO_TEST_CLASS(SettingsGalleryTest)

} // namespace velmo::test

#include "gallery_test.moc"
