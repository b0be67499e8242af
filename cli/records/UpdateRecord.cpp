#include "UpdateRecord.h"

#include <QJsonValue>
#include <QUuid>

#include <limits>

namespace {

// Fields in the order the schema lists them. Each knows its JSON name and how to move its value
// between the record and JSON.
enum class Kind { Text, Time, Int, OptionalInt, OptionalInt64, Int64, Double, OptionalDouble };

struct Field {
    const char* name;
    Kind kind;
    QString UpdateRecord::*text = nullptr;
    QDateTime UpdateRecord::*time = nullptr;
    int UpdateRecord::*integer = nullptr;
    std::optional<int> UpdateRecord::*optionalInteger = nullptr;
    std::optional<qint64> UpdateRecord::*optionalInteger64 = nullptr;
    qint64 UpdateRecord::*integer64 = nullptr;
    double UpdateRecord::*real = nullptr;
    std::optional<double> UpdateRecord::*optionalReal = nullptr;
};

Field text(const char* name, QString UpdateRecord::*member) {
    Field f{name, Kind::Text};
    f.text = member;
    return f;
}
Field time(const char* name, QDateTime UpdateRecord::*member) {
    Field f{name, Kind::Time};
    f.time = member;
    return f;
}
Field integer(const char* name, int UpdateRecord::*member) {
    Field f{name, Kind::Int};
    f.integer = member;
    return f;
}
Field optionalInteger(const char* name, std::optional<int> UpdateRecord::*member) {
    Field f{name, Kind::OptionalInt};
    f.optionalInteger = member;
    return f;
}
Field optionalInteger64(const char* name, std::optional<qint64> UpdateRecord::*member) {
    Field f{name, Kind::OptionalInt64};
    f.optionalInteger64 = member;
    return f;
}
Field integer64(const char* name, qint64 UpdateRecord::*member) {
    Field f{name, Kind::Int64};
    f.integer64 = member;
    return f;
}
Field real(const char* name, double UpdateRecord::*member) {
    Field f{name, Kind::Double};
    f.real = member;
    return f;
}
Field optionalReal(const char* name, std::optional<double> UpdateRecord::*member) {
    Field f{name, Kind::OptionalDouble};
    f.optionalReal = member;
    return f;
}

const QList<Field>& fields() {
    static const QList<Field> list = {
        text("id", &UpdateRecord::id),
        time("started", &UpdateRecord::started),
        time("ended", &UpdateRecord::ended),
        text("station", &UpdateRecord::station),
        text("operator", &UpdateRecord::operatorName),
        text("port", &UpdateRecord::port),
        text("usb_vendor_id", &UpdateRecord::usbVendorId),
        text("usb_product_id", &UpdateRecord::usbProductId),
        text("usb_serial", &UpdateRecord::usbSerial),
        text("usb_location", &UpdateRecord::usbLocation),
        text("bootloader_version", &UpdateRecord::bootloaderVersion),
        optionalInteger("boot_block_start", &UpdateRecord::bootBlockStart),
        text("firmware_file", &UpdateRecord::firmwareFile),
        text("firmware_file_sha256", &UpdateRecord::firmwareFileSha256),
        text("firmware_sha256", &UpdateRecord::firmwareSha256),
        optionalInteger64("firmware_size", &UpdateRecord::firmwareSize),
        text("result", &UpdateRecord::result),
        integer("exit_code", &UpdateRecord::exitCode),
        optionalReal("open_seconds", &UpdateRecord::openSeconds),
        optionalReal("probe_seconds", &UpdateRecord::probeSeconds),
        optionalReal("load_seconds", &UpdateRecord::loadSeconds),
        optionalReal("activate_seconds", &UpdateRecord::activateSeconds),
        optionalReal("erase_seconds", &UpdateRecord::eraseSeconds),
        optionalReal("write_seconds", &UpdateRecord::writeSeconds),
        integer64("wire_bytes", &UpdateRecord::wireBytes),
        real("seconds", &UpdateRecord::seconds),
        optionalReal("limit_seconds", &UpdateRecord::limitSeconds),
        text("cli_version", &UpdateRecord::cliVersion),
    };
    return list;
}

QString isoTime(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A JSON number that is a whole number within the range of T.
template <typename T>
bool wholeNumber(const QJsonValue& value, T* out) {
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (d != double(qint64(d)) || d < double(std::numeric_limits<T>::min()) ||
        d > double(std::numeric_limits<T>::max()))
        return false;
    *out = T(qint64(d));
    return true;
}

}  // namespace

QJsonObject recordToJson(const UpdateRecord& record) {
    QJsonObject object;
    for (const Field& f : fields()) {
        switch (f.kind) {
            case Kind::Text:
                object.insert(f.name, record.*f.text);
                break;
            case Kind::Time:
                if ((record.*f.time).isValid())
                    object.insert(f.name, isoTime(record.*f.time));
                break;
            case Kind::Int:
                object.insert(f.name, record.*f.integer);
                break;
            case Kind::OptionalInt:
                if (record.*f.optionalInteger)
                    object.insert(f.name, *(record.*f.optionalInteger));
                break;
            case Kind::OptionalInt64:
                if (record.*f.optionalInteger64)
                    object.insert(f.name, double(*(record.*f.optionalInteger64)));
                break;
            case Kind::Int64:
                object.insert(f.name, double(record.*f.integer64));
                break;
            case Kind::Double:
                object.insert(f.name, record.*f.real);
                break;
            case Kind::OptionalDouble:
                if (record.*f.optionalReal)
                    object.insert(f.name, *(record.*f.optionalReal));
                break;
        }
    }
    return object;
}

bool recordFromJson(const QJsonObject& object, UpdateRecord* record, QString* error) {
    UpdateRecord r;
    for (const Field& f : fields()) {
        const QJsonValue value = object.value(QLatin1String(f.name));
        if (value.isUndefined() || value.isNull()) {
            // Unset optional values and empty texts may be left out; times and numbers may not.
            if (f.kind == Kind::Text || f.kind == Kind::OptionalInt ||
                f.kind == Kind::OptionalInt64 || f.kind == Kind::OptionalDouble)
                continue;
            *error = QStringLiteral("\"%1\" is missing").arg(QLatin1String(f.name));
            return false;
        }
        bool good = true;
        switch (f.kind) {
            case Kind::Text:
                good = value.isString();
                r.*f.text = value.toString();
                break;
            case Kind::Time:
                r.*f.time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC();
                good = value.isString() && (r.*f.time).isValid();
                break;
            case Kind::Int:
                good = wholeNumber(value, &(r.*f.integer));
                break;
            case Kind::OptionalInt: {
                int n = 0;
                good = wholeNumber(value, &n);
                r.*f.optionalInteger = n;
                break;
            }
            case Kind::OptionalInt64: {
                qint64 n = 0;
                good = wholeNumber(value, &n);
                r.*f.optionalInteger64 = n;
                break;
            }
            case Kind::Int64:
                good = wholeNumber(value, &(r.*f.integer64));
                break;
            case Kind::Double:
                good = value.isDouble();
                r.*f.real = value.toDouble();
                break;
            case Kind::OptionalDouble:
                good = value.isDouble();
                r.*f.optionalReal = value.toDouble();
                break;
        }
        if (!good) {
            *error =
                QStringLiteral("\"%1\" has a value of the wrong kind").arg(QLatin1String(f.name));
            return false;
        }
    }
    if (QUuid::fromString(r.id).isNull()) {
        *error = QStringLiteral("\"id\" is not a UUID");
        return false;
    }
    *record = r;
    return true;
}

QList<UpdateRecord> filterRecords(const QList<UpdateRecord>& records, const RecordFilter& filter) {
    QList<UpdateRecord> kept;
    for (const UpdateRecord& r : records) {
        if (filter.since.isValid() && r.started < filter.since)
            continue;
        if (!filter.station.isEmpty() && r.station != filter.station)
            continue;
        if (!filter.firmware.isEmpty() && r.firmwareFile != filter.firmware &&
            !r.firmwareFileSha256.startsWith(filter.firmware.toLower()) &&
            !r.firmwareSha256.startsWith(filter.firmware.toLower()))
            continue;
        kept.append(r);
    }
    return kept;
}

QStringList recordFieldNames() {
    QStringList names;
    for (const Field& f : fields())
        names.append(QLatin1String(f.name));
    return names;
}
