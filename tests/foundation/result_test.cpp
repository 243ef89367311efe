/*
 * Checks Result, which holds either a value or an error. It is built implicitly from either type,
 * or with success and failure when both types match. It is read with ok, value, error, toOptional
 * and value_or, and compared with std::optional, where an error equals std::nullopt. The tests
 * also cover Result<void, E> and results returned from QCoro coroutines.
 */
#include "foundation/result.h"

#include "test_case.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// Each co_return converts its operand into the result: the text becomes an error, 42 a value.
QCoro::Task<Result<int, QString>> answerLater(bool fail)
{
    if (fail)
        co_return u"no answer"_s;
    co_return 42;
}

} // namespace

class ResultTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void holdsTheValueOrTheError()
    {
        Result<QString, int> value = u"text"_s;
        QVERIFY(value.ok());
        QCOMPARE(*value, u"text"_s);
        QCOMPARE(value->size(), 4);
        QCOMPARE(std::move(value).toOptional(), std::optional(u"text"_s));

        const Result<QString, int> error = 7;
        QVERIFY(!error);
        QCOMPARE(error.error(), 7);
        QCOMPARE(error.toOptional(), std::nullopt);

        // Callers that only act on absence keep a std::optional.
        using Text = Result<QString, int>;
        const std::optional<QString> kept = Text(u"kept"_s);
        QCOMPARE(kept, std::optional(u"kept"_s));
        QVERIFY(error == std::nullopt);
        QVERIFY(Text(u"a"_s) == std::optional(u"a"_s));
        QVERIFY(!(error == std::optional(u"a"_s)));
        QCOMPARE(error.value_or(u"fallback"_s), u"fallback"_s);
    }

    // A value and an error of one type are told apart by how they are made.
    void sameTypeOnBothSides()
    {
        const auto value = Result<QString, QString>::success(u"done"_s);
        const auto error = Result<QString, QString>::failure(u"broken"_s);
        QVERIFY(value.ok());
        QCOMPARE(value.value(), u"done"_s);
        QVERIFY(!error.ok());
        QCOMPARE(error.error(), u"broken"_s);
    }

    void carriesNothingOnSuccess()
    {
        // A default-built Result<void, QString> counts as success, with no value to read.
        const Result<void, QString> done;
        QVERIFY(done.ok());
        const Result<void, QString> failed = u"disk full"_s;
        QVERIFY(!failed);
        QCOMPARE(failed.error(), u"disk full"_s);
    }

    // Waiting on a coroutine needs a default-constructed result first.
    void comesBackFromACoroutine()
    {
        QCOMPARE(QCoro::waitFor(answerLater(false)).value(), 42);
        QCOMPARE(QCoro::waitFor(answerLater(true)).error(), u"no answer"_s);
        // Unlike the void form, a default-built Result<int, QString> is not ok.
        const Result<int, QString> unset;
        QVERIFY(!unset.ok());
    }
};

VELMO_TEST_CLASS(ResultTest)
#include "result_test.moc"
