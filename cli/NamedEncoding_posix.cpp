/*
 * Converts the bytes to UTF-8 with iconv, piece by piece, and then to a QString. At the first byte
 * that does not convert it stops and reports the line, and the text converted up to there is still
 * returned.
 */
#include "NamedEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <vector>

NamedDecoding DecodeNamedEncoding(const QByteArray& bytes, const QString& name) {
    const iconv_t converter = iconv_open("UTF-8", name.toLocal8Bit().constData());
    // iconv_open signals failure with the value -1 cast to its handle type, not with null.
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return {NamedDecoding::Result::UnknownName, {}, 0, {}};
    }
    // Every byte becomes at most four of UTF-8 in the encodings iconv knows; a full buffer is
    // emptied and the conversion goes on where it stopped.
    QByteArray utf8;
    std::vector<char> buffer(std::max<std::size_t>(4096, std::size_t(bytes.size()) * 4));
    char* in = const_cast<char*>(bytes.constData());
    std::size_t inLeft = std::size_t(bytes.size());
    NamedDecoding decoding;
    while (inLeft > 0) {
        char* out = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
        utf8.append(buffer.data(), qsizetype(buffer.size() - outLeft));
        if (converted != std::size_t(-1) || errno == E2BIG) {
            continue;
        }
        // iconv leaves its input pointer at the start of the sequence it refused, so the bytes
        // left give its offset: of 10 bytes with 3 left, the bad one is at 7, and the line breaks
        // before it give the line.
        const qsizetype at = bytes.size() - qsizetype(inLeft);
        decoding.result = NamedDecoding::Result::NotInThatEncoding;
        decoding.line = int(bytes.left(at).count('\n')) + 1;
        decoding.reason =
            errno == EINVAL ? QStringLiteral("the file ends inside a character")
                            : QStringLiteral("byte 0x%1 does not convert")
                                  .arg(QString::number(static_cast<unsigned char>(bytes.at(at)), 16)
                                           .toUpper()
                                           .rightJustified(2, QLatin1Char('0')));
        break;
    }
    iconv_close(converter);
    decoding.text = QString::fromUtf8(utf8);
    return decoding;
}
