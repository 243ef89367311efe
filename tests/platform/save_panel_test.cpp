#include "platform/save_panel.h"

#include "test_case.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

QFileDialog *openPanel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

// The desktop's save panel.
class SavePanelTest : public test::TestCase
{
    Q_OBJECT

private slots:
    // The panel suspends only its caller, whose call returns at once while
    // the program's loop runs on; the answer is the chosen file, or none
    // when the user cancels.
    void runSuspendsOnlyItsCaller_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("saved") << true;
        QTest::newRow("cancelled") << false;
    }
    void runSuspendsOnlyItsCaller()
    {
        QFETCH(bool, accept);
        FileDialogSavePanel panel;
        bool returned = false;
        std::optional<bool> returnedBeforeTheAnswer;
        QString message;
        QTimer::singleShot(0, [&] {
            returnedBeforeTheAnswer = returned;
            QFileDialog *dialog = openPanel();
            QVERIFY(dialog);
            if (auto *label = dialog->findChild<QLabel *>(u"savePanelMessage"_s))
                message = label->text();
            // QFileDialog hides accept(); the dialog's own is the one a click runs.
            accept ? static_cast<QDialog *>(dialog)->accept() : dialog->reject();
        });
        std::optional<std::optional<QString>> answer;
        const auto ask = [&panel, &answer]() -> QCoro::Task<> {
            answer = co_await panel.run({.suggestedName = u"audit.xlsx"_s, .message = u"12 items"_s});
        };
        const QCoro::Task<> asking = ask();
        returned = true;
        QTRY_VERIFY(answer);
        QCOMPARE(returnedBeforeTheAnswer, std::optional<bool>(true));
        QCOMPARE(message, u"12 items"_s);
        QCOMPARE(*answer, accept ? std::optional(QDir::home().filePath(u"audit.xlsx"_s)) : std::nullopt);
        QVERIFY(!openPanel());
    }
};

VELMO_TEST_CLASS(SavePanelTest)
#include "save_panel_test.moc"
