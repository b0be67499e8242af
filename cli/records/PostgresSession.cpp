/*
 * Runs PostgreSQL statements over one connection, with libpq in its non-blocking mode and poll()
 * doing the waiting up to a deadline. connect() has to succeed before exec(), which sends a
 * statement, flushes it and then reads results until none are left. Connection is the state they
 * share: null means closed, and a timeout or a broken connection brings it back to null, so the
 * caller has to connect again. A statement the server merely rejects leaves it open.
 */
#include "PostgresSession.h"

#include <poll.h>
#include "Libpq.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "RecordStore.h"

namespace {

// Asks the server to cancel the statement in progress, waiting for its answer at most `ms`. The
// request has a connection of its own, which a frozen server never answers: it goes on in a
// thread of its own, which ends once the server answers or the process ends.
void cancelWithin(PGcancel* cancel, int ms) {
    // Held by shared_ptr because the detached thread can outlive this call: when the wait below
    // times out, the thread still needs the mutex and the flag.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto shared = std::make_shared<Shared>();
    try {
        // The lambda copies the cancel pointer and takes over freeing it. A PGcancel holds its own
        // copy of what the request needs, so the session may call PQfinish while the request is
        // still running.
        std::thread([cancel, shared] {
            char why[256];
            libpq().PQcancel(cancel, why, int(sizeof why));
            libpq().PQfreeCancel(cancel);
            const std::lock_guard lock(shared->mutex);
            shared->finished = true;
            shared->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // The thread did not start, so nobody else frees the handle.
        libpq().PQfreeCancel(cancel);
        return;
    }
    std::unique_lock lock(shared->mutex);
    shared->done.wait_for(lock, std::chrono::milliseconds(ms), [&] { return shared->finished; });
}

// A statement's value in the library's text form.
QByteArray textOf(const QVariant& value) {
    if (value.typeId() == QMetaType::Double) {
        // The shortest digits that read back as the same double: 0.1 goes out as 0.1, and no
        // precision is lost.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest).toUtf8();
    }
    return value.toString().toUtf8();
}

}  // namespace

PostgresSession::PostgresSession(RecordTarget target) : Target(std::move(target)) {}

PostgresSession::~PostgresSession() {
    close();
}

void PostgresSession::close() {
    // Connection is non-null only after the library was loaded; without this test, destroying a
    // session that never connected would load libpq, or call a null pointer where it is absent.
    if (Connection != nullptr) {
        libpq().PQfinish(Connection);
        Connection = nullptr;
    }
}

QString PostgresSession::lastError() const {
    const QString text = QString::fromUtf8(libpq().PQerrorMessage(Connection)).simplified();
    return Target.masked(text.isEmpty() ? QStringLiteral("unknown database error") : text);
}

QString PostgresSession::noAnswer(qint64 boundMs) const {
    return QStringLiteral("no answer within %1 s")
        .arg(QString::number(double(boundMs) / 1000.0, 'g', 3));
}

// Waits until the socket is ready, the deadline passes or poll() fails. An error or hang-up on the
// socket counts as Ready too: the libpq call that follows finds it and gives the reason.
PostgresSession::Wait PostgresSession::waitForSocket(bool write, QDeadlineTimer deadline) {
    pollfd socket{libpq().PQsocket(Connection), short(write ? POLLOUT : POLLIN), 0};
    if (socket.fd < 0) {
        return Wait::Failed;
    }
    for (;;) {
        // Worked out anew after each interrupting signal, so that signals cannot stretch the wait.
        // A deadline already passed gives 0, a single look without waiting; one that never expires
        // gives -1, which poll() takes as no limit.
        const int ready = poll(&socket, 1, int(deadline.remainingTime()));
        if (ready > 0) {
            return Wait::Ready;
        }
        if (ready == 0) {
            return Wait::TimedOut;
        }
        if (errno != EINTR) {
            return Wait::Failed;
        }
    }
}

bool PostgresSession::connect(int connectMs, QDeadlineTimer deadline, QString* error) {
    close();
    if (loadLibpq(error) == nullptr) {
        return false;
    }
    const QString connectTimeout = Target.parameter(QStringLiteral("connect_timeout"));
    // The tighter bound wins: connect_timeout=10 with 4 s left to the deadline gives 4000 ms. A
    // deadline that never expires reports -1, which would win as the smaller number, so connectMs
    // stands in for it.
    const qint64 boundMs =
        std::min<qint64>(connectTimeout.isEmpty() ? connectMs : connectTimeout.toLongLong() * 1000,
                         deadline.remainingTime() < 0 ? connectMs : deadline.remainingTime());
    const QDeadlineTimer connectDeadline(boundMs);

    // Ours first: a parameter the target names wins.
    std::vector<std::pair<QByteArray, QByteArray>> parameters{
        {"application_name", "tindra-cli"},
        {"tcp_user_timeout", QByteArray::number(recordbounds::TcpUserTimeoutMs)},
        {"keepalives", "1"},
        {"keepalives_idle", "5"},
        {"keepalives_interval", "2"},
        {"keepalives_count", "3"}};
    for (const auto& [keyword, value] : Target.parameters) {
        parameters.emplace_back(keyword.toUtf8(), value.toUtf8());
    }
    // These point into `parameters`, which therefore has to be complete and stay alive until the
    // connection has been started.
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : parameters) {
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);

    // The database's name is a name here, never a connection string of its own.
    Connection = libpq().PQconnectStartParams(keywords.data(), values.data(), 0);
    if (Connection == nullptr) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    PostgresPollingStatusType status = libpq().PQstatus(Connection) == CONNECTION_BAD
                                           ? PGRES_POLLING_FAILED
                                           : PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED) {
            *error = lastError();
            close();
            return false;
        }
        const Wait wait = waitForSocket(status == PGRES_POLLING_WRITING, connectDeadline);
        if (wait == Wait::TimedOut) {
            *error = noAnswer(boundMs);
            close();
            return false;
        }
        status = wait == Wait::Ready ? libpq().PQconnectPoll(Connection) : PGRES_POLLING_FAILED;
    }
    // The server's notices (an index that exists already) are no news to a person.
    libpq().PQsetNoticeProcessor(
        Connection, [](void*, const char*) {}, nullptr);
    // Otherwise sending a long statement could block inside libpq, past the deadline; exec()
    // flushes the rest itself.
    if (libpq().PQsetnonblocking(Connection, 1) != 0) {
        *error = lastError();
        close();
        return false;
    }
    return true;
}

// Closing alone would leave the server working on the statement until it notices that the client
// has gone. The cancel handle has to be taken while the connection still exists.
void PostgresSession::cancelAndClose() {
    if (PGcancel* cancel = libpq().PQgetCancel(Connection)) {
        cancelWithin(cancel, recordbounds::CancelMs);
    }
    close();
}

bool PostgresSession::exec(const QString& statement, const QVariantList& values,
                           QDeadlineTimer deadline, QString* error, Result* result) {
    if (Connection == nullptr) {
        *error = QStringLiteral("not connected");
        return false;
    }
    const qint64 boundMs = deadline.remainingTime();
    std::vector<QByteArray> texts;
    std::vector<const char*> parameters;
    for (const QVariant& value : values) {
        texts.push_back(value.isNull() ? QByteArray() : textOf(value));
    }
    for (qsizetype i = 0; i < values.size(); ++i) {
        // A null pointer is how libpq is told NULL; an empty text stays a value.
        parameters.push_back(values[i].isNull() ? nullptr : texts[std::size_t(i)].constData());
    }
    if (libpq().PQsendQueryParams(Connection, statement.toUtf8().constData(),
                                  int(parameters.size()), nullptr, parameters.data(), nullptr,
                                  nullptr, 0) == 0) {
        *error = lastError();
        close();
        return false;
    }
    // What the socket did not take at once is sent as it drains; an answer arriving meanwhile is
    // read, as the library asks.
    for (int flushed = libpq().PQflush(Connection); flushed != 0;
         flushed = libpq().PQflush(Connection)) {
        // A server blocked on sending its own output may stop reading ours, so waiting only for
        // room to write could stall both sides. An interrupting signal just sends the loop round
        // again.
        pollfd socket{libpq().PQsocket(Connection), POLLIN | POLLOUT, 0};
        const int ready = flushed < 0 ? -1 : poll(&socket, 1, int(deadline.remainingTime()));
        if (ready == 0) {
            *error = noAnswer(boundMs);
            cancelAndClose();
            return false;
        }
        if ((ready < 0 && errno != EINTR) || flushed < 0 ||
            ((socket.revents & POLLIN) != 0 && libpq().PQconsumeInput(Connection) == 0)) {
            *error = lastError();
            close();
            return false;
        }
    }

    Result got;
    QString failed;
    for (;;) {
        // PQgetResult() would block while libpq is busy, so it is called only once the next result
        // has been read in.
        while (libpq().PQisBusy(Connection) != 0) {
            const Wait wait = waitForSocket(false, deadline);
            if (wait == Wait::TimedOut) {
                *error = noAnswer(boundMs);
                cancelAndClose();
                return false;
            }
            if (wait == Wait::Failed || libpq().PQconsumeInput(Connection) == 0) {
                *error = lastError();
                close();
                return false;
            }
        }
        PGresult* answer = libpq().PQgetResult(Connection);
        // A null answer ends the statement; the results have to be read up to it before the
        // connection takes another one.
        if (answer == nullptr) {
            break;
        }
        switch (libpq().PQresultStatus(answer)) {
            case PGRES_COMMAND_OK:
                // PQcmdTuples() gives an empty text for a command without a count, such as CREATE
                // TABLE, which reads as 0.
                got.affected = QByteArray(libpq().PQcmdTuples(answer)).toLongLong();
                break;
            case PGRES_TUPLES_OK:
                for (int row = 0; row < libpq().PQntuples(answer); ++row) {
                    QVariantList fields;
                    for (int column = 0; column < libpq().PQnfields(answer); ++column) {
                        fields << (libpq().PQgetisnull(answer, row, column) != 0
                                       ? QVariant(QMetaType::fromType<QString>())
                                       : QVariant(QString::fromUtf8(
                                             libpq().PQgetvalue(answer, row, column))));
                    }
                    got.rows << fields;
                }
                break;
            default:
                // The first error is kept; reading goes on so that the connection ends up ready
                // for the next statement.
                if (failed.isEmpty()) {
                    const char* primary =
                        libpq().PQresultErrorField(answer, PG_DIAG_MESSAGE_PRIMARY);
                    failed = QString::fromUtf8(primary != nullptr ? primary : "").simplified();
                    if (failed.isEmpty()) {
                        failed =
                            QString::fromUtf8(libpq().PQresultErrorMessage(answer)).simplified();
                    }
                    if (failed.isEmpty()) {
                        failed = QStringLiteral("unknown database error");
                    }
                }
                break;
        }
        libpq().PQclear(answer);
    }
    if (libpq().PQstatus(Connection) == CONNECTION_BAD) {
        if (failed.isEmpty()) {
            failed = lastError();
        }
        close();
    }
    if (!failed.isEmpty()) {
        *error = Target.masked(failed);
        return false;
    }
    if (result != nullptr) {
        *result = got;
    }
    return true;
}
