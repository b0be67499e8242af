#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QVariant>

#include "RecordTarget.h"

struct pg_conn;

// One connection to a PostgreSQL server through the client library's asynchronous calls, so that
// every call ends by its deadline, kept here on the client: a server that stopped answering (a
// frozen host keeps its TCP connections alive) is given up at the deadline, its statement
// cancelled and the connection dropped. Statements carry every value as a parameter ($1, $2, ...;
// a null QVariant is NULL), in text form; results come back as texts. One session belongs to one
// thread at a time.
class PostgresSession {
public:
    explicit PostgresSession(RecordTarget target);
    ~PostgresSession();
    PostgresSession(const PostgresSession&) = delete;
    PostgresSession& operator=(const PostgresSession&) = delete;

    // Connects with the target's parameters and ours (bounds, keep-alives, the application's
    // name unless the target names one), within the target's connect_timeout or `connectMs`,
    // and by `deadline`. False with `error` set, the password masked.
    bool connect(int connectMs, QDeadlineTimer deadline, QString* error);
    bool isOpen() const { return Connection != nullptr; }
    void close();

    struct Result {
        QList<QVariantList> rows;  // each value a QString, or null
        qint64 affected = 0;       // rows a command changed
    };
    // Runs one statement by `deadline`. A failure that leaves the connection unusable (no
    // answer in time, the connection gone) closes it.
    bool exec(const QString& statement, const QVariantList& values, QDeadlineTimer deadline,
              QString* error, Result* result = nullptr);

private:
    enum class Wait { Ready, TimedOut, Failed };
    Wait waitForSocket(bool write, QDeadlineTimer deadline);
    QString noAnswer(qint64 boundMs) const;
    QString lastError() const;
    void cancelAndClose();

    RecordTarget Target;
    pg_conn* Connection = nullptr;
};
