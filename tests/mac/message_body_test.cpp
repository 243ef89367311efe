/*
 * Tests the Messages body helpers: decodeAttributedBody pulls text out of an archived
 * attributed-string blob, decodeUtf8 turns bytes into text with replacement characters,
 * messageBody chooses between the text column and the archive, and isReactionBody spots reaction
 * summaries. Archives come either from ChatDbFixture::archive or from afterMarker. afterMarker
 * hand-builds the bytes around a class name, so length encodings and damaged input can be probed
 * one byte at a time. The UTF-8 table is run through both the plain decoder and an archive,
 * showing that the two paths decode alike.
 */
#include "mac/messages/message_body.h"

#include "chat_db_fixture.h"
#include "test_case.h"

#include <QTest>

#include <optional>

using namespace velmo;
using namespace Qt::StringLiterals;

// Lets a QTest column and QFETCH hold an optional string, so a row can expect no result.
Q_DECLARE_METATYPE(std::optional<QString>)

class MessageBodyTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void decodesArchives_data();
    void decodesArchives();
    void eachInvalidSequenceIsOneReplacement_data();
    void eachInvalidSequenceIsOneReplacement();
    void bodyRule_data();
    void bodyRule();
    void reactionTest_data();
    void reactionTest();
};

namespace {

// Builds bytes from a list of values, so zero bytes and values of 0x80 and above can be written
// without a string literal, where a zero would end a C string early.
QByteArray bytes(std::initializer_list<unsigned char> values)
{
    QByteArray out;
    for (const unsigned char value : values)
        out.append(char(value));
    return out;
}

// A class marker, the string type code and whatever follows it.
QByteArray afterMarker(const char *marker, const QByteArray &tail)
{
    // The tail goes directly after the 0x2B type code, so its first byte is read as the length.
    return QByteArray("\x04\x0bstreamtyped\x84\x84") + marker + QByteArray("\x01\x94\x84\x01") + '\x2B' + tail;
}

} // namespace

void MessageBodyTest::decodesArchives_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<std::optional<QString>>("expected");

    // At 300 and 70000 characters, the fixture must write the length in the 16-bit and 32-bit
    // forms that the next rows name.
    const QString text300(300, QLatin1Char('x'));
    const QString text70000(70000, QLatin1Char('y'));
    QTest::newRow("as Messages writes it") << test::ChatDbFixture::archive(QStringLiteral("See you at 6 🙂"))
                                           << std::optional(QStringLiteral("See you at 6 🙂"));
    QTest::newRow("written with a 16-bit length") << test::ChatDbFixture::archive(text300) << std::optional(text300);
    QTest::newRow("written with a 32-bit length") << test::ChatDbFixture::archive(text70000)
                                                  << std::optional(text70000);
    QTest::newRow("one-byte length") << afterMarker("NSString", "\x05hello") << std::optional(QStringLiteral("hello"));
    // A single byte of 0x80 is still read as a plain length of 128 here.
    QTest::newRow("length byte 0x80 is 128") << afterMarker("NSString", bytes({0x80}) + QByteArray(128, 'a'))
                                             << std::optional(QString(128, QLatin1Char('a')));
    // 0x81 is followed by a two-byte length read low byte first: 0x2C + 0x01 × 256 = 300.
    QTest::newRow("0x81 0x2C 0x01 is 300 bytes")
        << afterMarker("NSString", bytes({0x81, 0x2C, 0x01}) + QByteArray(300, 'x')) << std::optional(text300);
    // 0x82 is followed by a four-byte length and 0x83 by an eight-byte one, both low byte first;
    // here they give 3 and 2.
    QTest::newRow("0x82 length") << afterMarker("NSString", bytes({0x82, 0x03, 0, 0, 0}) + "abc")
                                 << std::optional(QStringLiteral("abc"));
    QTest::newRow("0x83 length") << afterMarker("NSString", bytes({0x83, 0x02, 0, 0, 0, 0, 0, 0, 0}) + "ok")
                                 << std::optional(QStringLiteral("ok"));
    // An eight-byte length far beyond the data, or one that is negative, yields no text instead of
    // a read past the end.
    QTest::newRow("0x83 huge length")
        << afterMarker("NSString", bytes({0x83, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}) + "ok")
        << std::optional<QString>();
    QTest::newRow("0x83 negative length")
        << afterMarker("NSString", bytes({0x83, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + "ok")
        << std::optional<QString>();
    // Here the length prefix itself runs past the end of the data, so the decode fails.
    QTest::newRow("0x81 cut short") << afterMarker("NSString", bytes({0x81, 0x05})) << std::optional<QString>();
    QTest::newRow("0x82 cut short") << afterMarker("NSString", bytes({0x82, 0x05, 0, 0}))
                                    << std::optional<QString>();
    // A zero length counts as failure, not as an empty string, even with bytes after it.
    QTest::newRow("length 0") << afterMarker("NSString", bytes({0x00}) + "hello") << std::optional<QString>();
    QTest::newRow("length past the end") << afterMarker("NSString", "\x06hello") << std::optional<QString>();
    QTest::newRow("0x2B is the last byte") << afterMarker("NSString", QByteArray()) << std::optional<QString>();
    // The 0x2B must follow the class name; one that appears earlier in the data does not count.
    QTest::newRow("no 0x2B after the marker") << QByteArray("\x2B\x02hiNSString\x01\x94") << std::optional<QString>();
    QTest::newRow("no class marker") << QByteArray("streamtyped\x2B\x02hi") << std::optional<QString>();
    QTest::newRow("shorter than any marker") << QByteArray("NSStr") << std::optional<QString>();
    QTest::newRow("empty") << QByteArray() << std::optional<QString>();
    // The length after the first 0x2B is 0, which fails. The later 0x2B followed by a valid "hi"
    // is never tried, so the whole decode fails.
    QTest::newRow("only the first 0x2B is tried")
        << afterMarker("NSString", bytes({0x00, 0x2B, 0x02}) + "hi") << std::optional<QString>();
    // With two class names present, the one ending earliest in the data is used, whichever name it
    // is. The next row swaps the names and still expects the first text.
    QTest::newRow("earliest marker end wins over list order")
        << QByteArray("NSAttributedString\x2B\x05" "first NSString\x2B\x06second")
        << std::optional(QStringLiteral("first"));
    QTest::newRow("NSString before NSAttributedString")
        << QByteArray("NSString\x2B\x05" "first NSAttributedString\x2B\x06second")
        << std::optional(QStringLiteral("first"));
    // The literal is split so the hex escape ends before letters that are themselves hex digits;
    // "\x03abc" would be read as one escape.
    QTest::newRow("NSMutableString") << afterMarker("NSMutableString", "\x03" "abc") << std::optional(QStringLiteral("abc"));
    // Invalid bytes are replaced rather than rejected: the lone 0xFF becomes one U+FFFD and the
    // decode still succeeds.
    QTest::newRow("invalid UTF-8 becomes U+FFFD") << afterMarker("NSString", "\x03" "a\xFF" "b")
                                                  << std::optional(QStringLiteral("a\uFFFDb"));
    // Leading and trailing blanks survive decoding; trimming happens only in messageBody, as the
    // bodyRule rows show.
    QTest::newRow("blanks are kept") << afterMarker("NSString", "\x04 hi\n") << std::optional(QStringLiteral(" hi\n"));
    // A leading UTF-8 byte-order mark is kept as U+FEFF rather than stripped.
    QTest::newRow("a byte-order mark is kept") << afterMarker("NSString", "\x05\xEF\xBB\xBFhi")
                                               << std::optional(QStringLiteral("\uFEFFhi"));
}

void MessageBodyTest::decodesArchives()
{
    QFETCH(QByteArray, archive);
    QFETCH(std::optional<QString>, expected);

    const std::optional<QString> decoded = decodeAttributedBody(archive);
    // Presence is compared first, so a failed decode stops the test before *decoded is read; the
    // text is compared only when a value is expected.
    QCOMPARE(decoded.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(*decoded, *expected);
}

void MessageBodyTest::eachInvalidSequenceIsOneReplacement_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    // A truncated prefix that was valid so far (E2 82, or F0 9F 98) becomes a single U+FFFD. An
    // overlong form, an encoded surrogate or a value past U+10FFFF gives one U+FFFD per byte, as
    // the counts in these rows show.
    QTest::newRow("three-byte sequence cut off at the end") << QByteArray("a\xE2\x82") << u"a\uFFFD"_s;
    QTest::newRow("four-byte sequence cut off before a letter") << QByteArray("\xF0\x9F\x98z") << u"\uFFFDz"_s;
    QTest::newRow("cut off, then a whole emoji") << QByteArray("\xE2\x82\xF0\x9F\x98\x80") << u"\uFFFD\U0001F600"_s;
    QTest::newRow("lone continuation bytes") << QByteArray("\x80\xBF") << u"\uFFFD\uFFFD"_s;
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << u"\uFFFD\uFFFD"_s;
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << u"\uFFFD\uFFFD\uFFFD"_s;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << u"\uFFFD\uFFFD\uFFFD\uFFFD"_s;
    QTest::newRow("valid text with a mark") << QByteArray("\xEF\xBB\xBF\xC3\xA9t\xC3\xA9") << u"\uFEFF\u00E9t\u00E9"_s;
}

void MessageBodyTest::eachInvalidSequenceIsOneReplacement()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    // The same bytes are then wrapped in an archive with a one-byte length. Every row is far under
    // 0x80 bytes, so char(bytes.size()) is a valid plain length.
    QCOMPARE(decodeUtf8(bytes), expected);
    // The archived text and the text column decode alike.
    QCOMPARE(decodeAttributedBody(afterMarker("NSString", char(bytes.size()) + bytes)), std::optional(expected));
}

void MessageBodyTest::bodyRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("expected");

    // The archived text has blanks around it, so rows that read the archive also show that its
    // result is trimmed.
    const QByteArray archivedHello = test::ChatDbFixture::archive(QStringLiteral("  hello\n"));
    // The length claims 9 bytes but only 5 follow, so decoding fails and the body becomes an empty
    // string.
    const QByteArray broken = QByteArray("NSString\x2B\x09short");

    // A non-blank text column is used over a readable archive, and it is trimmed.
    QTest::newRow("text column wins, trimmed") << QStringLiteral("\t words \n") << archivedHello
                                               << QStringLiteral("words");
    QTest::newRow("NULL text reads the archive") << QString() << archivedHello << QStringLiteral("hello");
    QTest::newRow("blank text reads the archive") << QStringLiteral(" \n ") << archivedHello << QStringLiteral("hello");
    QTest::newRow("NULL text, broken archive") << QString() << broken << QString();
    QTest::newRow("NULL text, no archive") << QString() << QByteArray() << QString();
    // U+FFFC, the attachment placeholder, is dropped; a body made only of placeholders and blanks
    // comes out empty.
    QTest::newRow("attachment only") << QStringLiteral("\uFFFC") << QByteArray() << QString();
    // The text column is not blank, so it wins and the archive's "hello" is never read, even
    // though the text ends up empty once the placeholders go.
    QTest::newRow("attachment with blanks") << QStringLiteral(" \uFFFC \n\uFFFC ") << archivedHello << QString();
    QTest::newRow("archived attachment") << QString() << test::ChatDbFixture::archive(QStringLiteral("\uFFFC"))
                                         << QString();
    // Removing the placeholder and trimming leaves only the words.
    QTest::newRow("attachment beside words") << QStringLiteral("\uFFFC look at this") << QByteArray()
                                             << QStringLiteral("look at this");
    // Trimming covers Unicode spaces such as the line separator, the no-break space and the
    // ideographic space, not only ASCII blanks.
    QTest::newRow("unicode separators trimmed") << QStringLiteral("\u2028\u00A0hi\u3000") << QByteArray()
                                                << QStringLiteral("hi");
}

void MessageBodyTest::bodyRule()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, archive);
    QFETCH(QString, expected);

    QCOMPARE(messageBody(text, archive), expected);
}

void MessageBodyTest::reactionTest_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("isReaction");

    // A reaction starts with a fixed, capitalised verb followed by more text, such as a quoted
    // message or "an image"; the "Reacted … to" form carries an emoji.
    QTest::newRow("loved") << QStringLiteral("Loved \u201Csee you at 6\u201D") << true;
    QTest::newRow("liked") << QStringLiteral("Liked \u201Cok\u201D") << true;
    QTest::newRow("disliked") << QStringLiteral("Disliked \u201Cok\u201D") << true;
    QTest::newRow("laughed at") << QStringLiteral("Laughed at \u201Cok\u201D") << true;
    QTest::newRow("emphasized") << QStringLiteral("Emphasized \u201Cok\u201D") << true;
    QTest::newRow("questioned") << QStringLiteral("Questioned \u201Cok\u201D") << true;
    QTest::newRow("loved an image") << QStringLiteral("Loved an image") << true;
    QTest::newRow("liked an attachment") << QStringLiteral("Liked an attachment") << true;
    QTest::newRow("reacted") << QStringLiteral("Reacted \U0001F44D to \u201Cok\u201D") << true;
    // In these negative rows, the verb must be a whole word followed by more text ("Lovely", or
    // "Loved" alone, fail). It must be capitalised and at the very start, and "Laughed" counts
    // only with "at".
    QTest::newRow("lovely day") << QStringLiteral("Lovely day") << false;
    QTest::newRow("lower case") << QStringLiteral("liked it") << false;
    QTest::newRow("laughed without at") << QStringLiteral("Laughed so hard") << false;
    QTest::newRow("word alone") << QStringLiteral("Loved") << false;
    QTest::newRow("prefix later in the text") << QStringLiteral("I Loved it") << false;
}

void MessageBodyTest::reactionTest()
{
    QFETCH(QString, body);
    QFETCH(bool, isReaction);

    QCOMPARE(isReactionBody(body), isReaction);
}

VELMO_TEST_CLASS(MessageBodyTest)
#include "message_body_test.moc"
