#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

// A PostgreSQL cluster of a test's own: Debian's server, a fresh data folder in a temporary
// folder, run by the user nobody on a loopback port of its own with its local socket in that
// folder; password authentication (scram-sha-256) for everyone, the superuser "postgres"
// included. The package's own cluster is left alone. The object's end stops the server (a frozen
// one is thawed first) and removes its folder.
//
//     PostgresCluster primary;
//     QString error;
//     ASSERT_TRUE(primary.init(&error)) << error.toStdString();
//     ASSERT_TRUE(primary.sql("postgres", {"CREATE ROLE line LOGIN PASSWORD 'pw'",
//                                          "CREATE DATABASE updates OWNER line"}, &error));
//     PostgresCluster standby;
//     ASSERT_TRUE(standby.initStandby(primary, &error));  // streams from the primary
//     ... primary.uri("line", "pw") + ...; primary.stop(&error); standby.promote(&error);
class PostgresCluster {
public:
    static inline const QString SuperPassword = QStringLiteral("super-pw-5e2a");

    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // A new cluster, started. False with `error` set (no server installed, initdb or the start
    // failed, with the server's log).
    bool init(QString* error);
    // A streaming standby of `primary` (a base backup with its recovery settings), started on a
    // port of its own; it answers reads only until promote().
    bool initStandby(const PostgresCluster& primary, QString* error);

    bool start(QString* error);
    // Stops the server; "fast" ends the sessions, "immediate" does not even checkpoint.
    bool stop(QString* error, const QString& mode = QStringLiteral("fast"));
    // Makes a standby the primary, waited for.
    bool promote(QString* error);
    // SIGSTOP (SIGCONT) to the postmaster and every process it started: a host that stopped
    // answering, while the kernel still keeps its connections.
    bool freeze(QString* error);
    bool thaw(QString* error);

    // Statements run as the superuser over TCP; the last one's rows as texts (null as a null
    // QString).
    bool sql(const QString& database, const QStringList& statements, QString* error,
             QList<QStringList>* rows = nullptr) const;

    // postgresql://user[:password]@127.0.0.1:port/database
    QString uri(const QString& user, const QString& password = {},
                const QString& database = QStringLiteral("updates")) const;
    int port() const { return Port; }
    QString socketFolder() const { return Dir.path(); }
    QString dataFolder() const { return Dir.filePath(QStringLiteral("data")); }
    // The server's log, for a failure's message.
    QString log() const;

private:
    QList<pid_t> processes() const;
    bool signal(int signal, QString* error);

    QTemporaryDir Dir;
    int Port = 0;
    bool Frozen = false;
    bool Running = false;
};

// A TCP port on 127.0.0.1 that nothing listens on at this moment.
int freeLoopbackPort();
