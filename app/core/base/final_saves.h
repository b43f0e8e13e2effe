#pragma once
// What an open page must store before the user's session ends: the seconds of the file on
// screen, the words heard. A page registers its final save while it is open; whatever ends the
// session (the window closed by any means, a signal, a sign-out) runs the registered saves first,
// while the signed-in user and the database are still there, and waits for them within a bound.
// A save runs at most once; the page then stores nothing more when it closes.
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

namespace orvan {

class FinalSaves {
public:
    // Takes what it must store at the moment it is called and starts the writes with
    // spawnWrite(); they must not reach back into the page, which may be gone before they end.
    using Save = std::function<void()>;

    // A page's registration; dropping it (the page closing by itself) withdraws the save.
    class Registration {
    public:
        Registration() = default;
        explicit Registration(quint64 id) : id_(id) {}
        Registration(Registration&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() { reset(); }
        void reset();
        bool active() const;

    private:
        quint64 id_ = 0;
    };

    [[nodiscard]] static Registration add(const QString& name, Save save);
    // Runs every registered save (each once), then waits for every write started without
    // waiting (spawnWrite), theirs among them, at most boundMs.
    static QCoro::Task<void> run(int boundMs = kDefaultBoundMs);
    static int registered();

    // Part of the host's bound of 3 s from the close to the end of the process.
    static constexpr int kDefaultBoundMs = 1200;
};

} // namespace orvan
