#include "scanner/settling/scan_dedup.h"

#include "test_case.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;
using ScanDedup::SeenItem;

namespace {

SeenItem seen(const QString &title, const std::optional<QString> &sender = std::nullopt,
              const QString &type = u"task"_s, const std::optional<QString> &chat = std::nullopt)
{
    SeenItem item;
    item.title = title;
    item.sender = sender;
    item.type = type;
    item.chatGUID = chat;
    item.status = u"pending"_s;
    item.confidence = 0.8;
    return item;
}

// The textbook full table, over code units.
int referenceDistance(const QString &a, const QString &b)
{
    QList<QList<int>> d(a.size() + 1, QList<int>(b.size() + 1));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    return d[a.size()][b.size()];
}

} // namespace

Q_DECLARE_METATYPE(velmo::ScanDedup::SeenItem)

class ScanDedupTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void normalizeTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("normalized");

        QTest::newRow("punctuation leaves no gap") << u"Pick-up   Don't!"_s << u"pickup dont"_s;
        QTest::newRow("line break joins words") << u"call\nSam"_s << u"callsam"_s;
        QTest::newRow("tabs and no-break spaces") << u"\tBuy\u00a0milk \t"_s << u"buy milk"_s;
        QTest::newRow("only punctuation and emoji") << u"!!! 🎉❤️ ..."_s << QString();
        QTest::newRow("fraction kept") << u"½ cup"_s << u"½ cup"_s;
        QTest::newRow("combining mark composed") << u"Cafe\u0301 run"_s << u"café run"_s;
    }
    void normalizeTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, normalized);
        QCOMPARE(ScanDedup::normalizeTitle(title), normalized);
    }

    void similarityMeasures()
    {
        QCOMPARE(ScanDedup::levenshteinRatio(u"abc"_s, u"abd"_s), 1.0 - 1.0 / 3.0);
        QCOMPARE(ScanDedup::levenshteinRatio(u"abc"_s, QString()), 0.0);
        // One user-perceived character, however it is encoded.
        QCOMPARE(ScanDedup::levenshteinRatio(u"e\u0301"_s, u"\u00e9"_s), 1.0);
        QCOMPARE(ScanDedup::levenshteinRatio(u"👍🏽a"_s, u"👍a"_s), 0.5);
        QCOMPARE(ScanDedup::wordOverlap(u"call the plumber"_s, u"call plumber"_s), 1.0);
        QCOMPARE(ScanDedup::wordOverlap(u"go to"_s, u"go to"_s), 0.0);
        QCOMPARE(ScanDedup::similarity(u"Call plumber"_s, u"Call the plumber"_s), 1.0);
        QCOMPARE(ScanDedup::similarity(u"Send the invoice"_s, u"Send invoice to Sam"_s), 2.0 / 3.0);
        QCOMPARE(ScanDedup::similarity(u"🎉🎉"_s, u"🎉🎉"_s), 0.0);
        QCOMPARE(ScanDedup::bareTitle(u"Sam — bring the charger"_s), u"bring the charger"_s);
        QCOMPARE(ScanDedup::bareTitle(u"bring the charger"_s), u"bring the charger"_s);
        QVERIFY(!ScanDedup::isNearDuplicate(u"Pay rent 1200"_s, u"Pay rent 1,200"_s));
    }

    // Long titles span several machine words of the distance computation.
    void levenshteinRatioAgreesWithTheFullTable()
    {
        QRandomGenerator random(20);
        const QString alphabet = u"abcde ßé—½"_s;
        for (int round = 0; round < 400; ++round) {
            QString a;
            QString b;
            const int lengthA = random.bounded(1, 200);
            const int lengthB = random.bounded(1, 200);
            for (int i = 0; i < lengthA; ++i)
                a += alphabet.at(random.bounded(int(alphabet.size())));
            for (int i = 0; i < lengthB; ++i)
                b += alphabet.at(random.bounded(round % 2 ? 3 : int(alphabet.size())));
            const double expected = 1.0 - double(referenceDistance(a, b)) / double(std::max(a.size(), b.size()));
            QCOMPARE(ScanDedup::levenshteinRatio(a, b), expected);
        }
    }

    // Past 256 characters the distance keeps its columns on the heap.
    void veryLongTitlesAgreeWithTheFullTable()
    {
        QRandomGenerator random(256);
        for (int round = 0; round < 6; ++round) {
            QString a;
            QString b;
            for (int i = random.bounded(250, 600); i > 0; --i)
                a += QChar(u'a' + char16_t(random.bounded(4)));
            b = a;
            for (int edit = random.bounded(1, 80); edit > 0; --edit)
                b[random.bounded(int(b.size()))] = QChar(u'a' + char16_t(random.bounded(6)));
            b.insert(random.bounded(int(b.size())), u"ßé"_s.repeated(round * 20));
            const double expected = 1.0 - double(referenceDistance(a, b)) / double(std::max(a.size(), b.size()));
            QCOMPARE(ScanDedup::levenshteinRatio(a, b), expected);
            QCOMPARE(ScanDedup::levenshteinRatio(b, a), expected);
        }
    }

    // The prepared check answers as the plain measure does, at thresholds the
    // length gap decides and at ones it leaves to the distance.
    void preparedTitlesAgreeWithTheMeasure()
    {
        QRandomGenerator random(39);
        const QStringList words{u"call"_s, u"the"_s,      u"dentist"_s, u"Call!"_s,  u"pay"_s,
                                u"rent"_s, u"ab"_s,       u"dentists"_s, u"日本語"_s, u"café"_s};
        // Up to 14 words: some titles need more than one machine word.
        const auto title = [&](int most) {
            QStringList picked;
            for (int i = random.bounded(0, most); i > 0; --i)
                picked.append(words.at(random.bounded(int(words.size()))));
            return picked.join(u' ');
        };
        for (int round = 0; round < 400; ++round) {
            const QString a = title(round % 4 ? 6 : 14);
            const QString b = title(round % 3 ? 6 : 14);
            const ScanDedup::ComparableTitle left(a);
            const ScanDedup::ComparableTitle right(b);
            QCOMPARE(left.isEmpty(), ScanDedup::normalizeTitle(a).isEmpty());
            for (const double threshold : {0.5, 0.72, 0.85, 1.0}) {
                QCOMPARE(ScanDedup::similarAtLeast(left, right, threshold),
                         ScanDedup::similarity(a, b) >= threshold);
            }
        }
    }

    void matchLanes_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("sender");
        QTest::addColumn<QString>("type");
        QTest::addColumn<std::optional<QString>>("chat");
        QTest::addColumn<SeenItem>("item");
        QTest::addColumn<QString>("lane");

        const std::optional<QString> none;
        const std::optional<QString> sam = u"+15550001111"_s;
        const std::optional<QString> chat = u"chat-1"_s;
        const QString event = u"calendar_event"_s;
        QTest::newRow("differing numbers") << u"Dinner at 7"_s << none << u"task"_s << none << seen(u"Dinner at 8"_s)
                                           << u"number-guard"_s;
        QTest::newRow("split number") << u"Pay rent 1200"_s << none << u"task"_s << none
                                      << seen(u"Pay rent 1,200"_s) << u"number-guard"_s;
        QTest::newRow("similar titles") << u"Call plumber"_s << none << u"task"_s << none
                                        << seen(u"Call the plumber"_s) << u"group-similarity"_s;
        QTest::newRow("same sender, too far apart")
            << u"Send the invoice"_s << sam << u"task"_s << none << seen(u"Send invoice to Sam"_s, sam) << u"none"_s;
        QTest::newRow("same sender by case and blanks")
            << u"Fix the garage door"_s << sam << u"task"_s << none
            << seen(u"Fix garage doors"_s, u"  +15550001111\n"_s) << u"same-sender-nearduplicate"_s;
        QTest::newRow("near duplicate of someone else")
            << u"Fix the garage door"_s << sam << u"task"_s << none << seen(u"Fix garage doors"_s, u"+1555"_s)
            << u"none"_s;
        QTest::newRow("empty senders are nobody")
            << u"Fix the garage door"_s << std::optional(u" "_s) << u"task"_s << none
            << seen(u"Fix garage doors"_s, u" "_s) << u"none"_s;
        QTest::newRow("events of one chat") << u"Zoo trip"_s << none << event << chat
                                            << seen(u"Board meeting"_s, none, event, chat) << u"same-thread-calendar"_s;
        QTest::newRow("events of two chats") << u"Zoo trip"_s << none << event << chat
                                             << seen(u"Board meeting"_s, none, event, u"chat-2"_s) << u"none"_s;
        QTest::newRow("stored item has no chat")
            << u"Zoo trip"_s << none << event << chat << seen(u"Board meeting"_s, none, event) << u"none"_s;
        QTest::newRow("title without letters")
            << u"🎉"_s << none << event << chat << seen(u"🎉"_s, none, event, chat) << u"same-thread-calendar"_s;
    }
    void matchLanes()
    {
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, sender);
        QFETCH(QString, type);
        QFETCH(std::optional<QString>, chat);
        QFETCH(SeenItem, item);
        QFETCH(QString, lane);

        const ScanDedup::Match found = ScanDedup::match(title, sender, type, chat, {item});
        QCOMPARE(found.comparisons.size(), 1);
        const DedupComparison &comparison = found.comparisons.first();
        QCOMPARE(comparison.lane, lane);
        const bool matched = lane != u"none"_s && lane != u"number-guard"_s;
        QCOMPARE(comparison.matched, matched);
        QCOMPARE(found.index, matched ? std::optional<qint64>(0) : std::nullopt);
        QCOMPARE(comparison.threshold, 0.8);
        QCOMPARE(comparison.candidateSender, sender);
        QCOMPARE(comparison.seenSender, item.sender);
    }

    void firstMatchWinsAndEndsTheComparisons()
    {
        const QList<SeenItem> known{seen(u"Water the plants"_s), seen(u"Ann — Dinner at 8"_s),
                                    seen(u"Ann — Dinner at 7"_s), seen(u"Dinner at 7"_s)};
        const ScanDedup::Match found = ScanDedup::match(u"Ann — Dinner at 7"_s, std::nullopt, u"task"_s, std::nullopt, known);
        QCOMPARE(found.index, std::optional<qint64>(2));
        QCOMPARE(found.comparisons.size(), 3);
        QCOMPARE(found.comparisons.at(1).lane, u"number-guard"_s);
        QVERIFY(found.comparisons.at(1).score > 0.8);
        QCOMPARE(found.comparisons.at(1).candidateBare, u"Dinner at 7"_s);
        QCOMPARE(found.comparisons.at(1).seenBare, u"Dinner at 8"_s);
        QVERIFY(found.comparisons.last().matched);
        QVERIFY(ScanDedup::match(u"x"_s, std::nullopt, u"task"_s, std::nullopt, {}).comparisons.isEmpty());
    }

    // The duplicate check's scores are the plain measure's, whatever it
    // prepares or reuses: titles with and without a name to cut, long ones,
    // ones with characters of several code points.
    void matchScoresAreThePlainMeasure()
    {
        QRandomGenerator random(72);
        QStringList words{u"call"_s, u"the"_s, u"dentist"_s, u"pay"_s, u"rent"_s,
                          u"café"_s, u"日本語"_s, u"👍🏽"_s, u"dentists"_s, u"at"_s, u"12"_s, u"7"_s};
        // And made-up ones, so most titles differ and the lists run long.
        for (int i = 0; i < 60; ++i) {
            QString word;
            for (int letter = random.bounded(2, 8); letter > 0; --letter)
                word += QChar(u'a' + char16_t(random.bounded(26)));
            words.append(word);
        }
        const auto title = [&] {
            QStringList picked;
            for (int i = random.bounded(1, 14); i > 0; --i)
                picked.append(words.at(random.bounded(int(words.size()))));
            const QString text = picked.join(u' ');
            return random.bounded(3) == 0 ? u"Ann — "_s + text : text;
        };
        QList<SeenItem> known;
        for (int i = 0; i < 60; ++i)
            known.append(seen(title()));
        ScanDedup::SeenTitles memo;
        for (int round = 0; round < 60; ++round) {
            const QString candidate = title();
            const ScanDedup::Match found =
                ScanDedup::match(candidate, std::nullopt, u"task"_s, std::nullopt, known, memo);
            for (const DedupComparison &comparison : found.comparisons) {
                QCOMPARE(comparison.score, ScanDedup::similarity(candidate, comparison.seenTitle));
                QCOMPARE(comparison.bareScore, ScanDedup::similarity(ScanDedup::bareTitle(candidate),
                                                                     ScanDedup::bareTitle(comparison.seenTitle)));
            }
            // The lean check finds the same item and keeps what the trace
            // would keep of the full list.
            const ScanDedup::Match closest =
                ScanDedup::closestMatch(candidate, std::nullopt, u"task"_s, std::nullopt, known, memo);
            QCOMPARE(closest.index, found.index);
            QCOMPARE(closest.compared, found.comparisons.size());
            const QList<qsizetype> kept = closestPositions(
                found.comparisons.size(), found.index.has_value(), [&found](qsizetype i) {
                    return std::max(found.comparisons.at(i).score, found.comparisons.at(i).bareScore);
                });
            QCOMPARE(closest.comparisons.size(), kept.size());
            for (qsizetype i = 0; i < kept.size(); ++i)
                QCOMPARE(closest.comparisons.at(i), found.comparisons.at(kept.at(i)));
        }
    }

    void richerTitle_data()
    {
        QTest::addColumn<QString>("newTitle");
        QTest::addColumn<QString>("oldTitle");
        QTest::addColumn<bool>("richer");

        QTest::newRow("keeps all, adds two") << u"Pick up dry cleaning before Friday"_s << u"Pick up dry cleaning"_s
                                             << true;
        QTest::newRow("fewer words") << u"Call Sam"_s << u"Call Sam back"_s << false;
        QTest::newRow("old has no significant word") << u"Buy cake"_s << u"Go"_s << true;
        QTest::newRow("old word lost") << u"Buy cake"_s << u"Call"_s << false;
    }
    void richerTitle()
    {
        QFETCH(QString, newTitle);
        QFETCH(QString, oldTitle);
        QFETCH(bool, richer);
        QCOMPARE(ScanDedup::richerTitle(newTitle, oldTitle), richer);
    }

    void mergeFillsOnlyWhatIsMissing()
    {
        SeenItem item = seen(u"Pick up dry cleaning"_s);
        item.date = QString();
        item.time = u" "_s;
        item.notes = u"ticket 42"_s;
        const std::optional<QString> none;

        QVERIFY(!ScanDedup::merge(item, u"Dry cleaning"_s, none, none, 0.7, none, none));

        auto update = ScanDedup::merge(item, u"Dry cleaning"_s, none, none, 0.9, none, none);
        QVERIFY(update);
        QCOMPARE(update->confidenceScore, std::optional(0.9));
        QVERIFY(!update->suggestedTitle && !update->suggestedDate && !update->aiSummary);

        update = ScanDedup::merge(item, u"Pick up dry cleaning before Friday"_s, u"2026-01-16"_s, u"09:00"_s,
                                  std::numeric_limits<double>::quiet_NaN(), u"Personal"_s, u"longer notes"_s);
        QVERIFY(update);
        QCOMPARE(update->suggestedDate, std::optional(u"2026-01-16"_s));
        QCOMPARE(update->suggestedTime, std::nullopt); // blanks count as a value
        QCOMPARE(update->suggestedDestination, std::optional(u"Personal"_s));
        QCOMPARE(update->suggestedNotes, std::nullopt);
        QCOMPARE(update->suggestedTitle, std::optional(u"Pick up dry cleaning before Friday"_s));
        QCOMPARE(update->aiSummary, update->suggestedTitle);
        QCOMPARE(update->confidenceScore, std::nullopt);
    }

    void addressedToMe_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("nicknames");
        QTest::addColumn<bool>("addressed");

        const QStringList al{u" Al "_s};
        QTest::newRow("before a comma") << u"Al, can you"_s << al << true;
        QTest::newRow("before an exclamation") << u"thanks al!"_s << al << true;
        QTest::newRow("inside a word") << u"also"_s << al << false;
        QTest::newRow("end of a word") << u"ask sal"_s << al << false;
        QTest::newRow("one letter never") << u"j can you"_s << QStringList{u"J"_s} << false;
        QTest::newRow("metacharacters are literal") << u"hey a.j can you"_s << QStringList{u"A.J"_s} << true;
        QTest::newRow("a dot is not any letter") << u"hey abj can you"_s << QStringList{u"a.j"_s} << false;
        QTest::newRow("unbalanced bracket") << u"hey k[it!"_s << QStringList{u"K[it"_s} << true;
        QTest::newRow("non-latin name") << u"Ölaf, bitte"_s << QStringList{u"ölaf"_s} << true;
    }
    void addressedToMe()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, nicknames);
        QFETCH(bool, addressed);
        QCOMPARE(ScanDedup::addressedToMe(text, nicknames), addressed);
    }

    void groupChatBar_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("addressed");
        QTest::addColumn<bool>("work");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<bool>("passes");

        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("4 people, 0.80") << qint64(4) << false << false << false << 0.80 << false;
        QTest::newRow("4 people, 0.82") << qint64(4) << false << false << false << 0.82 << true;
        QTest::newRow("4 people, work, 0.80") << qint64(4) << false << true << false << 0.80 << true;
        QTest::newRow("4 people, work, 0.77") << qint64(4) << false << true << false << 0.77 << false;
        QTest::newRow("6 people, 0.88") << qint64(6) << false << false << false << 0.88 << false;
        QTest::newRow("6 people, 0.90") << qint64(6) << false << false << false << 0.90 << true;
        QTest::newRow("6 people, work, 0.81") << qint64(6) << false << true << false << 0.81 << true;
        QTest::newRow("9 people, 1.0") << qint64(9) << false << false << false << 1.0 << false;
        QTest::newRow("9 people, work, 0.75") << qint64(9) << false << true << false << 0.75 << true;
        QTest::newRow("addressed in 20") << qint64(20) << true << false << false << 0.75 << true;
        QTest::newRow("addressed below bar") << qint64(20) << true << false << false << 0.74 << false;
        QTest::newRow("keyword at 0") << qint64(20) << false << false << true << 0.0 << true;
        QTest::newRow("NaN with keyword") << qint64(4) << false << false << true << nan << true;
        QTest::newRow("NaN addressed") << qint64(4) << true << true << false << nan << false;
    }
    void groupChatBar()
    {
        QFETCH(qint64, size);
        QFETCH(bool, addressed);
        QFETCH(bool, work);
        QFETCH(bool, manual);
        QFETCH(double, confidence);
        QFETCH(bool, passes);
        QCOMPARE(ScanDedup::groupChatBar(size, addressed, work, manual, confidence, 0.75), passes);
    }
};

VELMO_TEST_CLASS(ScanDedupTest)
#include "scan_dedup_test.moc"
