#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quillora::qr {

// Why a QR picture could not be made. `message` is the text meant for the user (the builder's
// fixed failure text); `cause` is the specific reason, meant for the log.
struct Failure {
    std::string message;
    std::string cause;
};

// The value of a step that can fail for expected reasons (bad input, undecodable picture).
template <typename T> class Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Failure failure) : m_state(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(m_state); }
    T& value() & { return std::get<T>(m_state); }
    T&& value() && { return std::get<T>(std::move(m_state)); }
    const Failure& failure() const { return std::get<Failure>(m_state); }

private:
    std::variant<T, Failure> m_state;
};

} // namespace quillora::qr
