/*
 * Checks that CompactJsonWriter writes exactly the bytes QJsonDocument writes in compact form, for
 * texts, numbers, booleans and nested arrays and objects. qtCompact gets Qt's form of a single
 * value, and written runs the writer on one value into a fresh buffer. units builds strings from
 * raw UTF-16 units so that unpaired surrogates and noncharacters can be fed in.
 */
#include "foundation/text/compact_json_writer.h"

#include "test_case.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <cstring>
#include <limits>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

QByteArray qtCompact(const QJsonValue &value)
{
    // A document holds an array or an object: the value is the lone element.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // toJson gives the value inside brackets, and mid(1, size - 2) drops the first and last byte:
    // for 42, "[42]" becomes "42".
    return array.mid(1, array.size() - 2);
}

template<typename T>
QByteArray written(const T &value)
{
    QByteArray out;
    // The temporary writer appends to out, so out holds exactly this one value.
    CompactJsonWriter(out).value(value);
    return out;
}

QString units(std::initializer_list<char16_t> list)
{
    QString text;
    // Appending each unit as its own QChar keeps the units exactly, including surrogate halves
    // that stand alone.
    for (const char16_t unit : list)
        text.append(QChar(unit));
    return text;
}

} // namespace

class CompactJsonWriterTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void textsAreWrittenAsQJsonDocumentWritesThem_data()
    {
        QTest::addColumn<QString>("text");
        QString controls;
        // All 32 code units below 0x20, which JSON text may not hold unescaped.
        for (char16_t c = 0; c < 0x20; ++c)
            controls.append(QChar(c));
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << u"Pay the roofer"_s;
        QTest::newRow("quotes and backslashes") << uR"(say "hi" \ C:\path\ "\")"_s;
        QTest::newRow("every control character") << controls;
        QTest::newRow("delete, slash and printable ASCII") << u"\x7f / ~ { } [ ] < > & '"_s;
        QTest::newRow("two- and three-byte UTF-8") << u"café – naïve ¿qué? 東京 \u2028\u2029 \ufeff"_s;
        QTest::newRow("emoji and flags") << u"📎 👍🏽 🇩🇪 👨‍👩‍👧"_s;
        QTest::newRow("noncharacters") << units({0xfffe, 0xffff, 0xfdd0});
        // For broken surrogate sequences, whatever the writer outputs must match what Qt outputs
        // for the same units.
        QTest::newRow("lone high surrogate at the end") << units({u'a', 0xd83d});
        QTest::newRow("lone low surrogate") << units({0xdc00, u'x'});
        QTest::newRow("two highs then a low") << units({0xd83d, 0xd83d, 0xde00});
        QTest::newRow("reversed pair") << units({0xde00, 0xd83d});
    }

    void textsAreWrittenAsQJsonDocumentWritesThem()
    {
        QFETCH(QString, text);
        QCOMPARE(written(QStringView(text)), qtCompact(text));
        // A two-element list also checks the comma between array members.
        QCOMPARE(written(QStringList{text, text}), qtCompact(QJsonArray::fromStringList({text, text})));
    }

    void numbersAreWrittenAsQJsonDocumentWritesThem_data()
    {
        QTest::addColumn<double>("number");
        // Covers negative zero, integers around 2^53 where doubles stop holding every integer,
        // 1e21, and both ends of the double range.
        const QList<std::pair<const char *, double>> cases{
            {"zero", 0.0},
            {"negative zero", -0.0},
            {"whole", 42.0},
            {"negative whole", -17.0},
            {"a million", 1e6},
            {"seconds since 2001", 790171200.0},
            {"seconds since 2001 with milliseconds", 790171200.001},
            {"fraction", 0.8731},
            {"a third", 1.0 / 3.0},
            {"tiny", 1e-7},
            {"2^53", 9007199254740992.0},
            {"-2^53", -9007199254740992.0},
            {"past 2^53", 9007199254740994.0},
            {"1e21", 1e21},
            {"largest", std::numeric_limits<double>::max()},
            {"smallest subnormal", std::numeric_limits<double>::denorm_min()},
        };
        for (const auto &[name, number] : cases)
            QTest::newRow(name) << number;
    }

    void numbersAreWrittenAsQJsonDocumentWritesThem()
    {
        QFETCH(double, number);
        QCOMPARE(written(number), qtCompact(number));
    }

    void manyNumbersMatch()
    {
        // Fixed seed: the same numbers every run, spread over every exponent.
        QRandomGenerator random(20261213);
        for (int i = 0; i < 20000; ++i) {
            // Copying 64 random bits into a double reaches every exponent and subnormals. Bit
            // patterns that are NaN or infinite are skipped at the check below, since only finite
            // values are compared.
            const quint64 bits = random.generate64();
            double number = 0;
            std::memcpy(&number, &bits, sizeof number);
            if (!std::isfinite(number))
                continue;
            // Whole numbers in [-1e16, 1e16]: for example, 0.75 gives 1.5e16 - 1e16 = 5e15.
            // Dividing by 1000 then gives values with three decimals.
            const double whole = std::round(random.generateDouble() * 2e16) - 1e16;
            for (const double n : {number, whole, whole / 1000.0})
                QCOMPARE(written(n), qtCompact(n));
        }
        // Both extremes of qint64, plus zero and -1.
        for (const qint64 n : {qint64(0), qint64(-1), std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()})
            QCOMPARE(written(n), qtCompact(n));
        QCOMPARE(written(true), "true");
        QCOMPARE(written(false), "false");
    }

    void nestedMembersAreSeparatedAsQJsonDocumentSeparatesThem()
    {
        QByteArray out;
        CompactJsonWriter json(out);
        json.beginObject();
        json.key("a"_L1);
        json.beginArray();
        json.endArray();
        json.key("b"_L1);
        json.beginArray();
        json.beginObject();
        json.endObject();
        json.beginObject();
        json.key("c"_L1);
        json.value(QStringList{u"x"_s});
        json.key("d"_L1);
        json.value(qint64(1));
        json.endObject();
        json.endArray();
        json.key("e"_L1);
        json.value(u"z"_s);
        json.endObject();

        // The expected text is {"a":[],"b":[{},{"c":["x"],"d":1}],"e":"z"}, so commas after empty
        // containers and after nested objects are all checked.
        const QJsonObject expected{
            {u"a"_s, QJsonArray()},
            {u"b"_s, QJsonArray{QJsonObject(), QJsonObject{{u"c"_s, QJsonArray{u"x"_s}}, {u"d"_s, 1}}}},
            {u"e"_s, u"z"_s},
        };
        QCOMPARE(out, QJsonDocument(expected).toJson(QJsonDocument::Compact));
    }
};

VELMO_TEST_CLASS(CompactJsonWriterTest)
#include "compact_json_writer_test.moc"
