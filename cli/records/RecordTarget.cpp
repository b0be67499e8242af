#include "RecordTarget.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString Mask = QStringLiteral("****");

bool isPostgresUri(const QString& text) {
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

bool fail(QString* error, const QString& shown, const QString& why) {
    *error = QStringLiteral("record target %1: %2").arg(shown, why);
    return false;
}

}  // namespace

QString maskTargetPassword(const QString& text) {
    QString masked = text;
    const qsizetype scheme = masked.indexOf(QLatin1String("://"));
    if (scheme > 0) {
        // The authority's last '@' ends the password, even when the password itself holds an
        // unencoded '@' or '/'; a '?' starts the query.
        const qsizetype queryStart = masked.indexOf(u'?', scheme + 3);
        const qsizetype at = masked.lastIndexOf(u'@', queryStart < 0 ? -1 : queryStart);
        const qsizetype colon = masked.indexOf(u':', scheme + 3);
        if (at > scheme && colon > 0 && colon < at) {
            masked.replace(colon + 1, at - colon - 1, Mask);
        }
    }
    static const QRegularExpression passwordParameter(QStringLiteral("([?&]password=)[^&#]*"),
                                                      QRegularExpression::CaseInsensitiveOption);
    masked.replace(passwordParameter, QStringLiteral("\\1") + Mask);
    return masked;
}

QString RecordTarget::identity() const {
    if (kind == Kind::SQLite) {
        return QStringLiteral("sqlite:") + file;
    }
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

bool parseRecordTarget(const QString& text, RecordTarget* target, QString* error) {
    RecordTarget t;
    t.shown = maskTargetPassword(text);
    if (text.trimmed().isEmpty()) {
        return fail(error, QStringLiteral("\"\""), QStringLiteral("empty"));
    }
    if (!isPostgresUri(text)) {
        if (text.contains(QLatin1String("://"))) {
            return fail(error, t.shown,
                        QStringLiteral("unknown kind of URI (postgresql://... or an SQLite file)"));
        }
        if (text.endsWith(u'/') || QFileInfo(text).isDir()) {
            return fail(error, t.shown, QStringLiteral("names a folder, not a file"));
        }
        t.kind = RecordTarget::Kind::SQLite;
        t.file = QDir::cleanPath(QFileInfo(text).absoluteFilePath());
        *target = t;
        return true;
    }

    t.kind = RecordTarget::Kind::PostgreSQL;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return fail(error, t.shown, QStringLiteral("not a valid URI"));
    }
    t.host = url.host(QUrl::FullyDecoded);
    t.user = url.userName(QUrl::FullyDecoded);
    t.password = url.password(QUrl::FullyDecoded);
    t.port = url.port(5432);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(u'/')) {
        path.remove(0, 1);
    }
    if (path.contains(u'/')) {
        return fail(error, t.shown, QStringLiteral("the database name holds a '/'"));
    }
    t.database = path;
    if (url.hasFragment()) {
        return fail(error, t.shown, QStringLiteral("a URI with a fragment ('#')"));
    }
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("sslmode")) {
            t.sslMode = value;
        } else if (key == QLatin1String("connect_timeout")) {
            bool ok = false;
            t.connectTimeoutSeconds = value.toInt(&ok);
            if (!ok || t.connectTimeoutSeconds < 1) {
                return fail(error, t.shown,
                            QStringLiteral("connect_timeout must be a whole number of seconds"));
            }
        } else if (key == QLatin1String("application_name")) {
            t.applicationName = value;
        } else if (key == QLatin1String("host")) {
            t.host = value;
        } else if (key == QLatin1String("password")) {
            t.password = value;
        } else if (key == QLatin1String("user")) {
            t.user = value;
        } else if (key == QLatin1String("dbname")) {
            t.database = value;
        } else {
            return fail(error, t.shown,
                        QStringLiteral("unknown parameter \"%1\" (known: sslmode, "
                                       "connect_timeout, application_name, host, user, dbname, "
                                       "password)")
                            .arg(key));
        }
    }
    if (t.host.isEmpty()) {
        return fail(error, t.shown, QStringLiteral("no host"));
    }
    *target = t;
    return true;
}
