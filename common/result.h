#pragma once
// A value or an error, returned across the core's boundaries in place of an exception.
//
//   common::Result<int> parse(...);          // the error side is common::Error by default
//   if (!r) use(r.error()); else use(*r);
//   return common::fail(common::Error{...}); // build the error side
//   return common::failed("text");            // an error that is only a text for the user
//   common::Result<common::Done> op(...);     // success tells the user what was done
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/error.h"

namespace common {

// Wraps an error so that it converts into any Result with that error type.
template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
    return {std::forward<E>(error)};
}

// The failure of an operation whose error is only a text for the user (Error::Kind::Failed).
inline Failure<Error> failed(std::string message) { return {Error::of(Error::Kind::Failed, std::move(message))}; }

// The success of an operation that tells the user what it did: "'a.txt' OneDrive'a yüklendi."
struct Done {
    std::string message;
};

// Reading the wrong side of a Result: a programming error.
class BadResultAccess : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(const T& value) : v_(std::in_place_index<0>, value) {}
    Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Failure<F> failure) : v_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { check_value(); return *std::get_if<0>(&v_); }
    const T& value() const& { check_value(); return *std::get_if<0>(&v_); }
    T&& value() && { check_value(); return std::move(*std::get_if<0>(&v_)); }

    const E& error() const& { check_error(); return *std::get_if<1>(&v_); }
    E&& error() && { check_error(); return std::move(*std::get_if<1>(&v_)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    void check_value() const {
        if (v_.index() != 0) throw BadResultAccess("Result holds an error, not a value");
    }
    void check_error() const {
        if (v_.index() != 1) throw BadResultAccess("Result holds a value, not an error");
    }

    std::variant<T, E> v_;
};

// Success without a value, or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Failure<F> failure) : v_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    const E& error() const& {
        if (v_.index() != 1) throw BadResultAccess("Result holds no error");
        return *std::get_if<1>(&v_);
    }
    E&& error() && {
        if (v_.index() != 1) throw BadResultAccess("Result holds no error");
        return std::move(*std::get_if<1>(&v_));
    }

private:
    std::variant<std::monostate, E> v_;
};

}  // namespace common
