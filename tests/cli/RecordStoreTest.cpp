// Where update records go: the target's name parsed and its password kept out of every text, the
// SQLite store (schema, versions, duplicates, rights, locks, network filesystems, threads) and the
// spool file.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "FileSystemKind.h"
#include "RecordSpool.h"
#include "RecordStore.h"
#include "RecordTarget.h"
#include "RecordsCommand.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

UpdateRecord fullRecord(const QString& id, const QDateTime& started) {
    UpdateRecord r;
    r.id = id;
    r.state = RecordEnded;
    r.started = started;
    r.ended = started.addMSecs(14876);
    r.station = QStringLiteral("line-2");
    r.operatorName = QStringLiteral("Åsa");
    r.port = QStringLiteral("COM33");
    r.usbVendorId = QStringLiteral("10c4");
    r.usbProductId = QStringLiteral("ea60");
    r.usbSerial = QStringLiteral("0001");
    r.usbLocation = QStringLiteral("1-1.4");
    r.bootloaderVersion = QStringLiteral("1.06");
    r.bootBlockStart = 0xF800;
    r.firmwareFile = QStringLiteral("device-2.4.hex");
    r.firmwareFileSha256 = QString(64, u'a');
    r.firmwareSha256 = QString(64, u'b');
    r.firmwareSize = 64512;
    r.result = QStringLiteral("OK");
    r.exitCode = 0;
    r.secondsOf(UpdateStep::Open) = 0.012;
    r.secondsOf(UpdateStep::Probe) = 0.05;
    r.secondsOf(UpdateStep::Load) = 0.001;
    r.secondsOf(UpdateStep::Activate) = 1.2;
    r.secondsOf(UpdateStep::Erase) = 2.5;
    r.secondsOf(UpdateStep::Write) = 11.1;
    r.wireBytes = 66000;
    r.seconds = 14.876;
    r.limitSeconds = 14.63;
    r.cliVersion = QStringLiteral("0.1");
    r.slot = QStringLiteral("bay-3");
    r.attempt = 2;
    return r;
}

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

const QDateTime Noon = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

TEST(RecordTarget, ParsesFilesAndPostgresUris) {
    RecordTarget t;
    QString error;
    ASSERT_TRUE(parseRecordTarget(QStringLiteral("records.db"), &t, &error)) << error.toStdString();
    EXPECT_EQ(t.kind, RecordTarget::Kind::SQLite);
    EXPECT_EQ(t.file, QDir::current().absoluteFilePath(QStringLiteral("records.db")));

    // The client library's URI, every form it knows, its parameters as values.
    using Parameters = QList<std::pair<QString, QString>>;
    const struct {
        const char* uri;
        Parameters parameters;
        const char* identity;
    } cases[] = {
        {"postgresql://line%40a:p%2Fw%3Ad@db.example:6543/updates?sslmode=require"
         "&connect_timeout=3&application_name=station%201",
         {{"user", "line@a"},
          {"password", "p/w:d"},
          {"connect_timeout", "3"},
          {"dbname", "updates"},
          {"host", "db.example"},
          {"port", "6543"},
          {"application_name", "station 1"},
          {"sslmode", "require"}},
         "postgresql://line@a@db.example:6543/updates"},
        {"POSTGRES://line@[::1]/updates",
         {{"user", "line"}, {"dbname", "updates"}, {"host", "::1"}},
         "postgresql://line@::1:5432/updates"},
        {"postgresql:///updates?host=/run/postgresql&port=5433&user=line",
         {{"user", "line"}, {"dbname", "updates"}, {"host", "/run/postgresql"}, {"port", "5433"}},
         "postgresql://line@/run/postgresql:5433/updates"},
        {"postgresql://line@h1:5432,h2:5433/updates?target_session_attrs=read-write",
         {{"user", "line"},
          {"dbname", "updates"},
          {"host", "h1,h2"},
          {"port", "5432,5433"},
          {"target_session_attrs", "read-write"}},
         "postgresql://line@h1:5432,h2:5433/updates"},
        // A port after the last host only: the others take the default.
        {"postgresql://h1,h2:6000/updates",
         {{"dbname", "updates"}, {"host", "h1,h2"}, {"port", ",6000"}},
         "postgresql://@h1:5432,h2:6000/updates"},
        {"postgresql://?service=line-db",
         {{"service", "line-db"}},
         "postgresql://@:5432/?service=line-db"},
        // A value that looks like more parameters stays one value.
        {"postgresql://h/updates?sslmode=disable%20dbname%3Dx",
         {{"dbname", "updates"}, {"host", "h"}, {"sslmode", "disable dbname=x"}},
         "postgresql://@h:5432/updates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        ASSERT_TRUE(parseRecordTarget(QLatin1String(c.uri), &t, &error)) << error.toStdString();
        EXPECT_EQ(t.kind, RecordTarget::Kind::PostgreSQL);
        Parameters sorted = t.parameters;
        Parameters expected = c.parameters;
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
        EXPECT_EQ(t.identity(), QLatin1String(c.identity));
        EXPECT_FALSE(t.shown.contains(QStringLiteral("p%2Fw")));
    }

    // One spool per database, whichever of its hosts answers and whatever else the URI says.
    RecordTarget other;
    ASSERT_TRUE(parseRecordTarget(
        QStringLiteral("postgresql://line:pw@h1:5432,h2:5433/updates?connect_timeout=2"), &t,
        &error));
    ASSERT_TRUE(parseRecordTarget(
        QStringLiteral("postgresql://line@h1:5432,h2:5433/updates?sslmode=require"), &other,
        &error));
    EXPECT_EQ(t.identity(), other.identity());
}

TEST(RecordTarget, RefusesMalformedTargetsWithoutShowingThePassword) {
    const struct {
        const char* target;
        const char* error;
    } cases[] = {
        {"", "empty"},
        {"mysql://u:secret@h/db", "unknown kind of URI"},
        {"postgresql://u:secret@h/db?sslmod=require", "invalid URI query parameter: \"sslmod\""},
        {"postgresql://u:secret@h/db?connect_timeout=0", "connect_timeout"},
        {"postgresql://u@h/db?password=secret&connect_timeout=x", "connect_timeout"},
        // The library's own messages quote the URI, or the password's text.
        {"postgresql://u:secret@[::1/db", "IPv6 host address"},
        {"postgresql://u:sec%zzret@h/db", "invalid percent-encoded token"},
        // Without "//" it is no URI, and no file either.
        {"postgres:line:secret@db-host", "begins with postgresql://"},
        {"postgresql:/line:secret@db", "begins with postgresql://"},
        {"PostgreSQL:updates", "begins with postgresql://"},
        {"/tmp/", "names a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        RecordTarget t;
        QString error;
        EXPECT_FALSE(parseRecordTarget(QLatin1String(c.target), &t, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("secret"))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("sec%zz"))) << error.toStdString();
    }
}

TEST(RecordTarget, MasksThePasswordWhereverItStands) {
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"postgresql://u:secret@h/db", "postgresql://u:****@h/db"},
        {"postgresql://u:se@cr/et@h:5/db?sslmode=x", "postgresql://u:****@h:5/db?sslmode=x"},
        {"postgresql://u@h/db?password=secret&sslmode=x",
         "postgresql://u@h/db?password=****&sslmode=x"},
        {"postgresql://u:a@h/db?password=b", "postgresql://u:****@h/db?password=****"},
        {"postgres:line:Pw@db-host", "postgres:line:****@db-host"},
        {"postgresql:/line:Pw@db", "postgresql:/line:****@db"},
        {"postgresql://u@h/db", "postgresql://u@h/db"},
        {"postgresql://h1:5432,h2:5433/db", "postgresql://h1:5432,h2:5433/db"},
        {"records.db", "records.db"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maskTargetPassword(QLatin1String(c.text)), QLatin1String(c.masked));
    }

    // The library's messages: the password as written and as it decoded it.
    RecordTarget t;
    QString error;
    ASSERT_TRUE(parseRecordTarget(QStringLiteral("postgresql://u:p%40ss%2Fw@h/db"), &t, &error));
    EXPECT_EQ(t.masked(QStringLiteral("password \"p@ss/w\" or p%40ss%2Fw refused")),
              QStringLiteral("password \"****\" or **** refused"));
}

TEST(RecordsSince, ReadsDatesTimesAndSpans) {
    const QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(13, 0), Qt::UTC);
    const struct {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"2026-12-01", QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC)},
        {"2026-12-01T08:30", QDateTime(QDate(2026, 12, 1), QTime(8, 30), Qt::UTC)},
        {"2026-12-01T08:30:00+01:00", QDateTime(QDate(2026, 12, 1), QTime(7, 30), Qt::UTC)},
        {"7d", now.addDays(-7)},
        {"12h", now.addSecs(-12 * 3600)},
        {"yesterday", QDateTime()},
        {"7w", QDateTime()},
        {"2026-13-01", QDateTime()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseSince(QLatin1String(c.text), now), c.expected);
    }
}

class SQLiteStore : public ::testing::Test {
protected:
    RecordTarget target(const QString& name = QStringLiteral("records.db")) {
        RecordTarget t;
        QString error;
        EXPECT_TRUE(parseRecordTarget(Dir.filePath(name), &t, &error)) << error.toStdString();
        return t;
    }

    // Runs SQL on the file directly, as another program would.
    void sql(const QString& file, const QStringList& statements) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "direct");
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            for (const QString& s : statements) {
                ASSERT_TRUE(query.exec(s)) << s.toStdString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("direct"));
    }

    QTemporaryDir Dir;
};

TEST_F(SQLiteStore, KeepsEveryFieldAndEachIdOnce) {
    RecordStore store(target());
    QString error;
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    EXPECT_EQ(store.schemaVersion(), RecordStore::SchemaVersion);

    // The columns are the record's JSON names, so that the two cannot drift apart.
    QStringList jsonNames = recordToJson(fullRecord(newId(), Noon)).keys();
    QStringList columnNames = RecordStore::columns();
    jsonNames.sort();
    columnNames.sort();
    EXPECT_EQ(columnNames, jsonNames);

    const UpdateRecord full = fullRecord(newId(), Noon);
    // A failed update: the steps it did not reach and the limit unset.
    UpdateRecord sparse;
    sparse.id = newId();
    sparse.state = RecordEnded;
    sparse.started = Noon.addSecs(-60);
    sparse.ended = Noon.addSecs(-59);
    sparse.port = QStringLiteral("COM7");
    sparse.result = QStringLiteral("I can't open COM-port");
    sparse.exitCode = 1;
    sparse.secondsOf(UpdateStep::Open) = 0.001;
    for (const UpdateRecord& r : {full, sparse}) {
        bool added = false;
        ASSERT_TRUE(store.write(r, &error, &added)) << error.toStdString();
        EXPECT_TRUE(added);
    }
    bool added = true;
    UpdateRecord again = full;
    again.result = QStringLiteral("changed");
    ASSERT_TRUE(store.write(again, &error, &added));
    EXPECT_FALSE(added);

    QList<UpdateRecord> read;
    ASSERT_TRUE(store.read(QDateTime(), &read, &error)) << error.toStdString();
    ASSERT_EQ(read.size(), 2);
    // Oldest first; every field as it was written, unset ones unset.
    EXPECT_EQ(recordToJson(read[0]), recordToJson(sparse));
    EXPECT_EQ(recordToJson(read[1]), recordToJson(full));

    ASSERT_TRUE(store.read(Noon.addSecs(-30), &read, &error));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].id, full.id);
}

TEST_F(SQLiteStore, MigratesAnOlderSchemaAndRefusesANewerOne) {
    {
        RecordStore version1(target());
        QString error;
        ASSERT_TRUE(version1.open(&error, 1)) << error.toStdString();
    }
    // A record as version 1 kept it: no state, every record ended; no slot, no attempt.
    UpdateRecord old = fullRecord(newId(), Noon);
    old.slot.clear();
    old.attempt.reset();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "version1");
        db.setDatabaseName(target().file);
        ASSERT_TRUE(db.open());
        QStringList names = RecordStore::columns();
        for (const char* later : {"state", "slot", "attempt"}) {
            names.removeAll(QLatin1String(later));
        }
        QSqlQuery query(db);
        ASSERT_TRUE(query.prepare(
            QStringLiteral("INSERT INTO update_records (%1) VALUES (%2)")
                .arg(names.join(u','), QStringList(names.size(), QStringLiteral("?")).join(u','))));
        const QJsonObject json = recordToJson(old);
        for (const QString& name : names) {
            query.addBindValue(json.value(name).toVariant());
        }
        ASSERT_TRUE(query.exec());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("version1"));

    QString error;
    QList<UpdateRecord> read;
    {
        // Read as it is, without the columns later versions add.
        RecordStore reader(target());
        ASSERT_TRUE(reader.openForReading(&error)) << error.toStdString();
        EXPECT_EQ(reader.schemaVersion(), 1);
        ASSERT_TRUE(reader.read(QDateTime(), &read, &error)) << error.toStdString();
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(recordToJson(read[0]), recordToJson(old));
    }
    RecordStore store(target());
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    EXPECT_EQ(store.schemaVersion(), RecordStore::SchemaVersion);
    ASSERT_TRUE(store.read(QDateTime(), &read, &error));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(recordToJson(read[0]), recordToJson(old));
    // Version 3 made the table anew: its indexes came along, and a started record has no end.
    // Version 4 added the device's index; a record now keeps its slot and attempt.
    UpdateRecord started = fullRecord(newId(), Noon.addSecs(60));
    started.state = RecordStarted;
    started.ended = QDateTime();
    ASSERT_TRUE(store.write(started, &error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "check");
        db.setDatabaseName(target().file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(
            query.exec("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE "
                       "'update_records_%'"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), 3);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    ASSERT_TRUE(store.read(QDateTime(), &read, &error));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(recordToJson(read[1]), recordToJson(started));

    sql(target().file, {QStringLiteral("UPDATE tindra_schema SET version = 5")});
    for (const bool reading : {false, true}) {
        RecordStore newer(target());
        EXPECT_FALSE(reading ? newer.openForReading(&error) : newer.open(&error));
        EXPECT_TRUE(
            error.contains(QStringLiteral("schema version 5, newer than this tindra-cli "
                                          "knows (4)")))
            << error.toStdString();
    }
}

// A device's attempt counts its updates with the same firmware file since its last OK one,
// whatever became of them; other devices, other firmware and the record itself do not count.
TEST_F(SQLiteStore, AttemptCountsTheUpdatesSinceTheDevicesLastOkOne) {
    struct Earlier {
        const char* serial;
        char firmware;
        const char* state;
        const char* result;
    };
    const struct {
        const char* name;
        QList<Earlier> earlier;  // oldest first
        int attempt;
    } cases[] = {
        {"a new device", {}, 1},
        {"after an OK update", {{"0001", 'a', "ended", "OK"}}, 1},
        {"after failures",
         {{"0001", 'a', "ended", "OK"},
          {"0001", 'a', "ended", "Device not found"},
          {"0001", 'a', "interrupted", "interrupted while writing"},
          {"0001", 'a', "started", ""}},
         4},
        {"an OK update only before the failures",
         {{"0001", 'a', "ended", "Device not found"},
          {"0001", 'a', "ended", "OK"},
          {"0001", 'a', "ended", "Error during erasing"}},
         2},
        {"other devices and other firmware",
         {{"0002", 'a', "ended", "Device not found"},
          {"0001", 'c', "ended", "Device not found"},
          {"0001", 'a', "ended", "Device not found"}},
         2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStore store(target(QStringLiteral("attempts-%1.db").arg(n++)));
        QString error;
        ASSERT_TRUE(store.open(&error)) << error.toStdString();
        QDateTime at = Noon;
        for (const Earlier& e : c.earlier) {
            UpdateRecord r = fullRecord(newId(), at);
            r.usbSerial = QLatin1String(e.serial);
            r.firmwareFileSha256 = QString(64, QLatin1Char(e.firmware));
            r.state = QLatin1String(e.state);
            r.result = QLatin1String(e.result);
            if (r.state == RecordStarted) {
                r.ended = QDateTime();
            }
            ASSERT_TRUE(store.write(r, &error)) << error.toStdString();
            at = at.addSecs(60);
        }
        // The record of this very update, already written as started, is not an earlier one.
        UpdateRecord now = fullRecord(newId(), at);
        now.state = RecordStarted;
        now.ended = QDateTime();
        ASSERT_TRUE(store.write(now, &error)) << error.toStdString();
        int attempt = 0;
        ASSERT_TRUE(
            store.attemptOf(now, QDeadlineTimer(recordbounds::AttemptsMs), &attempt, &error))
            << error.toStdString();
        EXPECT_EQ(attempt, c.attempt);
    }

    // Without an identity there is nothing to count: no attempt rather than a guess.
    RecordStore store(target());
    UpdateRecord cable = fullRecord(newId(), Noon);
    cable.usbSerial.clear();
    int attempt = 0;
    QString error;
    EXPECT_FALSE(
        store.attemptOf(cable, QDeadlineTimer(recordbounds::AttemptsMs), &attempt, &error));
}

// A migration that fails half-way leaves the database as it was.
TEST_F(SQLiteStore, MigrationIsOneTransaction) {
    {
        RecordStore version1(target());
        QString error;
        ASSERT_TRUE(version1.open(&error, 1)) << error.toStdString();
    }
    // The second index's name taken by a table: the second statement of step 2 fails.
    sql(target().file, {QStringLiteral("CREATE TABLE update_records_station (x)")});
    RecordStore store(target());
    QString error;
    EXPECT_FALSE(store.open(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot migrate the schema from version 1")))
        << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "check");
        db.setDatabaseName(target().file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("SELECT version FROM tindra_schema"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), 1);
        ASSERT_TRUE(
            query.exec("SELECT count(*) FROM sqlite_master WHERE name = 'update_records_started'"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), 0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

TEST_F(SQLiteStore, RefusesWhatCannotBeWritten) {
    QFile notDb(Dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notDb.open(QIODevice::WriteOnly));
    notDb.write(QByteArray(4096, 'x'));
    notDb.close();
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"no-such-folder/records.db", "cannot open or create the file"},
        {"notes.txt", "file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStore store(target(QLatin1String(c.name)));
        QString error;
        EXPECT_FALSE(store.open(&error));
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
}

// A record file is one host's: on a network filesystem it is refused before anything is made
// there, with the way out. The filesystem's answer is the test's, since no share can be mounted
// here; the folder asked is the file's own.
TEST_F(SQLiteStore, RefusesAFileOnANetworkFilesystem) {
    static QString asked;
    for (const bool reading : {false, true}) {
        SCOPED_TRACE(reading ? "reading" : "writing");
        if (reading) {
            RecordStore local(target());
            QString error;
            ASSERT_TRUE(local.open(&error)) << error.toStdString();
        }
        asked.clear();
        RecordStore store(target());
        store.setFileSystemQuery([](const QString& folder) {
            asked = folder;
            return FileSystemKind{true, QStringLiteral("NFS")};
        });
        QString error;
        EXPECT_FALSE(reading ? store.openForReading(&error) : store.open(&error));
        EXPECT_TRUE(error.contains(QStringLiteral("lies on NFS, a network filesystem")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("one file per station")));
        EXPECT_TRUE(error.contains(QStringLiteral("PostgreSQL")));
        EXPECT_EQ(asked, QDir(Dir.path()).canonicalPath());
        EXPECT_EQ(QFile::exists(target().file), reading);
    }
}

TEST(FileSystemKind, TellsNetworkFilesystemsByTheirType) {
    const struct {
        std::uint32_t type;
        const char* name;  // empty: local
    } cases[] = {
        {0x6969, "NFS"},      {0xFF534D42, "SMB/CIFS"}, {0xFE534D42, "SMB2"}, {0x517B, "SMB"},
        {0x00C36400, "Ceph"}, {0x01021997, "9P"},       {0xEF53, ""},  // ext4
        {0x01021994, ""},                                              // tmpfs
        {0x794C7630, ""},                                              // overlay
        {0x9123683E, ""},                                              // btrfs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const FileSystemKind kind = fileSystemKindOfType(c.type);
        EXPECT_EQ(kind.network, *c.name != '\0');
        EXPECT_EQ(kind.name, QLatin1String(c.name));
    }
    QTemporaryDir dir;
    EXPECT_FALSE(fileSystemKind(dir.path()).network);
}

// Another writer holding the file: the write gives up at its deadline, its retry included, and
// the next write after the lock is gone succeeds.
TEST_F(SQLiteStore, AWriteWaitsForALockedFileOnlyUntilItsDeadline) {
    RecordStore store(target());
    QString error;
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "holder");
        holder.setDatabaseName(target().file);
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(store.write(fullRecord(newId(), Noon), QDeadlineTimer(1000), &error));
        // Far below the 2 x 10 s a locked file once cost.
        EXPECT_LT(took.elapsed(), 5000);
        EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << error.toStdString();
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    bool added = false;
    ASSERT_TRUE(store.write(fullRecord(newId(), Noon), &error, &added)) << error.toStdString();
    EXPECT_TRUE(added);
}

// A store belongs to the thread that uses it: two writer threads with a store each, one file.
TEST_F(SQLiteStore, StoresOnTwoThreadsWriteOneFile) {
    const RecordTarget file = target();
    constexpr int Each = 20;
    std::atomic<int> failures = 0;
    auto writer = [&](int first) {
        RecordStore store(file);
        QString error;
        if (!store.open(&error)) {
            ++failures;
            return;
        }
        for (int i = 0; i < Each; ++i) {
            if (!store.write(fullRecord(newId(), Noon.addSecs(first + i)), &error)) {
                ++failures;
            }
        }
    };
    std::thread a(writer, 0);
    std::thread b(writer, Each);
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
    RecordStore store(file);
    QString error;
    QList<UpdateRecord> read;
    ASSERT_TRUE(store.openForReading(&error) && store.read(QDateTime(), &read, &error))
        << error.toStdString();
    EXPECT_EQ(read.size(), 2 * Each);
}

class Spool : public ::testing::Test {
protected:
    QString file() const { return Dir.filePath(QStringLiteral("spool/records.jsonl")); }
    QByteArray content() const {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir Dir;
};

TEST_F(Spool, PushWritesEachRecordOnceAndKeepsWhatFailed) {
    RecordSpool spool = RecordSpool::atFile(file());
    QList<UpdateRecord> records;
    QString error;
    for (int i = 0; i < 3; ++i) {
        records << fullRecord(newId(), Noon.addSecs(i));
        ASSERT_TRUE(spool.append(records.last(), &error)) << error.toStdString();
    }
    EXPECT_EQ(spool.waiting(), 3);
    EXPECT_EQ(content().count('\n'), 3);

    // The target takes the first record and then goes away.
    QStringList target;
    auto failingAfterOne = [&](const UpdateRecord& r, bool* added, QString* why) {
        if (!target.isEmpty()) {
            *why = QStringLiteral("server closed the connection");
            return false;
        }
        target << r.id;
        *added = true;
        return true;
    };
    RecordSpool::PushResult pushed = spool.push(failingAfterOne);
    EXPECT_EQ(pushed.written, 1);
    EXPECT_EQ(pushed.left, 2);
    EXPECT_EQ(pushed.error, QStringLiteral("server closed the connection"));
    EXPECT_EQ(spool.waiting(), 2);

    // Back again: the rest goes; a record the target holds already counts as there.
    auto working = [&](const UpdateRecord& r, bool* added, QString*) {
        *added = !target.contains(r.id);
        target << r.id;
        return true;
    };
    ASSERT_TRUE(spool.append(records[0], &error));
    pushed = spool.push(working);
    EXPECT_EQ(pushed.written, 2);
    EXPECT_EQ(pushed.alreadyThere, 1);
    EXPECT_TRUE(pushed.error.isEmpty());
    EXPECT_EQ(target.size(), 4);
    EXPECT_FALSE(QFile::exists(file()));
    pushed = spool.push(working);
    EXPECT_EQ(pushed.written + pushed.alreadyThere + pushed.left, 0);
}

TEST_F(Spool, SetsATornLineAsideOnceAndPushesTheGoodOnes) {
    RecordSpool spool = RecordSpool::atFile(file());
    const UpdateRecord good = fullRecord(newId(), Noon);
    QString error;
    ASSERT_TRUE(spool.append(good, &error));
    const QByteArray torn = QJsonDocument(recordToJson(fullRecord(newId(), Noon)))
                                .toJson(QJsonDocument::Compact)
                                .left(100);
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(torn);
    }
    // A record spooled after the torn line is a line of its own.
    const UpdateRecord later = fullRecord(newId(), Noon.addSecs(5));
    ASSERT_TRUE(spool.append(later, &error));
    QStringList written;
    const auto take = [&](const UpdateRecord& r, bool* added, QString*) {
        written << r.id;
        *added = true;
        return true;
    };
    RecordSpool::PushResult pushed = spool.push(take);
    EXPECT_EQ(written, (QStringList{good.id, later.id}));
    ASSERT_EQ(pushed.damaged.size(), 1);
    EXPECT_TRUE(pushed.damaged[0].startsWith(QStringLiteral("line 2: not JSON")))
        << pushed.damaged[0].toStdString();
    EXPECT_FALSE(QFile::exists(file()));
    QFile aside(spool.damagedFile());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), torn + '\n');

    // Reported once: the next push has nothing to say about it.
    ASSERT_TRUE(spool.append(fullRecord(newId(), Noon.addSecs(9)), &error));
    pushed = spool.push(take);
    EXPECT_TRUE(pushed.damaged.isEmpty());
    EXPECT_EQ(pushed.written, 1);
}

// A push holds the spool's lock only to read and to rewrite: a record appended while the target
// is being written to goes in at once and stays; a second push at the same time does nothing
// and names the first.
TEST_F(Spool, APushInProgressNeitherBlocksAppendsNorRunsTwice) {
    RecordSpool spool = RecordSpool::atFile(file());
    QString error;
    ASSERT_TRUE(spool.append(fullRecord(newId(), Noon), &error));
    const UpdateRecord meanwhile = fullRecord(newId(), Noon.addSecs(1));
    RecordSpool::PushResult second;
    bool appended = false;
    const RecordSpool::PushResult first =
        spool.push([&](const UpdateRecord&, bool* added, QString*) {
            // As another process would: a spool object of its own for the same file.
            RecordSpool other = RecordSpool::atFile(file());
            QString why;
            appended = other.append(meanwhile, &why);
            second = other.push([](const UpdateRecord&, bool*, QString*) { return true; });
            *added = true;
            return true;
        });
    EXPECT_TRUE(appended);
    EXPECT_EQ(second.busyPid, QCoreApplication::applicationPid());
    EXPECT_EQ(second.written + second.alreadyThere, 0);
    EXPECT_EQ(first.written, 1);
    EXPECT_EQ(first.left, 1);
    const QByteArray left = content();
    EXPECT_TRUE(left.contains(meanwhile.id.toUtf8())) << left.toStdString();
    EXPECT_EQ(left.count('\n'), 1);
}

// A started line and its ended line, pushed in either order, leave the ended record.
TEST_F(Spool, StartedAndEndedLinesLeaveTheEndedRecord) {
    for (const bool endedFirst : {false, true}) {
        SCOPED_TRACE(endedFirst ? "ended first" : "started first");
        UpdateRecord ended = fullRecord(newId(), Noon);
        UpdateRecord started = ended;
        started.state = RecordStarted;
        started.ended = QDateTime();
        started.result.clear();
        RecordSpool spool = RecordSpool::atFile(file());
        QString error;
        ASSERT_TRUE(spool.append(
            endedFirst ? QList<UpdateRecord>{ended, started} : QList<UpdateRecord>{started, ended},
            &error));
        RecordTarget target;
        target.file = Dir.filePath(QStringLiteral("order-%1.db").arg(endedFirst));
        RecordStore store(target);
        ASSERT_TRUE(store.open(&error)) << error.toStdString();
        const RecordSpool::PushResult pushed =
            spool.push([&](const UpdateRecord& r, bool* added, QString* why) {
                return store.write(r, QDeadlineTimer(5000), why, added);
            });
        EXPECT_TRUE(pushed.error.isEmpty()) << pushed.error.toStdString();
        QList<UpdateRecord> held;
        ASSERT_TRUE(store.read(QDateTime(), &held, &error)) << error.toStdString();
        ASSERT_EQ(held.size(), 1);
        EXPECT_EQ(held[0].state, RecordEnded);
        EXPECT_EQ(held[0].result, QStringLiteral("OK"));
        EXPECT_EQ(held[0].ended, ended.ended);
    }
}

// The lines of records that reached their target leave the spool; the others stay.
TEST_F(Spool, ForgetsOnlyTheRecordsNamed) {
    RecordSpool spool = RecordSpool::atFile(file());
    const QList<UpdateRecord> records{fullRecord(newId(), Noon), fullRecord(newId(), Noon),
                                      fullRecord(newId(), Noon)};
    QString error;
    ASSERT_TRUE(spool.append(records, &error));
    spool.forget({records[0].id, records[2].id});
    EXPECT_EQ(spool.waiting(), 1);
    EXPECT_TRUE(content().contains(records[1].id.toUtf8()));
}

}  // namespace
