/*
 * Converts JSON text to a node tree through rapidjson's SAX reader. The input is checked for valid
 * UTF-8 first. TreeHandler then gets one callback per value and builds arena nodes, and
 * json_to_tree rejects anything but JSON white space after the value. Each open container
 * remembers where its children begin on one shared stack. Closing it copies those children into an
 * arena array and replaces them with the finished node. Failures become "at line L column C"
 * messages through json_error.
 */
#include "core/json/json_to_tree.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/emit/emitter.h"
#include "core/text/number_text.h"
#include "core/text/utf8.h"

namespace tessel {

namespace {

// Builds the tree from reader callbacks; children of open containers wait on one stack.
class TreeHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeHandler> {
public:
    explicit TreeHandler(Arena& arena) : arena_(arena) {}

    bool Null() { return add(make_null()); }
    bool Bool(bool b) { return add(make_scalar(b ? "true" : "false")); }
    bool Int(int i) { return Int64(i); }
    // Unsigned 32-bit values widen to int64 without loss, so every integer that fits int64 goes
    // through format_int.
    bool Uint(unsigned u) { return Int64(u); }
    bool Int64(int64_t i) { return add(make_scalar(arena_.copy(format_int(i)))); }
    bool Uint64(uint64_t u) {
        // Values above INT64_MAX, for example 2^63, are converted to double and printed by
        // format_float, so large ones can lose their low digits.
        if (u <= static_cast<uint64_t>(INT64_MAX)) return Int64(static_cast<int64_t>(u));
        return Double(static_cast<double>(u));
    }
    bool Double(double d) { return add(make_scalar(arena_.copy(format_float(d)))); }
    bool String(const char* s, rapidjson::SizeType len, bool) {
        std::string_view text(s, len);
        // Values get the style string_scalar_style picks for their text, while keys (below) keep
        // the default scalar style.
        return add(make_scalar(arena_.copy(text), string_scalar_style(text)));
    }
    bool StartObject() {
        // The frame records the stack height, so the container's children are exactly what is
        // pushed after this point.
        frames_.push_back({true, stack_.size()});
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType len, bool) {
        // Keys go onto the stack like any child, so an object's stack segment alternates key,
        // value; EndObject relies on this to count pairs as half its length.
        stack_.push_back(make_scalar(arena_.copy(std::string_view(s, len))));
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        Frame f = frames_.back();
        frames_.pop_back();
        size_t pairs = (stack_.size() - f.first) / 2;
        // Sort members by name; among equal names the one given last wins.
        std::vector<size_t> order(pairs);
        for (size_t i = 0; i < pairs; ++i) order[i] = i;
        Node* base = stack_.data() + f.first;
        // stable_sort keeps members with equal names in input order, and the loop below lets each
        // later one overwrite the earlier value. For {"b":1,"a":2,"b":3} the result is a:2, b:3.
        // Names compare as bytes.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return base[2 * a].text() < base[2 * b].text(); });
        std::vector<Node> sorted;
        sorted.reserve(2 * pairs);
        for (size_t k = 0; k < pairs; ++k) {
            size_t i = order[k];
            // sorted always holds whole pairs, so size() - 2 is the last key written; a repeated
            // name replaces only the value.
            if (!sorted.empty() && sorted[sorted.size() - 2].text() == base[2 * i].text()) {
                sorted.back() = base[2 * i + 1];
                continue;
            }
            sorted.push_back(base[2 * i]);
            sorted.push_back(base[2 * i + 1]);
        }
        Node m = make_mapping(false);
        finish(m, sorted.data(), sorted.size());
        // Drops this container's children from the stack before the finished node is pushed in
        // their place.
        stack_.resize(f.first);
        return add(m);
    }
    bool StartArray() {
        frames_.push_back({false, stack_.size()});
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        Frame f = frames_.back();
        frames_.pop_back();
        Node s = make_sequence(false);
        finish(s, stack_.data() + f.first, stack_.size() - f.first);
        stack_.resize(f.first);
        return add(s);
    }

    Node root;

private:
    struct Frame {
        bool object;
        size_t first;
    };

    // Copies children into an arena array sized exactly to count; an empty container gets no
    // array.
    void finish(Node& n, const Node* children, size_t count) {
        n.count = static_cast<uint32_t>(count);
        n.capacity = n.count;
        if (count) {
            n.children = arena_.allocate_array<Node>(count);
            std::copy(children, children + count, n.children);
        }
    }

    // With no container open the value is the whole document, so it becomes root instead of a
    // child.
    bool add(const Node& n) {
        if (frames_.empty())
            root = n;
        else
            stack_.push_back(n);
        return true;
    }

    Arena& arena_;
    std::vector<Frame> frames_;
    std::vector<Node> stack_;
};

Failure json_error(std::string_view json, const std::string& description, size_t offset) {
    if (offset > json.size()) offset = json.size();
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (json[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return Failure{ErrorKind::Parse, description + " at line " + std::to_string(line) + " column " + std::to_string(column)};
}

}  // namespace

Result<Node> json_to_tree(std::string_view json, Arena& arena) {
    Utf8Check utf8 = check_utf8(json);
    // Invalid UTF-8 is reported at the first byte that fails the check.
    if (!utf8.ok) return json_error(json, "invalid unicode code point", utf8.valid_up_to);
    TreeHandler handler(arena);
    rapidjson::MemoryStream ms(json.data(), json.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> is(ms);
    rapidjson::Reader reader;
    // Iterative parsing avoids recursion on deep nesting, full precision keeps doubles exact, and
    // stop-when-done makes the reader return after one value, leaving trailing text to the loop
    // below.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag |
                                rapidjson::kParseStopWhenDoneFlag;
    rapidjson::ParseResult ok = reader.Parse<kFlags>(is, handler);
    if (!ok) return json_error(json, rapidjson::GetParseError_En(ok.Code()), ok.Offset());
    // Only white space may follow the value.
    size_t end = ok.Offset();
    // A zero offset is replaced by the stream's read position, which is where the reader stopped
    // after the value.
    if (end == 0) end = is.Tell();
    for (size_t i = end; i < json.size(); ++i) {
        char c = json[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return json_error(json, "trailing characters", i);
    }
    return handler.root;
}

}  // namespace tessel
