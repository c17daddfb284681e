// Immutable text shared by a document, its nodes and anyone reading its source.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tessel {

// UTF-8 text that stays put for the life of the object. Subclasses decide who
// owns the bytes (a std::string here; the binding can lend a Python object's buffer).
class Text {
public:
    virtual ~Text() = default;
    std::string_view view() const { return view_; }
    size_t size() const { return view_.size(); }

protected:
    std::string_view view_;
};

using SharedText = std::shared_ptr<const Text>;

class OwnedText final : public Text {
public:
    explicit OwnedText(std::string text) : text_(std::move(text)) { view_ = text_; }

private:
    std::string text_;
};

inline SharedText make_text(std::string text) { return std::make_shared<const OwnedText>(std::move(text)); }

}  // namespace tessel
