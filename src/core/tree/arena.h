// Bump allocator that owns every node array and string of a tree.
//
// Nodes are trivially destructible and never freed one by one: an arena lives
// as long as the documents built in it. An arena can pin other shared buffers
// (the source text that scalar values point into, a parent arena) so that
// everything a node refers to stays alive with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace tessel {

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    // Uninitialised storage, aligned for any node type.
    void* allocate(size_t bytes, size_t align = alignof(std::max_align_t));

    template <typename T>
    T* allocate_array(size_t count) {
        static_assert(std::is_trivially_destructible_v<T>);
        if (count == 0) return nullptr;
        return static_cast<T*>(allocate(count * sizeof(T)));
    }

    // A copy of `text` that lives as long as the arena.
    std::string_view copy(std::string_view text);

    // Keeps `owner` alive for as long as this arena.
    void pin(std::shared_ptr<const void> owner) { pins_.push_back(std::move(owner)); }

    size_t bytes_reserved() const { return reserved_; }

private:
    struct Block {
        char* data;
        size_t size;
    };
    std::vector<Block> blocks_;
    char* cursor_ = nullptr;
    char* limit_ = nullptr;
    size_t next_block_ = 4096;
    size_t reserved_ = 0;
    std::vector<std::shared_ptr<const void>> pins_;
};

using ArenaPtr = std::shared_ptr<Arena>;

}  // namespace tessel
