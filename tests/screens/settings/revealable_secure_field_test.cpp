/*
 * Tests RevealableSecureField, a password line edit with an eye button that switches between
 * hidden and plain display. Typing reports each change through textChanged. Revealing changes only
 * the echo mode, the button's accessible name and its velmoSymbol property, never the text. A
 * disabled field still lets the eye button reveal, and each field keeps its own reveal state.
 */
#include "screens/settings/controls/revealable_secure_field.h"

#include "screens/common/style/velmo_style.h"

#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace velmo::test {

class RevealableSecureFieldTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    // Typing reaches the binding at once; revealing keeps the text and only
    // changes how it is shown.
    void typesAndReveals()
    {
        RevealableSecureField field(u"Password"_s);
        field.resize(280, field.sizeHint().height());
        field.show();
        // The spies are created before any typing so they count every signal from here on.
        QSignalSpy text(&field, &RevealableSecureField::textChanged);
        QSignalSpy revealed(&field, &RevealableSecureField::revealedChanged);

        QCOMPARE(field.lineEdit()->placeholderText(), u"Password"_s);
        QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(field.eyeButton()->accessibleName(), u"Show password"_s);
        QCOMPARE(field.eyeButton()->property("velmoSymbol").toString(), u"eye"_s);
        QVERIFY(!saveWidgetArtifact(&field, u"secure_field_empty"_s).isEmpty());

        QTest::keyClicks(field.lineEdit(), u"hunter2!"_s);
        // "hunter2!" has eight characters, so there is one textChanged per keystroke, and the last
        // one carries the full text.
        QCOMPARE(text.count(), 8);
        QCOMPARE(text.last().at(0).toString(), u"hunter2!"_s);
        QVERIFY(!saveWidgetArtifact(&field, u"secure_field_hidden"_s).isEmpty());

        // The first click reveals: the echo becomes Normal, the name becomes "Hide password", the
        // symbol becomes "eye.slash", and the text count stays at 8.
        QTest::mouseClick(field.eyeButton(), Qt::LeftButton);
        QVERIFY(field.isRevealed());
        QCOMPARE(revealed.count(), 1);
        QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(field.text(), u"hunter2!"_s);
        QCOMPARE(field.eyeButton()->accessibleName(), u"Hide password"_s);
        QCOMPARE(field.eyeButton()->property("velmoSymbol").toString(), u"eye.slash"_s);
        QCOMPARE(text.count(), 8);
        QVERIFY(!saveWidgetArtifact(&field, u"secure_field_revealed"_s).isEmpty());

        // A second click hides the text again and the text is unchanged.
        QTest::mouseClick(field.eyeButton(), Qt::LeftButton);
        QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(field.text(), u"hunter2!"_s);
    }

    void disabledStillReveals()
    {
        RevealableSecureField field(u"Password"_s);
        field.setText(u"secret"_s);
        // The text is set before disabling and before the spy exists, so the spy sees only later
        // edits.
        field.setFieldDisabled(true);
        field.show();
        QSignalSpy text(&field, &RevealableSecureField::textChanged);

        QVERIFY(!field.lineEdit()->isEnabled());
        // Keys sent to the disabled edit are ignored: the text stays "secret" and no signal is
        // emitted.
        QTest::keyClicks(field.lineEdit(), u"more"_s);
        QCOMPARE(field.text(), u"secret"_s);
        QCOMPARE(text.count(), 0);

        QVERIFY(field.eyeButton()->isEnabled());
        QTest::mouseClick(field.eyeButton(), Qt::LeftButton);
        QVERIFY(field.isRevealed());
        QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Normal);
        QVERIFY(!saveWidgetArtifact(&field, u"secure_field_disabled_revealed"_s).isEmpty());
    }

    // Each field reveals on its own.
    void revealIsPerField()
    {
        RevealableSecureField first(u"New password"_s);
        RevealableSecureField second(u"Confirm password"_s);
        // Revealing one field leaves the other hidden; neither needs to be shown for this.
        first.setRevealed(true);
        QVERIFY(!second.isRevealed());
        QCOMPARE(second.lineEdit()->echoMode(), QLineEdit::Password);
    }
};

VELMO_TEST_CLASS(RevealableSecureFieldTest)

} // namespace velmo::test

#include "revealable_secure_field_test.moc"
