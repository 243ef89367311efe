/*
 * Tests SensitivitySlider, which maps a slider position from 0 to 2 onto the three
 * FilterSensitivity levels. It checks the rounding and clamping in sensitivityAt and the position
 * of each level. It also checks that Home and End move the slider to its ends with one change
 * signal and update the bold name, the description and the five example rows. Finally it checks
 * that setSensitivity from code signals only when the value actually changes.
 */
#include "screens/settings/controls/sensitivity_slider.h"

#include "screens/common/components/symbol_view.h"
#include "screens/common/style/velmo_style.h"

#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

// Registers the enum with the meta-type system so it can be a QTest data column and be read back
// from QSignalSpy arguments with value().
Q_DECLARE_METATYPE(velmo::FilterSensitivity)

namespace velmo::test {

class SensitivitySliderTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    void positionRule_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<FilterSensitivity>("written");

        // Values are clamped to 0..2 and rounded half up: 0.49 gives permissive, 0.5 gives
        // balanced, and 1.5 gives conservative.
        QTest::newRow("0") << 0.0 << FilterSensitivity::permissive;
        QTest::newRow("0.49") << 0.49 << FilterSensitivity::permissive;
        QTest::newRow("0.5 rounds up") << 0.5 << FilterSensitivity::balanced;
        QTest::newRow("1") << 1.0 << FilterSensitivity::balanced;
        QTest::newRow("1.5 rounds up") << 1.5 << FilterSensitivity::conservative;
        QTest::newRow("2") << 2.0 << FilterSensitivity::conservative;
        QTest::newRow("-0.5 clamps") << -0.5 << FilterSensitivity::permissive;
        QTest::newRow("-3 clamps") << -3.0 << FilterSensitivity::permissive;
        QTest::newRow("2.5 clamps") << 2.5 << FilterSensitivity::conservative;
        QTest::newRow("infinity clamps") << std::numeric_limits<double>::infinity()
                                         << FilterSensitivity::conservative;
        // NaN falls to the lowest level, permissive.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << FilterSensitivity::permissive;
    }

    void positionRule()
    {
        QFETCH(double, value);
        QFETCH(FilterSensitivity, written);
        QCOMPARE(SensitivitySlider::sensitivityAt(value), written);
    }

    void readsPositions()
    {
        // The levels sit at 0, 1 and 2, so a slider built at conservative starts at value 2.
        QCOMPARE(SensitivitySlider::position(FilterSensitivity::permissive), 0.0);
        QCOMPARE(SensitivitySlider::position(FilterSensitivity::balanced), 1.0);
        QCOMPARE(SensitivitySlider::position(FilterSensitivity::conservative), 2.0);
        SensitivitySlider slider(FilterSensitivity::conservative);
        QCOMPARE(slider.slider()->value(), 2);
    }

    void endsShowTheirExamples_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<FilterSensitivity>("written");
        QTest::addColumn<int>("boldName");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("caught");

        // The key is stored as an int and cast back to Qt::Key in the test. Home bolds "Less" and
        // marks four of the five examples caught; End bolds "More" and marks one caught.
        QTest::newRow("left end") << int(Qt::Key_Home) << FilterSensitivity::permissive << 0
                                  << u"Catches almost everything — expect some noise."_s << 4;
        QTest::newRow("right end") << int(Qt::Key_End) << FilterSensitivity::conservative << 2
                                   << u"Only the clearest action items."_s << 1;
    }

    void endsShowTheirExamples()
    {
        QFETCH(int, key);
        QFETCH(FilterSensitivity, written);
        QFETCH(int, boldName);
        QFETCH(QString, description);
        QFETCH(int, caught);

        // Starting from balanced makes either end key a real change, so exactly one signal is
        // expected.
        SensitivitySlider control(FilterSensitivity::balanced);
        control.resize(360, control.sizeHint().height());
        control.show();
        QSignalSpy changed(&control, &SensitivitySlider::sensitivityChanged);
        // The slider needs focus for the key press to move it.
        control.slider()->setFocus();
        QTest::keyClick(control.slider(), Qt::Key(key));

        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<FilterSensitivity>(), written);
        QCOMPARE(control.sensitivity(), written);
        const QList<QLabel *> names = control.nameLabels();
        QCOMPARE(names.size(), 3);
        QCOMPARE(names[0]->text(), u"Less"_s);
        QCOMPARE(names[1]->text(), u"Standard"_s);
        QCOMPARE(names[2]->text(), u"More"_s);
        // Only the name at the boldName index is bold; the other two are not.
        for (int index = 0; index < 3; ++index)
            QCOMPARE(names[index]->font().bold(), index == boldName);
        QCOMPARE(control.descriptionLabel()->text(), description);

        const auto rows = control.exampleRows();
        QCOMPARE(rows.size(), 5);
        // The first `caught` rows show a filled check in green and the rest a filled cross in
        // secondary tone; with caught 4, rows 0 to 3 are caught and row 4 is not.
        for (int index = 0; index < rows.size(); ++index) {
            const bool isCaught = index < caught;
            QCOMPARE(rows[index].symbol->symbol(),
                     isCaught ? u"checkmark.circle.fill"_s : u"xmark.circle.fill"_s);
            QCOMPARE(rows[index].text->property("velmoTone").toString(), isCaught ? u"green"_s : u"secondary"_s);
        }
        // Shown in the table's order, caught first: the dentist always leads.
        QCOMPARE(rows[0].text->text(), u"“Can you call the dentist tomorrow at 2pm?”"_s);
        QCOMPARE(rows[4].text->text(), u"“lol same”"_s);
        // Rows are laid out top to bottom in list order.
        QVERIFY(rows[0].row->y() < rows[4].row->y());
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        QVERIFY(!saveWidgetArtifact(&control, u"sensitivity_slider_"_s + name).isEmpty());
    }

    // A value the screen sets shows at once; setting it again is no change.
    void screenSetsTheValue()
    {
        SensitivitySlider control(FilterSensitivity::permissive);
        QSignalSpy changed(&control, &SensitivitySlider::sensitivityChanged);
        // Moving from permissive to balanced sets slider value 1, shows the recommended
        // description and emits one signal; setting balanced again emits nothing.
        control.setSensitivity(FilterSensitivity::balanced);
        QCOMPARE(control.slider()->value(), 1);
        QCOMPARE(control.descriptionLabel()->text(), u"Catches real requests, filters casual chat. Recommended."_s);
        QCOMPARE(changed.count(), 1);
        control.setSensitivity(FilterSensitivity::balanced);
        QCOMPARE(changed.count(), 1);
    }
};

VELMO_TEST_CLASS(SensitivitySliderTest)

} // namespace velmo::test

#include "sensitivity_slider_test.moc"
