// Module-level functions, one group per file; all use METH_FASTCALL | METH_KEYWORDS.
#pragma once

#include "python/py.h"

namespace tessel::py {

#define TESSEL_FN(name) \
    PyObject* name([[maybe_unused]] PyObject* module, [[maybe_unused]] PyObject* const* args, \
                   [[maybe_unused]] Py_ssize_t nargs, [[maybe_unused]] PyObject* kwnames)

// loading (load_functions.cpp)
TESSEL_FN(fn_parse);
TESSEL_FN(fn_parse_file);
TESSEL_FN(fn_parse_all_docs);
TESSEL_FN(fn_safe_load);
TESSEL_FN(fn_safe_loads);
// streaming
TESSEL_FN(fn_parse_stream);
// writing
TESSEL_FN(fn_safe_dump);
TESSEL_FN(fn_from_dict);
TESSEL_FN(fn_from_json);
TESSEL_FN(fn_dump_file);
// front matter
TESSEL_FN(fn_read_markdown);
TESSEL_FN(fn_read_markdown_str);
// languages (language_functions.cpp)
TESSEL_FN(fn_set_language);
TESSEL_FN(fn_get_language);
TESSEL_FN(fn_list_languages);
TESSEL_FN(fn_detect_language);
TESSEL_FN(fn_negotiate_language);
// tag handlers
TESSEL_FN(fn_register_tag);
TESSEL_FN(fn_clear_tag_handlers);
TESSEL_FN(fn_remove_tag);

}  // namespace tessel::py
