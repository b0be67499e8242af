/*
 * Builds the lines a worker prints for its parent and turns a received line back into a Message.
 * Each builder writes its key, then its fields parted by single spaces, then a line feed. The
 * parser cuts a line at those same spaces and picks the kind by the key and, except for the free
 * texts, by the number of fields. No state is kept between lines, so a builder's field order and
 * its branch in the parser must change together.
 */
#include "WorkerProtocol.h"

#include <QList>

namespace workerproto {
namespace {

// Texts travel on one line: a line break inside one would start a false message.
QByteArray oneLine(const QString& text) {
    QByteArray bytes = text.toUtf8();
    // Each break character becomes one space, so "a\r\nb" travels as "a", two spaces and "b".
    bytes.replace('\n', ' ').replace('\r', ' ');
    return bytes;
}

std::optional<qint64> number(const QByteArray& text) {
    bool ok = false;
    // The flag tells a real 0 from a failed conversion, which also returns 0: "12x" or an empty
    // field gives nothing.
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<UpdateStep> stepOf(const QByteArray& name) {
    return stepNamed(std::string_view(name.constData(), std::size_t(name.size())));
}

}  // namespace

QByteArray started(qint64 epochMilliseconds) {
    return "started " + QByteArray::number(epochMilliseconds) + '\n';
}

QByteArray step(UpdateStep entered, qint64 milliseconds) {
    return QByteArray("step ") + stepName(entered) + ' ' + QByteArray::number(milliseconds) + '\n';
}

QByteArray progress(UpdateStep current, qint64 done, qint64 total) {
    return QByteArray("progress ") + stepName(current) + ' ' + QByteArray::number(done) + ' ' +
           QByteArray::number(total) + '\n';
}

QByteArray info(const QString& version, qint64 bootStart) {
    // The dash holds the place of an empty version, and parse turns it back into an empty text.
    return "info " + oneLine(version.isEmpty() ? QStringLiteral("-") : version) + ' ' +
           QByteArray::number(bootStart) + '\n';
}

QByteArray reason(const QString& text) {
    return "reason " + oneLine(text) + '\n';
}

QByteArray result(const QString& text) {
    return "result " + oneLine(text) + '\n';
}

QByteArray wire(qint64 bytes, qint64 limitMicroseconds) {
    return "wire " + QByteArray::number(bytes) + ' ' + QByteArray::number(limitMicroseconds) + '\n';
}

QByteArray image(const QByteArray& sha256Hex, qint64 size) {
    return "image " + sha256Hex + ' ' + QByteArray::number(size) + '\n';
}

std::optional<Message> parse(const QByteArray& received) {
    // A Windows worker's standard output is in text mode: its lines end in CR LF.
    const QByteArray line = received.endsWith('\r') ? received.chopped(1) : received;
    // Only the first space ends the key: "step erase 120" gives the key "step" and the fields
    // "erase" and "120". A line without a space, an empty one included, is no message.
    const qsizetype space = line.indexOf(' ');
    if (space < 0) {
        return std::nullopt;
    }
    const QByteArray key = line.left(space);
    const QByteArray rest = line.mid(space + 1);
    const QList<QByteArray> fields = rest.split(' ');
    Message message;
    if (key == "started" && fields.size() == 1) {
        const auto ms = number(fields[0]);
        if (!ms) {
            return std::nullopt;
        }
        message.kind = Message::Kind::Started;
        message.first = *ms;
    } else if (key == "step" && fields.size() == 2) {
        const auto named = stepOf(fields[0]);
        const auto ms = number(fields[1]);
        if (!named || !ms) {
            return std::nullopt;
        }
        message.kind = Message::Kind::Step;
        message.step = *named;
        message.text = QString::fromUtf8(fields[0]);
        message.first = *ms;
    } else if (key == "progress" && fields.size() == 3) {
        const auto named = stepOf(fields[0]);
        const auto done = number(fields[1]);
        const auto total = number(fields[2]);
        if (!named || !done || !total) {
            return std::nullopt;
        }
        message.kind = Message::Kind::Progress;
        message.step = *named;
        message.first = *done;
        message.second = *total;
    } else if (key == "info" && fields.size() == 2) {
        const auto start = number(fields[1]);
        if (!start) {
            return std::nullopt;
        }
        message.kind = Message::Kind::Info;
        message.text = fields[0] == "-" ? QString() : QString::fromUtf8(fields[0]);
        message.first = *start;
    } else if ((key == "wire" || key == "image") && fields.size() == 2) {
        // The two kinds hold their numbers in different places: "wire 5000 -1" gives 5000 and -1,
        // while an image has its hash in front, so both reads take the size from the second field.
        const auto first = number(key == "wire" ? fields[0] : fields[1]);
        const auto second = number(fields[1]);
        if (!first || !second) {
            return std::nullopt;
        }
        message.kind = key == "wire" ? Message::Kind::Wire : Message::Kind::Image;
        message.first = *first;
        if (key == "wire") {
            message.second = *second;
        } else {
            message.text = QString::fromLatin1(fields[0]);
        }
    } else if (key == "reason") {
        message.kind = Message::Kind::Reason;
        // Taken from the uncut rest, not from the fields, so that the spaces within the text
        // survive.
        message.text = QString::fromUtf8(rest);
    } else if (key == "result") {
        message.kind = Message::Kind::Result;
        message.text = QString::fromUtf8(rest);
    } else {
        // A known key with the wrong number of fields ends here too, such as "step erase" without
        // its time.
        return std::nullopt;
    }
    return message;
}

}  // namespace workerproto
