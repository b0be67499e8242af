/*
 * Holds the table that gives an update record its shape, and the code that works from it. Writing
 * JSON, reading JSON, listing the fields and listing the values each walk fields() in order and
 * reach the member through withMember, where the member's type picks the conversion at compile
 * time. Names and values therefore stay in step without a second list. The table and the field
 * list are built on first use and not changed afterwards. The remaining functions work on finished
 * records: they filter them, derive their status and identify their device.
 */
#include "UpdateRecord.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QUuid>
#include <QVariant>

#include <limits>
#include <type_traits>
#include <variant>

namespace {

// How a member moves between the record and JSON: its type says how (texts as they are, times as
// ISO 8601 UTC, numbers as numbers, unset optional values left out). A step's seconds are named by
// the step table.
using Member =
    std::variant<QString UpdateRecord::*, QDateTime UpdateRecord::*, int UpdateRecord::*,
                 qint64 UpdateRecord::*, double UpdateRecord::*, std::optional<int> UpdateRecord::*,
                 std::optional<qint64> UpdateRecord::*, std::optional<double> UpdateRecord::*,
                 UpdateStep>;

// A time that may be missing: the end of a record still "started".
enum class Presence { ByType, Optional };

// The member's type decides whether a value may be missing, except for a time, which has no
// optional form in the record and needs the presence mark.
struct Field {
    QString name;
    Member member;
    Presence presence = Presence::ByType;
};

constexpr UpdateStep StepsBeforeDone[] = {UpdateStep::Open,  UpdateStep::Probe,
                                          UpdateStep::Load,  UpdateStep::Activate,
                                          UpdateStep::Erase, UpdateStep::Write};
// Checks the count only: a step inserted before Done stops the build until it is listed above,
// while the order of the list is not checked and sets the order of the columns.
static_assert(std::size(StepsBeforeDone) == std::size_t(UpdateStep::Done));

// The record's shape, in schema order: a new field is one line here plus a schema step in
// RecordStore.cpp. Fields added by a later schema version come last, as their columns do.
const QList<Field>& fields() {
    static const QList<Field> list = [] {
        QList<Field> f = {
            {QStringLiteral("id"), &UpdateRecord::id},
            {QStringLiteral("started"), &UpdateRecord::started},
            {QStringLiteral("ended"), &UpdateRecord::ended, Presence::Optional},
            {QStringLiteral("station"), &UpdateRecord::station},
            {QStringLiteral("operator"), &UpdateRecord::operatorName},
            {QStringLiteral("port"), &UpdateRecord::port},
            {QStringLiteral("usb_vendor_id"), &UpdateRecord::usbVendorId},
            {QStringLiteral("usb_product_id"), &UpdateRecord::usbProductId},
            {QStringLiteral("usb_serial"), &UpdateRecord::usbSerial},
            {QStringLiteral("usb_location"), &UpdateRecord::usbLocation},
            {QStringLiteral("bootloader_version"), &UpdateRecord::bootloaderVersion},
            {QStringLiteral("boot_block_start"), &UpdateRecord::bootBlockStart},
            {QStringLiteral("firmware_file"), &UpdateRecord::firmwareFile},
            {QStringLiteral("firmware_file_sha256"), &UpdateRecord::firmwareFileSha256},
            {QStringLiteral("firmware_sha256"), &UpdateRecord::firmwareSha256},
            {QStringLiteral("firmware_size"), &UpdateRecord::firmwareSize},
            {QStringLiteral("result"), &UpdateRecord::result},
            {QStringLiteral("exit_code"), &UpdateRecord::exitCode},
        };
        for (UpdateStep step : StepsBeforeDone) {
            f.append({QLatin1String(stepName(step)) + QStringLiteral("_seconds"), step});
        }
        f += QList<Field>{
            {QStringLiteral("wire_bytes"), &UpdateRecord::wireBytes},
            {QStringLiteral("seconds"), &UpdateRecord::seconds},
            {QStringLiteral("limit_seconds"), &UpdateRecord::limitSeconds},
            {QStringLiteral("cli_version"), &UpdateRecord::cliVersion},
            {QStringLiteral("state"), &UpdateRecord::state},
            {QStringLiteral("slot"), &UpdateRecord::slot},
            {QStringLiteral("attempt"), &UpdateRecord::attempt},
        };
        return f;
    }();
    return list;
}

// Calls `use` with a reference to the member `member` names in `record`.
template <typename Record, typename Use>
decltype(auto) withMember(Record& record, const Member& member, Use&& use) {
    // The record's constness carries through: a const record gives const references, a mutable one
    // can be filled in place. The callable is compiled for every alternative of Member, so it must
    // accept each type and return the same type for all of them.
    return std::visit(
        [&](auto m) -> decltype(auto) {
            if constexpr (std::is_same_v<decltype(m), UpdateStep>) {
                return use(record.secondsOf(m));
            } else {
                return use(record.*m);
            }
        },
        member);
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
        // Requires a set value: recordToJson asks present() first, and dereferencing an unset
        // optional is undefined.
        return toJsonValue(*value);
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return value.toUTC().toString(Qt::ISODateWithMs);
    } else if constexpr (std::is_same_v<T, qint64>) {
        return double(value);
    } else {
        return value;
    }
}

// A column's value: texts and times (ISO 8601 UTC) as text, whole numbers as qint64, an unset
// value as a null of its column's kind.
template <typename T>
QVariant toColumnValue(const T& value) {
    if constexpr (IsOptional<T>::value) {
        using Inner = typename T::value_type;
        using Column = std::conditional_t<std::is_same_v<Inner, double>, double, qint64>;
        // An unset optional int becomes a null of qint64, the same kind a set one has after the
        // conversion below; only double keeps its own kind.
        return value ? toColumnValue(*value) : QVariant(QMetaType::fromType<Column>());
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return value.isValid() ? QVariant(value.toUTC().toString(Qt::ISODateWithMs))
                               : QVariant(QMetaType::fromType<QString>());
    } else if constexpr (std::is_same_v<T, int>) {
        return QVariant(qint64(value));
    } else if constexpr (std::is_same_v<T, QString>) {
        // A text the system did not tell is empty, never null: its column takes no null.
        return QVariant(value.isNull() ? QStringLiteral("") : value);
    } else {
        return QVariant(value);
    }
}

// False when `value` is not of T's kind; whole numbers must be whole and within T's range.
template <typename T>
bool fromJsonValue(const QJsonValue& value, T* out) {
    if constexpr (IsOptional<T>::value) {
        typename T::value_type inner{};
        // Reads into a plain value first, so the optional is set even when the kind is wrong; a
        // caller must go by the result, not by the member.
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

// An optional has the type of its content; whether it may be missing is told by
// RecordField::required instead. A member type not listed here fails the assertion, so it cannot
// pass as Real unnoticed.
template <typename T>
constexpr FieldType fieldType() {
    if constexpr (IsOptional<T>::value) {
        return fieldType<typename T::value_type>();
    } else if constexpr (std::is_same_v<T, QString>) {
        return FieldType::Text;
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return FieldType::Time;
    } else if constexpr (std::is_same_v<T, int>) {
        return FieldType::Integer;
    } else if constexpr (std::is_same_v<T, qint64>) {
        return FieldType::BigInteger;
    } else {
        static_assert(std::is_same_v<T, double>);
        return FieldType::Real;
    }
}

}  // namespace

QJsonObject recordToJson(const UpdateRecord& record) {
    QJsonObject object;
    for (const Field& f : fields()) {
        withMember(record, f.member, [&](const auto& value) {
            if (present(value))
                object.insert(f.name, toJsonValue(value));
        });
    }
    return object;
}

// Fills a local record and copies it out at the very end, so on failure the caller's record is
// untouched and only error is set, to the first problem found. Keys that are not in the table are
// ignored.
bool recordFromJson(const QJsonObject& object, UpdateRecord* record, QString* error) {
    UpdateRecord r;
    for (const Field& f : fields()) {
        const QJsonValue value = object.value(f.name);
        const bool good = withMember(r, f.member, [&](auto& member) {
            using T = std::remove_reference_t<decltype(member)>;
            // A missing key and a JSON null count alike; the member then keeps the default of a
            // new UpdateRecord.
            if (value.isUndefined() || value.isNull()) {
                // Unset optional values and empty texts may be left out; required times and
                // numbers may not.
                if (IsOptional<T>::value || std::is_same_v<T, QString> ||
                    f.presence == Presence::Optional)
                    return true;
                *error = QStringLiteral("\"%1\" is missing").arg(f.name);
                return false;
            }
            if (!fromJsonValue(value, &member)) {
                *error = QStringLiteral("\"%1\" has a value of the wrong kind").arg(f.name);
                return false;
            }
            return true;
        });
        if (!good)
            return false;
    }
    // A missing state already has the default "ended" here; this takes an empty one the same way.
    if (r.state.isEmpty()) {
        r.state = RecordEnded;
    }
    if (r.state != RecordEnded && r.state != RecordStarted && r.state != RecordInterrupted) {
        *error = QStringLiteral("\"state\" is not \"started\", \"ended\" or \"interrupted\"");
        return false;
    }
    // The table lets any record omit its end; only here, with the state known, can it be demanded.
    // An interrupted record needs one too.
    if (r.state != RecordStarted && !r.ended.isValid()) {
        *error = QStringLiteral("\"ended\" is missing");
        return false;
    }
    // Braces are accepted as well, and the id is kept as given. The null UUID is refused like a
    // malformed one.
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
        // The file name must match exactly, case included, while a hash needs only its beginning:
        // "AB12" finds a record whose SHA-256 starts with ab12. The filter is lowered for the
        // hashes because they are kept in lower case.
        if (!filter.firmware.isEmpty() && r.firmwareFile != filter.firmware &&
            !r.firmwareFileSha256.startsWith(filter.firmware.toLower()) &&
            !r.firmwareSha256.startsWith(filter.firmware.toLower()))
            continue;
        if (!filter.device.isEmpty() && !isOfDevice(r, filter.device))
            continue;
        kept.append(r);
    }
    return kept;
}

const QList<RecordField>& recordFields() {
    static const QList<RecordField> list = [] {
        QList<RecordField> out;
        for (const Field& f : fields()) {
            UpdateRecord probe;
            withMember(probe, f.member, [&](const auto& member) {
                using T = std::remove_cvref_t<decltype(member)>;
                // Texts count as required although recordFromJson lets them be left out:
                // toColumnValue writes a missing text as empty, not null.
                out.append({f.name, fieldType<T>(),
                            !IsOptional<T>::value && f.presence == Presence::ByType});
            });
        }
        return out;
    }();
    return list;
}

QVariantList recordValues(const UpdateRecord& record) {
    QVariantList values;
    for (const Field& f : fields()) {
        withMember(record, f.member, [&](const auto& value) { values << toColumnValue(value); });
    }
    return values;
}

QStringList recordFieldNames() {
    QStringList names;
    for (const RecordField& f : recordFields())
        names.append(f.name);
    return names;
}

RecordStatus recordStatus(const UpdateRecord& record, const QDateTime& nowUtc) {
    // A start exactly 900 seconds ago still counts as running, 901 does not. A start later than
    // nowUtc gives a negative span and counts as running too.
    if (record.state == RecordStarted) {
        return record.started.secsTo(nowUtc) > LongestUpdateSeconds ? RecordStatus::Interrupted
                                                                    : RecordStatus::Running;
    }
    if (record.state == RecordInterrupted) {
        return RecordStatus::Interrupted;
    }
    // The text alone decides, case included; exitCode is not consulted.
    return record.result == QLatin1String("OK") ? RecordStatus::Ok : RecordStatus::Failed;
}

// All three parts are needed: vendor 1a2b, product 3c4d and serial 77 give 1a2b:3c4d:77, and
// without the serial the result is empty.
QString deviceKey(const UpdateRecord& record) {
    if (record.usbVendorId.isEmpty() || record.usbProductId.isEmpty() ||
        record.usbSerial.isEmpty()) {
        return {};
    }
    return record.usbVendorId + u':' + record.usbProductId + u':' + record.usbSerial;
}

bool isOfDevice(const UpdateRecord& record, const QString& device) {
    // A record without a full identity belongs to no device, even when its serial alone would
    // match.
    const QString key = deviceKey(record);
    if (key.isEmpty()) {
        return false;
    }
    // "vvvv:pppp:serial" when it begins with two ids; anything else is a serial, colons and all.
    static const QRegularExpression withIds(
        QStringLiteral("^([0-9A-Fa-f]{4}):([0-9A-Fa-f]{4}):(.+)$"));
    // 1A2B:3C4D:77 matches ids 1a2b and 3c4d with serial 77: the ids are compared in lower case,
    // the serial as given.
    const QRegularExpressionMatch ids = withIds.match(device);
    if (ids.hasMatch() && ids.captured(1).toLower() == record.usbVendorId &&
        ids.captured(2).toLower() == record.usbProductId && ids.captured(3) == record.usbSerial) {
        return true;
    }
    // Also reached when the three parts did not match, so a serial that itself looks like
    // aaaa:bbbb:x is still found.
    return record.usbSerial == device;
}
