/*
 * Turns the text that names a record target into a RecordTarget, and keeps its password out of
 * what messages show. parseRecordTarget() first finds the password as written, so that the masked
 * text and the list of secrets exist before any step can fail. It then takes the text as a file
 * name, or hands it to the PostgreSQL client library to split into parameters. The secrets
 * gathered on the way are what masked() later replaces, while identity() builds its name from the
 * parsed parts alone.
 */
#include "RecordTarget.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

#ifdef TINDRA_RECORDS_POSTGRESQL
#include "Libpq.h"
#endif

namespace {

// One fixed length, so the mask does not tell how long the password is.
const QString Mask = QStringLiteral("****");

// Where a password stands in `text` as written: the URI's user information (from the first ':'
// after the scheme to the authority's last '@', even when the password itself holds an unencoded
// '@' or '/') and every password= of its query. A PostgreSQL scheme without "//" counts too, so
// that a malformed target never shows its password either.
QList<std::pair<qsizetype, qsizetype>> passwordSpans(const QString& text) {
    QList<std::pair<qsizetype, qsizetype>> spans;
    static const QRegularExpression postgresScheme(QStringLiteral("^postgres(?:ql)?:/*"),
                                                   QRegularExpression::CaseInsensitiveOption);
    qsizetype authority = -1;
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme > 0) {
        authority = scheme + 3;
    } else if (const QRegularExpressionMatch m = postgresScheme.match(text); m.hasMatch()) {
        authority = m.capturedLength();
    }
    if (authority >= 0) {
        const qsizetype queryStart = text.indexOf(u'?', authority);
        const qsizetype at = text.lastIndexOf(u'@', queryStart < 0 ? -1 : queryStart);
        const qsizetype colon = text.indexOf(u':', authority);
        // A port's ':' comes after the '@' or has none at all, and an empty password leaves
        // nothing between the two: neither gives a span.
        if (at > authority && colon >= authority && colon < at - 1) {
            spans.append({colon + 1, at - colon - 1});
        }
    }
    static const QRegularExpression passwordParameter(QStringLiteral("[?&]password=([^&#]*)"),
                                                      QRegularExpression::CaseInsensitiveOption);
    for (const QRegularExpressionMatch& m : passwordParameter.globalMatch(text)) {
        if (m.capturedLength(1) > 0) {
            spans.append({m.capturedStart(1), m.capturedLength(1)});
        }
    }
    return spans;
}

// Returns false so that a caller can report and leave in one statement; `error` must not be null.
// Both texts go into a single arg() call, since a second one could take a percent-encoded part of
// the target for a place marker.
bool fail(QString* error, const QString& shown, const QString& why) {
    *error = QStringLiteral("record target %1: %2").arg(shown, why);
    return false;
}

// Longest first, so that a password that holds another one is masked whole.
void addSecret(RecordTarget* target, const QString& secret) {
    // An empty secret would match between all characters in masked().
    if (secret.isEmpty() || target->secrets.contains(secret)) {
        return;
    }
    target->secrets.append(secret);
    std::sort(target->secrets.begin(), target->secrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

// The URI after its scheme, parsed by the client library into `target`'s parameters.
bool parsePostgresUri(const QString& rest, RecordTarget* target, QString* error) {
#ifdef TINDRA_RECORDS_POSTGRESQL
    if (loadLibpq(error) == nullptr) {
        return false;
    }
    // The library knows its scheme in lower case only.
    const QByteArray uri = "postgresql://" + rest.toUtf8();
    char* why = nullptr;
    // The options and the error text are allocated by the library and go back through its own free
    // functions. A null result without a text means that memory ran out.
    PQconninfoOption* options = libpq().PQconninfoParse(uri.constData(), &why);
    if (options == nullptr) {
        *error =
            why != nullptr ? QString::fromUtf8(why).trimmed() : QStringLiteral("out of memory");
        libpq().PQfreemem(why);
        return false;
    }
    // The array ends at a null keyword; a null value marks a parameter the URI does not give.
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val != nullptr) {
            target->parameters.append(
                {QString::fromUtf8(option->keyword), QString::fromUtf8(option->val)});
        }
    }
    libpq().PQconninfoFree(options);
    // The password as the library decoded it, which is the form that reaches the connection.
    addSecret(target, target->parameter(QStringLiteral("password")));
    return true;
#else
    Q_UNUSED(rest);
    Q_UNUSED(target);
    *error = QStringLiteral(
        "this tindra-cli records to SQLite files only; PostgreSQL needs the Linux tindra-cli");
    return false;
#endif
}

}  // namespace

QString maskTargetPassword(const QString& text) {
    QList<std::pair<qsizetype, qsizetype>> spans = passwordSpans(text);
    // From the end, so that the earlier spans keep their places.
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a > b; });
    QString masked = text;
    for (const auto& [start, length] : spans) {
        masked.replace(start, length, Mask);
    }
    return masked;
}

QString RecordTarget::parameter(const QString& keyword) const {
    for (const auto& [key, value] : parameters) {
        if (key == keyword) {
            return value;
        }
    }
    return {};
}

QString RecordTarget::masked(const QString& message) const {
    QString text = message;
    // Relies on the order addSecret() keeps: with "ab" taken before "abc", the text "abc" would
    // become "****c".
    for (const QString& secret : secrets) {
        text.replace(secret, Mask);
    }
    return text;
}

QString RecordTarget::identity() const {
    if (kind == Kind::SQLite) {
        return QStringLiteral("sqlite:") + file;
    }
    // The library's rule: one port for every host, or one port per host.
    QString hostList = parameter(QStringLiteral("host"));
    if (hostList.isEmpty()) {
        hostList = parameter(QStringLiteral("hostaddr"));
    }
    const QStringList hosts = hostList.split(u',');
    // Splitting an empty text gives one empty entry, so first() is valid without a port and the
    // default 5432 applies. Hosts "a,b" with port "5433" become "a:5433,b:5433".
    const QStringList ports = parameter(QStringLiteral("port")).split(u',');
    QStringList addresses;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        QString port = ports.size() == hosts.size() ? ports[i] : ports.first();
        addresses << hosts[i] + u':' + (port.isEmpty() ? QStringLiteral("5432") : port);
    }
    QString identity = QStringLiteral("postgresql://%1@%2/%3")
                           .arg(parameter(QStringLiteral("user")), addresses.join(u','),
                                parameter(QStringLiteral("dbname")));
    // A service can supply the host or database itself, so two URIs that differ only in it must
    // not share an identity.
    const QString service = parameter(QStringLiteral("service"));
    if (!service.isEmpty()) {
        identity += QStringLiteral("?service=") + service;
    }
    return identity;
}

bool parseRecordTarget(const QString& text, RecordTarget* target, QString* error) {
    // Filled locally and copied out only on success: a refused name leaves `*target` untouched.
    RecordTarget t;
    t.shown = maskTargetPassword(text);
    for (const auto& [start, length] : passwordSpans(text)) {
        const QString written = text.mid(start, length);
        addSecret(&t, written);
        // A message may quote either form: "p%40ss" as written or "p@ss" as decoded.
        addSecret(&t, QUrl::fromPercentEncoding(written.toUtf8()));
    }
    if (text.trimmed().isEmpty()) {
        return fail(error, QStringLiteral("\"\""), QStringLiteral("empty"));
    }
    static const QRegularExpression postgresScheme(QStringLiteral("^postgres(?:ql)?:(//)?"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch scheme = postgresScheme.match(text);
    if (!scheme.hasMatch()) {
        if (text.contains(QLatin1String("://"))) {
            return fail(error, t.shown,
                        QStringLiteral("unknown kind of URI (postgresql://... or an SQLite file)"));
        }
        // The trailing slash also catches a folder that does not exist yet, for which isDir() is
        // false.
        if (text.endsWith(u'/') || QFileInfo(text).isDir()) {
            return fail(error, t.shown, QStringLiteral("names a folder, not a file"));
        }
        t.kind = RecordTarget::Kind::SQLite;
        // Absolute and cleaned, so that "a.db" and "./a.db" from the same working folder give one
        // identity().
        t.file = QDir::cleanPath(QFileInfo(text).absoluteFilePath());
        *target = t;
        return true;
    }
    if (!scheme.hasCaptured(1)) {
        return fail(error, t.shown,
                    QStringLiteral("a PostgreSQL URI begins with postgresql:// or postgres://"));
    }
    t.kind = RecordTarget::Kind::PostgreSQL;
    QString why;
    // The library's message can quote the URI, so it passes through masked() before it is shown.
    if (!parsePostgresUri(text.mid(scheme.capturedLength()), &t, &why)) {
        return fail(error, t.shown, t.masked(why));
    }
    const QString connectTimeout = t.parameter(QStringLiteral("connect_timeout"));
    if (!connectTimeout.isEmpty()) {
        bool ok = false;
        // toInt() returns 0 for text that is no number, so "5s" and "0" are both refused; an empty
        // value counts as not given.
        if (connectTimeout.toInt(&ok) < 1 || !ok) {
            return fail(error, t.shown,
                        QStringLiteral("connect_timeout must be a whole number of seconds"));
        }
    }
    *target = t;
    return true;
}
