/** @file
 *  Status, Error and Result: how every call of the C++ face reports its
 *  outcome; the unverified marker. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_STATUS_HPP
#define DIZAREV_STATUS_HPP

#include "config.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

/** The outcome of a call: the C status, negative for a failure, and for some
 *  failures their context (a file's path and the system's reason, the
 *  position of a malformed element). A positive status is a success that a
 *  service reported, kept as it came. */
class [[nodiscard]] Status {
public:
    Status() noexcept = default;
    /** The status a C function returned. */
    explicit Status(int32_t code) noexcept : code_(code) {}

    /** @{ */
    /** Whether this is a success: the code is 0 or positive. */
    bool ok() const noexcept { return code_ >= 0; }
    explicit operator bool() const noexcept { return ok(); }
    /** @} */
    /** The C status. */
    int32_t code() const noexcept { return code_; }
    /** The constant's name ("qarca_elementTypeMismatch"), "success" for 0 and
     *  every positive status; a static string, never null. */
    const char* name() const noexcept { return qarca_statusName(code_); }
    /** Where verification found the first element at fault (bytes after the
     *  magic for an archive), when the failure came from verification. */
    std::optional<int32_t> position() const noexcept {
        return position_ < 0 ? std::nullopt : std::optional<int32_t>(position_);
    }
    /** What the failure concerns, such as "data.arc: No such file or
     *  directory"; empty when there is nothing to add to the name. */
    std::string_view context() const noexcept { return context_ ? std::string_view(*context_) : std::string_view(); }
    /** The name, the code and the context in one line:
     *  "qarca_elementMalformed (0x80000D8C) at position 12". */
    std::string message() const {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string text = name();
        text += " (0x";
        const auto bits = static_cast<uint32_t>(code_);
        for (int shift = 28; shift >= 0; shift -= 4) text += digits[(bits >> shift) & 0xFu];
        text += ")";
        if (position_ >= 0) text.append(" at position ").append(std::to_string(position_));
        if (context_) text.append(": ").append(*context_);
        return text;
    }

    /** @{ */
    /** The same status with a position or a context added. */
    Status at(int32_t position) const {
        Status status = *this;
        status.position_ = position;
        return status;
    }
    Status about(std::string context) const {
        Status status = *this;
        status.context_ = std::make_shared<const std::string>(std::move(context));
        return status;
    }
    /** @} */

    /** The same code; the context is not compared. */
    friend bool operator==(const Status& a, const Status& b) noexcept { return a.code_ == b.code_; }

    /** Throws Error when this is a failure (without exceptions: prints it and
     *  ends the program). */
    void orThrow() const;

private:
    int32_t code_ = 0;
    int32_t position_ = -1;
    std::shared_ptr<const std::string> context_;
};

/** The exception of the throwing form: carries the failed status; what()
 *  holds its message, "dizarev: qarca_elementTypeMismatch (0x80000D83)",
 *  with the path and reason or position where the status has them. */
class Error : public std::runtime_error {
public:
    /** The exception for failure. */
    explicit Error(const Status& failure)
        : std::runtime_error(std::string("dizarev: ").append(failure.message())), status_(failure) {}
    /** The failed status. */
    const Status& status() const noexcept { return status_; }

private:
    Status status_;
};

namespace detail {

/** The one place that reacts to a failure used as a value. */
[[noreturn]] inline void raise(const Status& failure) {
#if DIZAREV_HPP_EXCEPTIONS
    throw Error(failure);
#else
    std::fprintf(stderr, "dizarev: %s\n", failure.message().c_str());
    std::abort();
#endif
}

/** Owners of bytes that views point into: no view may be taken from a
 *  temporary one. */
template <class T>
concept OwnsBytes = requires { typename T::OwnsViewedBytes; };

}  // namespace detail

inline void Status::orThrow() const {
    if (!ok()) detail::raise(*this);
}

/** A value, or the failure that kept it from being made. A success keeps the
 *  status of the call that made the value (possibly positive). The value is
 *  reached only when there is one: *, -> and value() on a failure throw Error
 *  (without exceptions: end the program). */
template <class T>
class [[nodiscard]] Result {
public:
    /** The type of the value. */
    using value_type = T;

    /** A failure; failure.ok() must be false. */
    Result(Status failure) noexcept : status_(std::move(failure)) {}
    /** A value, with the status of the call that made it. */
    Result(T value, Status status = Status()) : status_(std::move(status)), value_(std::move(value)) {}

    /** @{ */
    /** Whether it holds a value. */
    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    /** @} */
    /** The failure, or the status of the call that made the value. */
    const Status& status() const noexcept { return status_; }

    /** @{ */
    /** The value, or Error thrown with the failure. */
    T& value() & { return check(), *value_; }
    const T& value() const& { return check(), *value_; }
    /** A temporary's value is moved out, so that `const auto& v =
     *  load...().value();` holds the value rather than a reference into the
     *  temporary. */
    T value() && { return check(), std::move(*value_); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T operator*() && { return std::move(*this).value(); }
    T* operator->() & { return &value(); }
    const T* operator->() const& { return &value(); }
    /** Members of a temporary value; none of a temporary owner of bytes,
     *  whose views would dangle at the end of the statement. */
    T* operator->() && requires(!detail::OwnsBytes<T>) { return &value(); }
    T* operator->() && requires detail::OwnsBytes<T> = delete;
    /** @} */

    /** @{ */
    /** The value, or fallback made a T when this is a failure. */
    template <class U>
    T valueOr(U&& fallback) const& {
        return ok() ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T valueOr(U&& fallback) && {
        return ok() ? std::move(*value_) : static_cast<T>(std::forward<U>(fallback));
    }
    /** @} */

    /** f(value) as the new value, the status kept; a failure passes through. */
    template <class F>
    auto transform(F&& f) && -> Result<std::invoke_result_t<F, T&&>> {
        using U = std::invoke_result_t<F, T&&>;
        if (!ok()) return Result<U>(status_);
        return Result<U>(std::forward<F>(f)(std::move(*value_)), status_);
    }

private:
    void check() const {
        if (!ok()) detail::raise(status_);
    }
    Status status_;
    std::optional<T> value_;
};

/** Marks the forms that take bytes as they are, without verification of the
 *  whole: such a view still stops at its end and at every length word that
 *  reaches past it, and verifies each element before it loads it. */
struct Unverified {
    explicit Unverified() = default;
};
/** The argument that selects the unverified forms. */
inline constexpr Unverified unverified{};

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_STATUS_HPP
