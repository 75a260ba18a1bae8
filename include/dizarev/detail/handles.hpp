/** @file
 *  Owner: an owning handle's lifetime over the C construct and destruct.
 *  Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_DETAIL_HANDLES_HPP
#define DIZAREV_DETAIL_HANDLES_HPP

#include "../status.hpp"
#include "macro_scope.hpp"

namespace dizarev {

namespace detail {

/** The owner of a C handle kept on the heap, so that its address (and the
 *  bytes of a small vector, which live inside the handle) stay put when the
 *  owner moves. Derived befriends it, to be made by make(). */
template <class Derived, class H, auto Destruct>
class Owner {
public:
    /** Views point into what this owns (see Result::operator->). */
    using OwnsViewedBytes = void;

    /** Destructs the handle now, with the destruct's status; the owner is
     *  then as if moved from, and a second call does nothing and returns 0. */
    Status destroy() noexcept {
        if (!handle_) return Status();
        const Status status(Destruct(handle_.get()));
        delete handle_.release();
        return status;
    }
    /** The C handle, for the C functions; null once moved from or destroyed. */
    H* handle() noexcept { return handle_.get(); }
    /** The C handle of a const owner. */
    const H* handle() const noexcept { return handle_.get(); }

protected:
    Owner() noexcept = default;

    /** Runs construct on fresh storage and owns what it made. A failed construct
     *  leaves nothing to destruct (the C functions release what they made). */
    template <class Construct>
    static Result<Derived> make(Construct construct) noexcept {
        std::unique_ptr<H> fresh(new (std::nothrow) H{});
        if (!fresh) return Status(qstd_statusOutOfMemory);
        Status status(construct(fresh.get()));
        if (!status) return status;
        Derived owner;
        owner.handle_.reset(fresh.release());
        return Result<Derived>(std::move(owner), status);
    }

private:
    struct Destroy {
        void operator()(H* handle) const noexcept {
            (void)Destruct(handle);
            delete handle;
        }
    };
    std::unique_ptr<H, Destroy> handle_;
};

}  // namespace detail

}  // namespace dizarev

#include "macro_unscope.hpp"
#endif  // DIZAREV_DETAIL_HANDLES_HPP
