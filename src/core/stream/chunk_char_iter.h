// The chunked character source behind YamlStream: bytes come from a file or a
// reader object in chunks of 65,536, are decoded as UTF-8 across chunk
// boundaries, and are handed to the parser as validated UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace tessel {

// Where the bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Appends the next chunk (about `size` bytes) to `out`; appending nothing
    // means the input has ended. False with `error` set when reading failed.
    virtual bool read(size_t size, std::string& out, std::string& error) = 0;
};

// "<description> (os error <n>)" for an errno value.
std::string os_error_text(int err);

// Opens `path` for reading; nullptr with `error` set (see os_error_text) on failure.
std::unique_ptr<ByteSource> open_file_source(const std::string& path, std::string& error);

class ChunkCharIter {
public:
    static constexpr size_t kChunkSize = 65536;

    explicit ChunkCharIter(std::unique_ptr<ByteSource> source);
    ChunkCharIter(const ChunkCharIter&) = delete;
    ChunkCharIter& operator=(const ChunkCharIter&) = delete;

    // Copies validated UTF-8 into `buf`. The request is always filled unless
    // the characters run out (end of input or a recorded error), so only the
    // last fill before the end is short.
    size_t fill(char* buf, size_t count);

    bool has_error() const { return has_error_; }
    // Records `error` (the first recorded error wins); no characters follow.
    void fail(std::string error) { record(std::move(error)); }
    // The recorded error, once: later calls see none.
    bool take_error(std::string& out);

    // Character index of (line, column) as the parser counts them (lines break
    // at "\n", "\r\n" and "\r"; columns in code points, not counting a byte
    // order mark). Known for the most recent kLineWindow lines handed out.
    bool char_index(uint64_t line, uint64_t column, uint64_t& out) const;
    // The parser's error position as error texts give it: the character index,
    // and the column counted from the true line start (a byte order mark counts).
    // A position past the last line handed out (libfyaml reports one at the end
    // of a text without a final line break) is the end of the text.
    bool error_position(uint64_t& line, uint64_t& column, uint64_t& index) const;
    static constexpr size_t kLineWindow = 1 << 17;

private:
    bool refill();
    void record(std::string error);
    void track(const char* p, size_t n);

    std::unique_ptr<ByteSource> source_;
    std::string queue_;     // decoded characters; the unread ones start at head_
    size_t head_ = 0;
    std::string pending_;   // the tail of the last chunk, inside a UTF-8 sequence
    bool ended_ = false;
    bool has_error_ = false;
    bool error_taken_ = false;
    std::string error_;

    // Character indices of line starts; front() is line first_line_.
    std::deque<uint64_t> line_starts_;
    uint64_t first_line_ = 0;
    uint64_t chars_ = 0;
    bool after_cr_ = false;
    bool at_start_ = true;
    bool bom_ = false;
};

}  // namespace tessel
