#include "UpdateRecord.h"

#include <QJsonValue>
#include <QUuid>

#include <limits>
#include <type_traits>
#include <variant>

namespace {

// Fields in the order the schema lists them: each a JSON name and the member it moves between the
// record and JSON. A member's type says how: texts as they are, times as ISO 8601 UTC, numbers as
// numbers, unset optional values left out.
using Member =
    std::variant<QString UpdateRecord::*, QDateTime UpdateRecord::*, int UpdateRecord::*,
                 qint64 UpdateRecord::*, double UpdateRecord::*, std::optional<int> UpdateRecord::*,
                 std::optional<qint64> UpdateRecord::*, std::optional<double> UpdateRecord::*>;

struct Field {
    const char* name;
    Member member;
};

const QList<Field>& fields() {
    static const QList<Field> list = {
        {"id", &UpdateRecord::id},
        {"started", &UpdateRecord::started},
        {"ended", &UpdateRecord::ended},
        {"station", &UpdateRecord::station},
        {"operator", &UpdateRecord::operatorName},
        {"port", &UpdateRecord::port},
        {"usb_vendor_id", &UpdateRecord::usbVendorId},
        {"usb_product_id", &UpdateRecord::usbProductId},
        {"usb_serial", &UpdateRecord::usbSerial},
        {"usb_location", &UpdateRecord::usbLocation},
        {"bootloader_version", &UpdateRecord::bootloaderVersion},
        {"boot_block_start", &UpdateRecord::bootBlockStart},
        {"firmware_file", &UpdateRecord::firmwareFile},
        {"firmware_file_sha256", &UpdateRecord::firmwareFileSha256},
        {"firmware_sha256", &UpdateRecord::firmwareSha256},
        {"firmware_size", &UpdateRecord::firmwareSize},
        {"result", &UpdateRecord::result},
        {"exit_code", &UpdateRecord::exitCode},
        {"open_seconds", &UpdateRecord::openSeconds},
        {"probe_seconds", &UpdateRecord::probeSeconds},
        {"load_seconds", &UpdateRecord::loadSeconds},
        {"activate_seconds", &UpdateRecord::activateSeconds},
        {"erase_seconds", &UpdateRecord::eraseSeconds},
        {"write_seconds", &UpdateRecord::writeSeconds},
        {"wire_bytes", &UpdateRecord::wireBytes},
        {"seconds", &UpdateRecord::seconds},
        {"limit_seconds", &UpdateRecord::limitSeconds},
        {"cli_version", &UpdateRecord::cliVersion},
    };
    return list;
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Whether a value goes into JSON at all: invalid times and unset optional values do not.
template <typename T>
bool present(const T& value) {
    if constexpr (IsOptional<T>::value) {
        return value.has_value();
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return value.isValid();
    } else {
        return true;
    }
}

template <typename T>
QJsonValue toJsonValue(const T& value) {
    if constexpr (IsOptional<T>::value) {
        return toJsonValue(*value);
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return value.toUTC().toString(Qt::ISODateWithMs);
    } else if constexpr (std::is_same_v<T, qint64>) {
        return double(value);
    } else {
        return value;
    }
}

// False when `value` is not of T's kind; whole numbers must be whole and within T's range.
template <typename T>
bool fromJsonValue(const QJsonValue& value, T* out) {
    if constexpr (IsOptional<T>::value) {
        typename T::value_type inner{};
        const bool good = fromJsonValue(value, &inner);
        *out = inner;
        return good;
    } else if constexpr (std::is_same_v<T, QString>) {
        *out = value.toString();
        return value.isString();
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        *out = QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC();
        return value.isString() && out->isValid();
    } else if constexpr (std::is_same_v<T, double>) {
        *out = value.toDouble();
        return value.isDouble();
    } else {
        if (!value.isDouble())
            return false;
        const double d = value.toDouble();
        if (d != double(qint64(d)) || d < double(std::numeric_limits<T>::min()) ||
            d > double(std::numeric_limits<T>::max()))
            return false;
        *out = T(qint64(d));
        return true;
    }
}

}  // namespace

QJsonObject recordToJson(const UpdateRecord& record) {
    QJsonObject object;
    for (const Field& f : fields()) {
        std::visit(
            [&](auto member) {
                const auto& value = record.*member;
                if (present(value))
                    object.insert(QLatin1String(f.name), toJsonValue(value));
            },
            f.member);
    }
    return object;
}

bool recordFromJson(const QJsonObject& object, UpdateRecord* record, QString* error) {
    UpdateRecord r;
    for (const Field& f : fields()) {
        const QJsonValue value = object.value(QLatin1String(f.name));
        const bool good = std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(r.*member)>;
                if (value.isUndefined() || value.isNull()) {
                    // Unset optional values and empty texts may be left out; times and numbers
                    // may not.
                    if (IsOptional<T>::value || std::is_same_v<T, QString>)
                        return true;
                    *error = QStringLiteral("\"%1\" is missing").arg(QLatin1String(f.name));
                    return false;
                }
                if (!fromJsonValue(value, &(r.*member))) {
                    *error = QStringLiteral("\"%1\" has a value of the wrong kind")
                                 .arg(QLatin1String(f.name));
                    return false;
                }
                return true;
            },
            f.member);
        if (!good)
            return false;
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
