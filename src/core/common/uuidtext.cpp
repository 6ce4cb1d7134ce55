/*
 * Writes UUIDs as fixed-length text and reads them back. Both parseUuid() overloads wrap their
 * text in a small view and share one template, so narrow and UTF-16 text follow the same rules. In
 * the other direction, uuidString() and newUuidString() get their text from appendUuid().
 */
#include "common/uuidtext.h"

#include <array>

namespace tarnwick::common {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr std::array<int, 4> kDashes = {8, 13, 18, 23};

// Takes a wide character so that a UTF-16 unit isn't cut down to a byte that happens to look like
// a digit. Anything but a hex digit gives -1.
int hexValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    return -1;
}

template <typename Text>
std::optional<QUuid> parse(const Text &text)
{
    if (text.size() != 36)
        return std::nullopt;
    char bytes[16];
    int index = 0;
    // Every group between dashes has an even number of digits, so a pair never straddles a dash
    // and `i + 1` stays below 36. The 32 digits fill all 16 bytes.
    for (qsizetype i = 0; i < 36;) {
        if (i == kDashes[0] || i == kDashes[1] || i == kDashes[2] || i == kDashes[3]) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(char32_t(text[i]));
        const int low = hexValue(char32_t(text[i + 1]));
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit is the upper half: "3F" gives 3 * 16 + 15 = 63.
        bytes[index++] = char(high << 4 | low);
        i += 2;
    }
    QUuid uuid;
    // char may be signed; without the cast, a byte such as 0xFF would spread ones over the higher
    // bits when combined.
    const auto byte = [&](int i) { return uint(static_cast<unsigned char>(bytes[i])); };
    uuid.data1 = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    uuid.data2 = ushort(byte(4) << 8 | byte(5));
    uuid.data3 = ushort(byte(6) << 8 | byte(7));
    for (int i = 0; i < 8; ++i)
        uuid.data4[i] = uchar(byte(8 + i));
    return uuid;
}

} // namespace

void appendUuid(std::string &out, const QUuid &uuid)
{
    // The fields are split by shifts, highest byte first, so the text is the same whatever the
    // machine's byte order.
    const unsigned char bytes[16] = {
        static_cast<unsigned char>(uuid.data1 >> 24), static_cast<unsigned char>(uuid.data1 >> 16),
        static_cast<unsigned char>(uuid.data1 >> 8),  static_cast<unsigned char>(uuid.data1),
        static_cast<unsigned char>(uuid.data2 >> 8),  static_cast<unsigned char>(uuid.data2),
        static_cast<unsigned char>(uuid.data3 >> 8),  static_cast<unsigned char>(uuid.data3),
        uuid.data4[0], uuid.data4[1], uuid.data4[2], uuid.data4[3],
        uuid.data4[4], uuid.data4[5], uuid.data4[6], uuid.data4[7],
    };
    // 32 digits and 4 dashes with no terminating zero, which is why the append below passes the
    // length.
    char text[36];
    int at = 0;
    for (int i = 0; i < 16; ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which puts them at positions 8, 13, 18 and 23,
        // where parse() expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[at++] = '-';
        const unsigned char b = bytes[i];
        text[at++] = kUpperHex[b >> 4];
        text[at++] = kUpperHex[b & 0xF];
    }
    out.append(text, sizeof text);
}

QString uuidString(const QUuid &uuid)
{
    std::string text;
    appendUuid(text, uuid);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString newUuidString()
{
    return uuidString(QUuid::createUuid());
}

std::optional<QUuid> parseUuid(std::string_view text)
{
    // Gives parse() a signed size and index over the caller's text without copying it.
    struct View
    {
        std::string_view s;
        qsizetype size() const { return qsizetype(s.size()); }
        char operator[](qsizetype i) const { return s[std::size_t(i)]; }
    };
    return parse(View{text});
}

std::optional<QUuid> parseUuid(QStringView text)
{
    struct View
    {
        QStringView s;
        qsizetype size() const { return s.size(); }
        char16_t operator[](qsizetype i) const { return s[i].unicode(); }
    };
    return parse(View{text});
}

} // namespace tarnwick::common
