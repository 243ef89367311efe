/*
 * Exercises the status question sheet end to end. The path runs from seeded ledgers and tasks in
 * the harness state, through a question typed into the field and Return or the Ask button, to a
 * scripted model reply and the answer card, matched-items list and error text that follow. Each
 * test sets up keys, sign-in, ledgers and replies first, then open() builds and shows a fresh
 * sheet over the harness state. lookupsSettled() on the sheet's narrator confirms route lookups
 * are done before checks that need them. Matched rows are read back through the list's model by
 * role.
 */
#include "screens/planning/status_query_view.h"

#include "foundation/build/build_settings.h"
#include "manual_clock.h"
#include "planning_fixture.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/style/text_styles.h"
#include "screens/common/style/velmo_style.h"
#include "screens/planning/status_item_delegate.h"
#include "screens/planning/status_item_list.h"
#include "screens/planning/status_item_model.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// Sets only task, delegatee and creation time, with a fresh id on each call.
Delegation delegation(const QString &task, const QString &name, const QDateTime &createdAt)
{
    Delegation made;
    made.id = QUuid::createUuid();
    made.task = task;
    made.delegatee = name;
    made.createdAt = createdAt;
    return made;
}

// Tasks get fresh ids, so equal titles stay distinct.
VelmoTask task(const QString &title)
{
    VelmoTask made;
    made.id = QUuid::createUuid();
    made.title = title;
    return made;
}

} // namespace

// The status question sheet over the state, the ledgers and the fake vendor.
class StatusQueryViewTest : public TestCase
{
    Q_OBJECT

protected:
    // Installs the style before any widget exists, so palette checks use its colours.
    void setUp() override
    {
        VelmoStyle::install(qApp);
        m_harness = std::make_unique<AppStateHarness>(false);
    }
    // The sheet goes before the harness whose state it was built over.
    void tearDown() override
    {
        m_sheet.reset();
        m_harness.reset();
    }

    // Takes no tasks; tests seed the state and ledgers themselves before calling it.
    StatusQueryView &open()
    {
        m_sheet = std::make_unique<StatusQueryView>(*m_harness->state);
        m_sheet->show();
        return *m_sheet;
    }
    QPlainTextEdit *field() const { return m_sheet->findChild<QPlainTextEdit *>(u"questionField"_s); }
    NarrativeButton *button() const { return m_sheet->findChild<NarrativeButton *>(u"narrativeButton"_s); }
    // Replaces the whole text rather than typing it, then moves the cursor to the end so later key
    // clicks append.
    void type(const QString &text)
    {
        field()->setFocus();
        field()->setPlainText(text);
        field()->moveCursor(QTextCursor::End);
    }
    // Sends Return to the field itself, so the field's own key handling decides whether it submits
    // or breaks the line.
    void pressReturn(Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(field(), Qt::Key_Return, modifiers);
    }
    // Lets the scroll area take in rows added to its column.
    static void settle()
    {
        for (int round = 0; round < 3; ++round)
            QApplication::processEvents();
    }
    StatusItemList *list() const { return m_sheet->findChild<StatusItemList *>(u"matchedList"_s); }
    // One role of every matched row.
    QStringList rows(int role) const
    {
        QStringList values;
        const QAbstractItemModel *model = list()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            values.append(model->index(row, 0).data(role).toString());
        return values;
    }
    // Returns false for a missing name as well as for a hidden widget.
    bool visible(const QString &name) const
    {
        QWidget *widget = m_sheet->findChild<QWidget *>(name);
        return widget && widget->isVisible();
    }

    std::unique_ptr<AppStateHarness> m_harness;
    std::unique_ptr<StatusQueryView> m_sheet;

private slots:
    void withoutAKeyTheNoteShows()
    {
        // With the own-key route off, the key note shows and Ask stays disabled.
        useOwnKey(false);
        StatusQueryView &sheet = open();
        QCOMPARE(sheet.size(), QSize(540, 640));
        // Done is not the default button; Return is left to the question field.
        QVERIFY(!sheet.doneButton()->isDefault());
        QVERIFY(lookupsSettled(sheet.narrator()));
        QVERIFY(visible(u"keyNote"_s));
        QCOMPARE(visibleTexts(&sheet, u"keyNoteText"_s),
                 QStringList{u"Asking runs on your own API key. Turn on \"Advanced: use your own API key\" in "
                             "Settings and add one."_s});
        type(u"Noor?"_s);
        QVERIFY(!button()->isEnabled());
        // Return with Ask disabled starts nothing and sends no request.
        pressReturn();
        QVERIFY(!sheet.isRunning());
        QVERIFY(lookupsSettled(sheet.narrator()));
        QVERIFY(m_harness->models.requests().isEmpty());
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"status_query_view_no_key"_s).isEmpty());
    }

    // The demonstration account is signed in yet has no model: the note
    // says so, and Ask is off rather than dead, by click or Return. Its
    // settings are the defaults: Cloud AI, no own key.
    void theDemonstrationSaysItHasNoModel()
    {
        VelmoSettings::save(VelmoSettings());
        m_harness->auth.addUser(demoEmail(), u"demo-pass"_s);
        QCoro::waitFor(m_harness->state->signIn(demoEmail(), u"demo-pass"_s));
        QVERIFY(m_harness->state->isDemoAccount());
        StatusQueryView &sheet = open();
        QVERIFY(lookupsSettled(sheet.narrator()));
        QCOMPARE(visibleTexts(&sheet, u"keyNoteText"_s),
                 QStringList{u"The demo account has no AI model, so Ask can't answer here. Turn on \"Advanced: use "
                             "your own API key\" in Settings and add one to try it."_s});
        type(u"Noor?"_s);
        QVERIFY(!button()->isEnabled());
        // Neither a mouse click nor Return on the disabled button runs, shows an error or an
        // answer, or reaches the model server.
        QTest::mouseClick(button(), Qt::LeftButton);
        pressReturn();
        QVERIFY(!sheet.isRunning());
        QVERIFY(lookupsSettled(sheet.narrator()));
        QVERIFY(!visible(u"errorText"_s));
        QVERIFY(!visible(u"answerCard"_s));
        QVERIFY(m_harness->models.requests().isEmpty());
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"status_query_view_demo"_s).isEmpty());
    }

    void answersFromTheMatchingItems()
    {
        useOwnKey();
        // Builds 44 one-minute-old delegations to one person, one of them long enough to wrap,
        // plus a five-day-old one to a fuller name containing the same word and one to someone
        // else: 46 in all, of which 45 match the question.
        QList<Delegation> ledger;
        for (int i = 0; i < 43; ++i)
            ledger.append(delegation(u"Item %1"_s.arg(i), u"Noor"_s, clock().now().addSecs(-60)));
        // One text long enough to wrap, so its row is taller than the others.
        ledger.append(delegation(u"Item 43 is a rather long piece of text about Noor that goes on and on so that it "
                                 "has to wrap over more than one line in the sheet"_s,
                                 u"Noor"_s, clock().now().addSecs(-60)));
        // Five days old, so it is the one stalled row.
        ledger.append(delegation(u"Send the signed quote"_s, u"Noor Haddad"_s, clock().now().addDays(-5)));
        ledger.append(delegation(u"Book the venue"_s, u"Kim"_s, clock().now()));
        Delegation::saveAll(ledger);
        // Replies in turn: two answers, then a failure.
        m_harness->models.script(anthropicRoute, 200, FakeModelServer::anthropicReply(u"  Noor owes you 45.\n"_s));
        m_harness->models.script(anthropicRoute, 200, FakeModelServer::anthropicReply(u"Kim books it."_s));
        m_harness->models.script(anthropicRoute, 500, R"({"error":{"message":"down"}})");
        StatusQueryView &sheet = open();
        QVERIFY(lookupsSettled(sheet.narrator()));
        QVERIFY(!visible(u"keyNote"_s));
        QVERIFY(!button()->isEnabled());
        // Whitespace only counts as empty: Ask stays off and Return does nothing.
        type(u"  \t "_s);
        QVERIFY(!button()->isEnabled());
        pressReturn();
        QVERIFY(!sheet.isRunning());

        type(u"Where do things stand with Noor?"_s);
        QVERIFY(button()->isEnabled());
        pressReturn();
        // Return sets running synchronously and relabels the button.
        QVERIFY(sheet.isRunning());
        QCOMPARE(button()->label(), u"Checking\u2026"_s);
        // A second submission while one runs sends nothing.
        pressReturn();
        QTRY_VERIFY(!sheet.isRunning());
        QApplication::processEvents();
        // The whitespace around the reply is trimmed from the answer.
        QCOMPARE(sheet.answer(), std::optional<QString>(u"Noor owes you 45."_s));
        const QList<RecordedRequest> sent = m_harness->models.requests(anthropicRoute);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = sent.first().json().object();
        // The request carries the sheet's own system prompt.
        QCOMPARE(body.value(u"system"_s).toString(), StatusQueryView::systemPrompt);
        const QString prompt = body.value(u"messages"_s).toArray().first().toObject().value(u"content"_s).toString();
        QVERIFY(prompt.startsWith(u"Question: Where do things stand with Noor?\n\nOpen items on this topic:\n"_s));
        // The prompt carries only 40 items, while the heading and the list show all 45 matches.
        QCOMPARE(prompt.count(u"\n- [delegation] "_s), 40);
        QCOMPARE(visibleTexts(&sheet, u"matchedHeading"_s), QStringList{u"From 45 open items"_s});
        QCOMPARE(list()->model()->rowCount(), 45);
        // Every row is a delegation, so every row has the same symbol.
        QCOMPARE(rows(StatusItemModel::SymbolRole), QStringList(45, u"arrow.turn.up.right"_s));
        // A screen reader reads the text and the person.
        QCOMPARE(rows(Qt::DisplayRole).first(), u"Item 0 \u00B7 Noor"_s);
        // Matches keep ledger order, so the five-day-old item comes last.
        QCOMPARE(rows(StatusItemModel::TextRole).last(), u"Send the signed quote"_s);
        // The stalled one is orange.
        const QAbstractItemModel *model = list()->model();
        const QPalette palette = list()->palette();
        // Row 44 is that last, stalled item; a fresh row takes the brand accent.
        QCOMPARE(StatusItemDelegate::symbolColour(model->index(44, 0), palette),
                 systemColor(SystemColor::Orange, palette));
        QCOMPARE(StatusItemDelegate::symbolColour(model->index(0, 0), palette), brandAccent(palette));
        settle();
        // The list is as tall as its rows, the wrapped one too: the sheet
        // scrolls them, not the list.
        QVERIFY(list()->height() > 44 * QFontMetrics(textFont(TextStyle::Caption, list()->font())).height());
        // The list's height equals heightForWidth at its width and its scroll bar has no range, so
        // the list never scrolls on its own.
        QCOMPARE(list()->height(), list()->heightForWidth(list()->width()));
        QCOMPARE(list()->verticalScrollBar()->maximum(), 0);
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"status_query_view_answer"_s).isEmpty());

        // One match; then a failure clears the answer.
        type(u"venue"_s);
        // "venue" matches only the item to the other person and uses the second reply; the heading
        // uses the singular.
        pressReturn();
        QTRY_VERIFY(!sheet.isRunning());
        QApplication::processEvents();
        QCOMPARE(visibleTexts(&sheet, u"matchedHeading"_s), QStringList{u"From 1 open item"_s});
        // Return again with the same question uses the scripted 500 reply.
        pressReturn();
        QTRY_VERIFY(!sheet.isRunning());
        QApplication::processEvents();
        // A failure clears both the answer and the matches and hides their sections, but leaves
        // the typed question in place.
        QCOMPARE(sheet.answer(), std::nullopt);
        QVERIFY(sheet.matched().isEmpty());
        QCOMPARE(visibleTexts(&sheet, u"errorText"_s), QStringList{StatusQueryView::failureText});
        QVERIFY(!visible(u"answerCard"_s));
        QVERIFY(!visible(u"matchedItems"_s));
        QCOMPARE(sheet.query(), u"venue"_s);
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"status_query_view_failed"_s).isEmpty());
    }

    void emptyReplyAndShiftReturn()
    {
        useOwnKey();
        m_harness->state->setVelmoTasks({task(u"Pay the plumber"_s)});
        // The scripted reply is only whitespace.
        m_harness->models.script(anthropicRoute, 200, FakeModelServer::anthropicReply(u" \n "_s));
        StatusQueryView &sheet = open();
        QVERIFY(lookupsSettled(sheet.narrator()));
        type(u"status"_s);
        // Shift+Return breaks the line in the field and does not submit.
        pressReturn(Qt::ShiftModifier);
        QCOMPARE(sheet.query(), u"status\n"_s);
        QVERIFY(!sheet.isRunning());
        pressReturn();
        QTRY_VERIFY(!sheet.isRunning());
        QApplication::processEvents();
        // Trimmed to empty, the answer is still set rather than absent, and the card shows.
        QCOMPARE(sheet.answer(), std::optional<QString>(QString()));
        QVERIFY(visible(u"answerCard"_s));
        QCOMPARE(rows(StatusItemModel::TextRole), QStringList{u"Pay the plumber"_s});
        QCOMPARE(rows(StatusItemModel::SymbolRole), QStringList{u"checklist"_s});
        // With no person, the accessible text is just the task text, with no separator.
        QCOMPARE(rows(Qt::DisplayRole), QStringList{u"Pay the plumber"_s});
        // Escape is "Done".
        QTest::keyClick(field(), Qt::Key_Escape);
        QVERIFY(!sheet.isVisible());
    }
    void typingKeepsTheRowsAndAKeyGoneChangesNothing()
    {
        useOwnKey();
        m_harness->state->setVelmoTasks({task(u"Pay the plumber"_s), task(u"Call the plumber"_s)});
        m_harness->models.script(anthropicRoute, 200, FakeModelServer::anthropicReply(u"Two calls."_s));
        StatusQueryView &sheet = open();
        QVERIFY(lookupsSettled(sheet.narrator()));
        type(u"plumber"_s);
        pressReturn();
        QTRY_VERIFY(!sheet.isRunning());
        QApplication::processEvents();
        QCOMPARE(rows(StatusItemModel::TextRole), (QStringList{u"Pay the plumber"_s, u"Call the plumber"_s}));
        // Counts model resets from here on, to show that typing rebuilds nothing.
        const QSignalSpy rebuilt(list()->model(), &QAbstractItemModel::modelReset);

        // Typing a new question leaves the rows of the answer shown as they were.
        QTest::keyClicks(field(), u" next week"_s);
        QApplication::processEvents();
        QCOMPARE(rebuilt.count(), 0);
        QCOMPARE(rows(StatusItemModel::TextRole), (QStringList{u"Pay the plumber"_s, u"Call the plumber"_s}));

        // The key went after the sheet was drawn: Ask asks nobody and keeps the answer.
        KeychainStore::remove(keychainAccount(AIProvider::anthropic));
        // Ask stays enabled from the earlier lookup; pressing it reaches no server and leaves the
        // answer, the matches and the error as they were, so one request is all that was ever
        // sent.
        QVERIFY(button()->isEnabled());
        pressReturn();
        QTRY_VERIFY(!sheet.isRunning());
        QVERIFY(lookupsSettled(sheet.narrator()));
        QCOMPARE(sheet.answer(), std::optional<QString>(u"Two calls."_s));
        QCOMPARE(sheet.matched().size(), 2);
        QVERIFY(visible(u"answerCard"_s));
        QCOMPARE(sheet.error(), std::nullopt);
        QCOMPARE(m_harness->models.requests(anthropicRoute).size(), 1);
    }
};

VELMO_TEST_CLASS(StatusQueryViewTest)

} // namespace velmo::test

#include "status_query_view_test.moc"
