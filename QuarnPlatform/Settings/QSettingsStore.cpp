#include "QuarnPlatform/Settings/QSettingsStore.h"
#include "QuarnCore/Foundation/JsonText.h"

#include <QIODevice>
#include <QSettings>
#include <nlohmann/json.hpp>

namespace quarn {

namespace {

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray bytes = device.readAll();
    const auto j = quarn::json::tryParse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (j.is_discarded() || !j.is_object()) return bytes.trimmed().isEmpty();
    for (auto it = j.begin(); it != j.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const auto& v = it.value();
        if (v.is_boolean()) map.insert(key, v.get<bool>());
        else if (v.is_number_integer()) map.insert(key, QVariant::fromValue<qlonglong>(v.get<std::int64_t>()));
        else if (v.is_number_float()) map.insert(key, v.get<double>());
        else if (v.is_string()) map.insert(key, QString::fromStdString(v.get<std::string>()));
    }
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    nlohmann::json j = nlohmann::json::object();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const std::string key = it.key().toStdString();
        const QVariant& v = it.value();
        switch (v.typeId()) {
        case QMetaType::Bool: j[key] = v.toBool(); break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: j[key] = v.toLongLong(); break;
        case QMetaType::Double:
        case QMetaType::Float: j[key] = v.toDouble(); break;
        default: j[key] = v.toString().toStdString(); break;
        }
    }
    const std::string text = j.dump(2) + "\n";
    return device.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

QSettings::Format jsonFormat() {
    static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
    return format;
}

} // namespace

QSettingsStore::QSettingsStore()
    : settings_(std::make_unique<QSettings>(jsonFormat(), QSettings::UserScope, "Quarn", "Tavren")) {}

QSettingsStore::QSettingsStore(const QString& filePath) : settings_(std::make_unique<QSettings>(filePath, jsonFormat())) {}

QSettingsStore::~QSettingsStore() = default;

std::optional<SettingValue> QSettingsStore::value(const std::string& key) const {
    const QVariant v = settings_->value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Bool: return SettingValue{v.toBool()};
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return SettingValue{static_cast<std::int64_t>(v.toLongLong())};
    case QMetaType::Double:
    case QMetaType::Float: return SettingValue{v.toDouble()};
    default: return SettingValue{v.toString().toStdString()};
    }
}

void QSettingsStore::setValue(const std::string& key, const SettingValue& value) {
    const QString k = QString::fromStdString(key);
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) settings_->setValue(k, QString::fromStdString(v));
            else if constexpr (std::is_same_v<T, std::int64_t>) settings_->setValue(k, QVariant::fromValue<qlonglong>(v));
            else settings_->setValue(k, v);
        },
        value);
}

void QSettingsStore::remove(const std::string& key) { settings_->remove(QString::fromStdString(key)); }

void QSettingsStore::sync() { settings_->sync(); }

} // namespace quarn
