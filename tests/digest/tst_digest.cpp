/*
 * Tests Module1's digest and the helpers built on it against Qt's MD5. At most lengths the result
 * must equal plain MD5, while at the lengths isPlainMd5Length rejects it must differ, since stored
 * digests depend on that closing rule. digestBytes drives one Module1 through the order Reset,
 * Append, Finish, ToHex. Further tests pin the GBK bytes of passwords, the salted default-password
 * digest, independence between Module1 objects, and inputs longer than 32767 bytes.
 */
#include "digest/Module1.h"

#include <QCryptographicHash>
#include <QTest>

// True for the lengths at which the stored digest is plain MD5; false where
// the closing rule differs (remainder 56, or remainder 57+ after a full block).
static bool isPlainMd5Length(int length)
{
    // Only the remainder after whole 64-byte blocks decides: length 60 gives r 60 and is plain
    // because no full block came before, 121 gives r 57 after a block and is not, and 56 or 120
    // give r 56 and are not.
    const int r = length % 64;
    return r <= 55 || (r >= 57 && length <= 63);
}

static QString md5Hex(const QByteArray &bytes)
{
    // Upper-case hex, the form in which DigestToHex and DigestText results are compared.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// A byte pattern that is different at every position, so that a digest that
// skipped or reordered bytes would not match by accident.
static QByteArray pattern(int length)
{
    QByteArray bytes(length, '\0');
    // Letters advance by 7 modulo 26, so position 0 is 'a', 1 is 'h' and 4 is 'c'; the sequence
    // repeats after 26 bytes.
    for (int i = 0; i < length; ++i)
        bytes[i] = char('a' + (i * 7) % 26);
    return bytes;
}

static QString digestBytes(const QByteArray &bytes)
{
    // A fresh object per call, reset before use, so no earlier input can reach the result.
    Module1 m;
    m.DigestReset();
    m.DigestAppend(bytes);
    m.DigestFinish();
    return m.DigestToHex();
}

class TestDigest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownValues_data();
    void knownValues();
    void plainMd5Lengths();
    void closingRuleLengths();
    void lastBytesAfter56DoNotCount();
    void gbkBytes_data();
    void gbkBytes();
    void chinesePasswordUsesGbkBytes();
    void defaultPasswordDigest();
    void digestsDoNotShareState();
    void inputsOver32767Bytes();
};

void TestDigest::knownValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    QTest::newRow("abc") << "abc"
                         << "900150983CD24FB0D6963F7D28E17F72";
    QTest::newRow("empty") << ""
                           << "D41D8CD98F00B204E9800998ECF8427E";
    // Lengths 55, 57, 63, 64 and 128 are plain, so Qt's MD5 gives the expected value.
    QTest::newRow("55 a") << QString(55, u'a') << md5Hex(QByteArray(55, 'a'));
    QTest::newRow("57 a") << QString(57, u'a') << md5Hex(QByteArray(57, 'a'));
    QTest::newRow("63 a") << QString(63, u'a') << md5Hex(QByteArray(63, 'a'));
    QTest::newRow("64 a") << QString(64, u'a') << md5Hex(QByteArray(64, 'a'));
    QTest::newRow("128 a") << QString(128, u'a') << md5Hex(QByteArray(128, 'a'));
    // 56, 120 and 121 fall under the closing rule, so their values are fixed strings; "120 a then
    // z" equals "121 a" because the byte at index 120 lies past the 56 counted bytes of the last
    // partial block.
    QTest::newRow("56 a") << QString(56, u'a') << "959729528C4D3149AAED8B0ACA8859BB";
    QTest::newRow("120 a") << QString(120, u'a') << "9636CF2D40650B47F6912AAC2B8A9649";
    QTest::newRow("121 a") << QString(121, u'a') << "5F2AA09B083787F31CFC627C7902789C";
    QTest::newRow("120 a then z") << QString(120, u'a') + u'z' << "5F2AA09B083787F31CFC627C7902789C";
}

void TestDigest::knownValues()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    QCOMPARE(DigestText(text), digest);
}

void TestDigest::plainMd5Lengths()
{
    // Lengths 0 to 200 give every remainder from 0 to 63 both with and without a full block before
    // it.
    for (int length = 0; length <= 200; ++length) {
        if (!isPlainMd5Length(length))
            continue;
        const QByteArray bytes = pattern(length);
        QVERIFY2(digestBytes(bytes) == md5Hex(bytes), qPrintable(QString::number(length)));
    }
}

// Where the closing rule differs from RFC 1321 the result must differ from
// plain MD5 too: a digest that "corrected" the rule would lock every user out.
void TestDigest::closingRuleLengths()
{
    for (int length = 0; length <= 200; ++length) {
        if (isPlainMd5Length(length))
            continue;
        const QByteArray bytes = pattern(length);
        QVERIFY2(digestBytes(bytes) != md5Hex(bytes), qPrintable(QString::number(length)));
    }
}

// With 57 or more bytes buffered after a full block, only the first 56 of
// them enter the digest; every byte before that still counts.
void TestDigest::lastBytesAfter56DoNotCount()
{
    for (int length = 64; length <= 200; ++length) {
        const int r = length % 64;
        if (r < 57)
            continue;
        const QByteArray bytes = pattern(length);
        const QString digest = digestBytes(bytes);
        // For length 121, r is 57 and firstIgnored is 64 + 56 = 120: only index 120 may change
        // without changing the digest, while index 119 must change it.
        const int firstIgnored = length - r + 56;
        for (int i = firstIgnored; i < length; ++i) {
            QByteArray changed = bytes;
            // XOR with 0x5a alters every byte, since 0x5a is not zero.
            changed[i] = char(changed[i] ^ 0x5a);
            QVERIFY2(digestBytes(changed) == digest, qPrintable(QStringLiteral("%1 @%2").arg(length).arg(i)));
        }
        QByteArray counted = bytes;
        counted[firstIgnored - 1] = char(counted[firstIgnored - 1] ^ 0x5a);
        QVERIFY2(digestBytes(counted) != digest, qPrintable(QString::number(length)));
        // Dropping the last byte still changes the result, so the ignored bytes count toward the
        // length even though their values do not.
        QVERIFY(digestBytes(bytes.left(length - 1)) != digest); // the length still counts
    }
}

void TestDigest::gbkBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << "Ab 1~" << QByteArray("Ab 1~");
    QTest::newRow("chinese") << QStringLiteral(u"密码") << QByteArray("\xC3\xDC\xC2\xEB");
    QTest::newRow("mixed") << QStringLiteral(u"a积分1")
                           << QByteArray("a\xBB\xFD\xB7\xD6"
                                         "1");
    QTest::newRow("euro sign") << QStringLiteral(u"1€") << QByteArray("1\x80");
    // A character with no GBK form becomes one '?', and so does a character outside the Basic
    // Multilingual Plane, whose surrogate pair yields a single '?'.
    QTest::newRow("not in gbk") << QStringLiteral(u"a\u0E01b") << QByteArray("a?b");
    QTest::newRow("outside BMP") << QStringLiteral(u"x\U0001F600y") << QByteArray("x?y");
}

void TestDigest::gbkBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toGbk(text), bytes);
}

void TestDigest::chinesePasswordUsesGbkBytes()
{
    // The salt is quirel before the password and mosk after it, joined as bytes; the second check
    // shows that UTF-8 bytes would give another digest.
    const QByteArray salted = QByteArray("quirel") + QByteArray("\xC3\xDC\xC2\xEB") + "mosk";
    QCOMPARE(saltedPasswordDigest(QStringLiteral(u"密码")), md5Hex(salted));
    QVERIFY(
        saltedPasswordDigest(QStringLiteral(u"密码")) != md5Hex(QStringLiteral(u"quirel密码mosk").toUtf8()));
}

void TestDigest::defaultPasswordDigest()
{
    // 19 bytes: plain MD5 of the salted default password.
    const QString expected = md5Hex("quirel640273815mosk");
    // DigestText over the whole salted string gives the same value, and a trailing space in the
    // password is not trimmed away.
    QCOMPARE(saltedPasswordDigest(QStringLiteral("640273815")), expected);
    QCOMPARE(DigestText(QStringLiteral("quirel640273815mosk")), expected);
    QVERIFY(saltedPasswordDigest(QStringLiteral("640273815 ")) != expected);
    // The result must already be upper-case hex.
    QCOMPARE(expected, expected.toUpper());
}

void TestDigest::digestsDoNotShareState()
{
    Module1 first;
    Module1 second;
    first.DigestReset();
    second.DigestReset();
    first.DigestAppend(QByteArray("ab"));
    // Work on second between the appends to first must not reach first: the expected value is the
    // one the abc row of knownValues gives.
    second.DigestAppend(QByteArray(100, 'x'));
    first.DigestAppend(QByteArray("c"));
    first.DigestFinish();
    QCOMPARE(first.DigestToHex(), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
}

void TestDigest::inputsOver32767Bytes()
{
    // 32767 % 64 is 63 after full blocks and 40056 % 64 is 56, so both take the closing rule;
    // 32768 (remainder 0) and 70000 (remainder 48) must match MD5.
    for (int length : {32767, 32768, 40000 + 56, 70000}) {
        const QByteArray bytes = pattern(length);
        if (isPlainMd5Length(length))
            QCOMPARE(digestBytes(bytes), md5Hex(bytes));
        else
            QVERIFY(digestBytes(bytes) != md5Hex(bytes));
    }
}

// Runs the tests without creating any application object.
QTEST_APPLESS_MAIN(TestDigest)
#include "tst_digest.moc"
