/*
 * Tests PasswordStrengthBar: the score from 0 to 4 that the static score gives for a password, the
 * label, fill and visibility of a shown bar after setPassword, the colour for each score from 1 to
 * 4, and that an empty bar keeps its height in a layout. Each row of the scoring table also saves
 * an image of the bar, named after the row.
 */
#include "screens/settings/controls/password_strength_bar.h"

#include "screens/common/style/text_styles.h"
#include "screens/common/style/velmo_style.h"

#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo::test {

class PasswordStrengthBarTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    void rates_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("label");

        // Worked scores from the table: fewer than eight letters scores 0 with no label; eight
        // letters scores 1 and twelve scores 2; eight characters with a digit and a mark scores 3,
        // and twelve with both scores 4.
        QTest::newRow("empty") << QString() << 0 << QString();
        QTest::newRow("seven letters") << u"abcdefg"_s << 0 << QString();
        QTest::newRow("eight letters") << u"abcdefgh"_s << 1 << u"Weak"_s;
        QTest::newRow("eight upper-case letters") << u"ABCDEFGH"_s << 1 << u"Weak"_s;
        QTest::newRow("twelve letters") << u"abcdefghijkl"_s << 2 << u"Fair"_s;
        QTest::newRow("eight with digit and mark") << u"abcdef1!"_s << 3 << u"Good"_s;
        QTest::newRow("twelve with digit and mark") << u"abcdefghij1!"_s << 4 << u"Strong"_s;
        // Ten characters, spaces included, still score 1 like eight letters, so spaces are not
        // counted as marks.
        QTest::newRow("spaces add nothing") << u"abc def gh"_s << 1 << u"Weak"_s;
        QTest::newRow("one emoji is one symbol") << u"🙂"_s << 1 << u"Weak"_s;
        // Seven family emoji are seven characters, not 49 code units.
        QTest::newRow("graphemes, not code units") << QString(u"👨‍👩‍👧"_s).repeated(7) << 1 << u"Weak"_s;
        // An Arabic-Indic digit counts as a digit and a euro sign counts as a mark, so each lifts
        // eight characters from 1 to 2.
        QTest::newRow("non-Latin digit") << u"abcdefg٣"_s << 2 << u"Fair"_s;
        QTest::newRow("currency sign") << u"abcdefg€"_s << 2 << u"Fair"_s;
    }

    void rates()
    {
        QFETCH(QString, password);
        QFETCH(int, score);
        QFETCH(QString, label);

        QCOMPARE(PasswordStrengthBar::score(password), score);
        PasswordStrengthBar bar;
        // The width is fixed at 240 and the height comes from the bar's own size hint, so saved
        // images are comparable.
        bar.resize(240, bar.sizeHint().height());
        bar.show();
        bar.setPassword(password);
        QCOMPARE(bar.score(), score);
        QCOMPARE(bar.scoreLabel()->text(), label);
        // The fill is the score over four, for example 3 gives 0.75.
        QCOMPARE(bar.fillFraction(), score / 4.0);
        // The track shows for any password, even one that scores nothing.
        QCOMPARE(bar.track()->isVisible(), !password.isEmpty());
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        QVERIFY(!saveWidgetArtifact(&bar, u"password_strength_"_s + name).isEmpty());
    }

    void colours()
    {
        const QPalette palette = qApp->palette();
        // Scores 1 to 4 map to the system red, orange, yellow and green of the current palette.
        QCOMPARE(PasswordStrengthBar::color(1, palette), systemColor(SystemColor::Red, palette));
        QCOMPARE(PasswordStrengthBar::color(2, palette), systemColor(SystemColor::Orange, palette));
        QCOMPARE(PasswordStrengthBar::color(3, palette), systemColor(SystemColor::Yellow, palette));
        QCOMPARE(PasswordStrengthBar::color(4, palette), systemColor(SystemColor::Green, palette));
    }

    // The empty bar is invisible but keeps its height, so the form below does
    // not move when typing starts.
    void emptyKeepsItsPlace()
    {
        QWidget form;
        auto *column = new QVBoxLayout(&form);
        auto *bar = new PasswordStrengthBar;
        auto *below = new QLabel(u"Below"_s);
        column->addWidget(bar);
        column->addWidget(below);
        column->addStretch();
        form.resize(240, 120);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Records where the label below sits while the bar is empty, as the reference position.
        const int emptyTop = below->y();
        QVERIFY(!bar->scoreLabel()->isVisible());
        // Even while empty, the bar takes up height in the layout.
        QVERIFY(bar->height() > 0);
        bar->setPassword(u"abcdefgh"_s);
        QVERIFY(bar->scoreLabel()->isVisible());
        // Polled because the layout may update only after events are processed.
        QTRY_COMPARE(below->y(), emptyTop);
        bar->setPassword(QString());
        QVERIFY(!bar->track()->isVisible());
        QCOMPARE(below->y(), emptyTop);
    }
};

VELMO_TEST_CLASS(PasswordStrengthBarTest)

} // namespace velmo::test

#include "password_strength_bar_test.moc"
