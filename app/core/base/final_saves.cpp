#include "core/base/final_saves.h"

#include "core/base/app_shutdown.h"
#include "core/base/log.h"
#include "core/base/spawn.h"

#include <map>
#include <utility>

namespace orvan {
namespace {
struct Entry {
    QString name;
    FinalSaves::Save save;
};
// Never destroyed: a page may withdraw its registration while the process ends.
std::map<quint64, Entry>& entries() {
    static auto* map = new std::map<quint64, Entry>;
    return *map;
}
quint64 nextId = 1;
} // namespace

FinalSaves::Registration& FinalSaves::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void FinalSaves::Registration::reset() {
    if (id_ != 0) entries().erase(id_);
    id_ = 0;
}

bool FinalSaves::Registration::active() const {
    return id_ != 0 && entries().count(id_) > 0;
}

FinalSaves::Registration FinalSaves::add(const QString& name, Save save) {
    const quint64 id = nextId++;
    entries().emplace(id, Entry{name, std::move(save)});
    return Registration(id);
}

int FinalSaves::registered() {
    return int(entries().size());
}

QCoro::Task<void> FinalSaves::run(int boundMs) {
    // Each save is taken out before it is called, so it runs once however often this runs.
    std::map<quint64, Entry> due;
    due.swap(entries());
    for (auto& [id, entry] : due) {
        Log::info(QStringLiteral("结束前保存: ") + entry.name);
        try {
            entry.save();
        } catch (...) {
            Log::error(QStringLiteral("保存失败 (%1): %2")
                           .arg(entry.name, GuardedScope::describe(std::current_exception())));
        }
    }
    co_await PendingWrites::drain(boundMs);
}

} // namespace orvan
