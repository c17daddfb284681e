// StreamIterator: the events of one text, collected up front, handed out one
// event dict per __next__.
#pragma once

#include "core/stream/stream_event.h"
#include "python/py.h"

namespace tessel::py {

PyType_Spec* stream_iterator_type_spec();
// A new StreamIterator over `events`; nullptr with an exception on failure.
PyObject* new_stream_iterator(EventList&& events);

}  // namespace tessel::py
