#pragma once
// Shared libraries that a feature loads the first time it needs them instead of linking them, so
// that nothing of them (nor of what they pull in) is mapped into a process that has not used the
// feature yet: the media engine, the container's cipher, the archive reader, the character-set
// detector. Each keeps a table of its functions, filled once.
#include <QLibrary>
#include <QStringList>

#include <mutex>
#include <stdexcept>
#include <string>

namespace orvan {

// Loads one library and looks up its functions by name.
class LibraryLoader {
public:
    // Loads lib<name>.so.<version>, or lib<name>.so when that is missing (a development install).
    // Throws std::runtime_error with `failure` followed by the reason when neither loads.
    LibraryLoader(const QString& name, int version, QString failure);

    template <typename F>
    void resolve(F& slot, const char* symbol) {
        slot = reinterpret_cast<F>(library_.resolve(symbol));
        if (!slot) missing_ << QString::fromLatin1(symbol);
    }
    // Throws std::runtime_error with `failure` and the names of the functions not found.
    void requireAll() const;

private:
    // The library stays loaded after this object goes: QLibrary unloads only when asked to.
    QLibrary library_;
    QString failure_;
    QStringList missing_;
};

// The table `Load` returns, made by the first call from any thread; a failure is thrown again to
// every later caller without a second attempt.
template <typename Api, Api (*Load)()>
const Api& lazyApi() {
    static std::once_flag once;
    static Api table;
    static std::string failure;
    std::call_once(once, [] {
        try {
            table = Load();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!failure.empty()) throw std::runtime_error(failure);
    return table;
}

} // namespace orvan
