/*
 * Loads libpq at run time and keeps its entry points in one table for the whole process.
 * loadLibpq() reports whether the table is complete and has to succeed before libpq()'s pointers
 * are called.
 */
#include "Libpq.h"

#include <dlfcn.h>

namespace {

struct Loaded {
    Libpq calls;
    QString error;  // empty when every call was found
};

const Loaded& loaded() {
    // A static local is initialised once even when threads race, and a failure is kept too: later
    // calls do not try again.
    static const Loaded once = [] {
        Loaded l;
        // The soname the library has kept since PostgreSQL 8.
        void* handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            l.error = QStringLiteral("cannot load PostgreSQL's client library: %1")
                          .arg(QString::fromLocal8Bit(dlerror()));
            return l;
        }
// Only the first missing call is reported, though the rest are still looked up.
#define TINDRA_LIBPQ_RESOLVE(name)                                                            \
    l.calls.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                 \
    if (l.calls.name == nullptr && l.error.isEmpty()) {                                       \
        l.error =                                                                             \
            QStringLiteral("PostgreSQL's client library lacks %1").arg(QLatin1String(#name)); \
    }
        TINDRA_LIBPQ_CALLS(TINDRA_LIBPQ_RESOLVE)
#undef TINDRA_LIBPQ_RESOLVE
        return l;
    }();
    return once;
}

}  // namespace

const Libpq* loadLibpq(QString* error) {
    if (!loaded().error.isEmpty()) {
        *error = loaded().error;
        return nullptr;
    }
    return &loaded().calls;
}

const Libpq& libpq() {
    return loaded().calls;
}
