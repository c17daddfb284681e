// libfyaml driven one event at a time over a ChunkCharIter (for YamlStream).
#pragma once

#include <memory>
#include <string>

#include "core/stream/chunk_char_iter.h"
#include "core/stream/stream_event.h"

namespace tessel {

enum class LazyStep : uint8_t {
    Event,      // `out` holds the next event
    Exhausted,  // nothing more, and nothing to report
    Error,      // `error` holds the text to raise; the stream is finished
};

class LazyEventParser {
public:
    // Nothing is read until the first call to `next`.
    explicit LazyEventParser(std::unique_ptr<ByteSource> source);
    ~LazyEventParser();
    LazyEventParser(const LazyEventParser&) = delete;
    LazyEventParser& operator=(const LazyEventParser&) = delete;

    // Parses exactly as far as the next event. After the stream-end event the
    // next call reports the reader's recorded error, if any; a syntax error is
    // reported in the call that meets it (and hides a read error behind it).
    // Anchors are named "anchor_<n>" with n counting anchors from 1 through the
    // stream; an alias takes the name of the anchor it refers to in its
    // document, or "alias_0" when there is none.
    LazyStep next(StreamEvent& out, std::string& error);
    bool finished() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessel
