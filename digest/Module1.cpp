#include "digest/Module1.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// clang-format off
constexpr std::array<std::uint32_t, 64> sineTable = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr std::array<int, 16> shifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
// clang-format on

} // namespace

void Module1::DigestReset()
{
    m_state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    m_count = 0;
    m_buffer.fill(0);
}

void Module1::DigestAppend(qint64 count, const unsigned char *data)
{
    if (count <= 0) {
        m_count += count;
        return;
    }
    for (qint64 i = 0; i < count; ++i) {
        m_buffer[static_cast<std::size_t>(m_count % 64)] = data[i];
        ++m_count;
        if (m_count % 64 == 0)
            DigestBlock(m_buffer.data());
    }
}

void Module1::DigestAppend(const QByteArray &bytes)
{
    DigestAppend(bytes.size(), reinterpret_cast<const unsigned char *>(bytes.constData()));
}

void Module1::DigestBlock(const unsigned char *block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8
            | std::uint32_t(block[4 * i + 2]) << 16 | std::uint32_t(block[4 * i + 3]) << 24;
    }
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        switch (i / 16) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        const std::uint32_t rotated = rotl(a + f + sineTable[i] + x[g], shifts[(i / 16) * 4 + i % 4]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

// The stored digests close the message in a way of their own. The filler
// count is 56 - r while the buffered remainder r is at most 56, but 120 - L
// (the whole length, not the remainder) above that. So:
//  - r <= 55, or r >= 57 with L <= 63: exactly RFC 1321 padding;
//  - r == 56: no 0x80 byte, the length field follows the data directly;
//  - r >= 57 with L >= 64: the filler count is negative, which appends
//    nothing but winds the byte count back to 120, so the length field
//    overwrites the buffered bytes from position 56 on: the last r - 56
//    input bytes never enter the digest.
// Every password stored so far depends on this, so it must not be "fixed".
void Module1::DigestFinish()
{
    const qint64 length = m_count;
    const qint64 r = length % 64;
    const qint64 filler = r <= 56 ? 56 - r : 120 - length;

    const quint64 bits = quint64(length) * 8;
    unsigned char lengthField[8];
    for (int i = 0; i < 8; ++i)
        lengthField[i] = static_cast<unsigned char>(bits >> (8 * i));

    if (filler > 0) {
        QByteArray pad(static_cast<qsizetype>(filler), '\0');
        pad[0] = char(0x80);
        DigestAppend(pad);
    } else if (filler < 0) {
        DigestAppend(filler, nullptr);
    }
    DigestAppend(8, lengthField);
}

QString Module1::DigestToHex() const
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(32);
    for (std::uint32_t word : m_state) {
        for (int i = 0; i < 4; ++i) {
            const unsigned byte = (word >> (8 * i)) & 0xff;
            out.append(QLatin1Char(digits[byte >> 4]));
            out.append(QLatin1Char(digits[byte & 0xf]));
        }
    }
    return out;
}

namespace {

// One character (a code point, given as UTF-16) in code page 936, or "?"
// when the code page has no such character. One character at a time, so
// that a character GBK lacks becomes a single "?" and the rest converts.
#ifdef Q_OS_WIN
QByteArray gbkCharacter(QStringView character)
{
    char buffer[8];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, reinterpret_cast<LPCWCH>(character.utf16()),
        int(character.size()), buffer, int(sizeof buffer), "?", &usedDefault);
    if (n <= 0 || usedDefault)
        return QByteArrayLiteral("?");
    return QByteArray(buffer, n);
}
#else
class GbkConverter {
public:
    GbkConverter()
        : m_cd(iconv_open("GBK", "UTF-8"))
    {
    }
    ~GbkConverter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    GbkConverter(const GbkConverter &) = delete;
    GbkConverter &operator=(const GbkConverter &) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    QByteArray convert(QStringView character)
    {
        // No GBK table on this system: ASCII stays, everything else is "?".
        if (!valid())
            return character.size() == 1 && character.front().unicode() < 0x80
                ? QByteArray(1, char(character.front().unicode()))
                : QByteArrayLiteral("?");
        QByteArray utf8 = character.toUtf8();
        char buffer[8];
        char *in = utf8.data();
        size_t inLeft = size_t(utf8.size());
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_cd, &in, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0)
            return QByteArrayLiteral("?");
        return QByteArray(buffer, outPtr - buffer);
    }

private:
    iconv_t m_cd;
};
#endif

} // namespace

QByteArray toGbk(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
#ifndef Q_OS_WIN
    GbkConverter converter;
#endif
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype n = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            n = 2;
        const QStringView character = QStringView(text).mid(i, n);
        i += n - 1;
#ifdef Q_OS_WIN
        out.append(gbkCharacter(character));
#else
        out.append(converter.convert(character));
#endif
    }
    return out;
}

QString DigestText(const QString &text)
{
    Module1 module;
    module.DigestReset();
    module.DigestAppend(toGbk(text));
    module.DigestFinish();
    return module.DigestToHex();
}

QString saltedPasswordDigest(const QString &password)
{
    return DigestText(QStringLiteral("quirel") + password + QStringLiteral("mosk"));
}
