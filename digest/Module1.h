#pragma once

// The password digest. An MD5 (RFC 1321) of the text's bytes in code page
// 936 (GBK), as 32 upper-case hexadecimal characters, except for the way the
// last block is closed for two families of lengths (see DigestFinish). The
// digests stored in every database were made by this rule, so it must stay.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

class Module1 {
public:
    // Sets A, B, C, D to the RFC 1321 initial values and the byte count to 0.
    void DigestReset();
    // Adds count bytes of data. A count of 0 or below adds no bytes; a
    // negative count lowers the byte count by that much.
    void DigestAppend(qint64 count, const unsigned char *data);
    void DigestAppend(const QByteArray &bytes);
    // The MD5 compression of one 64-byte block into A, B, C, D.
    void DigestBlock(const unsigned char *block);
    // Closes the message (filler and length field).
    void DigestFinish();
    // A, B, C, D as 32 upper-case hexadecimal characters.
    QString DigestToHex() const;

private:
    std::array<std::uint32_t, 4> m_state{};
    qint64 m_count = 0;
    std::array<unsigned char, 64> m_buffer{};
};

// The text's bytes in code page 936 (GBK), whatever the machine's locale;
// a character GBK cannot represent becomes "?".
QByteArray toGbk(const QString &text);

// The digest of the text's GBK bytes.
QString DigestText(const QString &text);

// The digest of a password as it is stored: the password between the two
// fixed salts, exactly as typed.
QString saltedPasswordDigest(const QString &password);
