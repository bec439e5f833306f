#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace quillora::pdf {

// An expected failure of the engine (unreadable font, broken picture): a message a person can act
// on, naming the piece of input at fault.
struct Error {
    std::string message;
};

// Either a value or an Error. Reading the value of a failed result is a programmer error and
// throws std::logic_error.
template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    T& value() & { return checked(); }
    const T& value() const& { return const_cast<Result*>(this)->checked(); }
    T&& value() && { return std::move(checked()); }
    const Error& error() const { return std::get<Error>(m_state); }

private:
    T& checked() {
        if (auto* v = std::get_if<T>(&m_state)) {
            return *v;
        }
        throw std::logic_error("value of a failed result: " + std::get<Error>(m_state).message);
    }

    std::variant<T, Error> m_state;
};

} // namespace quillora::pdf
