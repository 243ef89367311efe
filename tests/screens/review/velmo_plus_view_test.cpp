/*
 * Drives the module editing sheet through its widgets, found by object name, and checks each
 * change against what loadVelmoPlusModules returns. The Sheet helper opens a view, waits for its
 * off-thread key check, and gives access to rows, chips, the add menu and drops, with an event
 * pass after each step. Preview tests save own-key settings, script a local model server, and read
 * the view's previewing, previews and previewErrors. setUp reinstalls the style and resets the
 * cloud budget's scan before each test.
 */
#include "screens/review/velmo_plus_view.h"

#include "ai/cloud_budget.h"
#include "digest/velmo_plus_store.h"
#include "fake_model_server.h"
#include "fake_secret_store.h"
#include "foundation/keychain/keychain_store.h"
#include "manual_clock.h"
#include "records/uuid_text.h"
#include "screens/common/style/velmo_style.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <memory>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// Builds a module with a fresh id. Its blank is the instruction text shown in the row's field and
// defaults to empty; the module is enabled unless said otherwise.
VelmoPlusModule module(VelmoPlusTemplate kind, const QString &blank = {}, bool enabled = true)
{
    return {QUuid::createUuid(), kind, blank, enabled};
}

// Collects the text of each visible button or label with the given object name, in findChildren
// order; hidden widgets and other widget types are skipped.
QStringList visibleTexts(const QWidget *parent, const QString &objectName)
{
    QStringList texts;
    for (const QWidget *widget : parent->findChildren<QWidget *>(objectName)) {
        if (!widget->isVisible())
            continue;
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts.append(button->text());
        else if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts.append(label->text());
    }
    return texts;
}

// The open sheet, shown offscreen.
struct Sheet
{
    std::unique_ptr<VelmoPlusView> view;

    // The plate list goes straight to the view; the preview test shows its entries reach the
    // request body.
    explicit Sheet(const QStringList &plate = {})
        : view(std::make_unique<VelmoPlusView>(plate))
    {
        view->show();
        QApplication::processEvents();
        // The own key is read off the main thread; a bounded wait for it.
        if (!QTest::qWaitFor([this] { return !view->checkingKey(); }))
            qWarning("the own key's lookup did not answer in time");
    }

    // Hidden rows are dropped and the rest are sorted top to bottom, so index 0 is the first row
    // on screen whatever the child order.
    QList<QWidget *> rows() const
    {
        QApplication::processEvents();
        QList<QWidget *> rows = view->findChildren<QWidget *>(u"velmoPlusRow"_s);
        rows.removeIf([](QWidget *row) { return !row->isVisible(); });
        std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return rows;
    }
    template<typename T>
    T *inRow(int index, const QString &name) const
    {
        QApplication::processEvents();
        // at() needs a valid index, so the row must exist, and the returned pointer is null when
        // the row has no child of that name.
        return rows().at(index)->findChild<T *>(name);
    }
    QStringList chips() const { return visibleTexts(view.get(), u"starterChip"_s); }
    QToolButton *addMenu() const { return view->findChild<QToolButton *>(u"addModuleMenu"_s); }
    void add(VelmoPlusTemplate kind) const
    {
        // Finds the menu action whose object name is the kind's stored text; that action must
        // exist, or the pointer dereferenced here is null.
        addMenu()->menu()->findChild<QAction *>(QString::fromLatin1(storedText(kind).toLatin1()))->trigger();
        QApplication::processEvents();
    }
    bool chipsEnabled() const
    {
        const QList<QToolButton *> chips = view->findChildren<QToolButton *>(u"starterChip"_s);
        // Also true when no chips exist, because all_of over an empty range is true.
        return std::all_of(chips.begin(), chips.end(), [](QToolButton *chip) { return chip->isEnabled(); });
    }
    // Sends a drag-enter and then a drop at the row's centre carrying the text, as a real drag
    // would, and reports whether the row accepted the drop.
    bool dropOnRow(int index, const QString &text) const
    {
        QWidget *row = rows().at(index);
        QMimeData data;
        data.setText(text);
        const QPointF at = QPointF(row->rect().center());
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &enter);
        QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &drop);
        QApplication::processEvents();
        return drop.isAccepted();
    }
};

// Reduces modules to their instruction texts so the stored order reads as a plain list.
QStringList blanksOf(const QList<VelmoPlusModule> &modules)
{
    QStringList blanks;
    for (const VelmoPlusModule &m : modules)
        blanks.append(m.blank);
    return blanks;
}

// Own-key settings for OpenAI, with a key stored.
void useOwnKey()
{
    // Starts from default settings, not loaded ones. It saves the provider, the cloud tier and
    // advanced own-key use, then stores a key under that provider's keychain account.
    VelmoSettings settings;
    settings.provider = AIProvider::openai;
    settings.filterTier = AIFilterTier::cloudAI;
    settings.useByokAdvanced = true;
    VelmoSettings::save(settings);
    KeychainStore::set("sk-test", keychainAccount(AIProvider::openai));
}

} // namespace

class VelmoPlusViewTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void emptyListOffersTheStarters();
    void starterChipReturnsWhenItsTextChanges();
    void sixSectionsStopAdding();
    void newSectionsStartFromTheTemplate_data();
    void newSectionsStartFromTheTemplate();
    void dropsReorderAndEachChangeIsStored();
    void pastedTextKeeps280Characters();
    void previewNeedsAnOwnKey();
    void ownKeyIsReadOnceOffTheMainThread();
    void previewShowsBulletsThenAFailureBesideThem();
    void finishedPreviewShowsWithoutAnotherEventPass();
    void concurrentPreviewsEndApart();
    void closingMidPreviewStillBooksTheCall();

protected:
    void setUp() override
    {
        VelmoStyle::install(qApp);
        CloudBudget::shared().resetScan();
    }
};

void VelmoPlusViewTest::emptyListOffersTheStarters()
{
    Sheet sheet;
    QCOMPARE(sheet.chips(), QStringList({u"Workout"_s, u"Word of the day"_s, u"On this day"_s}));
    QVERIFY(sheet.rows().isEmpty());
    QVERIFY(sheet.addMenu()->isVisible());
    QVERIFY(sheet.view->findChild<QWidget *>(u"keyNotice"_s)->isVisible());
    QCOMPARE(sheet.view->size(), QSize(540, 640));
    QVERIFY(sheet.view->findChild<QPushButton *>(u"doneButton"_s)->isDefault());

    // "On this day" goes in switched on.
    QTest::mouseClick(sheet.view->findChildren<QToolButton *>(u"starterChip"_s).last(), Qt::LeftButton);
    QApplication::processEvents();
    QCOMPARE(sheet.chips(), QStringList({u"Workout"_s, u"Word of the day"_s}));
    // The chip's module is stored at once and its chip leaves the row of starters.
    QCOMPARE(loadVelmoPlusModules().size(), 1);
    QVERIFY(loadVelmoPlusModules().first().enabled);
    QVERIFY(sheet.inRow<QCheckBox>(0, u"enabledSwitch"_s)->isChecked());
    QVERIFY(!test::saveWidgetArtifact(sheet.view.get(), u"velmo_plus_view"_s).isEmpty());
}

void VelmoPlusViewTest::starterChipReturnsWhenItsTextChanges()
{
    // With every starter stored, the starters card hides. Editing the first row's text makes that
    // module differ from its starter, which brings one chip back.
    saveVelmoPlusModules(starterVelmoPlusModules());
    Sheet sheet;
    QVERIFY(!sheet.view->findChild<QWidget *>(u"startersCard"_s)->isVisible());

    auto *field = sheet.inRow<QPlainTextEdit>(0, u"instructionField"_s);
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QTest::keyClick(field, Qt::Key_Exclam);
    QApplication::processEvents();
    QCOMPARE(sheet.chips(), QStringList{u"Workout"_s});
    QCOMPARE(loadVelmoPlusModules().first().blank, starterVelmoPlusModules().first().blank + u'!');

    // Clicking the returned chip appends a fresh copy of the starter instead of restoring the
    // edited row: three stored starters plus the copy make four.
    QTest::mouseClick(sheet.view->findChild<QToolButton *>(u"starterChip"_s), Qt::LeftButton);
    QApplication::processEvents();
    QVERIFY(sheet.chips().isEmpty());
    const QList<VelmoPlusModule> stored = loadVelmoPlusModules();
    QCOMPARE(stored.size(), 4);
    QCOMPARE(stored.last().blank, starterVelmoPlusModules().first().blank);
    QVERIFY(stored.last().enabled);
}

void VelmoPlusViewTest::sixSectionsStopAdding()
{
    // Five modules are stored, one under the limit of six named in the tooltip.
    saveVelmoPlusModules({module(VelmoPlusTemplate::stocks), module(VelmoPlusTemplate::sports),
                          module(VelmoPlusTemplate::workout, u"legs"_s), module(VelmoPlusTemplate::motivation),
                          module(VelmoPlusTemplate::custom, u"poem"_s)});
    Sheet sheet;
    QVERIFY(sheet.addMenu()->isEnabled() && sheet.chipsEnabled());
    QCOMPARE(sheet.addMenu()->toolTip(), QString());

    // Adding the sixth disables the menu and every chip and sets the tooltip; removing one below
    // brings both back.
    sheet.add(VelmoPlusTemplate::horoscope);
    QCOMPARE(loadVelmoPlusModules().size(), 6);
    QVERIFY(!sheet.addMenu()->isEnabled());
    QVERIFY(!sheet.chipsEnabled());
    QCOMPARE(sheet.addMenu()->toolTip(), u"Up to 6 modules"_s);
    // Past the disabled controls, a seventh is still refused.
    sheet.view->addModule(VelmoPlusTemplate::custom);
    sheet.view->addStarter(starterVelmoPlusModules().first());
    QCOMPARE(sheet.view->modules().size(), 6);

    QToolButton *remove = sheet.inRow<QToolButton>(0, u"removeButton"_s);
    QVERIFY(remove->isVisible());
    // Removing the first row stores the shorter list right away, and the view's list matches what
    // is stored.
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(loadVelmoPlusModules().size(), 5);
    QCOMPARE(sheet.rows().size(), 5);
    QCOMPARE(loadVelmoPlusModules(), sheet.view->modules());
    QVERIFY(sheet.addMenu()->isEnabled() && sheet.chipsEnabled());
    QCOMPARE(sheet.addMenu()->toolTip(), QString());
}

void VelmoPlusViewTest::newSectionsStartFromTheTemplate_data()
{
    QTest::addColumn<VelmoPlusTemplate>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("placeholder");
    // Sports starts with a text that is also its placeholder; horoscope and custom start empty
    // with the generic placeholder.
    QTest::newRow("sports") << VelmoPlusTemplate::sports << u"just my teams"_s << u"just my teams"_s;
    QTest::newRow("horoscope") << VelmoPlusTemplate::horoscope << QString() << u"Type your instruction…"_s;
    QTest::newRow("custom") << VelmoPlusTemplate::custom << QString() << u"Type your instruction…"_s;
}

void VelmoPlusViewTest::newSectionsStartFromTheTemplate()
{
    QFETCH(VelmoPlusTemplate, kind);
    QFETCH(QString, text);
    QFETCH(QString, placeholder);
    Sheet sheet;
    sheet.add(kind);
    const auto *field = sheet.inRow<QPlainTextEdit>(0, u"instructionField"_s);
    QCOMPARE(field->toPlainText(), text);
    QCOMPARE(field->placeholderText(), placeholder);
    // The new module is stored with the template's text, which is empty when the template has
    // none.
    QCOMPARE(loadVelmoPlusModules().first().blank, text);
}

void VelmoPlusViewTest::dropsReorderAndEachChangeIsStored()
{
    const QList<VelmoPlusModule> abc{module(VelmoPlusTemplate::custom, u"A"_s), module(VelmoPlusTemplate::custom, u"B"_s),
                                     module(VelmoPlusTemplate::custom, u"C"_s)};
    saveVelmoPlusModules(abc);
    Sheet sheet;
    // A drop carries a module's id as text; uuidText gives the form the view accepts.
    const QString a = uuidText(abc[0].id), c = uuidText(abc[2].id);

    // Dropping A on the last row moves A to that position, so A B C becomes B C A.
    QVERIFY(sheet.dropOnRow(2, a));
    QCOMPARE(blanksOf(loadVelmoPlusModules()), QStringList({u"B"_s, u"C"_s, u"A"_s}));
    // The rows follow the list.
    QCOMPARE(sheet.inRow<QPlainTextEdit>(2, u"instructionField"_s)->toPlainText(), u"A"_s);

    // The stored list is cleared first. Moving index 2 to 0 turns the view's B C A into A B C, and
    // storage then holds the whole list, so the view writes its full list rather than a change on
    // top of storage.
    saveVelmoPlusModules({});
    sheet.view->moveModule(2, 0);
    QCOMPARE(blanksOf(loadVelmoPlusModules()), QStringList({u"A"_s, u"B"_s, u"C"_s}));
    // Dropping C on row 0 puts it first, so A B C becomes C A B.
    QVERIFY(sheet.dropOnRow(0, c));
    QCOMPARE(blanksOf(loadVelmoPlusModules()), QStringList({u"C"_s, u"A"_s, u"B"_s}));

    // On itself: taken, and nothing moves.
    QVERIFY(sheet.view->dropModule({c}, abc[2].id));
    // Text that is not an id, an empty drop and a target id not in the list are all refused, and
    // the order stays as it was.
    QVERIFY(!sheet.dropOnRow(1, u"not an id"_s));
    QVERIFY(!sheet.view->dropModule({}, abc[0].id));
    QVERIFY(!sheet.view->dropModule({a}, QUuid::createUuid()));
    QCOMPARE(blanksOf(loadVelmoPlusModules()), QStringList({u"C"_s, u"A"_s, u"B"_s}));

    // The switch is stored at once, and the row dims.
    QTest::mouseClick(sheet.inRow<QCheckBox>(1, u"enabledSwitch"_s), Qt::LeftButton);
    QVERIFY(!loadVelmoPlusModules().at(1).enabled);
}

void VelmoPlusViewTest::pastedTextKeeps280Characters()
{
    saveVelmoPlusModules({module(VelmoPlusTemplate::custom)});
    Sheet sheet;
    // 100 plain letters, 100 flags of two code points each, 100 letters with
    // a combining accent: 300 characters, 600 UTF-16 units.
    const QString pasted = QString(100, u'x') + u"🇫🇷"_s.repeated(100) + u"e\u0301"_s.repeated(100);
    auto *field = sheet.inRow<QPlainTextEdit>(0, u"instructionField"_s);
    field->insertPlainText(pasted);
    QApplication::processEvents();

    // Only the first 280 user-perceived characters survive: 100 letters, 100 flags, then 80
    // accented letters, with no flag or accent split apart.
    const QString kept = QString(100, u'x') + u"🇫🇷"_s.repeated(100) + u"e\u0301"_s.repeated(80);
    QCOMPARE(field->toPlainText(), kept);
    QCOMPARE(loadVelmoPlusModules().first().blank, kept);
    // Clamping text that was already kept returns it unchanged.
    QCOMPARE(VelmoPlusView::clampInstruction(kept), kept);
}

void VelmoPlusViewTest::previewNeedsAnOwnKey()
{
    // The server runs, so any request would be recorded; none is made without a key.
    test::FakeModelServer server;
    saveVelmoPlusModules({module(VelmoPlusTemplate::workout)});
    Sheet sheet;
    QVERIFY(sheet.view->findChild<QWidget *>(u"keyNotice"_s)->isVisible());
    QVERIFY(!sheet.inRow<QPushButton>(0, u"previewButton"_s)->isEnabled());
    // Calling runPreview directly, past the disabled button, still does nothing.
    sheet.view->runPreview(sheet.view->modules().first());
    QVERIFY(sheet.view->previewing().isEmpty());
    QVERIFY(server.requests().isEmpty());
}

// The keychain can take seconds to answer: the window must not wait for it,
// and previews reuse the key read when the sheet showed.
void VelmoPlusViewTest::ownKeyIsReadOnceOffTheMainThread()
{
    useOwnKey();
    test::FakeModelServer server;
    server.script(u"/v1/chat/completions"_s, 200,
                  test::FakeModelServer::chatCompletionsReply(u"[{\"n\": 1, \"bullets\": [\"Squats\"]}]"_s));
    saveVelmoPlusModules({module(VelmoPlusTemplate::workout)});
    // Calls are cleared after the key is stored, so only lookups made by the sheet are counted.
    secrets().clearCalls();
    Sheet sheet;
    QVERIFY(!sheet.view->checkingKey());
    QVERIFY(sheet.inRow<QPushButton>(0, u"previewButton"_s)->isEnabled());
    sheet.view->runPreview(sheet.view->modules().first());
    QTRY_VERIFY(sheet.view->previewing().isEmpty());
    QCOMPARE(sheet.view->previews().size(), 1);

    // Filters the store's calls to lookups each time it is invoked, so counts taken before and
    // after the second preview can be compared.
    const auto lookups = [this] {
        QList<test::FakeSecretStore::Call> found = secrets().calls();
        found.removeIf([](const auto &call) { return call.operation != test::FakeSecretStore::Operation::Lookup; });
        return found;
    };
    QVERIFY(!lookups().isEmpty());
    for (const test::FakeSecretStore::Call &call : lookups())
        QVERIFY(call.thread != QThread::currentThread());
    const qsizetype afterOpening = lookups().size();
    sheet.view->runPreview(sheet.view->modules().first());
    QTRY_VERIFY(sheet.view->previewing().isEmpty());
    QCOMPARE(server.requests().size(), 2);
    // The second preview made a second request but no new lookup.
    QCOMPARE(lookups().size(), afterOpening);
}

void VelmoPlusViewTest::previewShowsBulletsThenAFailureBesideThem()
{
    useOwnKey();
    test::FakeModelServer server;
    server.script(u"/v1/chat/completions"_s, 200,
                  test::FakeModelServer::chatCompletionsReply(u"[{\"n\": 1, \"bullets\": [\"Squats\", \"Lunges\"]}]"_s));
    // The second call fails.
    server.script(u"/v1/chat/completions"_s, 500, "{}");
    saveVelmoPlusModules({module(VelmoPlusTemplate::workout, u"legs"_s)});
    // The plate entry is passed so the request body can be checked for it below.
    Sheet sheet({u"Call the bank"_s});
    QVERIFY(!sheet.view->findChild<QWidget *>(u"keyNotice"_s)->isVisible());
    auto *button = sheet.inRow<QPushButton>(0, u"previewButton"_s);
    QVERIFY(button->isEnabled());

    QTest::mouseClick(button, Qt::LeftButton);
    // The button is disabled while its preview runs and enabled again once the preview ends.
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY(sheet.view->previewing().isEmpty());
    QCOMPARE(visibleTexts(sheet.view.get(), u"previewBullet"_s), QStringList({u"• Squats"_s, u"• Lunges"_s}));
    QVERIFY(button->isEnabled());
    const QByteArray sent = server.requests(u"/v1/chat/completions"_s).first().body;
    // The request body carries a line stating today's date and one listing the plate.
    QVERIFY(sent.contains("Today is Thursday, January 15, 2026."));
    QVERIFY(sent.contains("On the user's plate: Call the bank."));

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(sheet.view->previewing().isEmpty());
    QCOMPARE(visibleTexts(sheet.view.get(), u"previewError"_s),
             QStringList{u"Couldn't generate a preview — check your key/connection."_s});
    // After the failure the earlier bullets stay, with the error shown beside them.
    QCOMPARE(visibleTexts(sheet.view.get(), u"previewBullet"_s), QStringList({u"• Squats"_s, u"• Lunges"_s}));
    QVERIFY(!test::saveWidgetArtifact(sheet.view.get(), u"velmo_plus_view_preview"_s).isEmpty());
}

// A test (or anything else) that looks right after the preview ends must see
// its lines: the event loop gets no further pass here.
void VelmoPlusViewTest::finishedPreviewShowsWithoutAnotherEventPass()
{
    saveVelmoPlusModules({module(VelmoPlusTemplate::workout)});
    Sheet sheet;
    const QUuid id = sheet.view->modules().first().id;

    // finishPreview is called directly with a section; nullopt stands for a failed preview. No
    // event pass follows either call.
    sheet.view->finishPreview(id, VelmoPlusSection{u"Workout"_s, {u"Squats"_s}});
    QCOMPARE(visibleTexts(sheet.view.get(), u"previewBullet"_s), QStringList{u"• Squats"_s});
    // A later preview replaces the lines of a box already on screen.
    sheet.view->finishPreview(id, VelmoPlusSection{u"Workout"_s, {u"Run"_s, u"Swim"_s}});
    QCOMPARE(visibleTexts(sheet.view.get(), u"previewBullet"_s), QStringList({u"• Run"_s, u"• Swim"_s}));
    sheet.view->finishPreview(id, std::nullopt);
    QCOMPARE(visibleTexts(sheet.view.get(), u"previewBullet"_s), QStringList({u"• Run"_s, u"• Swim"_s}));
    QCOMPARE(visibleTexts(sheet.view.get(), u"previewError"_s),
             QStringList{u"Couldn't generate a preview — check your key/connection."_s});
}

void VelmoPlusViewTest::concurrentPreviewsEndApart()
{
    useOwnKey();
    test::FakeModelServer server;
    // The legs workout gets bullets, the poem a failure; both answer late.
    server.http().setHandler([](const test::RecordedRequest &request) -> std::optional<test::ScriptedResponse> {
        test::ScriptedResponse response = request.body.contains("legs")
            ? test::ScriptedResponse::json(
                  test::FakeModelServer::chatCompletionsReply(u"[{\"n\": 1, \"bullets\": [\"Squats\"]}]"_s))
            : test::ScriptedResponse::json(QByteArray("{}"), 500);
        // The 100 ms delay keeps both requests in flight, so the removal happens mid-preview.
        response.delayMs = 100;
        return response;
    });
    const QList<VelmoPlusModule> modules{module(VelmoPlusTemplate::custom, u"poem"_s),
                                         module(VelmoPlusTemplate::workout, u"legs"_s),
                                         module(VelmoPlusTemplate::motivation)};
    saveVelmoPlusModules(modules);
    Sheet sheet;
    QTest::mouseClick(sheet.inRow<QPushButton>(0, u"previewButton"_s), Qt::LeftButton);
    QTest::mouseClick(sheet.inRow<QPushButton>(1, u"previewButton"_s), Qt::LeftButton);
    // Both previews run at once and are tracked per module.
    QCOMPARE(sheet.view->previewing().size(), 2);
    // The workout goes while its preview runs.
    QTest::mouseClick(sheet.inRow<QToolButton>(1, u"removeButton"_s), Qt::LeftButton);

    QTRY_VERIFY(sheet.view->previewing().isEmpty());
    QCOMPARE(sheet.rows().size(), 2);
    // Each result is kept under its own module's id: the poem's failure, and the bullets of the
    // removed workout. Only the poem's row is still shown, so no bullet is visible.
    QCOMPARE(sheet.view->previewErrors().keys(), QList<QUuid>{modules[0].id});
    QCOMPARE(sheet.view->previews().keys(), QList<QUuid>{modules[1].id});
    QCOMPARE(visibleTexts(sheet.view.get(), u"previewBullet"_s), QStringList());
    QCOMPARE(visibleTexts(sheet.view.get(), u"previewError"_s),
             QStringList{u"Couldn't generate a preview — check your key/connection."_s});
}

void VelmoPlusViewTest::closingMidPreviewStillBooksTheCall()
{
    useOwnKey();
    test::FakeModelServer server;
    // The 30 passed here is the input token count that the budget must record below.
    test::ScriptedResponse slow = test::ScriptedResponse::json(
        test::FakeModelServer::chatCompletionsReply(u"[{\"n\": 1, \"bullets\": [\"Run\"]}]"_s, 30, 6));
    // The 200 ms delay keeps the call in flight while the sheet is destroyed.
    slow.delayMs = 200;
    server.script(u"/v1/chat/completions"_s, slow);
    saveVelmoPlusModules({module(VelmoPlusTemplate::workout)});
    auto sheet = std::make_unique<Sheet>();
    sheet->view->runPreview(sheet->view->modules().first());
    QTRY_COMPARE(server.requests().size(), 1);
    // Destroys the view while the reply is still on its way.
    sheet.reset();

    // After the sheet is gone the budget still books one call under the morning_velmo stage;
    // QTRY_COMPARE waits for the late reply.
    QTRY_COMPARE(CloudBudget::loadDay(clock().now()).byStage.value(u"morning_velmo"_s).calls, 1);
    QCOMPARE(CloudBudget::loadDay(clock().now()).byStage.value(u"morning_velmo"_s).inTokens, 30);
}

// The moc include below is needed because this Q_OBJECT class is declared in a .cpp file.
VELMO_TEST_CLASS(VelmoPlusViewTest)

#include "velmo_plus_view_test.moc"
