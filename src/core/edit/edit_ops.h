// Edits of a document's tree, each folded into its text as whole lines when
// the text allows, and the flush that produces the new text.
#pragma once

#include "core/edit/edit_path.h"
#include "core/support/result.h"
#include "core/tree/document.h"

namespace tessel {

// `value` must live in doc.edit_arena(). Failures are ErrorKind::Edit with the
// localised "edit failed: <detail>" message; a failed edit changes nothing
// (except a null root that _set_path turned into an empty mapping).
Status edit_set(DocumentRecord& doc, const EditPath& path, const Node& value);
Status edit_delete(DocumentRecord& doc, const EditPath& path);
Status edit_append(DocumentRecord& doc, const EditPath& path, const Node& value);
Status edit_insert(DocumentRecord& doc, const EditPath& path, int64_t index, const Node& value);
Status edit_rename(DocumentRecord& doc, const EditPath& path, std::string_view new_key);

// Brings `source` up to date: the spliced pieces, or the whole tree re-emitted.
Status flush(DocumentRecord& doc);

// Transactions.
void push_snapshot(DocumentRecord& doc);
void pop_snapshot(DocumentRecord& doc, bool restore);

}  // namespace tessel
