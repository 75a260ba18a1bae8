// The lifecycle and positions of a read view. Both kinds of view (element
// and archive) are the same two addresses and own nothing, so they share
// one construct, bookmark copy and assign.
#pragma once

#include <cstdint>

namespace dizarev {

// Pointer moves by counts read from data: done in integers, so that a count
// that points outside the bytes is never pointer arithmetic the compiler may
// reason about.
inline const uint8_t* advance(const uint8_t* p, uintptr_t bytes) {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(p) + bytes);
}

inline uintptr_t distance(const uint8_t* from, const uint8_t* to) {
    return reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from);
}

}  // namespace dizarev

namespace dizarev::load {

// Read positions are offsets from begin; a bookmark holds one as an offset
// from null. Done in integers, since a bookmark addresses no bytes.
template <class View>
uintptr_t positionOf(const View& view) {
    return distance(view.begin, view.cursor);
}

// Construct and destruct alike: no bytes, position 0.
template <class View>
int32_t clear(View* view) {
    view->begin = nullptr;
    view->cursor = nullptr;
    return 0;
}

// constructCopy: begin null, cursor the source's position as an offset from
// null. A view copied onto itself is only cleared.
template <class View>
int32_t copyAsBookmark(View* view, const View* source) {
    const uintptr_t position = positionOf(*source);  // view may be source
    const bool same = view == source;
    clear(view);
    if (!same) view->cursor = advance(nullptr, position);
    return 0;
}

// assign: the source's position, within the view's own bytes.
template <class View>
int32_t moveToPositionOf(View* view, const View* source) {
    if (view != source) view->cursor = advance(view->begin, positionOf(*source));
    return 0;
}

}  // namespace dizarev::load
