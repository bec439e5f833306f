#pragma once

// The one way our code reports an expected failure (a bad file, a refused path, an SQLite error,
// an undecodable picture): a Result holds either the value or an Error. Exceptions are left for
// programmer errors and for the boundaries of libraries that throw.

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillora {

// Why something failed. `message` is the text a person reads (shown in the page, or the page
// wraps it); `cause` is the specific reason underneath, for the log, and may be empty; `where`
// names the piece of input at fault (a file, an entry, an object, an offset), and may be empty.
struct Error {
    std::string message;
    std::string cause = {};
    std::string where = {};

    // The message, then the place and the cause in brackets where they are known.
    std::string describe() const {
        std::string text = message;
        if (!where.empty()) {
            text += " [" + where + "]";
        }
        if (!cause.empty()) {
            text += " (" + cause + ")";
        }
        return text;
    }
};

// Either a value or an Error. Reading the value of a failed result, or the error of a
// successful one, is a programmer error and throws std::logic_error.
template <class T> class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "a Result cannot hold an Error");

public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return checked(); }
    const T& value() const& { return const_cast<Result*>(this)->checked(); }
    T&& value() && { return std::move(checked()); }

    T valueOr(T fallback) const& { return ok() ? std::get<0>(m_state) : std::move(fallback); }

    const Error& error() const {
        if (ok()) {
            throw std::logic_error("error of a successful result");
        }
        return std::get<1>(m_state);
    }

private:
    T& checked() {
        if (!ok()) {
            throw std::logic_error("value of a failed result: " + std::get<1>(m_state).message);
        }
        return std::get<0>(m_state);
    }

    std::variant<T, Error> m_state;
};

// The form for work that answers nothing but success or failure.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }

    const Error& error() const {
        if (!m_failed) {
            throw std::logic_error("error of a successful result");
        }
        return m_error;
    }

private:
    Error m_error;
    bool m_failed = false;
};

using Status = Result<void>;

} // namespace quillora
