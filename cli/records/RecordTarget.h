#pragma once

#include <QString>

// Where update records are kept, as named by --record or TINDRA_RECORD: an SQLite file (any name
// that is not a URI) or a PostgreSQL database (postgresql://user:password@host:port/database,
// also postgres://; the query may add sslmode, connect_timeout, application_name and host, the
// last one for a socket folder).
struct RecordTarget {
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;

    QString file;  // SQLite: the file, absolute

    // PostgreSQL: the fields Qt's driver takes. An empty password leaves it to the client
    // library (PGPASSWORD, its password file).
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString sslMode;
    int connectTimeoutSeconds = 0;  // 0: the store's own bound
    QString applicationName;

    // The target as messages show it: the password replaced by "****".
    QString shown;
    // Names the target without its password, so that a spool file belongs to one target.
    QString identity() const;
};

// False with `error` set (its text shows the target masked) for a name that is no target.
bool parseRecordTarget(const QString& text, RecordTarget* target, QString* error);

// `text` with the password of any URI in it replaced by "****".
QString maskTargetPassword(const QString& text);
