#include "QuarnPlatform/Settings/QSettingsStore.h"
#include "QuarnCore/Foundation/JsonText.h"
#include "QuarnCore/Foundation/WritingThread.h"

#include <functional>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QIODevice>
#include <QSettings>
#include <nlohmann/json.hpp>

namespace quarn {

namespace {

thread_local int filesWritten = 0;
std::function<void()>& writingHook() {
    static std::function<void()> hook;
    return hook;
}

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
    ++filesWritten;
    if (writingHook()) writingHook()();
    return device.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

std::optional<SettingValue> read(const QSettings& settings, const QString& key) {
    const QVariant v = settings.value(key);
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

QSettings::Format jsonFormat() {
    static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
    return format;
}

// What the writing thread applies to the file, in order: a value, or a
// removal (no value) of a key and the keys of its group.
struct Change {
    QString key;
    std::optional<QVariant> value;
};

} // namespace

// The store's file as the writing thread sees it: changes wait here and are
// applied and written there, by a QSettings object used only there. The main
// thread never touches a QSettings object after reading the file once: its
// every call takes the file's lock, which a write holds through its whole
// commit to disk.
class QSettingsStore::Writer : public std::enable_shared_from_this<Writer> {
  public:
    explicit Writer(QString file) : file_(std::move(file)) {}
    // Main thread.
    void add(Change change) {
        {
            const std::lock_guard lock(mutex_);
            changes_.push_back(std::move(change));
        }
        // The newest waiting write takes every change made before it.
        writeLater([self = shared_from_this()] { self->write(); }, "settings:" + file_.toStdString());
    }

  private:
    // Writing thread.
    void write() {
        std::vector<Change> changes;
        {
            const std::lock_guard lock(mutex_);
            changes.swap(changes_);
        }
        if (changes.empty()) return;
        if (!settings_) settings_ = std::make_unique<QSettings>(file_, jsonFormat());
        for (Change& c : changes) {
            if (c.value) settings_->setValue(c.key, *c.value);
            else settings_->remove(c.key);
        }
        settings_->sync();
        // Its own request to write again would wait for good on a thread without an event loop.
        QCoreApplication::removePostedEvents(settings_.get(), QEvent::UpdateRequest);
    }

    const QString file_;
    std::mutex mutex_;
    std::vector<Change> changes_;
    std::unique_ptr<QSettings> settings_;
};

QSettingsStore::QSettingsStore()
    : QSettingsStore(std::make_unique<QSettings>(jsonFormat(), QSettings::UserScope, "Quarn", "Tavren")) {}

QSettingsStore::QSettingsStore(const QString& filePath)
    : QSettingsStore(std::make_unique<QSettings>(filePath, jsonFormat())) {}

QSettingsStore::QSettingsStore(std::unique_ptr<QSettings> settings) {
    for (const QString& key : settings->allKeys())
        if (const auto v = read(*settings, key)) values_.insert_or_assign(key.toStdString(), *v);
    writer_ = std::make_shared<Writer>(settings->fileName());
}

QSettingsStore::~QSettingsStore() {
    // Nothing is lost: the writes handed over finish first, and the writer
    // goes on the writing thread, where its QSettings object lives.
    writeLater([writer = std::move(writer_)] {});
    finishWritesLater();
}

int QSettingsStore::filesWrittenOnThisThread() { return filesWritten; }

void QSettingsStore::setWritingHook(std::function<void()> hook) { writingHook() = std::move(hook); }

std::optional<SettingValue> QSettingsStore::value(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void QSettingsStore::setValue(const std::string& key, const SettingValue& value) {
    QVariant v = std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) return QString::fromStdString(v);
            else if constexpr (std::is_same_v<T, std::int64_t>) return QVariant::fromValue<qlonglong>(v);
            else return v;
        },
        value);
    values_.insert_or_assign(key, value);
    writer_->add({QString::fromStdString(key), std::move(v)});
}

void QSettingsStore::remove(const std::string& key) {
    // As QSettings does, the key and the keys of its group.
    values_.erase(key);
    for (auto it = values_.lower_bound(key + '/'); it != values_.end() && it->first.starts_with(key + '/');)
        it = values_.erase(it);
    writer_->add({QString::fromStdString(key), std::nullopt});
}

void QSettingsStore::sync() { finishWritesLater(); }

} // namespace quarn
