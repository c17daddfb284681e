// Turns parser events into node trees: comments, anchors, tags, flow style,
// chomping, byte ranges, the depth limit and the duplicate-key check.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/comments/comment_scan.h"
#include "core/load/event_parser.h"
#include "core/load/layout_proof.h"
#include "core/load/loader.h"
#include "core/tree/node.h"

namespace tessel {

class DocumentBuilder {
public:
    DocumentBuilder(std::string_view text, Arena& arena, const LoadOptions& options);
    ~DocumentBuilder();

    void on_event(const ParserEvent& ev);

    bool depth_exceeded() const { return depth_exceeded_; }
    bool has_duplicate() const { return has_duplicate_; }
    const std::string& duplicate_key() const { return duplicate_key_; }
    bool has_root() const { return has_root_; }
    // Whether any mapping key could be a merge key.
    bool saw_merge_key() const { return saw_merge_key_; }
    const Node& root() const { return root_; }
    std::vector<Node>& documents() { return documents_; }
    // Per document: whether its text was proven laid out for spliced edits.
    std::vector<bool>& layout_proven() { return layout_proven_; }
    bool root_layout_proven() const { return has_root_ && proof_.proven(); }

private:
    struct Frame;

    void begin_collection(const ParserEvent& ev, bool mapping);
    void end_collection(const ParserEvent& ev);
    void add_scalar(const ParserEvent& ev);
    void add_node(const Node& node);
    // Layout checks where a node starts, in document order.
    void probe_start(const ParserEvent& ev, uint64_t start, uint64_t column, bool block_collection);
    void add_pair(Frame& frame, const Node& key, const Node& value);
    void attach_decor(Node& node, const ParserEvent& ev, bool scalar);
    // Standalone and inline comments for a node starting on `line`.
    void take_comments(uint64_t line, bool scalar, const CommentRecord*& standalone, const CommentRecord*& inline_rec);
    void adjust_scalar_range(const ParserEvent& ev, uint64_t& start, uint64_t& end, Chomping& chomping) const;

    std::string_view text_;
    Arena& arena_;
    LoadOptions options_;
    std::vector<CommentRecord> comments_;
    size_t comment_cursor_ = 0;
    std::vector<Frame> frames_;
    std::vector<Node> scratch_;  // children of every open collection, innermost last
    std::vector<Node> documents_;
    std::vector<bool> layout_proven_;
    LayoutProof proof_;
    Node root_;
    bool has_root_ = false;
    bool depth_exceeded_ = false;
    bool has_duplicate_ = false;
    bool saw_merge_key_ = false;
    std::string duplicate_key_;
    uint64_t last_event_end_ = 0;
};

}  // namespace tessel
