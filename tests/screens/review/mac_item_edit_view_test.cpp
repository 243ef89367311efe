/*
 * Tests the item editor sheet, MacItemEditView, over a signed-in review state whose backend
 * requests are recorded and can be scripted. open builds a sheet for a queue item and shows it,
 * and the tests then edit the text, pick a category and press route, dismiss or Return. Results
 * are read back from the stored row, the recorded PATCH bodies, the reminders and the state's
 * pending and ask-route data. tearDown waits for any running call before the sheet is destroyed.
 */
#include "screens/review/queue/mac_item_edit_view.h"

#include "screens/common/components/segmented_control.h"

#include "review_sheet_case.h"
#include "widget_artifact.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

// The item editor over a signed-in state: what it opens with, and what
// routing and dismissing send.
class MacItemEditViewTest : public ReviewSheetCase
{
    Q_OBJECT

    std::unique_ptr<MacItemEditView> m_sheet;

    void tearDown() override
    {
        // The sheet is not destroyed while its call is still running.
        if (m_sheet)
            QTRY_VERIFY(!m_sheet->isCallRunning());
        m_sheet.reset();
        ReviewSheetCase::tearDown();
    }

    // Opening replaces any earlier sheet held by the test.
    MacItemEditView &open(const PendingItem &item)
    {
        m_sheet = std::make_unique<MacItemEditView>(state(), item);
        showSheet(m_sheet.get());
        return *m_sheet;
    }

    QPushButton *button(const QString &name) const { return m_sheet->findChild<QPushButton *>(name); }
    QPlainTextEdit *textEdit() const { return m_sheet->findChild<QPlainTextEdit *>(u"itemText"_s); }

    // Waits for the sheet's call and its closing.
    void awaitClosed()
    {
        QTRY_VERIFY(!m_sheet->isCallRunning());
        QVERIFY(!m_sheet->isVisible());
    }

private slots:
    // The starting text is edited_content if present, then ai_summary, then the raw message. The
    // destination is matched without regard to case ("PERSONAL"). "Reminders", an empty value or a
    // missing value all open on To-Do.
    void opensWithTheItemsTextAndCategory_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("category");
        const QJsonObject summary{{u"ai_summary"_s, u"Send Sam the lease"_s}};
        QTest::newRow("calendar") << QJsonObject{{u"suggested_destination"_s, u"calendar"_s}}
                                  << u"Can you send me the lease before Friday?"_s << u"Calendar"_s;
        QTest::newRow("PERSONAL") << QJsonObject{{u"suggested_destination"_s, u"PERSONAL"_s}}
                                  << u"Can you send me the lease before Friday?"_s << u"Personal"_s;
        QTest::newRow("Reminders") << QJsonObject{{u"suggested_destination"_s, u"Reminders"_s}, {u"ai_summary"_s, u"Send Sam the lease"_s}}
                                   << u"Send Sam the lease"_s << u"To-Do"_s;
        QTest::newRow("empty") << QJsonObject{{u"suggested_destination"_s, u""_s}}
                               << u"Can you send me the lease before Friday?"_s << u"To-Do"_s;
        QTest::newRow("none") << summary << u"Send Sam the lease"_s << u"To-Do"_s;
        QTest::newRow("edited beside a summary")
            << QJsonObject{{u"ai_summary"_s, u"Send Sam the lease"_s}, {u"edited_content"_s, u"Lease to Sam by Fri"_s},
                           {u"suggested_destination"_s, u"work"_s}}
            << u"Lease to Sam by Fri"_s << u"Work"_s;
    }

    void opensWithTheItemsTextAndCategory()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, text);
        QFETCH(QString, category);
        MacItemEditView &sheet = open(queueItem(row));
        QCOMPARE(sheet.text(), text);
        QCOMPARE(sheet.category(), category);
        // The route button names the chosen category.
        QCOMPARE(button(u"routeButton"_s)->text(), u"Route to "_s + category);
        QCOMPARE(sheet.width(), 420);
        auto *routeTo = sheet.findChild<SegmentedControl *>(u"routeTo"_s);
        // Four segments, where index 2 is Work and index 3 is Personal.
        QCOMPARE(routeTo->count(), 4);
        QCOMPARE(routeTo->label(3), u"Personal"_s);
        QCOMPARE(routeTo->accessibleName(), u"Route to"_s);
    }

    void routingToWorkSendsTheEditedTextWithoutAsking()
    {
        // Ask mode is set, yet routing to Work goes through without a question.
        setRoutingMode(RoutingMode::ask);
        const PendingItem item = queueItem({{u"ai_summary"_s, u"Send Sam the lease"_s}});
        MacItemEditView &sheet = open(item);
        // Selecting all first makes the typed text replace the summary.
        textEdit()->selectAll();
        QTest::keyClicks(textEdit(), u"Lease to Sam"_s);
        sheet.findChild<SegmentedControl *>(u"routeTo"_s)->setCurrentIndex(2);
        QCOMPARE(button(u"routeButton"_s)->text(), u"Route to Work"_s);
        saveWidgetArtifact(&sheet, u"item-editor"_s);

        QTest::mouseClick(button(u"routeButton"_s), Qt::LeftButton);
        awaitClosed();
        // The edited text is stored together with the route, no question is left behind, and the
        // item leaves the queue.
        QCOMPARE(storedRow(item.id).value(u"routed_to"_s).toString(), u"Work"_s);
        QCOMPARE(storedRow(item.id).value(u"edited_content"_s).toString(), u"Lease to Sam"_s);
        QCOMPARE(state().askRoute(), std::nullopt);
        QVERIFY(!state().pendingItems().contains(item));
    }

    void routingToToDoInAskModeAsks()
    {
        // In ask mode, routing to To-Do only records a question.
        setRoutingMode(RoutingMode::ask);
        const PendingItem item = queueItem({});
        MacItemEditView &sheet = open(item);
        textEdit()->setPlainText(u"Send the lease"_s);
        // Return outside the text routes.
        button(u"cancelButton"_s)->setFocus();
        QTest::keyClick(button(u"cancelButton"_s), Qt::Key_Return);
        awaitClosed();
        // The sheet closes as accepted, the question carries the item, the category and the edited
        // text, the item stays queued, and nothing is written.
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        const std::optional<AskRoute> question = state().askRoute();
        QVERIFY(question);
        QCOMPARE(question->item, item);
        QCOMPARE(question->category.name, u"To-Do"_s);
        QCOMPARE(question->editedText, std::optional(u"Send the lease"_s));
        QVERIFY(state().pendingItems().contains(item));
        QVERIFY(patchesOf(item.id).isEmpty());
    }

    void returnInTheTextIsALineBreak()
    {
        const PendingItem item = queueItem({});
        MacItemEditView &sheet = open(item);
        // Focus starts in the text, so Return there adds a line break at the end instead of
        // routing.
        QCOMPARE(QApplication::focusWidget(), textEdit());
        QTest::keyClick(textEdit(), Qt::Key_Return);
        QVERIFY(sheet.isVisible());
        QCOMPARE(sheet.text(), item.rawContent + u"\n"_s);
        QVERIFY(patchesOf(item.id).isEmpty());
    }

    void anUntouchedSummaryIsStoredAsTheEdit()
    {
        // Routing without touching the text still stores the summary as edited_content and creates
        // exactly one reminder with that title.
        const PendingItem item = queueItem({{u"ai_summary"_s, u"Send Sam the lease"_s}});
        open(item);
        QTest::mouseClick(button(u"routeButton"_s), Qt::LeftButton);
        awaitClosed();
        QCOMPARE(storedRow(item.id).value(u"routed_to"_s).toString(), u"To-Do"_s);
        QCOMPARE(storedRow(item.id).value(u"edited_content"_s).toString(), u"Send Sam the lease"_s);
        QCOMPARE(reminders().size(), 1);
        QCOMPARE(reminders().first().title, u"Send Sam the lease"_s);
    }

    void dismissWritesOnlyTheStatus()
    {
        const PendingItem item = queueItem({{u"ai_summary"_s, u"Send Sam the lease"_s}});
        open(item);
        // The edit is thrown away on dismiss.
        textEdit()->setPlainText(u"changed, then thrown away"_s);
        QTest::mouseClick(button(u"dismissButton"_s), Qt::LeftButton);
        awaitClosed();
        const QList<QJsonObject> patches = patchesOf(item.id);
        QCOMPARE(patches.size(), 1);
        // The backend client stamps the time; nothing of the edit goes along.
        QJsonObject sent = patches.first();
        sent.remove(u"actioned_at"_s);
        QCOMPARE(sent, (QJsonObject{{u"status"_s, u"dismissed"_s}}));
        QVERIFY(!state().pendingItems().contains(item));
        QVERIFY(state().bulkDismissed().isEmpty());
    }

    void aFailedDismissClosesAndKeepsTheItem()
    {
        const PendingItem item = queueItem({});
        // Every PATCH fails with a 500 error.
        m_harness->tables.setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.method == "PATCH")
                return ScriptedResponse::json(QByteArray(R"({"message":"relation is on fire"})"), 500);
            return std::nullopt;
        });
        open(item);
        QTest::mouseClick(button(u"dismissButton"_s), Qt::LeftButton);
        // The sheet closes even after the failed write. The item stays queued and the failure
        // shows up as an auth message.
        awaitClosed();
        QVERIFY(state().pendingItems().contains(item));
        QVERIFY(state().authMessage().has_value());
    }

    // A press while the first call's status write is out is ignored: one
    // reminder, one write.
    void pressesWhileTheCallRunsAreIgnored_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("route again") << u"routeButton"_s;
        QTest::newRow("dismiss") << u"dismissButton"_s;
    }

    void pressesWhileTheCallRunsAreIgnored()
    {
        QFETCH(QString, second);
        const PendingItem item = queueItem({});
        open(item);
        bool pressed = false;
        // The second press is made from inside the first PATCH, while it is still in flight; the
        // pressed flag limits this to one press.
        m_harness->tables.setInterceptor([&](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.method == "PATCH" && !pressed) {
                pressed = true;
                button(second)->click();
            }
            return std::nullopt;
        });
        QTest::mouseClick(button(u"routeButton"_s), Qt::LeftButton);
        // And once more at once, before anything came back.
        QTest::mouseClick(button(u"routeButton"_s), Qt::LeftButton);
        awaitClosed();
        QVERIFY(pressed);
        QCOMPARE(reminders().size(), 1);
        QCOMPARE(patchesOf(item.id).size(), 1);
        // Only the first route took effect: one reminder, one write and a "routed" status, even
        // when the ignored press was a dismiss.
        QCOMPARE(storedRow(item.id).value(u"status"_s).toString(), u"routed"_s);
    }
};

VELMO_TEST_CLASS(MacItemEditViewTest)
#include "mac_item_edit_view_test.moc"
