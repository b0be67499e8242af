#pragma once

#include <QString>

#include <libpq-fe.h>

// The client library's calls, loaded when a PostgreSQL target is first used rather than linked:
// every tindra-cli process, each device's worker among them, would otherwise load the library
// and the twenty it needs (TLS, Kerberos, LDAP) at its start, about 10 ms and 5 MiB a process.
// clang-format off
#define TINDRA_LIBPQ_CALLS(X) \
    X(PQcancel) \
    X(PQclear) \
    X(PQcmdTuples) \
    X(PQconnectPoll) \
    X(PQconnectStartParams) \
    X(PQconninfoFree) \
    X(PQconninfoParse) \
    X(PQconsumeInput) \
    X(PQerrorMessage) \
    X(PQfinish) \
    X(PQflush) \
    X(PQfreeCancel) \
    X(PQfreemem) \
    X(PQgetCancel) \
    X(PQgetisnull) \
    X(PQgetResult) \
    X(PQgetvalue) \
    X(PQisBusy) \
    X(PQnfields) \
    X(PQntuples) \
    X(PQresultErrorField) \
    X(PQresultErrorMessage) \
    X(PQresultStatus) \
    X(PQsendQueryParams) \
    X(PQsetNoticeProcessor) \
    X(PQsetnonblocking) \
    X(PQsocket) \
    X(PQstatus)
// clang-format on

struct Libpq {
#define TINDRA_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    TINDRA_LIBPQ_CALLS(TINDRA_LIBPQ_MEMBER)
#undef TINDRA_LIBPQ_MEMBER
};

// The library, loaded on the first call; nullptr with `error` set when it cannot be loaded.
const Libpq* loadLibpq(QString* error);
// The library once loadLibpq() has succeeded.
const Libpq& libpq();
