/*
 * Walks the bytes one encoded character at a time: a byte below 0x80 stands alone, a lead byte
 * fixes how many continuation bytes follow and the allowed range of the first of them, and any
 * other byte in lead position fails at once.
 */
#include "platform/Utf8.h"

bool isValidUtf8(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned char low = 0x80, high = 0xbf; // the range of the second byte
        // 0xc0 and 0xc1 are left out because they can only begin overlong two-byte forms.
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            if (c == 0xe0)
                low = 0xa0; // no overlong forms
            else if (c == 0xed)
                high = 0x9f; // no surrogates
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            if (c == 0xf0)
                low = 0x90;
            else if (c == 0xf4)
                high = 0x8f; // nothing beyond U+10FFFF
        } else {
            return false;
        }
        // The first test catches a character cut off at the end; for example, a lead 0xe4 with
        // only two bytes left gives end - p == 2 and more == 2. Only the second byte has a
        // narrowed range.
        if (end - p <= more || p[1] < low || p[1] > high)
            return false;
        // Later continuation bytes only need the 10xxxxxx pattern.
        for (int i = 2; i <= more; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;
        p += more + 1;
    }
    return true;
}
