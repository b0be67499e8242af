#pragma once

#include <QByteArray>
#include <QString>

// A page script's bytes in an encoding its maker names, as iconv names it ("windows-1250",
// "ISO-8859-2", "CP1251"): the Windows kit's build converts with iconv, and `pages` reads the
// script the same way to show what that kit will show.
struct NamedDecoding {
    enum class Result { Decoded, UnknownName, NotInThatEncoding };

    Result result = Result::Decoded;
    QString text;
    // NotInThatEncoding: the line of the first byte that does not convert, and why.
    int line = 0;
    QString reason;
};

NamedDecoding DecodeNamedEncoding(const QByteArray& bytes, const QString& name);
