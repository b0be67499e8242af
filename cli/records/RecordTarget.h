#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// Where update records are kept, as named by --record or TINDRA_RECORD: a PostgreSQL database
// named by the client library's URI (postgresql://... or postgres://..., the scheme in any case,
// every parameter the library knows) or an SQLite file (any other name). A name that begins with
// "postgresql:" or "postgres:" without "//" is refused rather than taken for a file.
struct RecordTarget {
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;

    QString file;  // SQLite: the file, absolute

    // PostgreSQL: the connection's parameters (keyword, value) as the client library parsed them
    // from the URI, the ones it does not name left out. They reach the connection as values, never
    // as text to parse again. Without a password the library finds one (PGPASSWORD, ~/.pgpass);
    // a service name is looked up in its service files.
    QList<std::pair<QString, QString>> parameters;
    // The parameter's value, empty when the URI does not give it.
    QString parameter(const QString& keyword) const;

    // The target as messages show it: the password replaced by "****".
    QString shown;
    // `message` with the target's password replaced by "****" wherever it stands, as written in
    // the target and as decoded: for the client library's own messages.
    QString masked(const QString& message) const;
    // Names the database without its password, so that a spool file belongs to one database:
    // the URI's hosts, ports, database, user and service, whichever host of a list answers.
    QString identity() const;

    QStringList secrets;  // the texts masked() replaces
};

// False with `error` set (its text shows the target masked) for a name that is no target.
bool parseRecordTarget(const QString& text, RecordTarget* target, QString* error);

// `text` with the password of any URI in it replaced by "****".
QString maskTargetPassword(const QString& text);
