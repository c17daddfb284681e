/*
 * Bytes are read from a ByteSource in chunks, checked as UTF-8, and only whole valid characters
 * reach the queue that fill copies out. A sequence cut off at a chunk's end waits in pending_ and
 * is joined to the next chunk by refill. The first recorded error stops the flow of characters,
 * and take_error hands it out once. While copying, track records the character index of each line
 * start in a bounded window, which char_index and error_position use to turn the parser's line and
 * column into character indices.
 */
#include "core/stream/chunk_char_iter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/stream/event_text.h"
#include "core/text/utf8.h"

namespace tessel {

// The description comes from strerror and the raw errno number is appended after it.
std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

namespace {

class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd) : fd_(fd) {}
    ~FileSource() override { ::close(fd_); }

    // Grows out by size, reads at most size bytes into the new space, then trims to what arrived.
    // A zero-byte read leaves out unchanged, which callers take as end of input. Reads interrupted
    // by a signal are retried.
    bool read(size_t size, std::string& out, std::string& error) override {
        size_t old = out.size();
        out.resize(old + size);
        ssize_t got;
        do {
            got = ::read(fd_, out.data() + old, size);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            int err = errno;
            // On failure out is restored to its old length, so no uninitialised bytes remain.
            out.resize(old);
            error = "Failed to read file: " + os_error_text(err);
            return false;
        }
        out.resize(old + static_cast<size_t>(got));
        return true;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<ByteSource> open_file_source(const std::string& path, std::string& error) {
    // open takes a C string, so an embedded NUL would cut the path short; it is rejected instead.
    if (path.find('\0') != std::string::npos) {
        error = "file name contained an unexpected NUL byte";
        return nullptr;
    }
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor from passing into programs started with exec.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = os_error_text(errno);
        return nullptr;
    }
    return std::make_unique<FileSource>(fd);
}

ChunkCharIter::ChunkCharIter(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
    // Room for a full chunk plus the few bytes of an unfinished sequence carried in front of it.
    queue_.reserve(kChunkSize + 4);
    line_starts_.push_back(0);
}

void ChunkCharIter::record(std::string error) {
    // Later errors are dropped so the first cause is the one reported.
    if (has_error_) return;
    has_error_ = true;
    error_ = std::move(error);
}

bool ChunkCharIter::take_error(std::string& out) {
    if (!has_error_ || error_taken_) return false;
    error_taken_ = true;
    out = std::move(error_);
    return true;
}

bool ChunkCharIter::refill() {
    if (ended_ || has_error_) return false;
    // The queue is used up: the next chunk goes where it was, after the pending bytes.
    queue_.clear();
    head_ = 0;
    // After the swap, queue_ holds the carried bytes and pending_ is empty, so the read appends
    // right after them.
    queue_.swap(pending_);
    size_t carried = queue_.size();
    std::string error;
    if (!source_ || !source_->read(kChunkSize, queue_, error)) {
        queue_.clear();
        record(source_ ? std::move(error) : std::string("the stream is closed"));
        return false;
    }
    // Nothing new arrived, so the input has ended. Carried bytes left over form a sequence cut off
    // at the end of input; a lone byte 0xE2, for example, gives "Invalid UTF-8 (truncated):
    // [226]".
    if (queue_.size() == carried) {
        ended_ = true;
        if (carried) record("Invalid UTF-8 (truncated): " + byte_list(queue_));
        queue_.clear();
        return false;
    }
    Utf8Check check = check_utf8(queue_);
    if (!check.ok) {
        std::string_view rest = std::string_view(queue_).substr(check.valid_up_to);
        // A zero error_len is treated as a sequence unfinished at the chunk's end and carried
        // over; any other is recorded as invalid.
        if (check.error_len == 0) pending_.assign(rest);
        else record("Invalid UTF-8: " + byte_list(rest));
        // Either way only the valid prefix is handed out. After a recorded error, the next refill
        // returns false.
        queue_.resize(check.valid_up_to);
    }
    // libfyaml takes a NUL byte for the end of the input: stop there with an error instead.
    size_t nul = queue_.find('\0');
    if (nul != std::string::npos) {
        record("invalid character U+0000 in the input");
        queue_.resize(nul);
        // Nothing follows the error, so carried bytes are dropped too.
        pending_.clear();
    }
    // True even after an error was recorded here, so the valid characters before it are still
    // delivered.
    return true;
}

size_t ChunkCharIter::fill(char* buf, size_t count) {
    size_t done = 0;
    // Loops across refills so a single request can span chunk boundaries. Each run is passed to
    // track before head_ advances.
    while (done < count) {
        size_t avail = queue_.size() - head_;
        if (avail == 0) {
            if (!refill()) break;
            continue;
        }
        size_t n = avail < count - done ? avail : count - done;
        std::memcpy(buf + done, queue_.data() + head_, n);
        track(queue_.data() + head_, n);
        head_ += n;
        done += n;
    }
    return done;
}

void ChunkCharIter::track(const char* p, size_t n) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    size_t i = 0;
    if (at_start_ && n > 0) {
        at_start_ = false;
        // libfyaml skips a leading byte order mark without counting a column for it.
        if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
            bom_ = true;
            chars_ = 1;
            i = 3;
        }
    }
    uint64_t chars = chars_;
    for (; i < n; ++i) {
        unsigned char c = s[i];
        // Only lead bytes count, so each code point adds one.
        if ((c & 0xC0) != 0x80) ++chars;
        if (c == '\n') {
            // With "a\r\nb", '\r' pushes 2, then '\n' replaces it with 3, the index of 'b'.
            // after_cr_ survives between calls, so a pair split across fills still counts once.
            if (after_cr_) line_starts_.back() = chars;  // "\r\n" is one break
            else line_starts_.push_back(chars);
            after_cr_ = false;
        } else if (c == '\r') {
            line_starts_.push_back(chars);
            after_cr_ = true;
        } else {
            after_cr_ = false;
        }
    }
    chars_ = chars;
    // Only the newest kLineWindow line starts are kept; first_line_ stays the line number of
    // front().
    while (line_starts_.size() > kLineWindow) {
        line_starts_.pop_front();
        ++first_line_;
    }
}

bool ChunkCharIter::char_index(uint64_t line, uint64_t column, uint64_t& out) const {
    if (line < first_line_ || line - first_line_ >= line_starts_.size()) return false;
    out = line_starts_[static_cast<size_t>(line - first_line_)] + column + (line == 0 && bom_ ? 1 : 0);
    return true;
}

bool ChunkCharIter::error_position(uint64_t& line, uint64_t& column, uint64_t& index) const {
    // line_starts_ is never empty, so the last line and its start are always defined.
    if (line >= first_line_ + line_starts_.size()) {
        line = first_line_ + line_starts_.size() - 1;
        index = chars_;
        column = chars_ - line_starts_.back();
        return true;
    }
    if (!char_index(line, column, index)) return false;
    // Recomputing the column from the index makes a byte order mark count: the column 1 above
    // becomes 2.
    column = index - line_starts_[static_cast<size_t>(line - first_line_)];
    return true;
}

}  // namespace tessel
