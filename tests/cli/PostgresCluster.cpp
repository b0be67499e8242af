#include "PostgresCluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr uid_t Nobody = 65534;
constexpr int ProgramMs = 60000;

QString serverBin() {
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return versions.isEmpty() ? QString()
                              : QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions.last());
}

// One of the server's programs run as the user nobody, to its end (bounded); its output when it
// failed.
QString asNobody(
    const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProgram(QStringLiteral("setpriv"));
    p.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(Nobody),
                               QStringLiteral("--regid=%1").arg(Nobody),
                               QStringLiteral("--clear-groups"), serverBin() + u'/' + program} +
                   arguments);
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    if (!p.waitForFinished(ProgramMs)) {
        p.kill();
        p.waitForFinished();
        return program + QStringLiteral(": did not end");
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return program + QStringLiteral(": ") + QString::fromUtf8(p.readAll());
    }
    return {};
}

// The folder the cluster lives in, the user nobody's.
bool prepareFolder(const QTemporaryDir& dir, QString* error) {
    if (serverBin().isEmpty()) {
        *error = QStringLiteral("no PostgreSQL server installed");
        return false;
    }
    const QByteArray path = dir.path().toLocal8Bit();
    if (!dir.isValid() || chmod(path.constData(), 0755) != 0 ||
        chown(path.constData(), Nobody, Nobody) != 0) {
        *error = QStringLiteral("cannot prepare %1 for the server").arg(dir.path());
        return false;
    }
    return true;
}

}  // namespace

int freeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(s);
    return port;
}

PostgresCluster::PostgresCluster() = default;

PostgresCluster::~PostgresCluster() {
    QString ignored;
    if (Frozen) {
        thaw(&ignored);
    }
    if (Running) {
        stop(&ignored, QStringLiteral("immediate"));
    }
}

bool PostgresCluster::init(QString* error) {
    if (!prepareFolder(Dir, error)) {
        return false;
    }
    QFile pw(Dir.filePath(QStringLiteral("pw")));
    if (!pw.open(QIODevice::WriteOnly) || pw.write(SuperPassword.toUtf8() + '\n') < 0) {
        *error = QStringLiteral("cannot write %1").arg(pw.fileName());
        return false;
    }
    pw.close();
    chown(pw.fileName().toLocal8Bit().constData(), Nobody, Nobody);
    Port = freeLoopbackPort();
    *error = asNobody(QStringLiteral("initdb"),
                      {"-D", dataFolder(), "-U", "postgres", "--pwfile", pw.fileName(), "-A",
                       "scram-sha-256", "-E", "UTF8", "--no-sync"});
    if (!error->isEmpty()) {
        return false;
    }
    // A standby's base backup and its stream come over loopback.
    QFile hba(dataFolder() + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::Append) ||
        hba.write("host replication postgres 127.0.0.1/32 scram-sha-256\n") < 0) {
        *error = QStringLiteral("cannot add to %1").arg(hba.fileName());
        return false;
    }
    hba.close();
    return start(error);
}

bool PostgresCluster::initStandby(const PostgresCluster& primary, QString* error) {
    if (!prepareFolder(Dir, error)) {
        return false;
    }
    Port = freeLoopbackPort();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), SuperPassword);
    *error = asNobody(QStringLiteral("pg_basebackup"),
                      {"-D", dataFolder(), "-h", "127.0.0.1", "-p", QString::number(primary.Port),
                       "-U", "postgres", "-R", "-X", "stream", "-c", "fast", "--no-sync"},
                      environment);
    return error->isEmpty() && start(error);
}

bool PostgresCluster::start(QString* error) {
    *error = asNobody(QStringLiteral("pg_ctl"),
                      {"-D", dataFolder(), "-l", Dir.filePath("server.log"), "-w", "-t", "30", "-o",
                       QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                           .arg(Port)
                           .arg(Dir.path()),
                       "start"});
    if (!error->isEmpty()) {
        *error += QStringLiteral("\n") + log();
        return false;
    }
    Running = true;
    return true;
}

bool PostgresCluster::stop(QString* error, const QString& mode) {
    *error = asNobody(QStringLiteral("pg_ctl"),
                      {"-D", dataFolder(), "-w", "-t", "30", "-m", mode, "stop"});
    Running = !error->isEmpty();
    return !Running;
}

bool PostgresCluster::promote(QString* error) {
    *error = asNobody(QStringLiteral("pg_ctl"), {"-D", dataFolder(), "-w", "-t", "30", "promote"});
    return error->isEmpty();
}

QList<pid_t> PostgresCluster::processes() const {
    QFile pidFile(dataFolder() + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) {
        return {};
    }
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
    if (postmaster <= 0) {
        return {};
    }
    // Its children by their parent in /proc: only this cluster's processes, never another's.
    QList<pid_t> pids{postmaster};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold spaces, so from its closing parenthesis.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && pid_t(fields[1].toInt()) == postmaster) {
            pids << pid;
        }
    }
    return pids;
}

bool PostgresCluster::signal(int number, QString* error) {
    const QList<pid_t> pids = processes();
    if (pids.isEmpty()) {
        *error = QStringLiteral("no server running in %1").arg(dataFolder());
        return false;
    }
    // The postmaster first when stopping, so that it starts nothing meanwhile; last when going on.
    for (const pid_t pid : number == SIGSTOP ? pids : QList<pid_t>(pids.rbegin(), pids.rend())) {
        if (kill(pid, number) != 0) {
            *error = QStringLiteral("cannot signal process %1").arg(pid);
            return false;
        }
    }
    return true;
}

bool PostgresCluster::freeze(QString* error) {
    Frozen = signal(SIGSTOP, error);
    return Frozen;
}

bool PostgresCluster::thaw(QString* error) {
    const bool thawed = signal(SIGCONT, error);
    Frozen = Frozen && !thawed;
    return thawed;
}

bool PostgresCluster::sql(const QString& database, const QStringList& statements, QString* error,
                          QList<QStringList>* rows) const {
    const QByteArray port = QByteArray::number(Port);
    const QByteArray name = database.toUtf8();
    const QByteArray password = SuperPassword.toUtf8();
    const char* keywords[] = {"host", "port", "dbname", "user", "password", "connect_timeout",
                              nullptr};
    const char* values[] = {"127.0.0.1", port.constData(),     name.constData(),
                            "postgres",  password.constData(), "10",
                            nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 0);
    bool good = PQstatus(connection) == CONNECTION_OK;
    if (!good) {
        *error = QString::fromUtf8(PQerrorMessage(connection));
    }
    for (qsizetype i = 0; good && i < statements.size(); ++i) {
        PGresult* result = PQexec(connection, statements[i].toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        good = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!good) {
            *error = statements[i] + QStringLiteral(": ") +
                     QString::fromUtf8(PQresultErrorMessage(result));
        } else if (rows != nullptr && i == statements.size() - 1) {
            for (int row = 0; row < PQntuples(result); ++row) {
                QStringList fields;
                for (int column = 0; column < PQnfields(result); ++column) {
                    fields << (PQgetisnull(result, row, column) != 0
                                   ? QString()
                                   : QString::fromUtf8(PQgetvalue(result, row, column)));
                }
                *rows << fields;
            }
        }
        PQclear(result);
    }
    PQfinish(connection);
    return good;
}

QString PostgresCluster::uri(const QString& user, const QString& password,
                             const QString& database) const {
    return QStringLiteral("postgresql://%1%2@127.0.0.1:%3/%4")
        .arg(user, password.isEmpty() ? QString() : u':' + password)
        .arg(Port)
        .arg(database);
}

QString PostgresCluster::log() const {
    QFile file(Dir.filePath(QStringLiteral("server.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
