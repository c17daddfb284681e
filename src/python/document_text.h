// Keeping a document's text in step with its tree.
#pragma once

#include <string>

#include "core/support/result.h"
#include "core/tree/document.h"

namespace tessel::py {

// Brings `source` up to date with pending edits; false with an exception set on failure.
bool flush_document(DocumentRecord& record);
// Forgets splice state after the tree was replaced wholesale.
void reset_splice_state(DocumentRecord& record);
// The whole tree as YAML under the default emit options.
Result<std::string> document_yaml(const DocumentRecord& record);

}  // namespace tessel::py
