#include "QuarnPlatform/Settings/QSettingsStore.h"
#include "QuarnCore/Foundation/JsonText.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QEvent>
#include <QIODevice>
#include <QPointer>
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

// QSettings writes its file on the update request it posts to itself after a
// change. That request is let through only once the writer has written every
// change made so far, so it finds nothing left to write.
class StoreSettings final : public QSettings {
  public:
    using QSettings::QSettings;
    std::function<bool()> holdUpdate; // true: the update waits for the writer

  protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest && holdUpdate && holdUpdate()) return true;
        return QSettings::event(e);
    }
};

} // namespace

// Writes with a second QSettings on the same file, used only on its thread:
// both objects share the file's pending changes behind the file's own lock, so
// its sync writes what the main object was given. Started at the first write.
class QSettingsStore::Writer : public std::enable_shared_from_this<Writer> {
  public:
    Writer(QSettings& main, QString file) : main_(&main), file_(std::move(file)) {}
    ~Writer() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void changed() { ++changes_; }
    // On the main thread, at the main object's update: true while changes remain for the writer.
    bool holdUpdate() {
        if (written_ == changes_) return false;
        if (writing_) return true;
        writing_ = true;
        if (!thread_.joinable()) thread_ = std::thread([this, self = weak_from_this()] { run(self); });
        {
            const std::lock_guard lock(mutex_);
            wanted_ = changes_;
        }
        wake_.notify_all();
        return true;
    }

  private:
    void run(std::weak_ptr<Writer> self) {
        QSettings settings(file_, jsonFormat());
        std::uint64_t done = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || wanted_ != done; });
            if (stopping_) return;
            const std::uint64_t generation = wanted_;
            lock.unlock();
            settings.sync();
            lock.lock();
            done = generation;
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [self, generation] {
                        if (const auto writer = self.lock()) writer->written(generation);
                    },
                    Qt::QueuedConnection);
        }
    }
    void written(std::uint64_t generation) {
        written_ = generation;
        writing_ = false;
        // The main object's update was held: ask for it again, to finish or to write what came since.
        if (main_) QCoreApplication::postEvent(main_, new QEvent(QEvent::UpdateRequest));
    }

    QPointer<QSettings> main_;
    const QString file_;
    std::uint64_t changes_ = 0, written_ = 0; // main thread
    bool writing_ = false;                    // main thread
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t wanted_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

QSettingsStore::QSettingsStore()
    : QSettingsStore(std::make_unique<StoreSettings>(jsonFormat(), QSettings::UserScope, "Quarn", "Tavren")) {}

QSettingsStore::QSettingsStore(const QString& filePath)
    : QSettingsStore(std::make_unique<StoreSettings>(filePath, jsonFormat())) {}

QSettingsStore::QSettingsStore(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {
    for (const QString& key : settings_->allKeys())
        if (const auto v = read(*settings_, key)) values_.insert_or_assign(key.toStdString(), *v);
    writer_ = std::make_shared<Writer>(*settings_, settings_->fileName());
    static_cast<StoreSettings&>(*settings_).holdUpdate = [writer = std::weak_ptr<Writer>(writer_)] {
        const auto w = writer.lock();
        return w && w->holdUpdate();
    };
}

QSettingsStore::~QSettingsStore() {
    // The writer stops first; whatever it had not written the main object writes as it goes.
    writer_.reset();
}

int QSettingsStore::filesWrittenOnThisThread() { return filesWritten; }

void QSettingsStore::setWritingHook(std::function<void()> hook) { writingHook() = std::move(hook); }

std::optional<SettingValue> QSettingsStore::value(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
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
    values_.insert_or_assign(key, value);
    writer_->changed();
}

void QSettingsStore::remove(const std::string& key) {
    settings_->remove(QString::fromStdString(key));
    // As QSettings does, the key and the keys of its group.
    values_.erase(key);
    for (auto it = values_.lower_bound(key + '/'); it != values_.end() && it->first.starts_with(key + '/');)
        it = values_.erase(it);
    writer_->changed();
}

void QSettingsStore::sync() { settings_->sync(); }

} // namespace quarn
