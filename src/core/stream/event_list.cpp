/*
 * Events are stored compactly. Each StreamEventView is packed into a Record, whose value, anchor
 * and tag texts are copied back to back into arena blocks owned by the list. operator[] rebuilds a
 * view that points into those blocks. The texts do not move until clear or destruction, so an
 * insert shifts record indices but leaves earlier views valid.
 */
#include <cstring>
#include <limits>

#include "core/stream/stream_event.h"

namespace tessel {

namespace {
constexpr size_t kBlockSize = 1 << 20;
constexpr size_t kMaxShort = std::numeric_limits<uint32_t>::max();
}  // namespace

// A text over a quarter block, such as 300,000 bytes, gets an exact-size block of its own, and the
// shared block keeps its free space. Otherwise a fresh 1 MiB block becomes current, and the old
// block's remainder is left unused.
char* EventList::reserve(size_t n) {
    if (n > left_) {
        size_t size = n > kBlockSize / 4 ? n : kBlockSize;
        blocks_.push_back(std::make_unique<char[]>(size));
        char* block = blocks_.back().get();
        if (size != kBlockSize) return block;  // a large text gets a block of its own
        free_ = block;
        left_ = size;
    }
    char* out = free_;
    free_ += n;
    left_ -= n;
    return out;
}

bool EventList::pack(const StreamEventView& ev, Record& r) {
    // Anchor and tag lengths are stored as uint32_t, so longer ones are refused; the value's
    // length has no such limit.
    if ((ev.has_anchor && ev.anchor.size() > kMaxShort) || (ev.has_tag && ev.tag.size() > kMaxShort)) return false;
    r = Record{};
    r.line = ev.line;
    r.column = ev.column;
    r.kind = ev.kind;
    r.style = ev.style;
    // Bit 1 marks a value, 2 an anchor and 4 a tag.
    r.flags = static_cast<uint8_t>((ev.has_value ? 1 : 0) | (ev.has_anchor ? 2 : 0) | (ev.has_tag ? 4 : 0));
    r.value_len = ev.has_value ? ev.value.size() : 0;
    r.anchor_len = ev.has_anchor ? static_cast<uint32_t>(ev.anchor.size()) : 0;
    r.tag_len = ev.has_tag ? static_cast<uint32_t>(ev.tag.size()) : 0;
    size_t total = r.value_len + r.anchor_len + r.tag_len;
    if (total) {
        char* p = reserve(total);
        r.text = p;
        if (r.value_len) std::memcpy(p, ev.value.data(), r.value_len);
        if (r.anchor_len) std::memcpy(p + r.value_len, ev.anchor.data(), r.anchor_len);
        if (r.tag_len) std::memcpy(p + r.value_len + r.anchor_len, ev.tag.data(), r.tag_len);
    }
    return true;
}

bool EventList::push_back(const StreamEventView& ev) {
    Record r;
    if (!pack(ev, r)) return false;
    records_.push_back(r);
    return true;
}

bool EventList::insert(size_t at, const StreamEventView& ev) {
    Record r;
    if (!pack(ev, r)) return false;
    records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(at), r);
    return true;
}

StreamEventView EventList::operator[](size_t i) const {
    const Record& r = records_[i];
    StreamEventView v;
    v.kind = r.kind;
    v.style = r.style;
    v.has_value = r.flags & 1;
    v.has_anchor = r.flags & 2;
    v.has_tag = r.flags & 4;
    v.line = r.line;
    v.column = r.column;
    // text stays null when all three lengths are zero, and the views then stay empty.
    if (r.text) {
        v.value = std::string_view(r.text, static_cast<size_t>(r.value_len));
        const char* anchor = r.text + r.value_len;
        v.anchor = std::string_view(anchor, r.anchor_len);
        v.tag = std::string_view(anchor + r.anchor_len, r.tag_len);
    }
    return v;
}

void EventList::clear() {
    records_.clear();
    // shrink_to_fit also returns the records' memory, not just the blocks.
    records_.shrink_to_fit();
    blocks_.clear();
    free_ = nullptr;
    left_ = 0;
}

}  // namespace tessel
